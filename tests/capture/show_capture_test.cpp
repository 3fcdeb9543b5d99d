// Captures of the whole show with the files the build made: what each scene
// shows, the scene changes against the music in frames.csv, hashes of chosen
// frames, a second capture compared byte for byte, and a short recording.
//
// The hashes below are of the decoded pictures (indices and palette), so a
// different zlib does not change them, but any pixel of the show does. When a
// change of the show or its content moves them on purpose, update them and
// say why in the commit.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "driver/demo.h"
#include "host/virtual/capture.h"
#include "host/virtual/record.h"
#include "support/show_fixture.h"
#include "support/environment.h"
#include "support/hash.h"
#include "support/png_decoder.h"
#include "support/png_inflate.h"
#include "support/program.h"

namespace zdemo {
namespace {

namespace fs = std::filesystem;
using testing::Scratch_Dir;

constexpr const char* Show_Files[] = {"datapath.prf", "zdemo.dat", "sky.raw", "splash.raw", "sound.s3m"};

std::string Read_Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::uint8_t> Read_Vector(const fs::path& path) {
    const std::string s = Read_Bytes(path);
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

// The show's files in the scratch directory, which is the current one.
void Copy_Show_Files(const Scratch_Dir& dir) {
    for (const char* name : Show_Files) {
        const std::string bytes = Read_Bytes(fs::path(ZDEMO_DEMO_DIR) / name);
        ASSERT_FALSE(bytes.empty()) << name << " was not built";
        dir.Write(name, bytes);
    }
    testing::Scrub_Sound_Card_Settings();
}

struct Picture {
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(320 * 240);
    std::vector<std::uint8_t> palette = std::vector<std::uint8_t>(768);
    bool ok = false;
};

Picture Read_Frame(const fs::path& dir, std::int64_t k) {
    char name[32];
    std::snprintf(name, sizeof name, "%06lld.png", static_cast<long long>(k));
    Picture picture;
    testing::Indexed_Png png;
    picture.ok = testing::Read_Indexed_Png((dir / "frames" / name).string(), &png) && png.width == 320 &&
                 png.height == 240 && png.color_type == PNG_COLOR_TYPE_PALETTE && png.palette_entries == 256 &&
                 png.pixels.size() == picture.pixels.size();
    if (picture.ok) {
        picture.pixels = png.pixels;
        picture.palette = png.palette;
    }
    EXPECT_TRUE(picture.ok) << "frame " << k;
    // The strict reader of our own sees the same picture in the file.
    std::ifstream in(dir / "frames" / name, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    testing::Strict_Png strict;
    std::string why;
    EXPECT_TRUE(testing::Strict_Read_Png(bytes, &strict, &why)) << "frame " << k << ": " << why;
    EXPECT_TRUE(strict.pixels == png.pixels && strict.palette == png.palette) << "frame " << k;
    return picture;
}

// The indices, then the palette.
std::uint64_t Hash(const Picture& p) { return testing::Fnv1a(p.palette, testing::Fnv1a(p.pixels)); }

struct Csv_Row {
    std::int64_t k = 0;
    std::string mode;
    unsigned page = 0;
    unsigned sounding = 0;
    unsigned advanced = 0;
    unsigned level = 0;
};

std::vector<Csv_Row> Read_Csv(const fs::path& path) {
    std::istringstream in(Read_Bytes(path));
    std::vector<Csv_Row> rows;
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        std::replace(line.begin(), line.end(), ',', ' ');
        std::istringstream fields(line);
        Csv_Row r;
        std::string time;
        fields >> r.k >> time >> r.mode >> r.page >> r.sounding >> r.advanced >> r.level;
        rows.push_back(r);
    }
    return rows;
}

// The capture host, noting the scene script's state at every refresh.
class Noting_Capture : public Capture_Host {
public:
    using Capture_Host::Capture_Host;
    const Demo* demo = nullptr;
    std::vector<Script_State> states;

protected:
    void Write_Refresh(Pc& pc, const Refresh_Row& row) override {
        states.push_back(demo->driver.state);
        Capture_Host::Write_Refresh(pc, row);
    }
};

struct Noted_Run {
    int code = -1;
    std::string console;
    std::vector<Script_State> states;
};

// Run_Show_On's steps, with the show's state in reach of the host.
Noted_Run Capture_Noting_States(const fs::path& into) {
    Noted_Run run;
    std::FILE* console = std::tmpfile();
    Noting_Capture host(into, {}, console);
    host.Set_Workers(2);
    std::string error;
    EXPECT_TRUE(host.Open(&error)) << error;
    auto pc = std::make_unique<Pc>();
    pc->host = &host;
    auto demo = std::make_unique<Demo>(*pc);
    host.demo = demo.get();
    run.code = Demo_Main(*demo);
    host.Pass_Console(*pc);
    EXPECT_TRUE(host.Finish(&error)) << error;
    run.states = host.states;
    std::fseek(console, 0, SEEK_SET);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, console)) > 0;) run.console.append(buffer, n);
    std::fclose(console);
    return run;
}

