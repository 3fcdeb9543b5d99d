// The three queries tick by tick on the virtual clock, with modules written
// by the S3M writer and played by libxmp through the show's own calls.
#include <gtest/gtest.h>

#include "music/player.h"
#include "music_rig.h"

namespace zdemo {
namespace {

using testing::Effect;
using testing::Music_Rig;
using testing::Play;
using testing::Test_Song;
using testing::Tick_State;
namespace s3m = tools::s3m;

struct Orders {
    std::uint16_t sounding;
    std::uint16_t advanced;
};

// Checks the state before the first tick (0 and 254), then each tick.
void Expect_Orders(const std::vector<Tick_State>& ticks, const std::vector<Orders>& expected) {
    ASSERT_EQ(ticks.size(), expected.size() + 1);
    EXPECT_EQ(ticks[0].sounding, 0) << "before the first tick";
    EXPECT_EQ(ticks[0].advanced, 254) << "before the first tick";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(ticks[i + 1].sounding, expected[i].sounding) << "tick " << i;
        EXPECT_EQ(ticks[i + 1].advanced, expected[i].advanced) << "tick " << i;
    }
}

TEST(Music_Orders, FirstRowReads254ThenEachRowsOrderSkippingMarkersAndWrapping) {
    // Two ticks a row. Orders 0, 254, 1, and the writer's padding 255.
    s3m::Song song = Test_Song(2, 2);
    song.orders = {0, s3m::Order_Marker, 1};
    song.patterns[0].rows[0][0] = Play();
    song.patterns[0].rows[1][0] = Effect('C', 0);  // break: on to order 2, past the 254
    song.patterns[1].rows[0][0] = Effect('C', 0);  // break at the last order: wrap to 0
    Music_Rig rig(song);
    ASSERT_TRUE(rig.Start());
    Expect_Orders(rig.Ticks(10), {{254, 0}, {254, 0},  // the first row
                                  {0, 2},   {0, 2},    // row 1 breaks: Advanced_Order moves on at once
                                  {2, 0},   {2, 0},    // order 2 breaks too: after it, 255, then order 0
                                  {0, 0},   {0, 0},    // order 0 again: its first row is an ordinary row
                                  {0, 2},   {0, 2}});
}

TEST(Music_Orders, AdvancedOrderRunsOneRowAheadOnRow63) {
    s3m::Song song = Test_Song(1, 2);
    song.orders = {0, 1};
    song.patterns[0].rows[0][0] = Play();
    Music_Rig rig(song);
    ASSERT_TRUE(rig.Start());
    const std::vector<Tick_State> ticks = rig.Ticks(130);
    std::vector<Orders> expected;
    expected.push_back({254, 0});
    for (int row = 1; row < 63; ++row) expected.push_back({0, 0});
    expected.push_back({0, 1});  // row 63 of order 0
    for (int row = 0; row < 63; ++row) expected.push_back({1, 1});
    expected.push_back({1, 0});  // row 63 of the last order: wraps
    expected.push_back({0, 0});
    expected.push_back({0, 0});
    Expect_Orders(ticks, expected);
}

TEST(Music_Orders, JumpsGoToTheirTargetSkippingMarkersAndWrapBeyondTheList) {
    s3m::Song song = Test_Song(1, 3, 2);
    song.orders = {0, 1, 2, s3m::Order_Marker, 1};  // padded with 255
    song.patterns[0].rows[0][0] = Play();
    // A break and, in the second channel, a jump: the jump decides the order.
    song.patterns[0].rows[1][0] = Effect('C', 0);
    song.patterns[0].rows[1][1] = Effect('B', 2);
    song.patterns[2].rows[1][0] = Effect('B', 3);  // order 3 is the marker: on to 4
    song.patterns[1].rows[0][0] = Effect('B', 9);  // past the list: back to 0
    Music_Rig rig(song);
    ASSERT_TRUE(rig.Start());
    Expect_Orders(rig.Ticks(7), {{254, 0},
                                 {0, 2},  // B02 with C00
                                 {2, 2},
                                 {2, 4},  // B03
                                 {4, 0},  // B09
                                 {0, 0},
                                 {0, 2}});
}

TEST(Music_Orders, QueriesChangeExactlyAtTickBoundaries) {
    // One tick a row at 125 BPM: ticks of 960 frames from the start.
    s3m::Song song = Test_Song(1, 1);
    song.orders = {0};
    song.patterns[0].rows[0][0] = Play();
    Music_Rig rig(song);
    ASSERT_TRUE(rig.Start());
    Pc& pc = *rig.show.pc;
    EXPECT_EQ(Sounding_Order(rig.d()), 0);
    pc.Sleep_Until(959);
    EXPECT_EQ(Sounding_Order(rig.d()), 254);
    pc.Sleep_Until(960);
    EXPECT_EQ(Sounding_Order(rig.d()), 0);
    EXPECT_EQ(rig.d().music.player->Next_Tick_Start(), 1920);
}

TEST(Music_Wait, EachWaitIsOneTickWhateverTheTempo) {
    s3m::Song song = Test_Song(1, 1);
    song.orders = {0};
    song.patterns[0].rows[0][0] = Play();
    song.patterns[0].rows[2][0] = Effect('T', 150);  // 150 BPM: ticks of 800 frames
    Music_Rig rig(song);
    ASSERT_TRUE(rig.Start());
    std::vector<Sample_Time> times;
    for (int i = 0; i < 5; ++i) {
        Music_Wait_Tick(rig.d());
        times.push_back(rig.clock.Now());
    }
    EXPECT_EQ(times, (std::vector<Sample_Time>{960, 1920, 2720, 3520, 4320}));
}

TEST(Music_Wait, WithoutMusicAWaitSleepsADefaultTick) {
    testing::Show s;
    Music_Wait_Tick(s.d());
    EXPECT_EQ(s.clock->Now(), Silent_Tick_Frames);
}

// Channel_Level: speed 4, the square wave's own volume 48.
TEST(Music_Level, FollowsTheFirstChannelTickByTick) {
    s3m::Song song = Test_Song(4, 1, 2);
    song.orders = {0};
    auto& rows = song.patterns[0].rows;
    rows[0][0] = Play();                   // note start: the instrument's volume
    rows[1][0].volume = 20;                // the volume column alone
    rows[2][0] = Play(s3m::No_Volume, 'S', 0xC2);  // cut on tick 2
    rows[3][0] = Play(s3m::No_Volume, 'S', 0xD2);  // starts on tick 2
    rows[4][0].note = s3m::Note_Cut;       // ^^, a key-off in libxmp
    rows[5][0] = Play(3);                  // the decay stops at 0
    rows[6][0].note = s3m::Note(4, 0);     // no instrument: the channel's volume (3)
    rows[7][0] = Play(s3m::No_Volume, 'S', 0xD7);  // delayed past the row: never starts
    rows[8][0] = Play(30, 'S', 0xD1);      // the volume column comes with the delayed note
    rows[9][1] = Play();                   // other channels do not count
    rows[10][0] = Play(64);
    Music_Rig rig(song);
    ASSERT_TRUE(rig.Start());
    const std::vector<Tick_State> ticks = rig.Ticks(4 * 20);
    EXPECT_EQ(ticks[0].level, 0);
    std::vector<int> levels;
    for (std::size_t i = 1; i < ticks.size(); ++i) levels.push_back(ticks[i].level);
    std::vector<int> expected = {
        48, 46, 44, 42,  // row 0
        20, 18, 16, 14,  // row 1
        48, 46, 0,  0,   // row 2
        0,  0,  48, 46,  // row 3
        0,  0,  0,  0,   // row 4
        3,  1,  0,  0,   // row 5
        3,  1,  0,  0,   // row 6
        0,  0,  0,  0,   // row 7
        0,  30, 28, 26,  // row 8
        24, 22, 20, 18,  // row 9
    };
    for (int v = 64; v > 0; v -= 2) expected.push_back(v);  // row 10 on: down by 2 a tick
    while (expected.size() < levels.size()) expected.push_back(0);
    EXPECT_EQ(levels, expected);
}

// The effect codes the queries look for, as libxmp stores them.
TEST(Music_Effect_Codes, MatchTheLoadedModule) {
    s3m::Song song = Test_Song(6, 1);
    song.orders = {0};
    auto& rows = song.patterns[0].rows;
    rows[0][0] = Effect('B', 1);
    rows[1][0] = Effect('C', 0x12);
    rows[2][0] = Effect('S', 0xC3);
    rows[3][0] = Effect('S', 0xD4);
    rows[4][0] = Play(s3m::No_Volume, 'G', 1);
    rows[5][0] = Play(s3m::No_Volume, 'L', 1);
    rows[6][0].note = s3m::Note_Cut;
    rows[7][0].volume = 33;
    const std::vector<std::uint8_t> bytes = s3m::Write_S3m(song);
    xmp_context probe = xmp_create_context();
    ASSERT_EQ(xmp_load_module_from_memory(probe, bytes.data(), static_cast<long>(bytes.size())), 0);
    xmp_module_info info{};
    xmp_get_module_info(probe, &info);
    auto ev = [&](int row) { return *Event_At(*info.mod, 0, 0, row); };
    EXPECT_EQ(ev(0).fxt, xmp_fx::Jump);
    EXPECT_EQ(ev(1).fxt, xmp_fx::Break);
    EXPECT_EQ(ev(2).fxt, xmp_fx::Extended);
    EXPECT_EQ(ev(2).fxp >> 4, xmp_fx::Ex_Cut);
    EXPECT_EQ(ev(3).fxt, xmp_fx::Extended);
    EXPECT_EQ(ev(3).fxp >> 4, xmp_fx::Ex_Delay);
    EXPECT_EQ(ev(4).fxt, xmp_fx::Tone_Portamento);
    EXPECT_EQ(ev(5).fxt, xmp_fx::Tone_Volume_Slide);
    EXPECT_EQ(ev(6).note, XMP_KEY_OFF);
    EXPECT_EQ(ev(7).vol, 34);  // the column value plus 1
    EXPECT_EQ(info.mod->len, 2);  // the padding 255 is kept and counted
    EXPECT_EQ(info.mod->xxo[1], 255);
    xmp_release_module(probe);
    xmp_free_context(probe);
}

// The player on its own: however the host cuts the sound into pieces, the
// sound and the queries come out the same.
TEST(Music_Player, RenderingInPiecesGivesTheSameSoundAndQueries) {
    s3m::Song song = Test_Song(3, 1);
    song.orders = {0};
    song.patterns[0].rows[0][0] = Play();
    song.patterns[0].rows[1][0] = Play(40);
    song.patterns[0].rows[2][0] = Effect('T', 99);  // ticks of a length that is no round number
    const std::vector<std::uint8_t> bytes = s3m::Write_S3m(song);
    constexpr int Total = 48000;

    struct Run {
        std::vector<std::int16_t> audio;
        std::vector<int> level;  // after each frame
    };
    auto render = [&](const std::vector<int>& pieces) {
        Music_Queries q;
        Music_Player p(q);
        EXPECT_TRUE(p.Load(bytes.data(), bytes.size()));
        EXPECT_TRUE(p.Start());
        Run r;
        r.audio.resize(Total * 2);
        int done = 0;
        std::size_t k = 0;
        while (done < Total) {
            const int n = std::min(pieces[k++ % pieces.size()], Total - done);
            p.Render(r.audio.data() + 2 * done, n);
            done += n;
            EXPECT_EQ(p.Rendered(), done);
            EXPECT_GT(p.Next_Tick_Start(), done);
            r.level.push_back(q.Channel_Level.load() + 256 * q.Sounding_Order.load());
        }
        return r;
    };
    // Frame by frame is the reference for the queries at every position.
    const Run single = render({1});
    const Run pieces = render({7, 1024, 1, 333, 960});
    EXPECT_EQ(pieces.audio, single.audio);
    std::vector<int> at_piece_ends;
    int done = 0;
    const std::vector<int> sizes = {7, 1024, 1, 333, 960};
    for (std::size_t k = 0; done < Total; ++k) {
        done = std::min(done + sizes[k % sizes.size()], Total);
        at_piece_ends.push_back(single.level[static_cast<std::size_t>(done - 1)]);
    }
    EXPECT_EQ(pieces.level, at_piece_ends);
}

}  // namespace
}  // namespace zdemo
