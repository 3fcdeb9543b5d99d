#include "host/sound/audio_output.h"

#include "host/run/write_all.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

namespace zdemo {

namespace {
// The silent card's thread pulls what real time has used up at least every
// 100 ms; the hosts' pumps, which run at every wait of the show, pull it up
// to the moment, so the music is as current as a card's 10 ms interrupt
// would keep it whenever the show looks, without waking the process 100
// times a second for a sound nobody hears.
constexpr int Silent_Run_Frames = Audio_Rate_Hz / 10;
constexpr std::chrono::milliseconds Silent_Run_Period{100};
// While the pumps pull (they do at every frame and every wait), the card's
// thread only watches that they go on: it looks once a second, and takes
// over its own runs when they have stopped. So a show that pumps wakes the
// process for its frames alone.
constexpr std::chrono::milliseconds Silent_Watch_Period{1000};
// How long Close waits for a device being opened before abandoning it.
constexpr std::chrono::milliseconds Opener_Close_Wait{500};

// Devices that stalled and could not be closed: their threads may still
// call back, so what they call back into is kept, never freed, for the life
// of the process (to its very end, static destructors included).
std::mutex abandoned_mutex;
std::vector<void*>* abandoned_links = nullptr;
}  // namespace

Audio_Output::~Audio_Output() { Close(); }

std::int64_t Audio_Output::Ns(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

void Audio_Output::Note(const std::string& line) {
    try {
        notes_.push_back(line);
    } catch (const std::exception&) {
        // Not kept for the tests; still written.
    }
    if (note_fd_ < 0) return;
    if (note_writer_) {
        note_writer_(line);
        return;
    }
    // The line, then its end (nothing here needs more memory); a standard
    // error that has gone takes nothing, and the show goes on.
    if (Write_All(note_fd_, line)) Write_All(note_fd_, "\n");
}

bool Audio_Output::Open(Audio_Source& source, bool silent) {
    Close();
    state_.store(State::Closed);
    error_.clear();
    rendered_.store(0);
    stall_seen_at_.reset();
    source_ = &source;
    // The show goes on at once: the device is opened while it starts up,
    // and the music waits for it (see Set_Open_In_Background).
    std::string device_reason;
    if (!silent && opener_abandoned_) {
        // SDL's audio is the abandoned opening's: it is not asked again.
        Note("zdemo: no audio device (an earlier opening of it never returned); playing without sound");
        silent = true;
    }
    if (!silent && background_ && Start_Background_Open()) return true;
    if (!silent && Open_Device(&device_reason)) return true;
    std::string thread_reason;
    state_.store(State::Silent);
    // Without a thread for the silent card (a build without threads), the
    // show's own pumps pull it.
    if (Start_Silent_Card(Clock::now(), 0, &thread_reason) ||
        Start_Pump_Pulls(Clock::now(), 0, State::Silent_To_Pumps)) {
        if (!silent) Note("zdemo: no audio device (" + device_reason + "); playing without sound");
        return true;
    }
    // Neither a device nor the silent card: the card fails to start.
    state_.store(State::Closed);
    source_ = nullptr;
    error_ = silent ? "no thread for the silent sound card (" + thread_reason + ")"
                    : "no audio device (" + device_reason + ") and no thread for the silent sound card (" +
                          thread_reason + ")";
    Note("zdemo: " + error_);
    return false;
}

bool Audio_Output::Start_Pump_Pulls(Clock::time_point since, std::int64_t frames, State state) {
    pump_start_ = since;
    pump_start_frames_ = frames;
    try {
        silent_buffer_.assign(static_cast<std::size_t>(Audio_Device_Buffer_Frames) * 2, 0);
    } catch (const std::exception&) {
        return false;
    }
    state_.store(state);
    Pull_Due(pump_start_, pump_start_frames_);
    return true;
}

bool Audio_Output::Start_Background_Open() {
    std::string reason;
    // The silent card, held: nothing pulls the music until the device is
    // open or the wait is over.
    const Clock::time_point now = Clock::now();
    hold_until_ = now + background_wait_;
    state_.store(background_wait_.count() > 0 ? State::Held : State::Opening);
    if (!Start_Silent_Card(now, 0, &reason)) {
        state_.store(State::Closed);
        return false;
    }
    opener_done_.store(false);
    opener_ok_ = false;
    opener_reason_.clear();
    try {
        opener_ = std::thread([this] {
            try {
                opener_ok_ = Open_Device(&opener_reason_, false);
            } catch (const std::exception& e) {
                opener_ok_ = false;
                try {
                    opener_reason_ = e.what();
                } catch (const std::exception&) {
                }
            }
            End_Hold_From_Opener();
            // What SDL keeps for this thread (its error text) goes with it.
            if (sdl_) sdl_->TLSCleanup();
            // The pumps look for this; nothing waits on it.
            opener_done_.store(true, std::memory_order_release);
        });
    } catch (const std::exception&) {
        // No thread to open it with: the plain way. What the card pulled
        // in the meantime stays pulled.
        Stop_Silent_Card();
        state_.store(State::Closed);
        return false;
    }
    return true;
}

void Audio_Output::End_Hold_From_Opener() {
    {
        std::lock_guard<std::mutex> lock(silent_mutex_);
        if (state_.load() != State::Held || silent_stop_) return;
        if (!opener_ok_) {
            // No device: the silent card plays the music from now on.
            state_.store(State::Opening);
            pump_start_ = Clock::now();
            pump_start_frames_ = rendered_.load();
        } else {
            // Nothing has pulled the music yet: the device takes it from
            // here, from its first sample, and the silent card ends.
            silent_stop_ = true;
            Start_Device_Pulls();
            state_.store(State::Device);
        }
    }
    silent_wake_.notify_all();
}

void Audio_Output::Take_Opened_Device() {
    opener_.join();
    if (!opener_ok_) {
        state_.store(State::Silent);
        Note("zdemo: no audio device (" + opener_reason_ + "); playing without sound");
        return;
    }
    if (state_.load() == State::Device) {
        // The device has had the music from its start; the silent card,
        // which never pulled, is done.
        Stop_Silent_Card();
        return;
    }
    // The silent card stops, the music is brought up to this moment, and
    // the device goes on from there.
    Stop_Silent_Card();
    Pull_Due(pump_start_, pump_start_frames_);
    Start_Device_Pulls();
    state_.store(State::Device);
}

void Audio_Output::Hear_Device(bool later) {
    if (later) {
        listener_.Reset();
        device_first_frame_.store(rendered_.load());
    }
    source_->Heard_Later(later);
}

void Audio_Output::Start_Device_Pulls() {
    // The device pulls from what has been rendered so far, its watch on
    // stalls starting now.
    Hear_Device(true);
    const std::int64_t now_ns = Ns(Clock::now());
    last_pull_ns_.store(now_ns);
    link_->last_call_ns.store(now_ns);
    frames_before_last_pull_.store(rendered_.load());
    link_->pulls.store(true, std::memory_order_release);
    sdl_->PauseAudioDevice(device_, 0);
}

void Audio_Output::Stop_Silent_Card() {
    if (!silent_thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(silent_mutex_);
        silent_stop_ = true;
    }
    silent_wake_.notify_all();
    silent_thread_.join();
}

bool Audio_Output::Open_Device(std::string* reason, bool play) {
    // SDL is loaded here, by the first output that opens a device.
    sdl_ = Sdl(reason);
    if (!sdl_) return false;
    sdl_->SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "zdemo");
    // The end signals are ours (host/run/signals.h), not SDL's quit events.
    sdl_->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (sdl_->InitSubSystem(SDL_INIT_AUDIO) != 0) {
        *reason = sdl_->GetError();
        return false;
    }
    sdl_audio_ = true;
    SDL_AudioSpec want{};
    want.freq = Audio_Rate_Hz;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = Audio_Device_Buffer_Frames;
    want.callback = &Audio_Output::Callback;
    try {
        link_ = std::make_unique<Device_Link>();
    } catch (const std::exception& e) {
        *reason = e.what();
        Close_Device();
        return false;
    }
    link_->out = this;
    want.userdata = link_.get();
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the hardware takes, so
    // the mixer always renders 48,000 Hz 16-bit stereo in runs of 1,024.
    const std::int64_t opened_ns = Ns(Clock::now());
    last_pull_ns_.store(opened_ns);
    link_->last_call_ns.store(opened_ns);
    frames_before_last_pull_.store(rendered_.load());
    link_->pulls.store(play);
    device_ = sdl_->OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        *reason = sdl_->GetError();
        Close_Device();
        return false;
    }
    if (play) {
        Hear_Device(true);
        sdl_->PauseAudioDevice(device_, 0);
        state_.store(State::Device);
    }
    return true;
}

