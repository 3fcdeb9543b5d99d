// The show on the virtual clock for a whole run (a capture, a recording):
// the clock that carries it, and the run of the show on it. The hosts that
// write files take the refreshes and the sound from it.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/run/options.h"
#include "host/run/signals.h"
#include "host/run/terminal.h"
#include "host/virtual/virtual_clock.h"

namespace zdemo {

// What runs the show on a machine that has its host, returning the show's
// exit code: the program hands its own in (driver/driver.h's Run_Show), so
// that the hosts build on the machine and the clock alone.
using Show_Entry = int (*)(Pc& pc);

// The virtual clock carrying a whole run: it passes the console on at every
// pump, asks for the end on an end signal (host/run/signals.h) or a failure of
// its output, can make
// the card silent, and shows progress. Subclasses take the refreshes and the
// sound.
class Show_Clock : public Virtual_Clock {
public:
    explicit Show_Clock(std::vector<Sample_Time> key_times, std::FILE* console_out = stdout);

    void Pump(Pc& pc) override;
    bool Wait_For_Key(Pc& pc) override;

    // --no-sound: the music is still mixed (its queries move with time), but
    // silence is written.
    void Set_Silent(bool silent) { silent_ = silent; }
    // Progress on standard error, for a terminal.
    void Set_Progress(bool on, const char* what);
    void End_Progress();

    // Writes what the show printed since the last pass to the console stream.
    void Pass_Console(Pc& pc);

    // The output failed: keeps the first message and asks the show to end.
    void Fail(const std::string& message);
    bool Failed() const { return !failure_.empty(); }
    const std::string& Failure() const { return failure_; }

    // The refreshes written: those at or after the --start moment.
    std::int64_t Refreshes_Written() const { return refreshes_; }

    // The end signals counted when the show had ended: more than these
    // arrived while the files were being finished.
    void Set_Signals_At_Show_End(int count) { signals_at_show_end_ = count; }
    bool Signalled_After_Show() const { return End_Signal_Count() > signals_at_show_end_; }

    // Whether a show that ended before the --start moment is told by the
    // host's own failure line (a recording has nothing to record) rather
    // than by a note of its own.
    virtual bool Tells_Start_Past_End() const { return false; }

protected:
    struct Refresh_Row {
        std::int64_t k = 0;       // the show's refresh index, at time k/60
        std::int64_t number = 0;  // the refreshes written before this one
        Display_Kind kind = Display_Kind::Text;
        std::uint16_t page = 0;
        std::uint16_t sounding_order = 0;
        std::uint16_t advanced_order = 254;
        std::uint8_t channel_level = 0;
    };
    // Fail, with this message in place of any earlier one.
    void Fail_Instead(const std::string& message) {
        failure_.clear();
        Fail(message);
    }
    virtual void Write_Refresh(Pc& pc, const Refresh_Row& row) = 0;
    virtual void Write_Audio(const std::int16_t* stereo, int frames) = 0;

private:
    void On_Refresh(Pc& pc, std::int64_t k) final;
    void On_Audio(const std::int16_t* stereo, int frames) final;
    void Show_Progress(bool last);

    std::FILE* console_out_;
    bool silent_ = false;
    bool end_asked_ = false;
    std::string failure_;
    std::vector<std::int16_t> silence_;
    std::int64_t refreshes_ = 0;
    int signals_at_show_end_ = 0;
    bool progress_ = false;
    const char* progress_what_ = "";
    std::chrono::steady_clock::time_point progress_start_{};
    std::chrono::steady_clock::time_point progress_last_{};
};

// Runs `show` on `clock` with the options' speed and memory, holding the end
// signals while it runs: the machine is made here and the console passed on
// to the end; the refresh rows take the
// music's queries from the machine's sound card. Returns the show's exit
// code.
int Run_Show_On(Show_Clock& clock, const Options& options, Show_Entry show);

// The run of a host that writes files (capture, record), once it is open:
// progress on standard error when that is a terminal, the show, then the
// host's last bytes. The show's exit code, or 1 with the reason on standard
// error when the files could not be finished.
template <typename File_Host>
int Run_Show_And_Finish(File_Host& host, const Options& options, Show_Entry show, const char* what) {
    host.Set_Progress(isatty(STDERR_FILENO) != 0, what);
    const int code = Run_Show_On(host, options, show);
    std::string error;
    if (!host.Finish(&error)) {
        Write_Note("zdemo: " + error);
        return 1;
    }
    return code;
}


}  // namespace zdemo
