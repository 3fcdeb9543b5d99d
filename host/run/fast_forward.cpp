#include "host/run/terminal.h"
#include "host/run/fast_forward.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "host/run/signals.h"
#include "host/run/write_all.h"

namespace zdemo {

namespace {

std::vector<Sample_Time> Keys_Before(std::vector<Sample_Time> keys, Sample_Time start) {
    std::erase_if(keys, [start](Sample_Time t) { return t >= start; });
    return keys;
}

}  // namespace

Fast_Forward_Host::Way::Way(std::vector<Sample_Time> key_times, int console_fd)
    : Virtual_Clock(std::move(key_times)), console_fd_(console_fd) {}

void Fast_Forward_Host::Way::Pump(Pc& pc) {
    Write_Console(console_fd_, pc.console.Unflushed());
    if (End_Signal_Received()) pc.end_requested = true;
    Virtual_Clock::Pump(pc);  // keys due, and the console marked as passed on
}

Fast_Forward_Host::Fast_Forward_Host(Host& target, Sample_Time start, std::vector<Sample_Time> key_times, int console_fd)
    : target_(target), start_(start), way_(Keys_Before(std::move(key_times), start), console_fd) {
    way_.Set_Start(start);  // the sound breaks at the moment
    if (start_ <= 0) Hand_Over();
}

void Fast_Forward_Host::Hand_Over() {
    if (handed_over_) return;
    handed_over_ = true;
    way_.Close_Audio();
    target_.Restart_At(way_.Now());
    // The card opens at the music's place: the mixer goes on from the sample
    // it would mix next.
    if (source_ && !target_.Open_Audio(*source_)) source_ = nullptr;
}

Sample_Time Fast_Forward_Host::Now() const { return handed_over_ ? target_.Now() : way_.Now(); }

bool Fast_Forward_Host::Virtual_Time() const { return handed_over_ ? target_.Virtual_Time() : true; }

void Fast_Forward_Host::Sleep_Until(Pc& pc, Sample_Time t) {
    if (!handed_over_) {
        way_.Sleep_Until(pc, std::min(t, start_));
        if (pc.end_requested || way_.Now() < start_) return;
        Hand_Over();
    }
    target_.Sleep_Until(pc, t);
}

void Fast_Forward_Host::Pump(Pc& pc) {
    if (handed_over_)
        target_.Pump(pc);
    else
        way_.Pump(pc);
}

bool Fast_Forward_Host::Wait_For_Key(Pc& pc) {
    if (!handed_over_) {
        way_.Pump(pc);
        if (!pc.keyboard.Empty() || pc.end_requested) return true;
        // A scripted key on the way ends the wait there (all of them come
        // before the moment); else only a person can, in the chosen host,
        // from now on.
        if (way_.Wait_For_Key(pc)) return true;
        Hand_Over();
    }
    return target_.Wait_For_Key(pc);
}

bool Fast_Forward_Host::Open_Audio(Audio_Source& source) {
    if (handed_over_) return target_.Open_Audio(source);
    if (!way_.Open_Audio(source)) return false;
    source_ = &source;
    return true;
}

void Fast_Forward_Host::Close_Audio() {
    source_ = nullptr;
    if (handed_over_)
        target_.Close_Audio();
    else
        way_.Close_Audio();
}

bool Fast_Forward_Host::Restart_At(Sample_Time t) {
    Hand_Over();
    return target_.Restart_At(t);
}

}  // namespace zdemo
