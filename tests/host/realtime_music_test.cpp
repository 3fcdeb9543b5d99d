// The music in real time: a module written by the S3M writer, played by the
// real-time headless host through SDL's dummy audio driver, through the
// silent card, and through a device that fails at once, reaches each order
// within one row of the time its speed and tempo give (allowing, on a loaded
// machine, for how late the card was seen to be, as long as it catches up).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "driver/demo.h"
#include "host/realtime/headless_host.h"
#include "support/show_fixture.h"
#include "tools/s3m/s3m_writer.h"
#include "support/test_song.h"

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
    s3m::Sample tone;
    tone.name = "tone";
    for (int i = 0; i < 2000; ++i) tone.data.push_back(static_cast<std::uint8_t>(i % 32 < 16 ? 96 : 160));
    s3m::Song song = testing::One_Tone_Song("timing", tone, true);
    song.initial_speed = Ticks_Per_Row;
    song.initial_tempo = 125;
    song.patterns[0].rows[Rows_Per_Order - 1][0].command = s3m::Command('C');
    song.orders.assign(Orders, 0);
    return s3m::Write_S3m(song);
}

// One look at the music: when (frames since the start), what order sounded,
// and how far the card's pulls trailed real time then (frames; below zero
// when the card is ahead, as a device is by its buffer).
struct Look {
    Sample_Time at = 0;
    std::uint16_t order = 0;
    Sample_Time card_lag = 0;
};

struct Order_Times {
    bool started = false;
    std::vector<Look> looks;
    // Whether, after the last order, a look found the card within a row of
    // real time.
    bool caught_up = false;
};

bool Counts(std::uint16_t order) { return order != 254 && order >= 1 && order <= Orders; }

// Plays the module and looks at it every 5 ms or so (a loaded machine may
// look far less often).
Order_Times Play(bool no_sound) {
    testing::Scratch_Dir dir;
    dir.Write("sound.s3m", Timing_Module());
    Realtime_Settings settings;
    settings.no_sound = no_sound;
    settings.console_fd = -1;
    settings.note_fd = -1;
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
    const Sample_Time opened = d.music.audio_opened_at;
    const Sample_Time start = host->Now();
    const Sample_Time all_orders = Orders * Rows_Per_Order * Frames_Per_Row;
    // However loaded the machine, the looks go on until every order was seen
    // and the card was once found in time after them, or a long limit.
    const Sample_Time limit = start + all_orders + 5 * Audio_Rate_Hz;
    std::uint16_t highest = 0;
    while (host->Now() < limit) {
        pc->Sleep_Until(host->Now() + Audio_Rate_Hz / 200);
        Look look;
        look.order = Sounding_Order(d);
        const std::int64_t rendered = host->Audio().Frames_Rendered();
        const Sample_Time now = host->Now();
        look.at = now - start;
        look.card_lag = (now - opened) - rendered;
        times.looks.push_back(look);
        if (Counts(look.order)) highest = std::max(highest, look.order);
        if (highest >= Orders - 1 && look.card_lag < Frames_Per_Row) {
            times.caught_up = true;
            break;
        }
    }
    Music_Shutdown(d);
    return times;
}

void Expect_In_Time(const Order_Times& times) {
    ASSERT_TRUE(times.started);
    // Each order k from 1 on should sound at k orders' time, within a row.
    // A look that still sees an earlier order and the next look that sees k
    // bracket the moment k began. The first must not come after that moment
    // by more than a row plus how far the card trailed real time at that
    // look (a card not yet scheduled has not moved the music: that is load,
    // not a clock running slow, and the catching up below shows which); the
    // second must not come before it by more than a row.
    for (std::uint16_t k = 1; k < Orders; ++k) {
        const Sample_Time expected = static_cast<Sample_Time>(k) * Rows_Per_Order * Frames_Per_Row;
        std::size_t j = 0;
        while (j < times.looks.size() && !(Counts(times.looks[j].order) && times.looks[j].order >= k)) ++j;
        ASSERT_LT(j, times.looks.size()) << "order " << k << " never sounded";
        const Look& after = times.looks[j];
        EXPECT_GE(after.at, expected - Frames_Per_Row) << "order " << k << " sounded early";
        if (j == 0) continue;
        const Look& before = times.looks[j - 1];
        EXPECT_LE(before.at, expected + Frames_Per_Row + std::max<Sample_Time>(before.card_lag, 0))
            << "order " << k << " still not sounding " << before.at << " frames after the start, expected at "
            << expected << "; the card trailed by " << before.card_lag;
    }
    // A card whose clock runs slow trails further and further; one that was
    // only held up catches up with real time.
    EXPECT_TRUE(times.caught_up) << "the card never caught up with real time; last lag "
                                 << (times.looks.empty() ? 0 : times.looks.back().card_lag);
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
