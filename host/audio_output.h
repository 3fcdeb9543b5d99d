// The sound card's output in real time: SDL audio at 48,000 Hz, 16-bit
// stereo, a device buffer of 1,024 frames, whose callback pulls the mixer;
// or the silent card, a thread that pulls the mixer at real-time pace and
// drops the sound, so the music (and the show timed by it) keeps time with
// no device. The silent card serves --no-sound and takes over when the
// device is lost during the show. Never do two of them pull at once.
#pragma once

#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"

namespace zdemo {

constexpr int Audio_Device_Buffer_Frames = 1024;

class Audio_Output {
public:
    Audio_Output() = default;
    ~Audio_Output();
    Audio_Output(const Audio_Output&) = delete;
    Audio_Output& operator=(const Audio_Output&) = delete;

    // Opens the SDL device, or the silent card when `silent`. False when no
    // device can be opened (never with `silent`); Error() then says why.
    bool Open(Audio_Source& source, bool silent);
    // Stops pulling; Render is not called after this returns.
    void Close();
    // Looks whether the device has gone (unplugged, its server ended) and
    // hands over to the silent card if so. The hosts call it from their waits.
    void Check_Device();
    // What Check_Device does when it finds the device gone.
    void Lose_Device();

    bool Is_Open() const { return source_ != nullptr; }
    bool Is_Silent() const { return silent_thread_.joinable(); }
    // Frames pulled from the mixer since Open.
    std::int64_t Frames_Rendered() const { return rendered_.load(); }
    const std::string& Error() const { return error_; }

private:
    using Clock = std::chrono::steady_clock;
    static void SDLCALL Callback(void* self, Uint8* stream, int len);
    // The silent card pulls so that `frames` had been pulled at `since` and
    // real time is kept from there.
    void Start_Silent_Card(Clock::time_point since, std::int64_t frames);
    void Run_Silent_Card(Clock::time_point start, std::int64_t start_frames);

    Audio_Source* source_ = nullptr;
    SDL_AudioDeviceID device_ = 0;
    bool sdl_audio_ = false;  // the SDL audio subsystem is ours to quit
    // The device's callback pulls while this is set; it is cleared under
    // the device's lock, so no pull is under way once it is clear.
    std::atomic<bool> device_pulls_{false};
    bool device_lost_ = false;
    Clock::time_point opened_at_{};
    // When the device's last pull began, and what had been pulled before it.
    std::atomic<std::int64_t> last_pull_ns_{0};
    std::atomic<std::int64_t> frames_before_last_pull_{0};
    std::atomic<std::int64_t> rendered_{0};
    std::string error_;

    std::thread silent_thread_;
    std::mutex silent_mutex_;
    std::condition_variable silent_wake_;
    bool silent_stop_ = false;
    std::vector<std::int16_t> silent_buffer_;
};

}  // namespace zdemo
