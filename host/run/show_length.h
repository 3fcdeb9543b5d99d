// The bound on a run's show time (--length): once the show has run that
// long it is asked to end, as by an end request, and standard error says
// that the bound cut it. A capture or a recording without --length is
// bounded by an hour of show, so that a show that never ends cannot fill
// the disk. The bound is plain show time, counted from the --start moment
// (a clip of that length), and a pause does not count; every host looks at
// it at its pumps.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "host/run/options.h"
#include "pc/pc.h"

namespace zdemo {

constexpr double Default_Capture_Length_Seconds = 3600;

// The --start moment in sample frames since the show's time 0.
Sample_Time Start_Time(const Options& options);

// The show time after which the show is asked to end, in sample frames
// since the show's time 0: --start plus --length, else plus the hour of a
// capture or recording, else none.
std::optional<Sample_Time> Length_Bound(const Options& options);

// "zdemo: --length reached after 2.5 s of show; ending": the show time with
// at most three decimals, without trailing zeros.
std::string Length_Note(Sample_Time now);
void Print_Length_Note(Sample_Time now);

// "zdemo: the show ended at 201.5 s, before the --start moment (500 s)":
// said when the show ended by itself on the way to --start.
std::string Start_Past_End_Note(Sample_Time end, Sample_Time start);

// The scripted keys (--keys) and the length bound (--length) of a real-time
// run, as its host takes them at each pump: the keys whose time has come go
// into the BIOS buffer, and once the bound is reached it is noted on
// standard error and every pump from then on asks the show to end.
class Show_Script {
public:
    Show_Script(std::vector<Sample_Time> key_times, std::optional<Sample_Time> length);
    void Take(Pc& pc, Sample_Time now);
    // Show time goes on from t: the keys from t on, the bound not yet met.
    void Restart_At(Sample_Time t);
    // The time of the next scripted key, if one is left.
    std::optional<Sample_Time> Next_Key() const;
    // The show is over: the bound no longer applies.
    void Drop_Length_Bound() { length_.reset(); }

private:
    std::vector<Sample_Time> key_times_;  // in order
    std::size_t next_key_ = 0;
    std::optional<Sample_Time> length_;
    bool length_noted_ = false;
};

}  // namespace zdemo
