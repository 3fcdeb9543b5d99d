#include "host/sound/listener.h"

#include <algorithm>

namespace zdemo {

Listener::Course Listener::Read() const {
    for (;;) {
        const std::uint32_t before = version_.load(std::memory_order_acquire);
        Course c;
        c.pulled = pulled_.load(std::memory_order_relaxed);
        c.course_ns = course_ns_.load(std::memory_order_relaxed);
        c.course_frame = course_frame_.load(std::memory_order_relaxed);
        c.pulled_end = pulled_end_.load(std::memory_order_relaxed);
        c.latency_ns = latency_ns_.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if ((before & 1u) == 0 && version_.load(std::memory_order_relaxed) == before) return c;
    }
}

void Listener::Write(const Course& c) {
    const std::uint32_t v = version_.load(std::memory_order_relaxed);
    version_.store(v + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    pulled_.store(c.pulled, std::memory_order_relaxed);
    course_ns_.store(c.course_ns, std::memory_order_relaxed);
    course_frame_.store(c.course_frame, std::memory_order_relaxed);
    pulled_end_.store(c.pulled_end, std::memory_order_relaxed);
    latency_ns_.store(c.latency_ns, std::memory_order_relaxed);
    version_.store(v + 2, std::memory_order_release);
}

void Listener::Reset() {
    mine_ = Course{};
    Write(mine_);
}

void Listener::Pulled(std::int64_t at_ns, Sample_Time first_frame, int frames) {
    if (frames <= 0) return;
    Course& c = mine_;
    // Where the course places this pull's first frame. A pull that comes
    // more than half its own length after that moment is heard from its own
    // on: the device ran dry meanwhile. One less late found the device
    // still playing what it held (a sound server keeps some of its own); its
    // thread only woke late, and the course stands.
    const std::int64_t placed_ns = c.course_ns + Frames_Ns(first_frame - c.course_frame);
    if (!c.pulled || at_ns > placed_ns + Frames_Ns(frames) / 2) {
        c.course_ns = at_ns;
        c.course_frame = first_frame;
        c.pulled = true;
    }
    c.latency_ns = std::max<std::int64_t>(c.course_ns + Frames_Ns(first_frame - c.course_frame) - at_ns, 0);
    c.pulled_end = first_frame + frames;
    Write(c);
}

Sample_Time Listener::Position_At(std::int64_t now_ns) const {
    const Course c = Read();
    if (!c.pulled) return -1;
    if (now_ns < c.course_ns) return c.course_frame - 1;
    return std::min(c.course_frame + Ns_Frames(now_ns - c.course_ns), c.pulled_end - 1);
}

std::int64_t Listener::Latency_Ns() const { return Read().latency_ns; }

}  // namespace zdemo
