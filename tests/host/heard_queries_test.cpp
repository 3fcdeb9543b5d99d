// The music's queries change when their tick is heard: a fake device pulls
// the show's player in buffers at given times, running some buffers ahead of
// what it plays; the listener places each frame on the course the pulls set,
// and the queries are looked at at given times.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "host/sound/listener.h"
#include "music/player.h"
#include "tools/s3m/s3m_writer.h"

namespace zdemo {
namespace {

namespace s3m = tools::s3m;
constexpr std::int64_t Ms = 1000000;
constexpr std::int64_t Ns_Per_Frame_x48 = 1000000;  // 48 frames a millisecond

std::int64_t Frames_Ns(std::int64_t frames) { return frames * Ns_Per_Frame_x48 / 48; }

TEST(Listener, PlacesEachFrameOnTheCourseFromTheFirstPull) {
    struct Pull {
        std::int64_t at_ns;
        Sample_Time first_frame;
    };
    struct Look {
        std::int64_t at_ns;
        Sample_Time frame;
    };
    struct Case {
        const char* what;
        std::vector<Pull> pulls;  // of 1,024 frames each
        std::vector<Look> looks;
        std::int64_t latency_ns;  // of the newest pull
    };
    // 1,024 frames are 21,333,333.3 ns: the 1,024th frame sounds from the
    // nanosecond after.
    const std::int64_t buffer_ns = Frames_Ns(1024);
    const Case cases[] = {
        {"nothing pulled", {}, {{0, -1}, {500 * Ms, -1}}, 0},
        {"a buffer a buffer's time after the first: heard from the first pull on",
         {{100 * Ms, 0}, {100 * Ms + buffer_ns, 1024}},
         {{100 * Ms - 1, -1}, {100 * Ms, 0}, {101 * Ms, 48}, {100 * Ms + buffer_ns + 1, 1024}, {500 * Ms, 2047}},
         0},
        {"a second buffer taken while the first plays: heard after the first",
         {{0, 0}, {1 * Ms, 1024}},
         {{11 * Ms, 528}, {buffer_ns - 1, 1023}, {buffer_ns + 1, 1024}},
         buffer_ns - 1 * Ms},
        {"a pull after the device ran dry: heard from its own pull",
         {{0, 0}, {50 * Ms, 1024}},
         {{30 * Ms, 1023}, {50 * Ms, 1024}, {51 * Ms, 1072}},
         0},
        {"a pull half a millisecond late: a thread woken late, the course stands",
         {{0, 0}, {buffer_ns + Ms / 2, 1024}},
         {{buffer_ns + 1, 1024}, {buffer_ns + Ms / 2, 1047}},
         0},
        {"a pull ten milliseconds late, under half a buffer: the course stands",
         {{0, 0}, {buffer_ns + 10 * Ms, 1024}},
         {{buffer_ns + 10 * Ms, 1503}},
         0},
        {"a pull eleven milliseconds late, over half a buffer: the device ran dry, heard from its own pull",
         {{0, 0}, {buffer_ns + 11 * Ms, 1024}},
         {{buffer_ns + 11 * Ms - 1, 1023}, {buffer_ns + 11 * Ms, 1024}, {buffer_ns + 12 * Ms, 1072}},
         0},
        {"three buffers taken at once: each heard after the ones before",
         {{10 * Ms, 0}, {10 * Ms, 1024}, {10 * Ms, 2048}},
         {{10 * Ms - 1, -1}, {10 * Ms, 0}, {10 * Ms + buffer_ns + 1, 1024}, {10 * Ms + 2 * buffer_ns + 1, 2048}},
         Frames_Ns(2048)},
    };
    for (const Case& c : cases) {
        Listener listener;
        for (const Pull& p : c.pulls) listener.Pulled(p.at_ns, p.first_frame, 1024);
        for (const Look& l : c.looks) EXPECT_EQ(listener.Position_At(l.at_ns), l.frame) << c.what << ", at " << l.at_ns;
        EXPECT_EQ(listener.Latency_Ns(), c.latency_ns) << c.what;
    }
}

// What is heard lags what the device's pulls show by the sound server's
// latency allowed for.
TEST(Listener, HeardIsThePositionTheServersLatencyEarlier) {
    Listener listener;
    listener.Pulled(100 * Ms, 0, 1024);
    EXPECT_EQ(listener.Heard_At(100 * Ms + Server_Latency_Allowance_Ns - 1), -1);
    EXPECT_EQ(listener.Heard_At(100 * Ms + Server_Latency_Allowance_Ns), 0);
    EXPECT_EQ(listener.Heard_At(110 * Ms + Server_Latency_Allowance_Ns), 480);
}

// A song at 125 BPM: ticks of 960 frames, speed 2, so a row every 1,920
// frames; its orders are 0, 1, 2, each a pattern of one row that breaks.
std::vector<std::uint8_t> Order_A_Row_Module() {
    s3m::Song song;
    song.initial_speed = 2;
    song.initial_tempo = 125;
    s3m::Sample square;
    square.name = "square";
    square.c2spd = 8363;
    square.volume = 64;
    square.loop = true;
    square.loop_end = 64;
    square.data.assign(64, 0);
    for (std::size_t i = 0; i < 32; ++i) square.data[i] = 0xFF;
    song.samples.push_back(square);
    song.orders = {0, 1, 2};
    song.channels = 1;
    for (int p = 0; p < 3; ++p) {
        s3m::Pattern pattern;
        pattern.rows[0][0] = s3m::Cell{s3m::Note(4, 0), 1, s3m::No_Volume, s3m::Command('C'), 0};
        song.patterns.push_back(pattern);
    }
    return s3m::Write_S3m(song);
}

// The frame (from the music's first) at which each order begins, as the
// player itself renders them with every frame heard at once.
std::vector<Sample_Time> Order_Starts(const std::vector<std::uint8_t>& module, int orders) {
    Music_Queries q;
    Music_Player player(q);
    EXPECT_TRUE(player.Load(module.data(), module.size()));
    EXPECT_TRUE(player.Start());
    std::vector<Sample_Time> starts;
    std::int16_t frame[2];
    for (Sample_Time at = 0; static_cast<int>(starts.size()) < orders && at < 48000 * 10; ++at) {
        // A tick's values are out once the frames before it are rendered.
        player.Render(frame, 1);
        if (q.Sounding_Order.load() != 254 && q.Sounding_Order.load() == starts.size()) starts.push_back(at + 1);
    }
    return starts;
}

TEST(Heard_Queries, EachTickTakesEffectWhenTheDeviceSaysItIsHeard) {
    const std::vector<std::uint8_t> module = Order_A_Row_Module();
    const std::vector<Sample_Time> starts = Order_Starts(module, 3);
    ASSERT_EQ(starts.size(), 3u);
    ASSERT_EQ(starts[2] - starts[1], 1920) << "a row of two ticks of 960 frames";

    // The device runs `ahead` buffers ahead of what it plays: it takes
    // that many more at its first pull, then one every 1,024 frames of time.
    for (const int ahead : {0, 1, 2}) {
        Music_Queries q;
        Music_Player player(q);
        ASSERT_TRUE(player.Load(module.data(), module.size()));
        // The fake device: 1,024 frames a pull, the first ones at 1 s.
        Listener listener;
        player.Heard_Later(true);
        ASSERT_TRUE(player.Start());
        const std::int64_t first_pull_ns = 1000 * Ms;
        std::vector<std::int16_t> buffer(2 * 1024);
        Sample_Time pulled = 0;
        // What the show sees at `at_ns`, the device having pulled whatever
        // its pulls up to then asked for.
        const auto look = [&](std::int64_t at_ns) {
            const auto pull_ns = [&] { return first_pull_ns + Frames_Ns(std::max<Sample_Time>(pulled - ahead * 1024, 0)); };
            while (pull_ns() <= at_ns) {
                player.Render(buffer.data(), 1024);
                listener.Pulled(pull_ns(), pulled, 1024);
                pulled += 1024;
            }
            player.Heard_Up_To(listener.Position_At(at_ns));
            return q.Sounding_Order.load();
        };
        for (int order = 1; order < 3; ++order) {
            const std::int64_t heard_ns = first_pull_ns + Frames_Ns(starts[order]);
            EXPECT_EQ(look(heard_ns - Frames_Ns(1)), order - 1)
                << "ahead " << ahead << ": order " << order << " is rendered, not yet heard";
            EXPECT_EQ(look(heard_ns), order) << "ahead " << ahead << ": order " << order << " heard";
        }
        // Everything rendered counts as heard once the device stops: the
        // queries are those of a player that rendered as much.
        if (ahead > 1) {
            EXPECT_GT(player.Pending_Ticks(), 0) << "ahead " << ahead;
        }
        player.Heard_Later(false);
        EXPECT_EQ(player.Pending_Ticks(), 0);
        Music_Queries plain_q;
        Music_Player plain(plain_q);
        ASSERT_TRUE(plain.Load(module.data(), module.size()));
        ASSERT_TRUE(plain.Start());
        std::vector<std::int16_t> all(2 * static_cast<std::size_t>(pulled));
        plain.Render(all.data(), static_cast<int>(pulled));
        EXPECT_EQ(q.Sounding_Order.load(), plain_q.Sounding_Order.load());
        EXPECT_EQ(q.Advanced_Order.load(), plain_q.Advanced_Order.load());
        EXPECT_EQ(q.Channel_Level.load(), plain_q.Channel_Level.load());
    }
}

TEST(Heard_Queries, WithAListenerTheFirstRowReadsOrderZero) {
    // The start value 254 would end scene 1 wherever the device's first
    // sound happens to fall; heard, the first row is order 0 throughout,
    // its other queries as they are.
    const std::vector<std::uint8_t> module = Order_A_Row_Module();
    for (const bool heard_later : {false, true}) {
        Music_Queries q;
        Music_Player player(q);
        ASSERT_TRUE(player.Load(module.data(), module.size()));
        player.Heard_Later(heard_later);
        ASSERT_TRUE(player.Start());
        std::int16_t frame[2];
        player.Render(frame, 1);
        player.Heard_Up_To(0);
        EXPECT_EQ(q.Sounding_Order.load(), heard_later ? 0 : 254) << heard_later;
        EXPECT_EQ(q.Advanced_Order.load(), 1) << heard_later << ": the first row breaks to order 1";
        EXPECT_EQ(q.Channel_Level.load(), 64) << heard_later << ": its note";
    }
}

TEST(Heard_Queries, WithoutAListenerTheQueriesChangeAsTheTicksAreRendered) {
    // The virtual clock and the silent card: a tick's values are out as
    // soon as its first frame is rendered.
    const std::vector<std::uint8_t> module = Order_A_Row_Module();
    const std::vector<Sample_Time> starts = Order_Starts(module, 2);
    ASSERT_EQ(starts.size(), 2u);
    Music_Queries q;
    Music_Player player(q);
    ASSERT_TRUE(player.Load(module.data(), module.size()));
    ASSERT_TRUE(player.Start());
    std::vector<std::int16_t> buffer(2 * static_cast<std::size_t>(starts[1]));
    player.Render(buffer.data(), static_cast<int>(starts[1] - 1));
    EXPECT_EQ(q.Sounding_Order.load(), 0);
    // The frame before order 1's first: order 1 begins where Render stops.
    player.Render(buffer.data(), 1);
    EXPECT_EQ(q.Sounding_Order.load(), 1);
    EXPECT_EQ(player.Pending_Ticks(), 0);
}

TEST(Heard_Queries, AFullQueueKeepsTheOldestTicksAndLettingGoGivesTheNewestValues) {
    // Nobody tells the player what is heard for longer than its queue holds:
    // the oldest ticks keep their frames, and the newest values are out once
    // the listener is let go of.
    const std::vector<std::uint8_t> module = Order_A_Row_Module();
    Music_Queries q;
    Music_Player player(q);
    ASSERT_TRUE(player.Load(module.data(), module.size()));
    player.Heard_Later(true);
    ASSERT_TRUE(player.Start());
    std::vector<std::int16_t> buffer(2 * 960);
    const int ticks = Music_Player::Pending_Tick_Room + 10;
    for (int tick = 0; tick < ticks; ++tick) player.Render(buffer.data(), 960);
    EXPECT_EQ(player.Pending_Ticks(), Music_Player::Pending_Tick_Room);
    EXPECT_EQ(q.Advanced_Order.load(), 254) << "nothing heard yet: the start value";
    player.Heard_Up_To(0);
    EXPECT_EQ(q.Advanced_Order.load(), 1) << "the first tick, heard at its first frame";
    EXPECT_EQ(player.Pending_Ticks(), Music_Player::Pending_Tick_Room - 1);
    // A room again: the next tick rendered waits in its turn.
    player.Render(buffer.data(), 960);
    EXPECT_EQ(player.Pending_Ticks(), Music_Player::Pending_Tick_Room);
    player.Heard_Later(false);
    EXPECT_EQ(player.Pending_Ticks(), 0);
    // What a player that rendered as much with every frame heard shows.
    Music_Queries reference;
    Music_Player plain(reference);
    ASSERT_TRUE(plain.Load(module.data(), module.size()));
    ASSERT_TRUE(plain.Start());
    for (int tick = 0; tick < ticks + 1; ++tick) plain.Render(buffer.data(), 960);
    EXPECT_EQ(q.Sounding_Order.load(), reference.Sounding_Order.load());
    EXPECT_EQ(q.Advanced_Order.load(), reference.Advanced_Order.load());
    EXPECT_EQ(q.Channel_Level.load(), reference.Channel_Level.load());
}

}  // namespace
}  // namespace zdemo