void SDLCALL Audio_Output::Callback(void* link_data, Uint8* stream, int len) {
    auto* link = static_cast<Device_Link*>(link_data);
    const std::int64_t now_ns = Ns(Clock::now());
    link->last_call_ns.store(now_ns);
    if (!link->pulls.load(std::memory_order_acquire)) {
        std::memset(stream, 0, static_cast<std::size_t>(len));
        return;
    }
    Audio_Output* out = link->out;
    const int frames = len / static_cast<int>(2 * sizeof(std::int16_t));
    out->last_pull_ns_.store(now_ns);
    out->frames_before_last_pull_.store(out->rendered_.load());
    const std::int64_t first = out->rendered_.load();
    out->source_->Render(reinterpret_cast<std::int16_t*>(stream), frames);
    out->rendered_.fetch_add(frames);
    out->listener_.Pulled(now_ns, first - out->device_first_frame_.load(), frames);
}

void Audio_Output::Check_Device(std::int64_t lead_ns) {
    if (opener_.joinable() && opener_done_.load(std::memory_order_acquire)) Take_Opened_Device();
    // While the opener works, the device is its own.
    if (!opener_.joinable() && state_.load() == State::Device) {
        if (sdl_->GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) {
            Lose_Device("it stopped playing");
        } else {
            // A suspended sink can leave SDL reporting a playing device that
            // takes nothing; the music must not wait for it. A whole process
            // that was stopped (a shell's job control) and goes on finds its
            // device's last pull as old, so the stall is taken as real only
            // when the device has still pulled nothing a while after it was
            // first seen, time enough for a woken device to pull again.
            const Clock::time_point now = Clock::now();
            const std::int64_t last_pull = last_pull_ns_.load();
            if (now - Clock::time_point(std::chrono::nanoseconds(last_pull)) <= Audio_Stall_Limit) {
                stall_seen_at_.reset();
            } else if (!stall_seen_at_ || stall_last_pull_ns_ != last_pull) {
                stall_seen_at_ = now;
                stall_last_pull_ns_ = last_pull;
            } else if (now - *stall_seen_at_ >= Audio_Stall_Confirm) {
                Lose_Device("it took no sound for half a second");
            }
        }
    }
    const State state = state_.load();
    if (state == State::Device && source_)
        source_->Heard_Up_To(listener_.Heard_At(Ns(Clock::now()) + lead_ns));
    if (Pulled_By_Pumps() && source_) {
        Pull_Due(pump_start_, pump_start_frames_);
    } else if (silent_thread_.joinable() && source_) {
        std::lock_guard<std::mutex> lock(silent_mutex_);
        if (!silent_stop_ && state_.load() != State::Held) {
            Pull_Due(pump_start_, pump_start_frames_);
            last_pump_pull_ = Clock::now();
        }
    }
}

