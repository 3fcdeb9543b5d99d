// Where the listener of a sound device is: which frame of the music is
// sounding at a given moment of the steady clock (the clock the frames of
// the show are paced by).
//
// SDL tells no latency for every driver (2.26 has no query for it); what it
// does tell, the buffer, is not when a buffer is heard either: a device
// asks for its next buffer when it has room for it, one buffer or more
// ahead of what it plays, and its very first buffer is played as soon as it
// has it. So the latency is measured from the pulls themselves: the device
// plays from its first pull on, frame after frame at 48,000 a second, and
// every later pull is heard when the frames before it have been, a pull's
// place in that course being how far it ran ahead (for a device that takes
// a buffer while it plays the one before, one buffer). A pull that comes
// more than half a buffer later than its place (the device ran dry, or it
// had been held) starts the course afresh from itself; one less late is a
// thread that woke late while the device still played.
//
// What no pull shows is the sound server's own latency behind the device
// (SDL does not tell it): Server_Latency_Allowance_Ns stands for it.
//
// Pulled runs on the device's thread (or, while the device does not pull,
// Reset on another), and never waits: the readers, Position_At and
// Latency_Ns on any thread, read the course again when a pull changed it
// meanwhile.
#pragma once

#include <atomic>
#include <cstdint>

#include "pc/pc.h"

namespace zdemo {

// Frames at 48,000 a second as nanoseconds and back, rounded down, without
// overflow for any time a show can reach.
constexpr std::int64_t Ns_Per_Second = 1000000000;
constexpr std::int64_t Frames_Ns(std::int64_t frames) {
    return frames / Audio_Rate_Hz * Ns_Per_Second + frames % Audio_Rate_Hz * Ns_Per_Second / Audio_Rate_Hz;
}
constexpr std::int64_t Ns_Frames(std::int64_t ns) {
    return ns / Ns_Per_Second * Audio_Rate_Hz + ns % Ns_Per_Second * Audio_Rate_Hz / Ns_Per_Second;
}

// Behind a device, a sound server plays what it is given some time later
// than the device's pulls show: some 12 ms for PulseAudio's null sink,
// recorded from its monitor (bench/hosts). The queries wait 10 ms more, so
// that a picture the music times is not shown before its row is heard.
constexpr std::int64_t Server_Latency_Allowance_Ns = 10000000;

class Listener {
public:
    // Forgets every pull.
    void Reset();

    // A pull at `at_ns` of `frames` frames from `first_frame` on.
    void Pulled(std::int64_t at_ns, Sample_Time first_frame, int frames);

    // The frame sounding at `now_ns` (the server's latency not counted),
    // never one not yet pulled: the one before the course's first while it
    // has not begun to be heard (-1 when nothing was pulled).
    Sample_Time Position_At(std::int64_t now_ns) const;
    // The frame heard at `now_ns`: Position_At that moment less the sound
    // server's latency allowed for.
    Sample_Time Heard_At(std::int64_t now_ns) const { return Position_At(now_ns - Server_Latency_Allowance_Ns); }
    // How long after its pull the newest pull's first frame is heard.
    std::int64_t Latency_Ns() const;

private:
    struct Course {
        bool pulled = false;
        std::int64_t course_ns = 0;
        Sample_Time course_frame = 0;
        Sample_Time pulled_end = 0;
        std::int64_t latency_ns = 0;
    };
    Course Read() const;
    void Write(const Course& c);

    // The course: frame `course_frame` heard at `course_ns`, and every
    // later one 1/48,000 s after the one before it; `pulled_end` the frame
    // after the newest pull's last. Written between two steps of `version_`
    // (odd while a pull writes it).
    std::atomic<std::uint32_t> version_{0};
    std::atomic<bool> pulled_{false};
    std::atomic<std::int64_t> course_ns_{0};
    std::atomic<Sample_Time> course_frame_{0};
    std::atomic<Sample_Time> pulled_end_{0};
    std::atomic<std::int64_t> latency_ns_{0};
    Course mine_;  // the writer's own copy
};

}  // namespace zdemo
