// Demo directories for the fault tests, made with the project's own
// writers: a small data file with the four objects the scene script needs,
// the two pictures, "datapath.prf" and a module whose orders last as long as
// a test needs, so that the show can be caught in any of its states. And the
// console text that a whole run prints, built from the same pieces.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/show_fixture.h"
#include "tools/datafile/datafile_writer.h"
#include "tools/s3m/s3m_writer.h"

namespace zdemo::testing {

using Bytes = std::vector<std::uint8_t>;

// A module whose order i lasts about order_seconds[i]: each order has a
// pattern of its own that starts a note and is cut to length by a break.
// Lengths are made of rows of 20 ms (speed 1) up to 1.28 s, of rows of
// 0.62 s (speed 31) beyond, up to 39 s. The song begins with a row shorter
// than a frame, as the show's own music does.
Bytes Timed_Module(const std::vector<double>& order_seconds, const std::string& title = "faults");

// The files of a show that runs: the data file "FAULTS.DAT" named in
// "datapath.prf", "sky.raw", "splash.raw" and "sound.s3m".
struct Demo_Files {
    Bytes data_file;
    Bytes sky = Bytes(76800, 7);
    Bytes splash = Bytes(76800, 9);
    Bytes module;
};
// Cubes for the four objects, a palette record whose shade table maps every
// row to its column.
Bytes Fault_Data_File();
Demo_Files Default_Files(const std::vector<double>& order_seconds);
void Write_Demo_Dir(const std::filesystem::path& dir, const Demo_Files& files);

// The virtual clock with a way out for a test that has lost its own: past
// Limit the end is asked for, as a closed window asks for it, and the test
// sees from the time that the run did not end by itself. Until then it is
// the plain virtual clock (an end request set beforehand would change how
// key waits behave). An action may be given to run once, when time first
// reaches its moment.
class Bounded_Clock : public Virtual_Clock {
public:
    static constexpr Sample_Time Limit = Seconds(120);
    explicit Bounded_Clock(std::vector<Sample_Time> key_times = {}, Sample_Time action_at = -1,
                           std::function<void()> action = {})
        : Virtual_Clock(std::move(key_times)), action_at_(action_at), action_(std::move(action)) {}
    void Sleep_Until(Pc& pc, Sample_Time t) override;

private:
    Sample_Time action_at_;
    std::function<void()> action_;
};

// Print_Decimal of v, as it stands on the console.
std::string Decimal(std::uint32_t v);
// A message as it stands on the console: its text up to the '$'.
std::string Printed(Message m);
// The console of a start-up without ULTRASND or BLASTER, with the default
// pool, from the first line to "About to load data.", for this module (its
// size and its title).
std::string Start_Up_Lines(const Bytes& module, const std::string& title);
// The four card lines of the host's own output (type 2, all values 0).
std::string Card_Lines();

}  // namespace zdemo::testing
