// The music in real time: a module written by the S3M writer, played by the
// real-time headless host through SDL's dummy audio driver, through the
// silent card, and through a device that fails at once, reaches each order
// within one row of the time its speed and tempo give.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "driver/demo.h"
#include "host/headless_host.h"
#include "support/show_fixture.h"
#include "tools/s3m/s3m_writer.h"

namespace zdemo {
namespace {

namespace s3m = tools::s3m;

// Speed 3 at 125 BPM: a tick is 960 frames at 48,000 Hz, a row 3 ticks
// (60 ms); each order's pattern breaks after 4 rows, so an order lasts 240 ms.
constexpr int Ticks_Per_Row = 3;
constexpr int Frames_Per_Tick = 960;
constexpr int Rows_Per_Order = 4;
constexpr Sample_Time Frames_Per_Row = Ticks_Per_Row * Frames_Per_Tick;
constexpr int Orders = 6;

std::vector<std::uint8_t> Timing_Module() {
    s3m::Song song;
    song.title = "timing";
    song.channels = 1;
    song.initial_speed = Ticks_Per_Row;
    song.initial_tempo = 125;
    s3m::Sample tone;
    tone.name = "tone";
    for (int i = 0; i < 2000; ++i) tone.data.push_back(static_cast<std::uint8_t>(i % 32 < 16 ? 96 : 160));
    song.samples.push_back(tone);
    s3m::Pattern p;
    p.rows[0][0].note = s3m::Note(4, 0);
    p.rows[0][0].instrument = 1;
    p.rows[Rows_Per_Order - 1][0].command = s3m::Command('C');
    song.patterns.push_back(p);
    for (int i = 0; i < Orders; ++i) song.orders.push_back(0);
    return s3m::Write_S3m(song);
}

struct Order_Times {
    bool started = false;
    std::vector<Sample_Time> reached;  // when Sounding_Order first read 1, 2, ...
};

// Plays the module and notes, looking every 5 ms, when each order sounds.
Order_Times Play(bool no_sound) {
    testing::Scratch_Dir dir;
    dir.Write("sound.s3m", Timing_Module());
    Realtime_Settings settings;
    settings.no_sound = no_sound;
    settings.console_fd = -1;
    auto pc = std::make_unique<Pc>();
    auto host = std::make_unique<Headless_Host>(settings, -1);
    pc->host = host.get();
    auto demo = std::make_unique<Demo>(*pc);
    Demo& d = *demo;
    Order_Times times;
    if (!Music_Init(d, 0, 22500, 1024)) return times;
    if (!Music_Load(d, "sound.s3m", d.driver.Module_Record.data(), 5)) return times;
    Music_Start(d, d.driver.Module_Record.data(), 0);
    times.started = true;
    const Sample_Time start = host->Now();
    const Sample_Time limit = start + (Orders + 1) * Rows_Per_Order * Frames_Per_Row;
    std::uint16_t last = Sounding_Order(d);
    while (host->Now() < limit && times.reached.size() < Orders - 1) {
        pc->Sleep_Until(host->Now() + Audio_Rate_Hz / 200);
        const std::uint16_t now = Sounding_Order(d);
        if (now != last && now != 254 && now >= 1 && now <= Orders) {
            while (times.reached.size() < now) times.reached.push_back(host->Now() - start);
        }
        last = now;
    }
    Music_Shutdown(d);
    return times;
}

void Expect_In_Time(const Order_Times& times) {
    ASSERT_TRUE(times.started);
    ASSERT_EQ(times.reached.size(), static_cast<std::size_t>(Orders - 1));
    for (std::size_t i = 0; i < times.reached.size(); ++i) {
        const Sample_Time expected = static_cast<Sample_Time>(i + 1) * Rows_Per_Order * Frames_Per_Row;
        EXPECT_NEAR(static_cast<double>(times.reached[i]), static_cast<double>(expected), Frames_Per_Row)
            << "order " << i + 1 << " at " << times.reached[i] << " frames, expected " << expected;
    }
}

TEST(Realtime_Music, ReachesEachOrderWithinOneRowOnTheDummyDevice) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Expect_In_Time(Play(false));
}

TEST(Realtime_Music, TheSilentCardKeepsTheSameTime) { Expect_In_Time(Play(true)); }

TEST(Realtime_Music, ALostDeviceLeavesTheMusicOnTime) {
    // SDL's disk driver takes a failed write as the device going away.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/full", 1);
    Expect_In_Time(Play(false));
    unsetenv("SDL_DISKAUDIOFILE");
}

}  // namespace
}  // namespace zdemo