void Audio_Output::Lose_Device(const std::string& reason) {
    if (opener_.joinable() || state_.load() != State::Device) return;
    state_.store(State::Lost);
    // The callback runs under the device's lock: once the flag is clear
    // under it, the device pulls no more and the silent card is the only
    // puller. (Closing the device would do the same but takes SDL tens of
    // milliseconds, and waits for ever on a device that stalled; it is
    // closed with the output.)
    sdl_->LockAudioDevice(device_);
    link_->pulls.store(false, std::memory_order_release);
    const Clock::time_point since{std::chrono::nanoseconds(last_pull_ns_.load())};
    const std::int64_t frames = frames_before_last_pull_.load();
    sdl_->UnlockAudioDevice(device_);
    Hear_Device(false);
    Note("zdemo: audio device lost (" + reason + "); playing without sound");
    // The music goes on from where the device last took it, in real time, so
    // however late the loss is noticed the show keeps time.
    std::string thread_reason;
    if (Start_Silent_Card(since, frames, &thread_reason)) return;
    // No thread for the silent card: the show's own pumps pull the music,
    // on the same real-time course, so the show carries on in time (without
    // even a buffer, the music stands still).
    Start_Pump_Pulls(since, frames, State::Lost_To_Pumps);
}

bool Audio_Output::Start_Silent_Card(Clock::time_point since, std::int64_t frames, std::string* reason) {
    silent_stop_ = false;
    try {
        silent_buffer_.assign(static_cast<std::size_t>(Audio_Device_Buffer_Frames) * 2, 0);
        // The card's course, which the pumps follow too.
        pump_start_ = since;
        pump_start_frames_ = frames;
        last_pump_pull_ = Clock::time_point{};
        silent_thread_ = std::thread([this] { Run_Silent_Card(); });
    } catch (const std::exception& e) {
        *reason = e.what();
        return false;
    }
    return true;
}

Audio_Output::Clock::time_point Audio_Output::Pull_Due(Clock::time_point start, std::int64_t start_frames) {
    const std::int64_t elapsed_ns =
        std::max<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count(), 0);
    const std::int64_t due = start_frames + Ns_Frames(elapsed_ns);
    while (rendered_.load() < due) {
        const int frames = static_cast<int>(std::min<std::int64_t>(due - rendered_.load(), Audio_Device_Buffer_Frames));
        source_->Render(silent_buffer_.data(), frames);
        rendered_.fetch_add(frames);
    }
    const std::int64_t next = std::max<std::int64_t>(rendered_.load() - start_frames, 0) + Silent_Run_Frames;
    return start + std::chrono::nanoseconds(Frames_Ns(next));
}

