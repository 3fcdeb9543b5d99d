#include "host/sound/listener.h"

#include <algorithm>

namespace zdemo {

namespace {
constexpr std::int64_t Ns_Per_Second = 1000000000;

std::int64_t Frames_Ns(std::int64_t frames) {
    return frames / Audio_Rate_Hz * Ns_Per_Second + frames % Audio_Rate_Hz * Ns_Per_Second / Audio_Rate_Hz;
}
std::int64_t Ns_Frames(std::int64_t ns) {
    return ns / Ns_Per_Second * Audio_Rate_Hz + ns % Ns_Per_Second * Audio_Rate_Hz / Ns_Per_Second;
}
}  // namespace

void Listener::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    pulled_ = false;
    latency_ns_ = 0;
}

void Listener::Set_Added_Latency_Ns(std::int64_t ns) {
    std::lock_guard<std::mutex> lock(mutex_);
    added_ns_ = std::max<std::int64_t>(ns, 0);
}

void Listener::Pulled(std::int64_t at_ns, Sample_Time first_frame, int frames) {
    if (frames <= 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // Where the course places this pull's first frame; a pull that comes
    // after that moment is heard from its own on.
    const std::int64_t placed_ns = course_ns_ + Frames_Ns(first_frame - course_frame_);
    if (!pulled_ || at_ns + added_ns_ > placed_ns) {
        course_ns_ = at_ns + added_ns_;
        course_frame_ = first_frame;
        pulled_ = true;
    }
    latency_ns_ = course_ns_ + Frames_Ns(first_frame - course_frame_) - at_ns;
    pulled_end_ = first_frame + frames;
}

Sample_Time Listener::Position_At(std::int64_t now_ns) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pulled_) return -1;
    if (now_ns < course_ns_) return course_frame_ - 1;
    return std::min(course_frame_ + Ns_Frames(now_ns - course_ns_), pulled_end_ - 1);
}

std::int64_t Listener::Latency_Ns() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return latency_ns_;
}

}  // namespace zdemo
