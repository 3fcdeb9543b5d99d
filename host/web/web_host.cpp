/*
 * Runs the emulated PC by the browser page's clock, with Pump at the centre: it takes keys, holds
 * a paused machine, applies the script, writes out the console, tends the sound and presents a
 * picture when one is due. Sleep_Until and Wait_For_Key call Pump in a loop and give the page its
 * turn through Yield_Until. Show time is counted in samples from start_ms_, so a pause or restart
 * is made by moving that one value. Sound goes to the page's queue or to the silent card, and both
 * advance pulled_, so the second can take over where the first stopped.
 */
#include "host/web/web_host.h"

#include <emscripten.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <string_view>

#include "host/realtime/keys.h"
#include "host/realtime/realtime_host.h"
#include "host/run/show_length.h"
#include "host/window/monitor.h"
#include "host/web/page.h"

namespace zdemo {

namespace {

// Converts between the page's milliseconds and show time: 48 samples a millisecond at 48,000 Hz.
constexpr double Samples_Per_Ms = Audio_Rate_Hz / 1000.0;
// The page gets its turn at least this often, even from a show that never
// sleeps (fps 0): one refresh.
constexpr double Longest_Turn_Ms = 1000.0 / Refresh_Rate_Hz;
// A held machine looks at its keys this often.
constexpr int Pause_Look_Ms = 50;
// The silent card pulls at most this much at once.
constexpr std::int64_t Silent_Pull_Frames = 4800;

double Page_Now() { return emscripten_get_now(); }

}  // namespace

Web_Host::Web_Host(Web_Settings settings)
    : settings_(std::move(settings)), script_(settings_.key_times, settings_.length) {
    start_ms_ = Page_Now();
    last_yield_ms_ = start_ms_;
}

Web_Host::~Web_Host() { Close_Audio(); }

// Stands still at held_at_ during a pause, and is 0 for a moment before the show's start.
Sample_Time Web_Host::Now() const {
    if (paused_) return held_at_;
    const double ms = Page_Now() - start_ms_;
    return ms <= 0 ? 0 : static_cast<Sample_Time>(std::floor(ms * Samples_Per_Ms));
}

double Web_Host::Page_Ms(Sample_Time t) const { return start_ms_ + static_cast<double>(t) / Samples_Per_Ms; }

// The moment may lie a little in the past, since the start gesture comes before the poll that
// finds it; show time counts from the gesture.
void Web_Host::Start_At(double page_ms) {
    start_ms_ = page_ms;
    paused_ = false;
    script_.Restart_At(0);
    next_refresh_ = 0;
    redraw_ = true;
}

bool Web_Host::Restart_At(Sample_Time t) {
    const double now = Page_Now();
    paused_ = false;
    // Puts the start far enough back that Now() gives t at once: for t = 48,000 it lies 1,000 ms
    // before now.
    start_ms_ = now - static_cast<double>(t) / Samples_Per_Ms;
    script_.Restart_At(t);
    next_refresh_ = t / Samples_Per_Refresh;
    redraw_ = true;
    // The silent card's course begins again from now, so time already gone by makes no frames due.
    if (source_ && silent_) Start_Silent(now, pulled_);
    return true;
}

void Web_Host::Take_Keys(Pc& pc) {
    int code = 0;
    int mods = 0;
    while (Page_Next_Key(&code, &mods)) {
        const auto scancode = static_cast<SDL_Scancode>(code);
        const auto modifiers = static_cast<std::uint16_t>(mods);
        if (paused_) {
            // The next key that gives a keystroke ends the pause and goes no
            // further, as the BIOS's pause loop took it.
            if (scancode != SDL_SCANCODE_PAUSE && Bios_Keystroke(scancode, modifiers)) {
                paused_ = false;
                // Moves the start on by the time held, so that show time continues from where it
                // stopped: after a pause of 3 s the start lies 3,000 ms later.
                start_ms_ += Page_Now() - held_since_ms_;
                if (source_ && silent_) Start_Silent(Page_Now(), pulled_);
                if (source_ && !silent_) {
                    // Without this the time held would count as a stall, and Check_Audio would
                    // take the sound for lost.
                    last_played_ms_ = Page_Now();
                    Page_Audio_Play(1);
                }
            }
            continue;
        }
        if (scancode == SDL_SCANCODE_PAUSE) {
            // Now() has to be read before paused_ is set, as it returns held_at_ from then on.
            held_at_ = Now();
            held_since_ms_ = Page_Now();
            paused_ = true;
            // The card stops where it is; what it had queued waits.
            if (source_ && !silent_) Page_Audio_Play(0);
            continue;
        }
        if (const auto keystroke = Bios_Keystroke(scancode, modifiers)) pc.keyboard.Push(*keystroke);
    }
}

void Web_Host::Hold_While_Paused(Pc& pc) {
    // No frame, no music, no time; the page still answers.
    while (paused_) {
        // A request to end leaves the pause without a key; the start is moved on here too, so the
        // time held is not counted as show time.
        if (pc.end_requested) {
            paused_ = false;
            start_ms_ += Page_Now() - held_since_ms_;
            return;
        }
        if (redraw_) Present(pc);
        emscripten_sleep(Pause_Look_Ms);
        last_yield_ms_ = Page_Now();
        Take_Keys(pc);
    }
}

void Web_Host::Pump(Pc& pc) {
    Take_Keys(pc);
    if (paused_) Hold_While_Paused(pc);
    script_.Take(pc, Now());

    // The console's bytes to standard output: the page writes its lines to
    // the browser's console.
    std::string_view bytes = pc.console.Unflushed();
    // A write may take only part of the bytes, so the rest goes round again. An interrupted write
    // is repeated; any other failure, or a write of nothing, ends the loop.
    while (!bytes.empty()) {
        const ssize_t n = write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    pc.console.Mark_Flushed();

    // The check comes first: if it finds the sound lost, Feed_Audio does nothing and Pull_Silent
    // takes over within the same pump.
    Check_Audio();
    Feed_Audio();
    Pull_Silent();
    // With 800 samples a refresh, a pump at 1,700 is in refresh 2 and sets the next to 3, due at
    // 2,400. Refreshes missed by a late pump are not made up.
    if (redraw_ || Now() >= next_refresh_ * Samples_Per_Refresh) {
        Present(pc);
        next_refresh_ = Now() / Samples_Per_Refresh + 1;
    }
    // A show that does not sleep still lets the page draw and answer.
    if (Page_Now() - last_yield_ms_ >= Longest_Turn_Ms) Yield_Until(Page_Now());
}

// A moment already past still sleeps for 0 ms, which gives the page its turn. The wait is rounded
// up to whole milliseconds so as not to wake too early.
void Web_Host::Yield_Until(double page_ms) {
    const double left = page_ms - Page_Now();
    emscripten_sleep(left > 0 ? static_cast<unsigned>(std::ceil(left)) : 0);
    last_yield_ms_ = Page_Now();
}

// Pumps at least once, even when t has passed. Each wait ends at the earliest of t, the next
// refresh and the next scripted key, so that pictures and keys are not held up by a long sleep.
void Web_Host::Sleep_Until(Pc& pc, Sample_Time t) {
    for (;;) {
        Pump(pc);
        if (pc.end_requested || Now() >= t) return;
        double wake = std::min(Page_Ms(t), Page_Ms(next_refresh_ * Samples_Per_Refresh));
        if (const auto key = script_.Next_Key()) wake = std::min(wake, Page_Ms(*key));
        Yield_Until(wake);
    }
}

bool Web_Host::Wait_For_Key(Pc& pc) {
    // A person can always press a key on the page.
    for (;;) {
        Pump(pc);
        // Also returns true when the end is asked for, so the caller may find the keyboard buffer
        // empty.
        if (!pc.keyboard.Empty() || pc.end_requested) return true;
        double wake = Page_Ms(next_refresh_ * Samples_Per_Refresh);
        if (const auto key = script_.Next_Key()) wake = std::min(wake, Page_Ms(*key));
        Yield_Until(wake);
    }
}

void Web_Host::Present(Pc& pc) {
    const std::int64_t refresh = Now() / Samples_Per_Refresh;
    Take_Monitor_Picture(pc, Cursor_Lit(refresh), picture_.get());
    const Monitor_Picture& p = *picture_;
    // shown_ holds the picture last sent to the canvas. redraw_ forces one through even if nothing
    // has changed, as after a start.
    if (!redraw_ && Same_Picture(p, *shown_)) return;
    // The DAC's colours, then one look-up a pixel, as the canvas takes them.
    std::array<std::uint32_t, Dac_Entries> colours{};
    // Each colour is packed with red in the lowest byte and full alpha in the highest: red 255,
    // green 0, blue 0 becomes 0xFF0000FF. The loop below takes the bytes out from the lowest up,
    // which gives RGBA order.
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = 0xFF000000u | std::uint32_t{p.palette[i * 3 + 2]} << 16 | std::uint32_t{p.palette[i * 3 + 1]} << 8 |
                     std::uint32_t{p.palette[i * 3]};
    const std::size_t count = static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height);
    rgba_.resize(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t c = colours[p.pixels[i]];
        rgba_[i * 4] = static_cast<std::uint8_t>(c);
        rgba_[i * 4 + 1] = static_cast<std::uint8_t>(c >> 8);
        rgba_[i * 4 + 2] = static_cast<std::uint8_t>(c >> 16);
        rgba_[i * 4 + 3] = 0xFF;
    }
    Page_Present(rgba_.data(), p.width, p.height, static_cast<double>(refresh), p.kind == Display_Kind::Text ? 1 : 0);
    ++presents_;
    redraw_ = false;
    // The picture just sent becomes the one to compare with, and the old one is scratch for the
    // next call; no pixels are copied.
    std::swap(picture_, shown_);
}

// ---------------------------------------------------------------- sound

bool Web_Host::Open_Audio(Audio_Source& source) {
    Close_Audio();
    source_ = &source;
    pulled_ = 0;
    audio_opened_ms_ = Page_Now();
    // The page counts from its own beginning, not from this opening, so its present count is kept
    // as the base for later looks.
    played_ = Page_Audio_Played();
    last_played_ms_ = audio_opened_ms_;
    if (settings_.no_sound) {
        silent_ = true;
        Start_Silent(audio_opened_ms_, 0);
        return true;
    }
    std::array<char, 200> reason{};
    // A page without running sound is no failure to the caller: the card opens as a silent one and
    // the result is still true.
    if (!Page_Audio_Running(reason.data(), static_cast<int>(reason.size()))) {
        Lose_Audio(reason.data());
        return true;
    }
    silent_ = false;
    Page_Audio_Play(paused_ ? 0 : 1);
    Feed_Audio();
    return true;
}

void Web_Host::Close_Audio() {
    // The silent card has nothing waiting in the page, so there is nothing to stop or clear for
    // it.
    if (source_ && !silent_) {
        Page_Audio_Play(0);
        Page_Audio_Clear();
    }
    source_ = nullptr;
    silent_ = false;
}

void Web_Host::Feed_Audio() {
    if (!source_ || silent_ || paused_) return;
    int queued = Page_Audio_Queued();
    audio_buffer_.resize(static_cast<std::size_t>(Web_Audio_Piece_Frames) * 2);
    // At 800 samples a refresh the mark is 1,024 + 1,600 = 2,624 frames. An empty queue gets 11
    // pieces, 2,816 frames, as whole pieces are added until the mark is reached.
    while (queued < Web_Audio_Ahead_Frames) {
        source_->Render(audio_buffer_.data(), Web_Audio_Piece_Frames);
        Page_Audio_Push(audio_buffer_.data(), Web_Audio_Piece_Frames);
        pulled_ += Web_Audio_Piece_Frames;
        queued += Web_Audio_Piece_Frames;
    }
}

void Web_Host::Start_Silent(double since_ms, std::int64_t frames) {
    silent_since_ms_ = since_ms;
    silent_since_frames_ = frames;
}

void Web_Host::Pull_Silent() {
    if (!source_ || !silent_ || paused_) return;
    const double ms = Page_Now() - silent_since_ms_;
    // The frames due are worked out from the course's fixed start rather than added up pump by
    // pump, so rounding does not build up. A course begun at frame 5,000 has 5,480 due after 10
    // ms.
    const std::int64_t due = silent_since_frames_ + (ms > 0 ? static_cast<std::int64_t>(ms * Samples_Per_Ms) : 0);
    while (pulled_ < due) {
        // After a long gap the frames come in several pulls: 12,000 due are rendered as 4,800,
        // 4,800 and 2,400.
        const int frames = static_cast<int>(std::min(due - pulled_, Silent_Pull_Frames));
        audio_buffer_.resize(static_cast<std::size_t>(frames) * 2);
        source_->Render(audio_buffer_.data(), frames);
        pulled_ += frames;
    }
}

void Web_Host::Lose_Audio(const std::string& reason) {
    const bool played_some = Page_Audio_Played() > played_ || pulled_ > Web_Audio_Ahead_Frames;
    Page_Audio_Play(0);
    Page_Audio_Clear();
    silent_ = true;
    // The silent card goes on from the music's place, in real time from now.
    Start_Silent(Page_Now(), pulled_);
    // Opening or closing the sound does not reset the flag, so a show run again on this host does
    // not repeat the line.
    if (!audio_noted_) {
        const std::string line = played_some ? "zdemo: audio device lost (" + reason + "); playing without sound"
                                             : "zdemo: no audio device (" + reason + "); playing without sound";
        Page_Note(line.c_str());
    }
    audio_noted_ = true;
}

// Sound is lost in two ways: the page reports a problem, or its count of played frames stands
// still for longer than Web_Audio_Stall_Ms. A paused card is not checked, since its count is meant
// to stand still.
void Web_Host::Check_Audio() {
    if (!source_ || silent_ || paused_) return;
    std::array<char, 200> reason{};
    if (!Page_Audio_Running(reason.data(), static_cast<int>(reason.size()))) {
        Lose_Audio(reason.data());
        return;
    }
    const double now = Page_Now();
    const double played = Page_Audio_Played();
    if (played != played_) {
        played_ = played;
        last_played_ms_ = now;
    } else if (now - last_played_ms_ > Web_Audio_Stall_Ms) {
        Lose_Audio("it played nothing for half a second");
    }
}

}  // namespace zdemo
