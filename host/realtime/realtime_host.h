// What the two real-time hosts (window and headless) share: time from a
// steady clock in sample frames since start, the audio output, scripted
// keys, the end signals and the console's bytes passed on to standard
// output as they are printed.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "host/run/show_length.h"
#include "host/sound/audio_output.h"
#include "pc/host.h"

namespace zdemo {

struct Realtime_Settings {
    bool no_sound = false;                 // the silent card instead of a device
    std::vector<Sample_Time> key_times;    // scripted keys, sample frames since start
    int console_fd = 1;                    // where the console's bytes go; -1 drops them
    std::optional<Sample_Time> length;     // --length: the end is asked for at this show time
    int note_fd = 2;                       // where the notes about the sound go; -1 drops them
    bool audio_in_background = false;      // the device opened while the show starts (Audio_Output)
};

class Realtime_Host : public Host {
public:
    explicit Realtime_Host(Realtime_Settings settings);
    ~Realtime_Host() override;

    Sample_Time Now() const override;
    bool Virtual_Time() const override { return false; }
    bool Open_Audio(Audio_Source& source) override;
    void Close_Audio() override;
    bool Restart_At(Sample_Time t) override;
    // On a line of its own on the terminal (host/run/terminal.h).
    void Note(std::string_view line) override;

    // The Pause key: Now() stands still and the sound card stops until
    // Release_Time, from which time goes on where it stood.
    void Hold_Time();
    void Release_Time();
    bool Time_Held() const { return held_; }

    const Audio_Output& Audio() const { return *audio_; }
    Audio_Output& Audio() { return *audio_; }

    // Writes out what the console printed since the last look.
    void Flush_Console(Pc& pc);

    // The show is over: its length bound (--length) no longer applies to
    // what the host does after it.
    void Drop_Length_Bound() { script_.Drop_Length_Bound(); }

protected:
    using Clock = std::chrono::steady_clock;
    // The moment at which emulated time reaches t (rounded up, so that Now()
    // is at least t once it has come).
    Clock::time_point Time_Point(Sample_Time t) const;
    // Scripted keys that are due, an end signal, the console, the audio
    // device: the part of every pump that does not depend on the display.
    void Take_Common_Events(Pc& pc);
    // The time of the next scripted key still to come.
    std::optional<Sample_Time> Next_Scripted_Key() const;
    // Sleeps on the steady clock until `when` (no earlier), or until a
    // signal interrupts the sleep.
    static void Sleep_Until_Time(Clock::time_point when);

    // On the heap: one whose device opening was abandoned outlives the host.
    std::unique_ptr<Audio_Output> audio_ = std::make_unique<Audio_Output>();

private:
    Realtime_Settings settings_;
    Clock::time_point start_;
    Show_Script script_;  // the scripted keys and the length bound
    Audio_Source* source_ = nullptr;  // the mixer while the audio is open
    bool held_ = false;
    Sample_Time held_at_ = 0;
    Clock::time_point held_since_{};
};

}  // namespace zdemo
