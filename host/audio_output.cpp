#include "host/audio_output.h"

#include <algorithm>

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
        Start_Silent_Card();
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
    const int frames = len / static_cast<int>(2 * sizeof(std::int16_t));
    out->source_->Render(reinterpret_cast<std::int16_t*>(stream), frames);
    out->rendered_.fetch_add(frames);
}

void Audio_Output::Check_Device() {
    if (device_ != 0 && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) Lose_Device();
}

void Audio_Output::Lose_Device() {
    if (device_ == 0) return;
    // Closing the device waits for its callback to return and ends its
    // thread, so the silent card is the only one pulling from here on.
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    Start_Silent_Card();
}

void Audio_Output::Start_Silent_Card() {
    silent_stop_ = false;
    silent_buffer_.assign(static_cast<std::size_t>(Audio_Device_Buffer_Frames) * 2, 0);
    silent_thread_ = std::thread([this] { Run_Silent_Card(); });
}

void Audio_Output::Run_Silent_Card() {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const std::int64_t start_frames = rendered_.load();
    std::unique_lock<std::mutex> lock(silent_mutex_);
    while (!silent_stop_) {
        // Pull what real time has used up since the card started, then sleep
        // until the next run is due.
        const auto elapsed_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        const std::int64_t due = start_frames + elapsed_ns / 1000000000 * Audio_Rate_Hz +
                                 elapsed_ns % 1000000000 * Audio_Rate_Hz / 1000000000;
        lock.unlock();
        while (rendered_.load() < due) {
            const int frames = static_cast<int>(std::min<std::int64_t>(due - rendered_.load(), Audio_Device_Buffer_Frames));
            source_->Render(silent_buffer_.data(), frames);
            rendered_.fetch_add(frames);
        }
        lock.lock();
        const std::int64_t next = rendered_.load() - start_frames + Silent_Run_Frames;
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
