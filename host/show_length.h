// The bound on a run's show time (--length): once the show has run that
// long it is asked to end, as by an end request, and standard error says
// that the bound cut it. A capture or a recording without --length is
// bounded by an hour of show, so that a show that never ends cannot fill
// the disk. The bound is plain show time, counted from the --start moment
// (a clip of that length), and a pause does not count; every host looks at
// it at its pumps.
#pragma once

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "host/options.h"
#include "pc/pc.h"

namespace zdemo {

constexpr double Default_Capture_Length_Seconds = 3600;

// The show time after which the show is asked to end, in sample frames
// since the show's time 0: --start plus --length, else plus the hour of a
// capture or recording, else none.
inline Sample_Time Start_Time(const Options& options) { return std::llround(options.start_seconds * Audio_Rate_Hz); }

inline std::optional<Sample_Time> Length_Bound(const Options& options) {
    if (options.length_seconds) return Start_Time(options) + std::llround(*options.length_seconds * Audio_Rate_Hz);
    if (options.capture_dir || options.record_file)
        return Start_Time(options) + std::llround(Default_Capture_Length_Seconds * Audio_Rate_Hz);
    return std::nullopt;
}

// "zdemo: --length reached after 2.5 s of show; ending": the show time with
// at most three decimals, without trailing zeros.
inline std::string Length_Note(Sample_Time now) {
    char number[48];
    std::snprintf(number, sizeof number, "%.3f", static_cast<double>(now) / Audio_Rate_Hz);
    std::string n = number;
    while (!n.empty() && n.back() == '0') n.pop_back();
    if (!n.empty() && n.back() == '.') n.pop_back();
    return "zdemo: --length reached after " + n + " s of show; ending\n";
}

inline void Print_Length_Note(Sample_Time now) {
    const std::string note = Length_Note(now);
    std::fputs(note.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace zdemo
