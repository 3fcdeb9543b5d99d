// Where the listener of a sound device is: which frame of the music is
// sounding at a given moment of the steady clock (the clock the frames of
// the show are paced by).
//
// The device pulls the music in buffers. A buffer pulled at time t, whose
// first frame is frame F, is heard from t + latency on, frame F + i at
// t + latency + i / 48,000 s. The latency is the device's: what SDL
// reports of it (its buffer, which is heard once the one before it has
// played) and what the device itself adds (a sound server's own buffer),
// measured by Audio_Output where it can be (see audio_output.h).
//
// The latest pulls are kept; the listener is in the latest one that has
// begun to be heard, never past its end. Pulled runs on the device's
// thread, Position_At on any.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "pc/pc.h"

namespace zdemo {

class Listener {
public:
    // Pulls kept: 32 buffers of 1,024 frames are 680 ms of sound.
    static constexpr int Pull_Room = 32;

    // Forgets every pull; the latency stays.
    void Reset();
    void Set_Latency_Ns(std::int64_t ns);
    std::int64_t Latency_Ns() const;

    // A pull at `at_ns` of `frames` frames from `first_frame` on.
    void Pulled(std::int64_t at_ns, Sample_Time first_frame, int frames);

    // The frame sounding at `now_ns`: the one before the oldest pull kept
    // while none of them is heard yet (-1 when nothing was pulled from
    // frame 0 on, or nothing at all).
    Sample_Time Position_At(std::int64_t now_ns) const;

private:
    struct Pull {
        std::int64_t at_ns = 0;
        Sample_Time first_frame = 0;
        int frames = 0;
    };
    mutable std::mutex mutex_;
    std::int64_t latency_ns_ = 0;
    std::array<Pull, Pull_Room> pulls_{};
    int newest_ = -1;  // index of the newest pull
    int count_ = 0;
};

}  // namespace zdemo
