// The audio output: SDL's device pulling the mixer, the silent card keeping
// real time, and the hand-over when the device is lost. Never two pullers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "host/audio_output.h"

namespace zdemo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class Counting_Source : public Audio_Source {
public:
    void Render(std::int16_t* stereo, int frames) override {
        if (inside_.fetch_add(1) != 0) overlapped_.store(true);
        for (int i = 0; i < frames * 2; ++i) stereo[i] = 0;
        if (frames <= 0 || frames > Audio_Device_Buffer_Frames) bad_run_.store(true);
        frames_.fetch_add(frames);
        inside_.fetch_sub(1);
    }
    Sample_Time Next_Tick_Start() const override { return 0; }
    std::int64_t Frames() const { return frames_.load(); }
    bool Overlapped() const { return overlapped_.load(); }
    bool Bad_Run() const { return bad_run_.load(); }

private:
    std::atomic<int> inside_{0};
    std::atomic<bool> overlapped_{false};
    std::atomic<bool> bad_run_{false};
    std::atomic<std::int64_t> frames_{0};
};

bool Wait_Until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

double Seconds_Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

TEST(Audio_Output, SilentCardPullsAtRealTimePaceAndStopsOnClose) {
    Counting_Source source;
    Audio_Output out;
    const auto start = Clock::now();
    ASSERT_TRUE(out.Open(source, true));
    EXPECT_TRUE(out.Is_Silent());
    std::this_thread::sleep_for(300ms);
    const double elapsed = Seconds_Since(start);
    const std::int64_t frames = source.Frames();
    // Never ahead of real time by more than one run, and not far behind.
    EXPECT_LE(frames, static_cast<std::int64_t>(elapsed * Audio_Rate_Hz) + Audio_Rate_Hz / 100);
    EXPECT_GE(frames, static_cast<std::int64_t>(0.1 * Audio_Rate_Hz));
    EXPECT_EQ(out.Frames_Rendered(), frames);
    out.Close();
    const std::int64_t closed_at = source.Frames();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(source.Frames(), closed_at);
    EXPECT_FALSE(source.Overlapped());
    EXPECT_FALSE(source.Bad_Run());
}

TEST(Audio_Output, DeviceThatCannotOpenAnswersFalse) {
    setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
    Counting_Source source;
    Audio_Output out;
    EXPECT_FALSE(out.Open(source, false));
    EXPECT_FALSE(out.Is_Open());
    EXPECT_FALSE(out.Error().empty());
    // The silent card needs no device.
    EXPECT_TRUE(out.Open(source, true));
    out.Close();
}

TEST(Audio_Output, DevicePullsAndTheSilentCardTakesOverWhenItIsLost) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Counting_Source source;
    Audio_Output out;
    ASSERT_TRUE(out.Open(source, false)) << out.Error();
    EXPECT_FALSE(out.Is_Silent());
    ASSERT_TRUE(Wait_Until([&] { return source.Frames() > 0; }, 3000ms));
    out.Check_Device();
    EXPECT_FALSE(out.Is_Silent()) << "a working device is kept";
    out.Lose_Device();
    EXPECT_TRUE(out.Is_Silent());
    const std::int64_t at_loss = source.Frames();
    ASSERT_TRUE(Wait_Until([&] { return source.Frames() > at_loss + Audio_Rate_Hz / 20; }, 3000ms));
    out.Close();
    EXPECT_FALSE(source.Overlapped());
    EXPECT_FALSE(source.Bad_Run());
}

TEST(Audio_Output, ADeviceThatFailsIsNoticedAndReplaced) {
    // SDL's disk driver treats a failed write as the device going away.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/full", 1);
    Counting_Source source;
    Audio_Output out;
    ASSERT_TRUE(out.Open(source, false)) << out.Error();
    EXPECT_TRUE(Wait_Until(
        [&] {
            out.Check_Device();
            return out.Is_Silent();
        },
        3000ms));
    const std::int64_t at_loss = source.Frames();
    EXPECT_TRUE(Wait_Until([&] { return source.Frames() > at_loss + Audio_Rate_Hz / 20; }, 3000ms));
    out.Close();
    EXPECT_FALSE(source.Overlapped());
    unsetenv("SDL_DISKAUDIOFILE");
}

}  // namespace
}  // namespace zdemo
