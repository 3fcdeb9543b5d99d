/*
 * Show time moves only in Advance_To, apart from the jump of Restart_At. Each step there runs to
 * the nearest of the target, the next refresh and the scripted moments, hands over the sound mixed
 * for that stretch, and then delivers what has come due. Sleep_Until advances and then pumps;
 * Wait_For_Key picks the next key or end time and sleeps until it. Keys and pauses are consumed by
 * indexes into lists that must stay sorted.
 */
#include "host/virtual/virtual_clock.h"

#include <algorithm>
#include <utility>

#include "host/run/show_length.h"
#include "host/run/terminal.h"

namespace zdemo {

namespace {
constexpr int Mix_Chunk_Frames = 1024;
}  // namespace

Virtual_Clock::Virtual_Clock(std::vector<Sample_Time> key_times) : key_times_(std::move(key_times)) {
    std::sort(key_times_.begin(), key_times_.end());
}

void Virtual_Clock::Set_Pauses(std::vector<Sample_Time> times) {
    pause_times_ = std::move(times);
    std::sort(pause_times_.begin(), pause_times_.end());
    next_pause_ = 0;
}

void Virtual_Clock::Deliver_Keys(Pc& pc) {
    for (;;) {
        const bool key_due = next_key_ < key_times_.size() && key_times_[next_key_] <= now_;
        const bool pause_due = next_pause_ < pause_times_.size() && pause_times_[next_pause_] <= now_;
        // A pause takes the next key however late it is: with a pause at 1000 and keys at 4000 and
        // 9000, the key at 4000 is used up at time 1000 and only 9000 reaches the keyboard. On
        // equal times the pause goes first and takes that key.
        if (pause_due && (!key_due || pause_times_[next_pause_] <= key_times_[next_key_])) {
            ++next_pause_;
            if (next_key_ < key_times_.size())
                ++next_key_;  // the key that ends the pause, taken by it
            else
                pc.end_requested = true;
        } else if (key_due) {
            pc.keyboard.Push(Scripted_Keystroke);
            ++next_key_;
        } else {
            break;
        }
    }
    if (end_at_ >= 0 && now_ >= end_at_) pc.end_requested = true;
    if (length_at_ >= 0 && now_ >= length_at_) {
        if (!length_noted_) Print_Length_Note(now_);
        length_noted_ = true;
        pc.end_requested = true;
    }
}

void Virtual_Clock::Pump(Pc& pc) {
    Deliver_Keys(pc);
    pc.console.Mark_Flushed();
}

void Virtual_Clock::Advance_To(Pc& pc, Sample_Time t) {
    // Refreshes at now_ are shown before time moves on; sound is mixed in
    // runs that end at each refresh, so the two stay in step.
    while (now_ < t) {
        const Sample_Time refresh_time = next_refresh_ * Samples_Per_Refresh;
        if (refresh_time <= now_) {
            On_Refresh(pc, next_refresh_);
            ++next_refresh_;
            continue;
        }
        Sample_Time until = std::min(t, refresh_time);
        if (next_key_ < key_times_.size() && key_times_[next_key_] > now_) until = std::min(until, key_times_[next_key_]);
        // The end, length and start moments are not consumed once passed, so only those still
        // ahead may shorten the run; one behind now_ would leave nothing to mix and the loop would
        // never move on.
        if (end_at_ > now_) until = std::min(until, end_at_);
        if (length_at_ > now_) until = std::min(until, length_at_);
        if (start_at_ > now_) until = std::min(until, start_at_);
        if (next_pause_ < pause_times_.size() && pause_times_[next_pause_] > now_)
            until = std::min(until, pause_times_[next_pause_]);
        while (now_ < until) {
            const int frames = static_cast<int>(std::min<Sample_Time>(until - now_, Mix_Chunk_Frames));
            mix_buffer_.assign(static_cast<std::size_t>(frames) * 2, 0);
            if (source_) source_->Render(mix_buffer_.data(), frames);
            On_Audio(mix_buffer_.data(), frames);
            // Moved only after On_Audio, so that Now() in there is the run's first sample frame,
            // which Show_Clock compares with Start().
            now_ += frames;
        }
        Deliver_Keys(pc);
    }
}

void Virtual_Clock::Sleep_Until(Pc& pc, Sample_Time t) {
    Advance_To(pc, t);
    Pump(pc);
}

bool Virtual_Clock::Wait_For_Key(Pc& pc) {
    Deliver_Keys(pc);
    if (!pc.keyboard.Empty() || pc.end_requested) return true;
    Sample_Time next = -1;
    if (next_key_ < key_times_.size()) next = key_times_[next_key_];
    if (end_at_ > now_ && (next < 0 || end_at_ < next)) next = end_at_;
    if (next < 0) return false;  // nobody will ever press a key
    // A pause on the way may take the key waited for, so true does not promise a key in the
    // keyboard.
    Sleep_Until(pc, next);
    return true;
}

bool Virtual_Clock::Open_Audio(Audio_Source& source) {
    if (!audio_available_) return false;
    source_ = &source;
    return true;
}

void Virtual_Clock::Close_Audio() { source_ = nullptr; }

void Virtual_Clock::Note(std::string_view line) { Write_Note(line); }

bool Virtual_Clock::Restart_At(Sample_Time t) {
    now_ = t;
    // Rounded up: at 800 sample frames to a refresh, t = 800 gives refresh 1 and t = 801 gives
    // refresh 2.
    next_refresh_ = t > 0 ? (t + Samples_Per_Refresh - 1) / Samples_Per_Refresh : 0;
    next_key_ = static_cast<std::size_t>(std::lower_bound(key_times_.begin(), key_times_.end(), t) - key_times_.begin());
    next_pause_ =
        static_cast<std::size_t>(std::lower_bound(pause_times_.begin(), pause_times_.end(), t) - pause_times_.begin());
    length_noted_ = false;
    return true;
}

void Virtual_Clock::On_Refresh(Pc&, std::int64_t) {}
void Virtual_Clock::On_Audio(const std::int16_t*, int) {}

}  // namespace zdemo
