// The show's music as libxmp plays it, and the builder's output: the module
// loads with 20 orders and reaches order 19, its orders are timed to the
// scenes at 60 frames a second, the first channel beats in the last scene,
// nothing clips, and two builds give the same bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/show_fixture.h"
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
    EXPECT_LE(c.peak, 30000);
    EXPECT_GT(c.peak, 12000) << "too quiet";
    // About two minutes to the end.
    EXPECT_GT(Start(19), 90);
    EXPECT_LT(Start(19), 150);
}

TEST(Show_Music, OrdersKeepTimeWithTheScenes) {
    const s3m::Song& song = Music().content.music.song;
    const double row = Row_Seconds();
    // Row 0 is shorter than a frame, so the 254 that the first row reads
    // never ends scene 1.
    EXPECT_LT(song.initial_speed * 2.5 / song.initial_tempo, Frame);
    // Scene 1 lasts until order 2 sounds: long enough for the fade from
    // black with divisor 30 (143 steps for a full component).
    EXPECT_GT(Start(2), 150 * Frame);
    EXPECT_LT(Start(2), 12.0);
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
    // The bouncing runs to order 17, the closing picture to order 19.
    EXPECT_GT(Start(17) - Start(9), 40);
    EXPECT_GT(Start(19) - Start(17), 8);
}

TEST(Show_Music, TheFirstChannelBeatsThroughTheLastScene) {
    const s3m::Song& song = Music().content.music.song;
    for (int order = 9; order <= 16; ++order) {
        const s3m::Pattern& p = song.patterns.at(song.orders.at(static_cast<std::size_t>(order)));
        for (int beat = 0; beat < 16; ++beat) {
            const s3m::Cell& cell = p.rows[static_cast<std::size_t>(beat * 4)][0];
            EXPECT_TRUE(cell.note < s3m::Note_Cut && cell.volume != s3m::No_Volume && cell.volume >= 48)
                << "order " << order << " beat " << beat;
        }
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
