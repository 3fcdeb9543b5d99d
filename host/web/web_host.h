// The web host: the emulated PC in a browser page, on the page's one thread.
// The page's canvas is the monitor (the scan-out at each 60 Hz refresh, as
// the window shows it); the page's keys go into the BIOS buffer as the
// window's do, Pause holding the machine; the sound card plays through the
// page's WebAudio context at 48,000 Hz: the pumps keep the page's sound
// queue a little ahead of what the context has played, as a device's buffer
// is (the page never calls into the program: its callback only plays the
// queue); when the context cannot run or stops taking sound, the silent
// card pulls the music from the pumps at real-time pace and the page says
// once why.
// Every wait yields to the page (emscripten_sleep), so the page lives while
// the show sleeps, and a show that never sleeps (fps 0) still yields at
// every refresh. Time is the page's clock, counted from the gesture that
// started the show.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/run/show_length.h"
#include "pc/host.h"
#include "pc/scanout.h"

namespace zdemo {

struct Web_Settings {
    bool no_sound = false;                 // the silent card
    std::vector<Sample_Time> key_times;    // scripted keys, show time
    std::optional<Sample_Time> length;     // --length: the end is asked for at this show time
};

// How long the page's sound may play nothing before it is taken as lost.
constexpr double Web_Audio_Stall_Ms = 500;
// How far the page's sound queue is kept ahead of what has been played: a
// device buffer's worth and two refreshes more, so that a pump that comes a
// refresh late still finds sound queued.
constexpr int Web_Audio_Ahead_Frames = 1024 + 2 * Samples_Per_Refresh;
// The card's frames are queued in pieces of this many.
constexpr int Web_Audio_Piece_Frames = 256;

class Web_Host : public Host {
public:
    explicit Web_Host(Web_Settings settings);
    ~Web_Host() override;
    Web_Host(const Web_Host&) = delete;
    Web_Host& operator=(const Web_Host&) = delete;

    Sample_Time Now() const override;
    bool Virtual_Time() const override { return false; }
    void Sleep_Until(Pc& pc, Sample_Time t) override;
    void Pump(Pc& pc) override;
    bool Wait_For_Key(Pc& pc) override;
    bool Open_Audio(Audio_Source& source) override;
    void Close_Audio() override;
    bool Restart_At(Sample_Time t) override;

    // The show's time 0 is this moment of the page's clock (milliseconds).
    void Start_At(double page_ms);

    // Presents the monitor as it is now, unless the canvas shows that already.
    void Present(Pc& pc);
    bool Paused() const { return paused_; }
    std::int64_t Presents() const { return presents_; }
    bool Sound_Playing() const { return source_ && !silent_; }

private:
    void Take_Keys(Pc& pc);
    void Check_Audio();
    void Feed_Audio();
    void Lose_Audio(const std::string& reason);
    void Pull_Silent();
    void Start_Silent(double since_ms, std::int64_t frames);
    void Hold_While_Paused(Pc& pc);
    void Yield_Until(double page_ms);
    double Page_Ms(Sample_Time t) const;

    Web_Settings settings_;
    double start_ms_ = 0;
    Show_Script script_;  // the scripted keys and the length bound
    bool paused_ = false;
    Sample_Time held_at_ = 0;
    double held_since_ms_ = 0;
    double last_yield_ms_ = 0;

    // The sound card: the pumps fill the page's queue while source_ is set
    // and the card is not silent; the silent card keeps a course of frames
    // since a moment of the page's clock.
    Audio_Source* source_ = nullptr;
    bool silent_ = false;
    bool audio_noted_ = false;
    double audio_opened_ms_ = 0;
    double played_ = 0;           // what the page had played at the last look
    double last_played_ms_ = 0;   // when that changed
    std::int64_t pulled_ = 0;
    double silent_since_ms_ = 0;
    std::int64_t silent_since_frames_ = 0;
    std::vector<std::int16_t> audio_buffer_;

    std::unique_ptr<Monitor_Picture> picture_ = std::make_unique<Monitor_Picture>();
    std::unique_ptr<Monitor_Picture> shown_ = std::make_unique<Monitor_Picture>();
    std::vector<std::uint8_t> rgba_;
    bool redraw_ = true;
    std::int64_t next_refresh_ = 0;
    std::int64_t presents_ = 0;
};

}  // namespace zdemo
