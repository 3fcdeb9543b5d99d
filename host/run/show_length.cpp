#include "host/run/show_length.h"

#include <cmath>
#include <cstdio>

#include "host/run/terminal.h"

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

}  // namespace zdemo
