// The sound card's output in real time: SDL audio at 48,000 Hz, 16-bit
// stereo, a device buffer of 1,024 frames, whose callback pulls the mixer;
// or the silent card, a thread that pulls the mixer at real-time pace and
// drops the sound, so the music (and the show timed by it) keeps time with
// no device. The silent card serves --no-sound, stands in for a device that
// cannot be opened, and takes over when the device is lost during the show
// (it stops, or it takes nothing for half a second). Never do two of them
// pull at once.
#pragma once


#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/sdl/sdl_library.h"
#include "host/sound/listener.h"
#include "pc/host.h"

namespace zdemo {

constexpr int Audio_Device_Buffer_Frames = 1024;
// A device that has pulled nothing for this long is taken as lost, once it
// has still pulled nothing Audio_Stall_Confirm after that was first seen.
constexpr std::chrono::milliseconds Audio_Stall_Limit{500};
constexpr std::chrono::milliseconds Audio_Stall_Confirm{100};
// How long the music waits for a device opened in the background. Open
// returns at once; nothing pulls the music meanwhile, so a device that is
// open within this time takes the music from its first sample, as soon as
// it is open. Past it the silent card plays the music in real time, and a
// device that opens later is handed the music at a pump (what the silent
// card played meanwhile is not heard).
constexpr std::chrono::milliseconds Background_Open_Wait{100};

class Audio_Output {
public:
    Audio_Output() = default;
    ~Audio_Output();
    Audio_Output(const Audio_Output&) = delete;
    Audio_Output& operator=(const Audio_Output&) = delete;

    // Opens the SDL device, or the silent card when `silent` or when no
    // device can be opened (then one line on the note descriptor says why).
    // Without a thread for the silent card, the pumps' Check_Device pulls
    // it. False only when the card cannot run at all. Error() then says why.
    bool Open(Audio_Source& source, bool silent);
    // Stops pulling; Render is not called after this returns.
    void Close();
    // Looks whether the device has gone (stopped, or stalled for half a
    // second) and hands over to the silent card if so. The hosts call it
    // from their pumps; when the silent card has no thread, this is also
    // where the music is pulled. The music's queries are brought to what
    // the listener hears `lead_ns` from now (the time the show takes to
    // show what it decides now).
    void Check_Device(std::int64_t lead_ns = 0);
    // What Check_Device does when it finds the device gone.
    void Lose_Device(const std::string& reason);

    // With this set, Open (not silent) returns at once: it starts the
    // silent card, held, and loads SDL and opens the device on a thread of
    // its own, so that the show's start-up never waits for the device. The
    // music waits for it instead, up to `wait`: the device, once open,
    // starts pulling from that thread with nothing of the music pulled
    // before. Past the wait the silent card plays the music in real time,
    // and the pumps' Check_Device hands it over once the device is open (or
    // writes the note when it could not be). Only for a host whose thread
    // makes no other SDL calls meanwhile (the headless one). Off by default.
    void Set_Open_In_Background(bool on, std::chrono::milliseconds wait = Background_Open_Wait) {
        background_ = on;
        background_wait_ = wait;
    }
    // A device is being opened in the background.
    bool Device_Pending() const { return opener_.joinable(); }

    // Where the one-line notes go (standard error by default; -1 drops them).
    void Set_Note_Fd(int fd) { note_fd_ = fd; }
    // What writes a note (its line without the line end) in place of a
    // plain write to the note descriptor: the terminal's (host/run/terminal.h),
    // which knows where the cursor stands.
    void Set_Note_Writer(void (*writer)(std::string_view line)) { note_writer_ = writer; }
    // Every note written since the output was made.
    const std::vector<std::string>& Notes() const { return notes_; }

