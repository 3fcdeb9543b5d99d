// The show's music as libxmp plays it, and the builder's output: the module
// loads with 20 orders and reaches order 19, its orders are timed to the
// scenes at 60 frames a second, the first channel beats in the last scene
// with a break in the middle, the mix is balanced, peaks below -1 dBFS and
// fades out to silence, and two builds give the same bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/show_fixture.h"
#include "tools/assets/music.h"
#include "tools/assets/module_check.h"
#include "tools/assets/show_assets.h"
#include "tools/s3m/s3m_writer.h"

namespace zdemo::tools::assets {
namespace {

struct Built {
    Show_Content content;
    std::vector<std::uint8_t> module;
    Module_Check check;
};

const Built& Music() {
    static const Built built = [] {
        Built b;
        std::vector<std::string> errors;
        EXPECT_TRUE(Make_Show_Content(ZDEMO_ASSETS_DIR, &b.content, &errors, false));
        for (const auto& e : errors) ADD_FAILURE() << e;
        b.module = s3m::Write_S3m(b.content.music.song);
        b.check = Check_Module(b.module);
        return b;
    }();
    return built;
}

double Row_Seconds() { return Music().content.music.speed * 2.5 / Music().content.music.tempo; }
double Start(int order) { return Music().check.order_start_s.at(static_cast<std::size_t>(order)); }
constexpr double Frame = 1.0 / 60;

TEST(Show_Music, LoadsWithTwentyOrdersReachesOrder19AndNeverClips) {
    const Module_Check& c = Music().check;
    ASSERT_TRUE(c.loaded);
    EXPECT_GE(c.orders, 20);
    EXPECT_TRUE(c.reaches_last);
    for (int order = 0; order <= 19; ++order) EXPECT_GE(Start(order), 0) << "order " << order << " never sounds";
    EXPECT_EQ(c.full_scale_samples, 0);
    EXPECT_LE(Dbfs(c.peak), -1.0);
    EXPECT_GT(c.peak, 12000) << "too quiet";
    // Forty seconds to a minute and a half to the end.
    EXPECT_GE(Start(19), 40);
    EXPECT_LE(Start(19), 90);
}

TEST(Show_Music, OrdersKeepTimeWithTheScenes) {
    const s3m::Song& song = Music().content.music.song;
    const double row = Row_Seconds();
    // Row 0 is shorter than a frame, so the 254 that the first row reads
    // never ends scene 1.
    EXPECT_LT(song.initial_speed * 2.5 / song.initial_tempo, Frame);
    // Scene 1 lasts until order 2 sounds: the fade from black with divisor
    // 30 (143 steps for a full component), then the lit logo for about a
    // second and a half.
    EXPECT_GE(Start(2) - 143 * Frame, 1.0);
    EXPECT_LE(Start(2) - 143 * Frame, 2.0);
    // Scene 3 starts when the last row of order 2 starts; scene 5 waits for
    // the last row of order 4. In between the ship flies off and turns.
    const Object_Source* ship = nullptr;
    for (const auto& o : Music().content.manifest.objects)
        if (o.name == "dship") ship = &o;
    ASSERT_NE(ship, nullptr);
    const Ship_Frames frames = Simulate_Ship(ship->start.pos_z, ship->start.angle_x);
    const double scene3_start = Start(3) - row, scene5_start = Start(5) - row;
    const double wait = scene5_start - scene3_start - (frames.scene3 + frames.scene4) * Frame;
    EXPECT_GE(wait, 0) << "the music runs ahead of the ship";
    EXPECT_LT(wait, 0.25) << "the ship hangs on the screen";
    // Scene 5 (about 48 frames) and a while of the letters standing before
    // the bouncing starts with the last row of order 8.
    EXPECT_GT(Start(9) - row - scene5_start, 48 * Frame + 1.0);
    EXPECT_LT(Start(9) - row - scene5_start, 8.0);
    // The bouncing runs from the last row of order 8 to order 17, 15 to
    // 25 s; the closing picture from order 17 to order 19, at most 8 s.
    EXPECT_LE(Start(17) - (Start(9) - row), 25);
    EXPECT_GE(Start(17) - (Start(9) - row), 15);
    EXPECT_LE(Start(19) - Start(17), 8);
    EXPECT_GE(Start(19) - Start(17), 4);
}

TEST(Show_Music, TheMixIsBalancedAndFadesToSilence) {
    const Module_Check& c = Music().check;
    EXPECT_NEAR(c.whole.left_db, c.whole.right_db, 1.5);
    for (std::size_t order = 0; order < c.per_order.size(); ++order) {
        const Loudness& l = c.per_order[order];
        if (l.seconds <= 0 || l.left_db < -60) continue;
        EXPECT_NEAR(l.left_db, l.right_db, 1.5) << "order " << order;
    }
    // The closing picture's music fades out, quieter than the bouncing; its
    // last sound dies within the last half second, not at the very end.
    EXPECT_LE(c.silent_tail_s, 0.5);
    EXPECT_GE(c.silent_tail_s, 0.1);
    EXPECT_LT(c.per_order.at(17).left_db, c.per_order.at(16).left_db - 6);
    // The drums and bass carry the low end, the rest the middle; the hats
    // and crashes make the high band audible wherever they play.
    for (int order = 2; order <= 16; ++order) {
        const Loudness& l = c.per_order.at(static_cast<std::size_t>(order));
        EXPECT_GT(l.low_db, l.mid_db - 3) << "order " << order;
        EXPECT_GT(l.high_db, -45) << "order " << order;
    }
}

// A song of one part: its channel's balance shows where the part sits.
double Balance_Of(const std::string& part, const std::string& pan) {
    const std::string song = "title T\ntempo 120\nspeed 6\nchord Am A1 A3 C4 E4\npan " + part + " " + pan +
                             "\nsection a 16\n  chords Am\n  " + (part == "kick" ? "kick x...x...x...x..." : "bass R.......R.......") +
                             "\nsection b 2\norder a a a b\n";
    Composition c;
    std::string error;
    EXPECT_TRUE(Compose(song, &c, &error)) << error;
    const Module_Check check = Check_Module(s3m::Write_S3m(c.song), 3);
    EXPECT_TRUE(check.reaches_last);
    return check.whole.left_db - check.whole.right_db;
}

// A drum on every beat for 8 s, then a last order of one second: silent
// (the drum cut) or with the drum on its every beat.
Module_Check Kick_Song(bool quiet_end, const std::string& drum = "kick") {
    const std::string song = "title T\ntempo 120\nspeed 6\nsection a 16\n  " + drum + " x...x...x...x...\n" +
                             "section b 8\n  " + drum + " " + (quiet_end ? "^......." : "x...x...") +
                             "\nsection c 2\norder a a a a b c\n";
    Composition c;
    std::string error;
    EXPECT_TRUE(Compose(song, &c, &error)) << error;
    return Check_Module(s3m::Write_S3m(c.song), 5);
}

TEST(Show_Music, TheListeningFiguresMeasureWhatTheySay) {
    const Module_Check quiet = Kick_Song(true), loud = Kick_Song(false);
    ASSERT_TRUE(quiet.reaches_last && loud.reaches_last);
    EXPECT_NEAR(quiet.length_s, 9.0, 0.05);
    // Sixteen beats in the first four orders, each heard once.
    int onsets = 0;
    for (int order = 0; order < 4; ++order) onsets += quiet.per_order.at(static_cast<std::size_t>(order)).onsets;
    EXPECT_GE(onsets, 15);
    EXPECT_LE(onsets, 17);
    // The kick is a low sound, the hat a high one.
    EXPECT_GT(quiet.per_order.at(0).low_db, quiet.per_order.at(0).high_db + 10);
    const Module_Check hat = Kick_Song(true, "hat");
    EXPECT_GT(hat.per_order.at(0).high_db, hat.per_order.at(0).low_db + 10);
    EXPECT_GT(hat.per_order.at(0).high_db, hat.per_order.at(0).mid_db);
    // A cut kick leaves the last half second silent; kicks in it do not.
    EXPECT_LT(quiet.tail_peak_db, -50);
    EXPECT_GT(loud.tail_peak_db, -20);
    // The kick lasts about a third of a second: the quiet song's last one
    // starts 1.5 s before the end, the loud song's 0.5 s before it.
    EXPECT_GT(quiet.silent_tail_s, 1.1);
    EXPECT_LT(quiet.silent_tail_s, 1.25);
    EXPECT_GT(loud.silent_tail_s, 0.1);
    EXPECT_LT(loud.silent_tail_s, 0.25);
    EXPECT_LT(quiet.per_order.at(4).left_db, -60);
    EXPECT_GT(loud.per_order.at(4).left_db, -30);
    EXPECT_NEAR(loud.whole.left_db, loud.whole.right_db, 1.5);
}

TEST(Show_Music, CentredPartsPlayInTheExactMiddle) {
    for (const char* part : {"kick", "bass"}) {
        EXPECT_NEAR(Balance_Of(part, "centre"), 0, 0.05) << part;
        EXPECT_GT(Balance_Of(part, "3"), 3) << part;
        EXPECT_LT(Balance_Of(part, "13"), -3) << part;
    }
    // The show's own: kick, snare and bass in the middle.
    Composition c;
    std::string error;
    std::string source;
    ASSERT_TRUE(Read_Text(std::filesystem::path(ZDEMO_ASSETS_DIR) / "music" / "song.txt", &source));
    ASSERT_TRUE(Compose(source, &c, &error)) << error;
    const auto& first = c.song.patterns.at(c.song.orders.at(0)).rows[0];
    for (int channel : {0, 1, 4}) {
        EXPECT_EQ(first[static_cast<std::size_t>(channel)].command, s3m::Command('X')) << channel;
        EXPECT_EQ(first[static_cast<std::size_t>(channel)].info, 0x40) << channel;
    }
}

TEST(Song_Source, RefusesBadPansAndFadesWithTheirLine) {
    const std::string head = "title T\ntempo 120\nspeed 6\nchord Am A1 A3 C4 E4\n";
    const struct {
        const char* statement;
        const char* error;
    } cases[] = {
        {"pan kick 16", "line 5: pan reads"},
        {"pan kick 0.5", "line 5: pan reads"},
        {"pan drum 4", "line 5: pan reads"},
        {"pan kick", "line 5: pan reads"},
        {"section a 16\n  fade 70", "line 6: fade reads"},
        {"section a 16\n  fade", "line 6: fade reads"},
        {"section a 16\n  fade 64 -1", "line 6: fade reads"},
        {"section a 16\n  fade 64 0 3", "line 6: fade reads"},
    };
    for (const auto& c : cases) {
        Composition composition;
        std::string error;
        EXPECT_FALSE(Compose(head + c.statement + "\nsection z 4\norder z\n", &composition, &error)) << c.statement;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.statement << ": " << error;
    }
}

TEST(Song_Source, AFadeWalksTheGlobalVolumeAcrossItsSection) {
    Composition c;
    std::string error;
    ASSERT_TRUE(Compose("title T\ntempo 120\nspeed 6\nsection a 16\n  fade 60 0\norder a\n", &c, &error)) << error;
    const s3m::Pattern& p = c.song.patterns.at(0);
    int last = 61;
    for (int row = 0; row < 16; ++row) {
        const s3m::Cell& cell = p.rows[static_cast<std::size_t>(row)][3];
        ASSERT_EQ(cell.command, s3m::Command('V')) << row;
        EXPECT_EQ(cell.info, static_cast<int>(std::lround(60 - 60 * row / 15.0))) << row;
        EXPECT_LT(cell.info, last) << row;
        last = cell.info;
    }
    EXPECT_EQ(p.rows[15][3].info, 0);
}

// The share of an order's beats (every fourth row it plays) on which the
// first channel strikes at 48 or more.
double Strong_Beats(int order) {
    const Composition& m = Music().content.music;
    const std::size_t pattern = m.song.orders.at(static_cast<std::size_t>(order));
    const s3m::Pattern& p = m.song.patterns.at(pattern);
    const int rows = m.sections.at(pattern).rows;
    int beats = 0, strong = 0;
    for (int row = 0; row < rows; row += 4, ++beats) {
        const s3m::Cell& cell = p.rows[static_cast<std::size_t>(row)][0];
        strong += cell.note < s3m::Note_Cut && cell.volume != s3m::No_Volume && cell.volume >= 48;
    }
    return beats ? double(strong) / beats : 0;
}

TEST(Show_Music, TheFirstChannelBeatsThroughTheLastSceneWithABreak) {
    // The letters' background follows the first channel: it beats on every
    // beat while the song builds, drops to half time or less in one break in
    // the middle, and beats on every beat again to the end.
    int breaks = 0, break_order = -1, loudest = -1;
    double loudest_db = -1e9;
    for (int order = 9; order <= 16; ++order) {
        const double strong = Strong_Beats(order);
        if (order <= 11 || order >= 14) {
            EXPECT_EQ(strong, 1.0) << "order " << order;
        } else if (strong <= 0.5) {
            ++breaks;
            break_order = order;
        }
        const Loudness& whole = Music().check.per_order.at(static_cast<std::size_t>(order));
        if (whole.left_db + whole.right_db > loudest_db) {
            loudest_db = whole.left_db + whole.right_db;
            loudest = order;
        }
        // And the listener hears beats in every order, at least one a second.
        const Loudness& l = Music().check.per_order.at(static_cast<std::size_t>(order));
        EXPECT_GE(l.onsets, l.seconds) << "order " << order;
    }
    EXPECT_EQ(breaks, 1);
    // The drop after the break is the loudest stretch of the scene, a whole
    // theme, not the short lift before it.
    EXPECT_GT(loudest, break_order);
    if (loudest >= 0 && break_order >= 0) {
        EXPECT_GT(Music().check.per_order.at(static_cast<std::size_t>(loudest)).seconds,
                  Music().check.per_order.at(static_cast<std::size_t>(break_order)).seconds);
    }
}

#ifdef ZDEMO_ASSETS_BUILDER
std::vector<std::uint8_t> Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Asset_Builder, WritesTheSameFilesOnEveryRun) {
    testing::Scratch_Dir dir;
    for (const char* run : {"one", "two"}) {
        const std::string command = std::string(ZDEMO_ASSETS_BUILDER) + " " + ZDEMO_ASSETS_DIR + " " +
                                    (dir.Path() / run).string() + " > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    for (const char* name : {"datapath.prf", "zdemo.dat", "sky.raw", "splash.raw", "sound.s3m"}) {
        const auto one = Read(dir.Path() / "one" / name), two = Read(dir.Path() / "two" / name);
        EXPECT_FALSE(one.empty()) << name;
        EXPECT_EQ(one, two) << name;
    }
    const auto prf = Read(dir.Path() / "one" / "datapath.prf");
    EXPECT_EQ(std::string(prf.begin(), prf.end()), "zdemo.dat^");
    EXPECT_EQ(Read(dir.Path() / "one" / "sky.raw").size(), 76800u);
    EXPECT_EQ(Read(dir.Path() / "one" / "splash.raw").size(), 76800u);
    EXPECT_EQ(Read(dir.Path() / "one" / "sound.s3m"), Music().module);
}

TEST(Asset_Builder, RefusesABrokenSourceAndWritesNothing) {
    testing::Scratch_Dir dir;
    std::filesystem::copy(ZDEMO_ASSETS_DIR, dir.Path() / "assets", std::filesystem::copy_options::recursive);
    std::ofstream(dir.Path() / "assets" / "models" / "models.txt", std::ios::app) << "object extra nomodel 0 0 0 0 0 0 1\n";
    const std::string command = std::string(ZDEMO_ASSETS_BUILDER) + " " + (dir.Path() / "assets").string() + " " +
                                (dir.Path() / "out").string() + " 2> " + (dir.Path() / "err").string();
    EXPECT_NE(std::system(command.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "out" / "zdemo.dat"));
    const auto err = Read(dir.Path() / "err");
    EXPECT_NE(std::string(err.begin(), err.end()).find("no model \"nomodel\""), std::string::npos);
}
#endif

}  // namespace
}  // namespace zdemo::tools::assets