void Audio_Output::Run_Silent_Card() {
    std::unique_lock<std::mutex> lock(silent_mutex_);
    while (!silent_stop_ && state_.load() == State::Held) {
        // The music waits for a device being opened, up to the wait; past
        // it the card plays the music from then on, in real time.
        if (Clock::now() >= hold_until_) {
            state_.store(State::Opening);
            pump_start_ = Clock::now();
            pump_start_frames_ = rendered_.load();
            break;
        }
        silent_wake_.wait_until(lock, hold_until_, [this] { return silent_stop_ || state_.load() != State::Held; });
    }
    while (!silent_stop_) {
        // Pull what real time has used up since the card started, then sleep
        // until the next run is due; or, while the pumps pull, watch them.
        // Under the lock: the pumps pull too.
        const Clock::time_point now = Clock::now();
        const Clock::time_point wake = now - last_pump_pull_ < Silent_Run_Period ? last_pump_pull_ + Silent_Watch_Period
                                                                                 : Pull_Due(pump_start_, pump_start_frames_);
        silent_wake_.wait_until(lock, wake, [this] { return silent_stop_; });
    }
}

void Audio_Output::Close_Device() {
    if (device_ != 0) {
        const Clock::time_point last_call{std::chrono::nanoseconds(link_->last_call_ns.load())};
        if (Device_Lost() && Clock::now() - last_call > Audio_Stall_Limit) {
            // A device that stalled and never came back: closing it would
            // wait for its thread, perhaps for ever. It is left to the end
            // of the process, and what its thread may still call back into
            // with it.
            link_->pulls.store(false);
            std::lock_guard<std::mutex> lock(abandoned_mutex);
            try {
                if (!abandoned_links) abandoned_links = new std::vector<void*>;
                abandoned_links->push_back(link_.get());
            } catch (const std::exception&) {
                // No room to keep it listed: it is leaked all the same.
            }
            (void)link_.release();
            device_ = 0;
            sdl_audio_ = false;
            return;
        }
        sdl_->CloseAudioDevice(device_);
        device_ = 0;
    }
    link_.reset();
    if (sdl_audio_) {
        sdl_->QuitSubSystem(SDL_INIT_AUDIO);
        sdl_audio_ = false;
    }
}

void Audio_Output::Close() {
    if (opener_.joinable()) {
        // The device is being opened: it is waited for a while, then closed
        // unused. One whose opening never returns (a driver writing into a
        // pipe nobody reads) is abandoned, not waited for: its thread is
        // left to the end of the process, listed, never joined, and this
        // output opens no device again (Open plays on the silent card).
        const Clock::time_point until = Clock::now() + Opener_Close_Wait;
        while (!opener_done_.load(std::memory_order_acquire) && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!opener_done_.load(std::memory_order_acquire)) {
            opener_abandoned_ = true;
            {
                std::lock_guard<std::mutex> lock(abandoned_mutex);
                static auto* abandoned_openers = new std::vector<std::thread>;
                try {
                    abandoned_openers->push_back(std::move(opener_));
                } catch (const std::exception&) {
                    opener_.detach();
                }
            }
        } else {
            opener_.join();
            if (!opener_ok_ && source_) {
                try {
                    Note("zdemo: no audio device (" + opener_reason_ + "); playing without sound");
                } catch (const std::exception&) {
                    // No memory for the line: the output closes all the same.
                }
            }
        }
    }
    if (opener_abandoned_) {
        // Nothing of SDL's audio is touched (it waits on the opening), and
        // what the opening was given stays for it to return into.
        (void)link_.release();
    } else {
        if (link_) link_->pulls.store(false);
        Close_Device();
    }
    Stop_Silent_Card();
    if (source_) Hear_Device(false);
    // A lost device is told as such until the next Open.
    state_.store(Device_Lost() ? State::Lost : State::Closed);
    source_ = nullptr;
}

void Park_Abandoned(std::unique_ptr<Audio_Output> output) {
    if (!output || !output->Opening_Abandoned()) return;
    std::lock_guard<std::mutex> lock(abandoned_mutex);
    // Listed, so that it stays reachable to the end, never freed.
    static auto* parked = new std::vector<std::unique_ptr<Audio_Output>>;
    try {
        parked->push_back(std::move(output));
    } catch (const std::exception&) {
        (void)output.release();
    }
}

}  // namespace zdemo