    bool Is_Open() const { return source_ != nullptr; }
    bool Is_Silent() const { return silent_thread_.joinable() || Pulled_By_Pumps(); }
    // The silent card without a thread: the show's own pumps pull the music.
    bool Pulled_By_Pumps() const {
        const State state = state_.load();
        return state == State::Lost_To_Pumps || state == State::Silent_To_Pumps;
    }
    bool Device_Lost() const { return state_.load() == State::Lost || state_.load() == State::Lost_To_Pumps; }
    // Frames pulled from the mixer since Open.
    std::int64_t Frames_Rendered() const { return rendered_.load(); }
    // How long after its pull the device's newest buffer is heard, as its
    // pulls measure it (see host/sound/listener.h).
    std::int64_t Latency_Ns() const { return listener_.Latency_Ns(); }
    const std::string& Error() const { return error_; }
    // An opening of the device that never returned was abandoned by Close:
    // its thread may still return into this output, which must then outlive
    // it (Park_Abandoned).
    bool Opening_Abandoned() const { return opener_abandoned_; }
    // The device's opening in the background has returned (or none began).
    bool Opening_Returned() const { return opener_done_.load(std::memory_order_acquire); }

private:
    using Clock = std::chrono::steady_clock;
    // What pulls the music: one of these at a time.
    enum class State : std::uint8_t {
        Closed,         // nothing: no source
        Held,           // a device is being opened in the background and the
                        // music waits for it (until hold_until_): nothing pulls
        Opening,        // the device is still being opened; the silent card plays
        Device,         // the device (the opener may still have to be joined)
        Silent,         // the silent card: --no-sound, or no device to be had
        Lost,           // the silent card, the device having been lost (and
                        // once closed, until the next Open: nothing)
        Lost_To_Pumps,  // the device lost and no thread for the silent card:
                        // the show's own pumps pull
        Silent_To_Pumps,  // the silent card with no thread for it from the
                          // start: the show's own pumps pull
    };
    // What the device's callback sees. It outlives the output when a device
    // that stalled cannot be closed (closing would wait for its thread).
    struct Device_Link {
        Audio_Output* out = nullptr;
        // The callback pulls while this is set; it is cleared under the
        // device's lock, so no pull is under way once it is clear.
        std::atomic<bool> pulls{false};
        // When the callback last ran, pulling or not.
        std::atomic<std::int64_t> last_call_ns{0};
    };
    static void SDLCALL Callback(void* link, Uint8* stream, int len);
    // Opens the device; it plays at once when `play` is set, else it stays
    // paused and pulls nothing until Take_Opened_Device.
    bool Open_Device(std::string* reason, bool play = true);
    // The background way of Open: false when its threads cannot be had.
    bool Start_Background_Open();
    // On the opening thread, once it is done: while the music is still held,
    // the device (if it opened) starts pulling it, else the silent card.
    void End_Hold_From_Opener();
    // Once the background opening is done: the device takes over from the
    // silent card, or the note says why there is none.
    void Take_Opened_Device();
    // The opened device starts pulling the music from where it stands.
    void Start_Device_Pulls();
    // The mixer's queries follow the device's listener from the next pull
    // on; or, when `later` is clear, every frame rendered counts as heard.
    void Hear_Device(bool later);
    void Stop_Silent_Card();
    void Close_Device();
    // The silent card pulls so that `frames` had been pulled at `since` and
    // real time is kept from there. False (with `reason`) when its thread
    // cannot be had.
    bool Start_Silent_Card(Clock::time_point since, std::int64_t frames, std::string* reason);
    // The same course with no thread: the pumps pull it (Check_Device), in
    // `state`. False when not even its buffer can be had.
    bool Start_Pump_Pulls(Clock::time_point since, std::int64_t frames, State state);
    // The silent card's thread: the hold, if any, then the course set in
    // pump_start_ and pump_start_frames_.
    void Run_Silent_Card();
    // Pulls what real time has used up since `start`; returns when the next
    // run is due.
    Clock::time_point Pull_Due(Clock::time_point start, std::int64_t start_frames);
    void Note(const std::string& line);
    static std::int64_t Ns(Clock::time_point t);

    Audio_Source* source_ = nullptr;
    const Sdl_Functions* sdl_ = nullptr;  // SDL, once a device was asked for
    SDL_AudioDeviceID device_ = 0;
    bool sdl_audio_ = false;  // the SDL audio subsystem is ours to quit
    std::unique_ptr<Device_Link> link_;
    // Changed on the show's thread, and out of Held (under silent_mutex_) on
    // the opener's or the silent card's.
    std::atomic<State> state_{State::Closed};
    // A stall seen by Check_Device and not yet confirmed: when, and the
    // device's last pull then.
    std::optional<Clock::time_point> stall_seen_at_;
    std::int64_t stall_last_pull_ns_ = 0;
    // When the device's last pull began, and what had been pulled before it.
    std::atomic<std::int64_t> last_pull_ns_{0};
    std::atomic<std::int64_t> frames_before_last_pull_{0};
    std::atomic<std::int64_t> rendered_{0};
    // Where the device's listener is, and from which frame of rendered_ the
    // device's pulls are counted for it; while the device pulls, the pumps
    // tell the mixer what has been heard.
    Listener listener_;
    std::atomic<std::int64_t> device_first_frame_{0};
    std::string error_;
    int note_fd_ = 2;
    void (*note_writer_)(std::string_view line) = nullptr;
    std::vector<std::string> notes_;

    // The background opening: its thread, and what it found (read once it
    // is done and joined).
    bool background_ = false;
    std::chrono::milliseconds background_wait_ = Background_Open_Wait;
    std::thread opener_;
    std::atomic<bool> opener_done_{false};
    bool opener_ok_ = false;
    std::string opener_reason_;
    bool opener_abandoned_ = false;  // an opening that never returned
    // How long the music is Held for the device being opened.
    Clock::time_point hold_until_{};

    std::thread silent_thread_;
    std::mutex silent_mutex_;
    std::condition_variable silent_wake_;
    bool silent_stop_ = false;
    std::vector<std::int16_t> silent_buffer_;
    // When a pump last pulled for the card's thread (under silent_mutex_).
    Clock::time_point last_pump_pull_{};
    // The silent card's course (that of the pumps too, in Lost_To_Pumps).
    Clock::time_point pump_start_{};
    std::int64_t pump_start_frames_ = 0;
};

// Keeps an output whose opening was abandoned alive to the end of the
// process (its opener thread may yet return into it); any other is
// destroyed.
void Park_Abandoned(std::unique_ptr<Audio_Output> output);

}  // namespace zdemo
