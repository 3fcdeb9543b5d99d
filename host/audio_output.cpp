#include "host/audio_output.h"

#include <algorithm>
#include <cstring>

namespace zdemo {

namespace {
// The silent card pulls in runs of 10 ms, as a card's interrupt would.
constexpr int Silent_Run_Frames = Audio_Rate_Hz / 100;
}  // namespace

Audio_Output::~Audio_Output() { Close(); }

bool Audio_Output::Open(Audio_Source& source, bool silent) {
    Close();
    error_.clear();
    rendered_.store(0);
    if (silent) {
        source_ = &source;
        Start_Silent_Card(Clock::now(), 0);
        return true;
    }
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "zdemo");
    // The end signals are ours (host/signals.h), not SDL's quit events.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error_ = SDL_GetError();
        return false;
    }
    sdl_audio_ = true;
    SDL_AudioSpec want{};
    want.freq = Audio_Rate_Hz;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = Audio_Device_Buffer_Frames;
    want.callback = &Audio_Output::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the hardware takes, so
    // the mixer always renders 48,000 Hz 16-bit stereo in runs of 1,024.
    source_ = &source;
    device_lost_ = false;
    opened_at_ = Clock::now();
    last_pull_ns_.store(std::chrono::duration_cast<std::chrono::nanoseconds>(opened_at_.time_since_epoch()).count());
    frames_before_last_pull_.store(0);
    device_pulls_.store(true);
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        error_ = SDL_GetError();
        source_ = nullptr;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdl_audio_ = false;
        return false;
    }
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void SDLCALL Audio_Output::Callback(void* self, Uint8* stream, int len) {
    auto* out = static_cast<Audio_Output*>(self);
    if (!out->device_pulls_.load(std::memory_order_acquire)) {
        std::memset(stream, 0, static_cast<std::size_t>(len));
        return;
    }
    const int frames = len / static_cast<int>(2 * sizeof(std::int16_t));
    out->last_pull_ns_.store(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
    out->frames_before_last_pull_.store(out->rendered_.load());
    out->source_->Render(reinterpret_cast<std::int16_t*>(stream), frames);
    out->rendered_.fetch_add(frames);
}

void Audio_Output::Check_Device() {
    if (device_ != 0 && !device_lost_ && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) Lose_Device();
}

void Audio_Output::Lose_Device() {
    if (device_ == 0 || device_lost_) return;
    device_lost_ = true;
    // The callback runs under the device's lock: once the flag is clear
    // under it, the device pulls no more and the silent card is the only
    // puller. (Closing the device would do the same but takes SDL tens of
    // milliseconds; it is closed with the output.)
    SDL_LockAudioDevice(device_);
    device_pulls_.store(false, std::memory_order_release);
    const Clock::time_point since{std::chrono::nanoseconds(last_pull_ns_.load())};
    const std::int64_t frames = frames_before_last_pull_.load();
    SDL_UnlockAudioDevice(device_);
    // The music goes on from where the device last took it, in real time, so
    // however late the loss is noticed the show keeps time.
    Start_Silent_Card(since, frames);
}

void Audio_Output::Start_Silent_Card(Clock::time_point since, std::int64_t frames) {
    silent_stop_ = false;
    silent_buffer_.assign(static_cast<std::size_t>(Audio_Device_Buffer_Frames) * 2, 0);
    silent_thread_ = std::thread([this, since, frames] { Run_Silent_Card(since, frames); });
}

void Audio_Output::Run_Silent_Card(Clock::time_point start, std::int64_t start_frames) {
    std::unique_lock<std::mutex> lock(silent_mutex_);
    while (!silent_stop_) {
        // Pull what real time has used up since the card started, then sleep
        // until the next run is due.
        const auto elapsed_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        const std::int64_t due = start_frames + std::max<std::int64_t>(elapsed_ns, 0) / 1000000000 * Audio_Rate_Hz +
                                 std::max<std::int64_t>(elapsed_ns, 0) % 1000000000 * Audio_Rate_Hz / 1000000000;
        lock.unlock();
        while (rendered_.load() < due) {
            const int frames = static_cast<int>(std::min<std::int64_t>(due - rendered_.load(), Audio_Device_Buffer_Frames));
            source_->Render(silent_buffer_.data(), frames);
            rendered_.fetch_add(frames);
        }
        lock.lock();
        const std::int64_t next = std::max<std::int64_t>(rendered_.load() - start_frames, 0) + Silent_Run_Frames;
        const auto wake = start + std::chrono::nanoseconds(next / Audio_Rate_Hz * 1000000000 +
                                                           next % Audio_Rate_Hz * 1000000000 / Audio_Rate_Hz);
        silent_wake_.wait_until(lock, wake, [this] { return silent_stop_; });
    }
}

void Audio_Output::Close() {
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
    device_pulls_.store(false);
    if (silent_thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(silent_mutex_);
            silent_stop_ = true;
        }
        silent_wake_.notify_all();
        silent_thread_.join();
    }
    if (sdl_audio_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdl_audio_ = false;
    }
    source_ = nullptr;
}

}  // namespace zdemo
