// The show on the virtual clock, in a scratch directory of its own, for the
// tests: files are written there, the machine is built fresh, and the console
// transcript is there to compare.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The tests see the whole show: its records and every layer's routines.
#include "data/data.h"
#include "display/display.h"
#include "driver/demo.h"
#include "driver/driver.h"
#include "music/music.h"
#include "platform/platform.h"
#include "render/render.h"
#include "host/virtual/virtual_clock.h"

namespace zdemo::testing {

// A fresh temporary directory that is the current directory while it lives.
class Scratch_Dir {
public:
    Scratch_Dir();
    ~Scratch_Dir();
    Scratch_Dir(const Scratch_Dir&) = delete;
    Scratch_Dir& operator=(const Scratch_Dir&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    void Write(const std::string& name, std::string_view bytes) const;
    void Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

// A machine, its virtual clock and the show's state, built anew by Reset.
struct Show {
    std::unique_ptr<Pc> pc;
    std::unique_ptr<Virtual_Clock> clock;
    std::unique_ptr<Demo> demo;

    explicit Show(std::vector<Sample_Time> key_times = {}, std::uint32_t memory_bytes = Extender::Default_Pool_Bytes);
    Demo& d() { return *demo; }
    const std::string& Transcript() const { return pc->console.transcript; }
    int Run() { return Demo_Main(*demo); }
};

// Runs f and reports whether it left through Common_Exit.
bool Exits(const std::function<void()>& f);

// Seconds of virtual time as sample frames.
constexpr Sample_Time Seconds(double s) { return static_cast<Sample_Time>(s * Audio_Rate_Hz); }

// The closing line that every run prints last.
inline constexpr std::string_view Closing_Line =
    "Greets to Morsk and Valti / Ulvane. Thank you for Pmode and Starplay.";

}  // namespace zdemo::testing
