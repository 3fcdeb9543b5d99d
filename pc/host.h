// The host boundary: everything the emulated PC asks of the machine it runs
// on, declared by the machine itself. Each host in host/ writes it: a window
// (SDL2), headless real time, and the virtual clock (capture, record and the
// tests). Nothing below host/ sees SDL or includes a host's header.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "pc/pc.h"

namespace zdemo {

// The keystroke a scripted key (--keys) delivers, whatever the host: the
// space bar.
constexpr std::uint16_t Scripted_Keystroke = 0x3920;

// The sound card's mixer, as the host's audio output sees it. The music
// player implements it. Render is called on the audio thread in real time and
// on the show's thread on the virtual clock, never on both.
class Audio_Source {
public:
    virtual ~Audio_Source() = default;
    // Fill `frames` stereo frames of 16-bit samples, interleaved left, right.
    virtual void Render(std::int16_t* stereo, int frames) = 0;
    // The sample time at which the player's next tick begins, counted in
    // rendered frames since the audio was opened.
    virtual Sample_Time Next_Tick_Start() const = 0;

    // For an output whose sound reaches the listener some time after it is
    // rendered (a sound device with its buffers). With `later` set, what the
    // source tells of its sound (the music's queries) changes only as
    // Heard_Up_To reports its frames heard; cleared, every frame counts as
    // heard once rendered, as it does until the first call (the virtual
    // clock, the silent card), and whatever was still unheard is told at
    // once. Called while nothing renders.
    virtual void Heard_Later(bool later) { (void)later; }
    // The listener has reached frame `position`, counted from the first
    // frame rendered since Heard_Later(true) (0 is that frame; -1 is before
    // it): it is sounding now. From one thread at a time, while Render may
    // run on another.
    virtual void Heard_Up_To(Sample_Time position) { (void)position; }
};

class Host {
public:
    virtual ~Host() = default;

    // Emulated time since the machine started.
    virtual Sample_Time Now() const = 0;

    // True on the virtual clock: time passes only when the show pays for it.
    virtual bool Virtual_Time() const = 0;

    // Let time pass until t. Real-time hosts sleep, pumping their events and
    // presenting each refresh; the virtual clock advances, capturing every
    // refresh it passes and mixing the sound for the time passed. With t at
    // or before Now() this is a pump.
    virtual void Sleep_Until(Pc& pc, Sample_Time t) = 0;

    // Take waiting events into the PC (keys into the BIOS buffer, a closed
    // window or a signal as an end request) and pass on console output,
    // without waiting.
    virtual void Pump(Pc& pc) = 0;

    // Block until a key is in the BIOS buffer or an end is asked for. Returns
    // false at once when no key can ever come (an unattended run).
    virtual bool Wait_For_Key(Pc& pc) = 0;

    // The sound card's output. Open_Audio gives the host the mixer to pull
    // from and answers false when no output can be had; Close_Audio stops
    // pulling (after it returns, Render is not called again).
    virtual bool Open_Audio(Audio_Source& source) = 0;
    virtual void Close_Audio() = 0;

    // From now on Now() counts on from t: a show handed over at that moment
    // of its time (--start), or a fresh machine at 0 (--loop). The scripted
    // keys and the length bound are show times and go on from t. False when
    // the host cannot do it.
    virtual bool Restart_At(Sample_Time) { return false; }

    // The show has ended by itself (its natural end or one of its own
    // messages) and the machine shows its final text screen: a host with a
    // screen keeps showing it until a key, a close or an end signal, as DOS
    // left its screen standing; the others return at once.
    virtual void Hold_Final_Screen(Pc&) {}

    // One line for standard error from the show, without its line end. A
    // host that knows where the terminal's cursor stands puts it on a line
    // of its own, below the console's; this one writes it as it is.
    virtual void Note(std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fputc('\n', stderr);
    }
};

}  // namespace zdemo
