// The virtual clock: a host on which time passes only when the show pays for
// it. Time is 0 at start, start-up costs nothing, each frame costs 1/fps, a
// wait on the music advances one player tick at a time, and the sound is
// mixed for exactly the time that has passed. Nothing depends on the speed
// of the machine, so two runs of the same files and options are identical.
//
// The tests run the show on it directly; the capture and record hosts are
// built on it and take the refreshes and the sound it produces.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/host.h"

namespace zdemo {

class Virtual_Clock : public Host {
public:
    // Keys pressed at these times (sample frames since start), in order.
    explicit Virtual_Clock(std::vector<Sample_Time> key_times = {});

    Sample_Time Now() const override { return now_; }
    bool Virtual_Time() const override { return true; }
    void Sleep_Until(Pc& pc, Sample_Time t) override;
    void Pump(Pc& pc) override;
    bool Wait_For_Key(Pc& pc) override;
    bool Open_Audio(Audio_Source& source) override;
    void Close_Audio() override;
    // Time jumps to t: nothing is shown or mixed for the time between; the
    // next refresh is the first at or after t.
    bool Restart_At(Sample_Time t) override;
    // On a line of its own on the terminal (host/run/terminal.h).
    void Note(std::string_view line) override;

    // Tests: whether an audio output can be opened.
    void Set_Audio_Available(bool available) { audio_available_ = available; }
    Audio_Source* Audio() const { return source_; }
    // Index of the next 60 Hz refresh to be shown.
    std::int64_t Next_Refresh() const { return next_refresh_; }
    // Ask for the end, as a closed window or a signal does, at this time.
    void Request_End_At(Sample_Time t) { end_at_ = t; }
    // The bound of --length: at this show time the end is asked for and
    // standard error says so, once. Unlike Request_End_At it does not make a
    // key wait run on to it: a wait that no key can end returns at once.
    void Set_Length(Sample_Time t) { length_at_ = t; }
    // The moment set, or -1.
    Sample_Time Length_At() const { return length_at_; }
    bool Length_Reached() const { return length_noted_; }
    // The Pause key pressed at these show times. The machine holds until
    // the next scripted key, which ends the pause and is not passed on; no
    // show time passes meanwhile, so nothing is shown or mixed for it. With
    // no key to come the pause would last for ever: the end is asked for.
    void Set_Pauses(std::vector<Sample_Time> times);
    // --start: the moment from which the run is watched. Time still begins
    // at 0 and the show runs the same; the sound is mixed in runs that break
    // at this moment, so that what comes before it can be dropped whole.
    void Set_Start(Sample_Time t) { start_at_ = t; }
    Sample_Time Start() const { return start_at_; }

protected:
    // Called at each refresh k (time k/60 s) with the machine as the monitor
    // sees it then, and with each run of mixed sound, in time order.
    virtual void On_Refresh(Pc& pc, std::int64_t k);
    virtual void On_Audio(const std::int16_t* stereo, int frames);

private:
    void Deliver_Keys(Pc& pc);
    void Advance_To(Pc& pc, Sample_Time t);

    Sample_Time now_ = 0;
    std::vector<Sample_Time> key_times_;
    std::size_t next_key_ = 0;
    std::vector<Sample_Time> pause_times_;
    std::size_t next_pause_ = 0;
    std::int64_t next_refresh_ = 0;
    Sample_Time end_at_ = -1;
    Sample_Time length_at_ = -1;
    Sample_Time start_at_ = 0;
    bool length_noted_ = false;
    Audio_Source* source_ = nullptr;
    bool audio_available_ = true;
    std::vector<std::int16_t> mix_buffer_;
};

}  // namespace zdemo