std::int64_t First(const std::vector<Script_State>& states, Script_State s) {
    const auto it = std::find(states.begin(), states.end(), s);
    return it == states.end() ? -1 : it - states.begin();
}

std::int64_t Last(const std::vector<Script_State>& states, Script_State s) {
    const auto it = std::find(states.rbegin(), states.rend(), s);
    return it == states.rend() ? -1 : static_cast<std::int64_t>(states.rend() - it) - 1;
}

template <typename Test>
std::int64_t First_Row(const std::vector<Csv_Row>& rows, Test test) {
    const auto it = std::find_if(rows.begin(), rows.end(), test);
    return it == rows.end() ? -1 : it->k;
}

std::map<std::uint8_t, int> Counts(const Picture& p) {
    std::map<std::uint8_t, int> counts;
    for (std::uint8_t v : p.pixels) ++counts[v];
    return counts;
}

std::uint8_t Most_Common(const Picture& p) {
    const auto counts = Counts(p);
    return std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
}

std::map<std::string, std::string> Files_Under(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), dir).string()] = Read_Bytes(entry.path());
    return files;
}

TEST(Show_Capture, EveryScenesPicturesInTimeWithTheMusicTwiceTheSame) {
    Scratch_Dir scratch;
    Copy_Show_Files(scratch);
    const fs::path dir = scratch.Path() / "capture";
    const Noted_Run run = Capture_Noting_States(dir);
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(run.console.ends_with(testing::Closing_Line)) << run.console;

    const std::vector<Csv_Row> rows = Read_Csv(dir / "frames.csv");
    const auto& states = run.states;
    ASSERT_EQ(rows.size(), states.size());
    const std::uint64_t samples = (fs::file_size(dir / "audio.wav") - 44) / 4;
    ASSERT_EQ(rows.size(), (samples + Samples_Per_Refresh - 1) / Samples_Per_Refresh);
    ASSERT_GE(rows.size(), 40u * 60);

    // The orders advance one by one to the end: the last refresh hears 18,
    // and order 19, which ends the show, is the one played next.
    std::vector<unsigned> sounding;
    for (const Csv_Row& r : rows)
        if (sounding.empty() || sounding.back() != r.sounding) sounding.push_back(r.sounding);
    std::vector<unsigned> expected_orders;
    for (unsigned o = 0; o <= 18; ++o) expected_orders.push_back(o);
    EXPECT_EQ(sounding, expected_orders);
    EXPECT_EQ(rows.back().advanced, 19u);
    for (const Csv_Row& r : rows) ASSERT_EQ(r.mode, "planar") << r.k;

    // Every scene change that the script ties to the music comes within one
    // refresh of the order change that frames.csv shows.
    struct Sync {
        const char* what;
        std::int64_t scene;
        std::int64_t music;
    };
    const auto advanced_at_least = [](unsigned o) {
        return [o](const Csv_Row& r) { return r.advanced != 254 && (r.advanced & 0xFF) >= o; };
    };
    std::vector<Sync> syncs = {
        {"scene 2 at order 2", First(states, Script_State::Scene_2),
         First_Row(rows, [](const Csv_Row& r) { return r.sounding != 254 && (r.sounding & 0xFF) >= 2; })},
        {"scene 3 at order 3 ahead", First(states, Script_State::Scene_3), First_Row(rows, advanced_at_least(3))},
        {"scene 7 at order 9 ahead", First(states, Script_State::Scene_7), First_Row(rows, advanced_at_least(9))},
        {"the ending at order 17", First(states, Script_State::Ending),
         First_Row(rows, [](const Csv_Row& r) { return (r.sounding & 0xFF) == 17; })},
    };
    // Scene 5 waits for order 5 only when the ship arrives before it.
    if (First(states, Script_State::Transition_4_To_5) >= 0)
        syncs.push_back({"scene 5 at order 5 ahead", First(states, Script_State::Scene_5),
                         First_Row(rows, advanced_at_least(5))});
    for (const Sync& s : syncs) {
        ASSERT_GE(s.scene, 0) << s.what;
        ASSERT_GE(s.music, 0) << s.what;
        EXPECT_LE(std::abs(s.scene - s.music), 1) << s.what << ": scene at refresh " << s.scene << ", music at " << s.music;
    }

    // What each scene shows.
    const std::vector<std::uint8_t> sky = Read_Vector("sky.raw");
    const std::vector<std::uint8_t> splash = Read_Vector("splash.raw");
    const auto middle = [&](Script_State s) { return (First(states, s) + Last(states, s)) / 2; };
    const std::size_t corners[] = {0, 319, 239 * 320, 239 * 320 + 319};
    for (Script_State s : {Script_State::Scene_1, Script_State::Scene_2}) {
        SCOPED_TRACE(static_cast<int>(s));
        // The logo in front of the sky: the corners are the sky's.
        const Picture p = Read_Frame(dir, middle(s));
        for (std::size_t at : corners) EXPECT_EQ(p.pixels[at], sky[at]) << at;
        EXPECT_NE(p.pixels, sky);
    }
    for (Script_State s : {Script_State::Scene_3, Script_State::Scene_4}) {
        SCOPED_TRACE(static_cast<int>(s));
        // The ship among the stars: black nearly everywhere, stars scattered.
        const Picture p = Read_Frame(dir, middle(s));
        const int black = Counts(p)[0];
        EXPECT_GT(black, 320 * 240 * 8 / 10);
        EXPECT_LT(black, 320 * 240 - 50);
        EXPECT_EQ(p.palette[0] + p.palette[1] + p.palette[2], 0);
    }
    {
        // The white-out: by the end of scene 5 every colour shown is near white.
        const Picture p = Read_Frame(dir, Last(states, Script_State::Scene_5));
        for (const auto& [index, n] : Counts(p))
            for (int c = 0; c < 3; ++c) EXPECT_GE(p.palette[static_cast<std::size_t>(index * 3 + c)], 200) << int(index);
    }
    {
        // The letters bounce on a background whose colour beats with the music.
        std::set<std::uint8_t> backgrounds;
        const std::int64_t from = First(states, Script_State::Scene_7);
        const std::int64_t to = Last(states, Script_State::Scene_7);
        for (std::int64_t k = from; k <= to; k += (to - from) / 40 + 1) backgrounds.insert(Most_Common(Read_Frame(dir, k)));
        EXPECT_GE(backgrounds.size(), 3u);
        const Picture p = Read_Frame(dir, middle(Script_State::Scene_7));
        EXPECT_GT(320 * 240 - Counts(p)[Most_Common(p)], 1000);
    }
    {
        // The splash, held to the end.
        const Picture p = Read_Frame(dir, static_cast<std::int64_t>(rows.size()) - 1);
        EXPECT_EQ(p.pixels, splash);
        EXPECT_EQ(states.back(), Script_State::Ending);
    }

    // Chosen frames, pixel for pixel.
    const struct {
        const char* what;
        std::int64_t k;
        std::uint64_t hash;
    } chosen[] = {
        {"scene 1, middle", middle(Script_State::Scene_1), 0xd048c8972da12c42},
        {"scene 3, 30th refresh", First(states, Script_State::Scene_3) + 29, 0xe2536e1eb4dd828c},
        {"scene 5, last refresh", Last(states, Script_State::Scene_5), 0x96dbff3328251eaa},
        {"scene 7, 100th refresh", First(states, Script_State::Scene_7) + 99, 0xf1f32a14608cf1f4},
        {"the ending, last refresh", static_cast<std::int64_t>(rows.size()) - 1, 0x4fd0fd5cdaf80238},
    };
    for (const auto& c : chosen) EXPECT_EQ(Hash(Read_Frame(dir, c.k)), c.hash) << c.what << " (refresh " << c.k << ")";

    // The program's own capture of the same show gives the same bytes.
    Options options;
    options.capture_dir = (scratch.Path() / "again").string();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Run_Capture(options, Run_Show), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), run.console);
    EXPECT_TRUE(Files_Under(dir) == Files_Under(scratch.Path() / "again"));
}

