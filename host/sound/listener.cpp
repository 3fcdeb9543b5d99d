#include "host/sound/listener.h"

#include <algorithm>

namespace zdemo {

namespace {
constexpr std::int64_t Ns_Per_Second = 1000000000;
}  // namespace

void Listener::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    newest_ = -1;
    count_ = 0;
}

void Listener::Set_Latency_Ns(std::int64_t ns) {
    std::lock_guard<std::mutex> lock(mutex_);
    latency_ns_ = std::max<std::int64_t>(ns, 0);
}

std::int64_t Listener::Latency_Ns() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return latency_ns_;
}

void Listener::Pulled(std::int64_t at_ns, Sample_Time first_frame, int frames) {
    if (frames <= 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    newest_ = (newest_ + 1) % Pull_Room;
    pulls_[static_cast<std::size_t>(newest_)] = Pull{at_ns, first_frame, frames};
    count_ = std::min(count_ + 1, Pull_Room);
}

Sample_Time Listener::Position_At(std::int64_t now_ns) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == 0) return -1;
    int at = newest_;
    for (int n = 0; n < count_; ++n) {
        const Pull& p = pulls_[static_cast<std::size_t>(at)];
        const std::int64_t since_ns = now_ns - p.at_ns - latency_ns_;
        if (since_ns >= 0) {
            // Whole frames since the buffer's first was heard (the last
            // frame stays sounding until the next buffer's first).
            const std::int64_t frames = since_ns / Ns_Per_Second * Audio_Rate_Hz +
                                        since_ns % Ns_Per_Second * Audio_Rate_Hz / Ns_Per_Second;
            return p.first_frame + std::min<std::int64_t>(frames, p.frames - 1);
        }
        at = (at + Pull_Room - 1) % Pull_Room;
    }
    // Not even the oldest pull kept has begun to be heard: the listener is
    // before its first frame.
    const int oldest = (newest_ + Pull_Room - (count_ - 1)) % Pull_Room;
    return pulls_[static_cast<std::size_t>(oldest)].first_frame - 1;
}

}  // namespace zdemo
