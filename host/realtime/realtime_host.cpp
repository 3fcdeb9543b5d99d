#include "host/run/terminal.h"
#include "host/realtime/realtime_host.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "host/run/show_length.h"
#include "host/run/write_all.h"
#include "host/run/signals.h"

namespace zdemo {

Realtime_Host::Realtime_Host(Realtime_Settings settings)
    : settings_(std::move(settings)), start_(Clock::now()), script_(settings_.key_times, settings_.length) {
    audio_->Set_Note_Fd(settings_.note_fd);
    if (settings_.note_fd == STDERR_FILENO) audio_->Set_Note_Writer(Write_Note);
    audio_->Set_Open_In_Background(settings_.audio_in_background);
}

Realtime_Host::~Realtime_Host() {
    audio_->Close();
    // An opening of the device that never returned may still return into
    // the output: it then stays, unused, to the end of the process.
    Park_Abandoned(std::move(audio_));
}

Sample_Time Realtime_Host::Now() const {
    if (held_) return held_at_;
    const std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_).count();
    return Ns_Frames(ns);
}

Realtime_Host::Clock::time_point Realtime_Host::Time_Point(Sample_Time t) const {
    const std::int64_t ns =
        t / Audio_Rate_Hz * Ns_Per_Second + (t % Audio_Rate_Hz * Ns_Per_Second + Audio_Rate_Hz - 1) / Audio_Rate_Hz;
    return start_ + std::chrono::nanoseconds(ns);
}

void Realtime_Host::Sleep_Until_Time(Clock::time_point when) {
    // steady_clock is CLOCK_MONOTONIC; an absolute deadline never drifts.
    const std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    timespec deadline{};
    deadline.tv_sec = static_cast<time_t>(ns / Ns_Per_Second);
    deadline.tv_nsec = static_cast<long>(ns % Ns_Per_Second);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
}

bool Realtime_Host::Open_Audio(Audio_Source& source) {
    if (!audio_->Open(source, settings_.no_sound)) return false;
    source_ = &source;
    return true;
}

void Realtime_Host::Close_Audio() {
    audio_->Close();
    source_ = nullptr;
}

void Realtime_Host::Note(std::string_view line) { Write_Note(line); }

bool Realtime_Host::Restart_At(Sample_Time t) {
    held_ = false;
    // Rounded up, as Time_Point is, so that Now() is t at once.
    start_ = Clock::now() - std::chrono::nanoseconds(t / Audio_Rate_Hz * Ns_Per_Second +
                                                     (t % Audio_Rate_Hz * Ns_Per_Second + Audio_Rate_Hz - 1) / Audio_Rate_Hz);
    script_.Restart_At(t);
    return true;
}

void Realtime_Host::Hold_Time() {
    if (held_) return;
    held_at_ = Now();
    held_since_ = Clock::now();
    held_ = true;
    // The card stops where it is; the mixer keeps its place for the restart.
    if (source_) audio_->Close();
}

void Realtime_Host::Release_Time() {
    if (!held_) return;
    start_ += Clock::now() - held_since_;
    held_ = false;
    if (source_ && !audio_->Open(*source_, settings_.no_sound)) source_ = nullptr;
}

std::optional<Sample_Time> Realtime_Host::Next_Scripted_Key() const { return script_.Next_Key(); }

void Realtime_Host::Flush_Console(Pc& pc) {
    // Should standard output have gone, the show goes on without it.
    Write_Console(settings_.console_fd, pc.console.Unflushed());
    pc.console.Mark_Flushed();
}

void Realtime_Host::Take_Common_Events(Pc& pc) {
    if (End_Signal_Received()) pc.end_requested = true;
    // Every wait looks at least ten times a second, so the length bound is
    // met within a tenth of a second of its show time.
    script_.Take(pc, Now());
    Flush_Console(pc);
    // What the show decides now is seen at its next flip: the music's
    // queries it reads are those heard by then.
    audio_->Check_Device(Frames_Ns(pc.Drawing_Lead()));
}

}  // namespace zdemo