TEST(Show_Record, KeyEndsAShortRecordingOfTheShow) {
    const std::string ffprobe = Find_On_Path("ffprobe");
    if (Find_On_Path("ffmpeg").empty() || ffprobe.empty())
        GTEST_SKIP() << "ffmpeg or ffprobe is not on the PATH: recording not tested";
    Scratch_Dir scratch;
    Copy_Show_Files(scratch);
    Options options;
    options.record_file = (scratch.Path() / "show.mp4").string();
    options.key_seconds = {3.0};  // a key ends the show in scene 1
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Run_Record(options, Run_Show), 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(out.ends_with(testing::Closing_Line)) << out;
    const std::string probe =
        testing::Output_Of({ffprobe, "-v", "error", "-show_entries", "stream=codec_type,width,height:format=duration",
                            "-of", "default=noprint_wrappers=1", *options.record_file});
    EXPECT_NE(probe.find("width=960"), std::string::npos) << probe;
    EXPECT_NE(probe.find("height=720"), std::string::npos) << probe;
    EXPECT_NE(probe.find("codec_type=audio"), std::string::npos) << probe;
    const std::size_t at = probe.find("duration=");
    ASSERT_NE(at, std::string::npos) << probe;
    EXPECT_NEAR(std::atof(probe.c_str() + at + 9), 3.0, 0.1) << probe;
}

}  // namespace
}  // namespace zdemo
