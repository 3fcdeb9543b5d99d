// --start: the show runs from its beginning on a virtual clock of its own,
// as fast as the machine goes (nothing shown, the sound mixed and dropped,
// the console's bytes passed on as printed), and at the start moment the
// very same machine, show and music are handed to the chosen host, whose
// time is made to count on from that moment and whose sound card opens at
// the music's place. From then on this host only passes every call on.
//
// Scripted keys before the moment are taken on the way; a key wait before it
// that no scripted key can end hands over at once, since only a person can
// end it. An end signal ends the run on the way; a closed window is seen at
// the hand-over, the window taking no events before it.
#pragma once

#include <vector>

#include "pc/host.h"
#include "host/virtual/virtual_clock.h"

namespace zdemo {

class Fast_Forward_Host : public Host {
public:
    // `target` must be able to Restart_At. console_fd: where the console's
    // bytes go on the way (-1: nowhere).
    Fast_Forward_Host(Host& target, Sample_Time start, std::vector<Sample_Time> key_times, int console_fd);

    Sample_Time Now() const override;
    bool Virtual_Time() const override;
    void Sleep_Until(Pc& pc, Sample_Time t) override;
    void Pump(Pc& pc) override;
    bool Wait_For_Key(Pc& pc) override;
    bool Open_Audio(Audio_Source& source) override;
    void Close_Audio() override;
    bool Restart_At(Sample_Time t) override;
    void Note(std::string_view line) override { target_.Note(line); }

    bool Handed_Over() const { return handed_over_; }

private:
    // The clock of the way there: its pumps pass the console on first.
    class Way : public Virtual_Clock {
    public:
        Way(std::vector<Sample_Time> key_times, int console_fd);
        void Pump(Pc& pc) override;

    private:
        int console_fd_;
    };

    void Hand_Over();

    Host& target_;
    Sample_Time start_;
    Way way_;
    bool handed_over_ = false;
    Audio_Source* source_ = nullptr;
};

}  // namespace zdemo
