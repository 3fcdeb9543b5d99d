/*
 * Turns the run's time options into sample frames and applies them while the show plays. Start and
 * bound share one clock, counted from the show's time 0, so Take can compare a pump's time
 * directly with the key times and the bound. Take moves an index forward through the sorted keys,
 * and Restart_At sets that index anew.
 */
#include "host/run/show_length.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "host/run/terminal.h"
#include "pc/host.h"

namespace zdemo {

Sample_Time Start_Time(const Options& options) { return std::llround(options.start_seconds * Audio_Rate_Hz); }

std::optional<Sample_Time> Length_Bound(const Options& options) {
    if (options.length_seconds) return Start_Time(options) + std::llround(*options.length_seconds * Audio_Rate_Hz);
    if (options.capture_dir || options.record_file)
        return Start_Time(options) + std::llround(Default_Capture_Length_Seconds * Audio_Rate_Hz);
    return std::nullopt;
}

namespace {

// Seconds with at most three decimals, without trailing zeros.
std::string Seconds_Text(Sample_Time t) {
    char number[48];
    std::snprintf(number, sizeof number, "%.3f", static_cast<double>(t) / Audio_Rate_Hz);
    // Zeros go before the point, so whole seconds keep theirs: 500.000 becomes "500." and then
    // "500", while 2.500 becomes "2.5".
    std::string n = number;
    while (!n.empty() && n.back() == '0') n.pop_back();
    if (!n.empty() && n.back() == '.') n.pop_back();
    return n;
}

}  // namespace

std::string Length_Note(Sample_Time now) {
    return "zdemo: --length reached after " + Seconds_Text(now) + " s of show; ending\n";
}

std::string Start_Past_End_Note(Sample_Time end, Sample_Time start) {
    return "zdemo: the show ended at " + Seconds_Text(end) + " s, before the --start moment (" + Seconds_Text(start) +
           " s)";
}

void Print_Length_Note(Sample_Time now) {
    Write_Note(Length_Note(now));
}

Show_Script::Show_Script(std::vector<Sample_Time> key_times, std::optional<Sample_Time> length)
    : key_times_(std::move(key_times)), length_(length) {
    // Take stops at the first key not yet due and Restart_At searches by halves; both need
    // ascending order.
    std::sort(key_times_.begin(), key_times_.end());
}

void Show_Script::Take(Pc& pc, Sample_Time now) {
    // A late pump delivers every key that has fallen due, and equal times push one keystroke each.
    while (next_key_ < key_times_.size() && key_times_[next_key_] <= now) {
        pc.keyboard.Push(Scripted_Keystroke);
        ++next_key_;
    }
    if (length_ && !length_noted_ && now >= *length_) {
        Print_Length_Note(now);
        length_noted_ = true;
    }
    if (length_noted_) pc.end_requested = true;
}

void Show_Script::Restart_At(Sample_Time t) {
    // A key exactly at t is still to come: with keys at 100, 200, 200 and t = 200 the index
    // becomes 1.
    next_key_ = static_cast<std::size_t>(std::lower_bound(key_times_.begin(), key_times_.end(), t) - key_times_.begin());
    length_noted_ = false;
}

std::optional<Sample_Time> Show_Script::Next_Key() const {
    if (next_key_ < key_times_.size()) return key_times_[next_key_];
    return std::nullopt;
}

}  // namespace zdemo
