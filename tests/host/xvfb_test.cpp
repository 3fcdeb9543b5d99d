// The zdemo program in a real window, on a virtual X server (Xvfb). Skipped
// when Xvfb is not installed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "mini_show.h"
#include "support/png_decoder.h"
#include "support/show_fixture.h"
#include "support/x11_client.h"
#include "support/xvfb.h"

namespace zdemo::testing {
namespace {

using namespace std::chrono_literals;

// The size test comes first because s.size() - tail.size() is unsigned and would wrap for a tail
// longer than s. An empty tail matches any string.
bool Ends_With(const std::string& s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

class Real_Window : public ::testing::Test {
protected:
    void SetUp() override {
        if (Find_On_Path("Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed: the real-window tests are skipped";
        server_ = std::make_unique<Xvfb>("1280x1024x24");
        if (server_->Display().empty()) GTEST_SKIP() << "Xvfb did not start: the real-window tests are skipped";
    }
    // The start-up waits for a key (see Waiting_For_A_Key).
    Program_Options Options(std::vector<std::string> args) const { return In_The_Server(Waiting_For_A_Key(std::move(args))); }
    // A run of the show as it is, unattended, in the virtual server.
    Program_Options Show_Options(std::vector<std::string> args) const { return In_The_Server(Unattended(std::move(args))); }
    Program_Options In_The_Server(Program_Options o) const {
        o.env["DISPLAY"] = server_->Display();
        o.env["SDL_VIDEODRIVER"] = "x11";
        // The X libraries that SDL loads leave allocations that are not ours.
        o.env["ASAN_OPTIONS"] = "detect_leaks=0";
        return o;
    }
    std::unique_ptr<Xvfb> server_;
};

TEST_F(Real_Window, WindowRunEndsOnAScriptedKey) {
    // The first key answers the message, which ends the show; the second
    // closes the final screen that the window then keeps.
    const Program_Result r = Run_Zdemo(Options({"--window", "--keys", "0.5,1"}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("no display"), std::string::npos) << r.err;
    EXPECT_TRUE(Ends_With(r.out, std::string(Refusal) + std::string(Closing_Line))) << r.out;
    EXPECT_GE(r.seconds, 1.0);
}

TEST_F(Real_Window, WindowIsTitledZdemoAndSigtermEndsTheShow) {
    // The key at 60 s lies far beyond both 20 s limits, so it is the signal that has to end the
    // show.
    Running_Program program(Options({"--window", "--keys", "60"}));
    ASSERT_TRUE(program.Wait_For_Output(std::string(Refusal), 20s)) << program.Out();

    const std::string xwininfo = Find_On_Path("xwininfo");
    // Without xwininfo only the title check is left out; the SIGTERM part still runs.
    if (!xwininfo.empty()) {
        const std::string tree = Output_Of({xwininfo, "-root", "-tree"}, {{"DISPLAY", server_->Display()}});
        EXPECT_NE(tree.find("\"zdemo\""), std::string::npos) << tree;
    }

    program.Send_Signal(SIGTERM);
    const Program_Result r = program.Finish(20s);
    // SIGTERM has to lead to an ordinary exit with the closing line, not to death by the signal.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(Ends_With(r.out, Closing_Line)) << r.out;
}

TEST_F(Real_Window, AutomaticChoiceOpensAWindowWhenADisplayIsThere) {
    const Program_Result r = Run_Zdemo(Options({"--keys", "0.2,0.4"}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("running headless"), std::string::npos) << r.err;
    EXPECT_TRUE(Ends_With(r.out, Closing_Line));
}

// FNV-1a over 320x240 colours, 0xRRGGBB.
std::uint64_t Hash_Colours(const std::vector<std::uint32_t>& colours) {
    std::uint64_t h = 14695981039346656037ull;
    for (std::uint32_t c : colours) h = (h ^ c) * 1099511628211ull;
    return h;
}

// The capture's frames, as the colours they show: each refresh's hash.
std::vector<std::uint64_t> Captured_Frames(const std::filesystem::path& dir) {
    std::vector<std::uint64_t> frames;
    for (int k = 0;; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "frames/%06d.png", k);
        Indexed_Png png;
        if (!Read_Indexed_Png((dir / name).string(), &png)) break;
        std::vector<std::uint32_t> colours;
        for (std::uint8_t i : png.pixels)
            colours.push_back(std::uint32_t{png.palette[i * 3u]} << 16 | std::uint32_t{png.palette[i * 3u + 1]} << 8 |
                              png.palette[i * 3u + 2]);
        frames.push_back(Hash_Colours(colours));
    }
    return frames;
}

// The window's picture at 960x720, each of the show's pixels a 3x3 block:
// the colours at the blocks' centres.
std::uint64_t Window_Frame(const X11_Client::Image& image) {
    std::vector<std::uint32_t> colours;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) colours.push_back(image.At(3 * x + 1, 3 * y + 1));
    return Hash_Colours(colours);
}

TEST_F(Real_Window, LoopShowsEveryRunAsTheCaptureHasIt) {
    Scratch_Dir capture;
    const Program_Result captured = Run_Zdemo(Unattended({"--capture", capture.Path().string(), "--dir", Short_Show_Dir()}));
    ASSERT_EQ(captured.exit_code, 0) << captured.err;
    const std::vector<std::uint64_t> frames = Captured_Frames(capture.Path());
    ASSERT_GT(frames.size(), 60u);
    std::map<std::uint64_t, std::size_t> first_at;
    for (std::size_t k = frames.size(); k-- > 0;) first_at[frames[k]] = k;

    Running_Program program(Show_Options({"--window", "--no-sound", "--loop", "--dir", Short_Show_Dir()}));
    X11_Client x(server_->Display());
    ASSERT_TRUE(x.Connected());
    // The second run begins when the first has printed its closing line;
    // the window is looked at until the second has printed its own.
    ASSERT_TRUE(program.Wait_For_Output(std::string(Closing_Line), 60s)) << program.Out();
    const unsigned long window = x.Find_Window("zdemo", 20s);
    ASSERT_NE(window, 0u);
    ASSERT_EQ(x.Size(window), std::make_pair(960, 720));
    const std::string two_runs = std::string(Closing_Line) + program.Out().substr(0, program.Out().find(Closing_Line)) +
                                 std::string(Closing_Line);
    // The first run's last picture stands until the second run shows its
    // own: the looks count from the first change on.
    std::vector<std::size_t> shown;  // the capture's refresh that each look found
    std::optional<std::uint64_t> standing;
    bool changed = false;
    while (!program.Wait_For_Output(two_runs, 30ms)) {
        ASSERT_TRUE(program.Running()) << program.Out();
        const auto image = x.Grab(window);
        ASSERT_TRUE(image);
        const std::uint64_t frame = Window_Frame(*image);
        if (!standing) standing = frame;
        changed = changed || frame != *standing;
        if (!changed) continue;
        const auto found = first_at.find(frame);
        if (found != first_at.end() && (shown.empty() || shown.back() != found->second)) shown.push_back(found->second);
    }
    program.Send_Signal(SIGTERM);
    const Program_Result r = program.Finish(20s);
    EXPECT_EQ(r.exit_code, 0) << r.err;

    // The second run moves as the capture does: picture after picture of
    // it, in its order.
    std::string seen;
    for (std::size_t k : shown) seen += std::to_string(k) + " ";
    EXPECT_GE(shown.size(), 5u) << seen;
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << seen;
}

// The console's rows as the program printed them (no row is longer than the
// screen's 80 columns here).
std::vector<std::string> Console_Rows(const std::string& out) {
    std::vector<std::string> rows;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = out.find("\r\n", at);
        rows.push_back(out.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 2;
    }
    return rows;
}

struct Area {
    int x, y, w, h;
};

// What differs between the window and the text screen spread over `monitor`:
// a character cell that shows nothing where it holds a character, one lit
// inside where it holds a blank, or a lit pixel outside the monitor. The
// filter may soften a glyph into its neighbours' edges by a pixel or two, so
// the blank cells are looked at inside their borders.
std::string Text_Differences(const X11_Client::Image& image, const std::vector<std::string>& rows, Area monitor) {
    auto lit = [&](int x0, int y0, int x1, int y1) {
        for (int y = std::max(y0, 0); y < std::min(y1, image.height); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, image.width); ++x)
                if (image.At(x, y) != 0) return true;
        return false;
    };
    std::string differences;
    for (int row = 0; row < 25; ++row) {
        for (int col = 0; col < 80; ++col) {
            const int x0 = monitor.x + col * monitor.w / 80;
            const int x1 = monitor.x + (col + 1) * monitor.w / 80;
            const int y0 = monitor.y + row * monitor.h / 25;
            const int y1 = monitor.y + (row + 1) * monitor.h / 25;
            const bool last = row + 1 == static_cast<int>(rows.size());
            if (last && col == static_cast<int>(rows.back().size())) continue;  // the cursor blinks there
            const char c = row < static_cast<int>(rows.size()) && col < static_cast<int>(rows[static_cast<std::size_t>(row)].size())
                               ? rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)]
                               : ' ';
            const bool blank = c == ' ' || c == '\0';  // the font's character 0 is blank too
            const bool shows = blank ? lit(x0 + 2, y0 + 2, x1 - 2, y1 - 2) : lit(x0, y0, x1, y1);
            if (shows == blank)
                differences += "cell " + std::to_string(row) + "," + std::to_string(col) + " '" + std::string(1, c) + "'; ";
        }
    }
    if (lit(0, 0, image.width, monitor.y) || lit(0, monitor.y + monitor.h, image.width, image.height) ||
        lit(0, 0, monitor.x, image.height) || lit(monitor.x + monitor.w, 0, image.width, image.height))
        differences += "lit outside the monitor";
    return differences;
}

TEST_F(Real_Window, TextScreenFillsThe43MonitorAsTheScalingSays) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::pair<int, int>> resize;  // the window made this size, as by a user
        std::pair<int, int> size;
        Area monitor;  // where the 80x25 text screen goes
    };
    const Case cases[] = {
        {{"--window"}, std::nullopt, {960, 720}, {0, 0, 960, 720}},
        {{"--window", "--scale", "nearest"}, std::nullopt, {960, 720}, {0, 0, 960, 720}},
        {{"--window", "--scale", "integer"}, std::nullopt, {960, 720}, {160, 160, 640, 400}},
        {{"--window"}, std::pair{500, 300}, {500, 300}, {50, 0, 400, 300}},
        {{"--window"}, std::pair{320, 240}, {320, 240}, {0, 0, 320, 240}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back() + (c.resize ? " resized" : ""));
        Running_Program program(Options(c.args));
        ASSERT_TRUE(program.Wait_For_Output(std::string(Refusal), 20s)) << program.Out();
        X11_Client x(server_->Display());
        const unsigned long window = x.Find_Window("zdemo", 20s);
        ASSERT_NE(window, 0u);
        if (c.resize) x.Resize(window, c.resize->first, c.resize->second);
        const std::vector<std::string> rows = Console_Rows(program.Out());
        // The window shows it at its next refresh.
        std::string differences = "no picture";
        for (const auto end = std::chrono::steady_clock::now() + 10s;
             !differences.empty() && std::chrono::steady_clock::now() < end;) {
            std::this_thread::sleep_for(50ms);
            const auto image = x.Grab(window);
            ASSERT_TRUE(image);
            if (std::pair{image->width, image->height} != c.size) continue;
            differences = Text_Differences(*image, rows, c.monitor);
        }
        EXPECT_EQ(differences, "");
        program.Send_Signal(SIGTERM);
        EXPECT_EQ(program.Finish(20s).exit_code, 0);
    }
}

// Whether the window shows the final text screen: the closing line at the
// top of the whole monitor, nothing else.
std::string Final_Screen_Differences(X11_Client& x, unsigned long window) {
    std::string differences = "no picture";
    for (const auto end = std::chrono::steady_clock::now() + 10s;
         !differences.empty() && std::chrono::steady_clock::now() < end;) {
        const auto image = x.Grab(window);
        if (!image) return "the window is gone";
        differences = Text_Differences(*image, {std::string(Closing_Line)}, {0, 0, image->width, image->height});
        if (!differences.empty()) std::this_thread::sleep_for(50ms);
    }
    return differences;
}

TEST_F(Real_Window, AfterItsOwnEndTheShowsFinalScreenStaysUntilAKeyACloseOrASignal) {
    Scratch_Dir broken;
    Write_Mini_Show(broken.Path());
    broken.Write("sound.s3m", std::string("not a module"));
    enum class Ending { Key, Close, Signal };
    struct Case {
        const char* what;
        Program_Options options;
        std::string note;  // the line on standard error, if any
        Ending ending;
    };
    const Case cases[] = {
        {"the natural end", Show_Options({"--window", "--no-sound", "--dir", Short_Show_Dir()}), "", Ending::Key},
        {"S3M did not load.", Show_Options({"--window", "--no-sound", "--dir", broken.Path().string()}),
         "zdemo: the show ended on its message \"S3M did not load.\"\n", Ending::Close},
        {"a message answered by a key", Options({"--window", "--no-sound", "--keys", "0.3"}),
         "zdemo: the show ended on its message \"I refuse to work just because.\"\n", Ending::Signal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Running_Program program(c.options);
        X11_Client x(server_->Display());
        // (SDL may make its window anew for the renderer; the one that
        // shows the show is there once the show has begun.)
        ASSERT_TRUE(program.Wait_For_Output(std::string(Closing_Line), 60s)) << program.Out();
        const unsigned long window = x.Find_Window("zdemo", 20s);
        ASSERT_NE(window, 0u);
        // A while after the closing line the window is there, showing it.
        std::this_thread::sleep_for(1s);
        ASSERT_TRUE(program.Running());
        EXPECT_EQ(Final_Screen_Differences(x, window), "");
        ASSERT_TRUE(program.Running());
        switch (c.ending) {
        case Ending::Key:
            x.Press(window, "space");
            break;
        case Ending::Close:
            x.Close(window);
            break;
        case Ending::Signal:
            program.Send_Signal(SIGTERM);
            break;
        }
        const auto asked = std::chrono::steady_clock::now();
        const Program_Result r = program.Finish(20s);
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(Ends_With(r.out, Closing_Line));
        if (c.note.empty()) {
            EXPECT_EQ(r.err.find("ended on its message"), std::string::npos) << r.err;
        } else {
            EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
        }
    }
}

TEST_F(Real_Window, EndedByAKeyOrItsLengthTheWindowClosesAtOnce) {
    for (const std::vector<std::string>& ending : {std::vector<std::string>{"--keys", "1"}, {"--length", "1"}}) {
        SCOPED_TRACE(ending[0]);
        std::vector<std::string> args = {"--window", "--no-sound", "--dir", Short_Show_Dir()};
        args.insert(args.end(), ending.begin(), ending.end());
        const Program_Result r = Run_Zdemo(Show_Options(args), 60s);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(Ends_With(r.out, Closing_Line));
        // The show lasts longer than that; the program ends with the
        // closing line, a few tenths of a second after the second.
        EXPECT_LT(r.seconds, 3.0);
    }
}

TEST_F(Real_Window, TheWindowsIconIsTheBuiltIcon) {
    // The installed 48x48 icon, as ARGB: what _NET_WM_ICON holds.
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&png, ZDEMO_ICON_48)) << ZDEMO_ICON_48;
    png.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(png));
    ASSERT_TRUE(png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr));
    ASSERT_EQ(png.width, 48u);
    std::vector<unsigned long> expected = {png.width, png.height};
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        expected.push_back(static_cast<unsigned long>(rgba[i + 3]) << 24 | static_cast<unsigned long>(rgba[i]) << 16 |
                           static_cast<unsigned long>(rgba[i + 1]) << 8 | rgba[i + 2]);
    ASSERT_GT(std::count_if(expected.begin() + 2, expected.end(), [](unsigned long p) { return (p >> 24) == 255; }), 100);

    Running_Program program(Options({"--window"}));
    ASSERT_TRUE(program.Wait_For_Output(std::string(Refusal), 20s)) << program.Out();
    X11_Client x(server_->Display());
    const unsigned long window = x.Find_Window("zdemo", 20s);
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(x.Cardinals(window, "_NET_WM_ICON") == expected);
    program.Send_Signal(SIGTERM);
    EXPECT_EQ(program.Finish(20s).exit_code, 0);
}

// Waits until the condition holds; false at the limit.
template <typename F>
bool Eventually(F condition, std::chrono::milliseconds limit = 10s) {
    for (const auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

TEST_F(Real_Window, PausedTheTitleSaysSoAndTheHostsKeysStillAct) {
    Scratch_Dir scratch;
    const std::filesystem::path shots = scratch.Path() / "shots";
    std::filesystem::create_directory(shots);
    // The show waits for a key; pictures go where zdemo was started.
    Program_Options o = Options({"--window", "--dir", Mini_Show_Dir()});
    o.cwd = shots.string();
    Running_Program program(o);
    ASSERT_TRUE(program.Wait_For_Output(std::string(Refusal), 20s)) << program.Out();
    X11_Client x(server_->Display());
    const unsigned long window = x.Find_Window("zdemo", 20s);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(x.Title(window), "zdemo");

    x.Press(window, "Pause");
    EXPECT_TRUE(Eventually([&] { return x.Title(window) == "zdemo (paused)"; })) << x.Title(window);
    // PrintScreen and Ctrl+F5 save the picture and leave the pause.
    x.Press(window, "Print");
    EXPECT_TRUE(Eventually([&] { return std::filesystem::exists(shots / "zdemo-0000.png"); }));
    x.Press(window, "F5", true);
    EXPECT_TRUE(Eventually([&] { return std::filesystem::exists(shots / "zdemo-0001.png"); }));
    // One that cannot be written says so, paused as it is.
    const std::filesystem::path away = scratch.Path() / "away";
    std::filesystem::rename(shots, away);
    x.Press(window, "Print");
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(x.Title(window), "zdemo (paused)");
    std::filesystem::rename(away, shots);

    // A key ends the pause and goes no further: the message still waits.
    x.Press(window, "space");
    EXPECT_TRUE(Eventually([&] { return x.Title(window) == "zdemo"; })) << x.Title(window);
    // Ctrl+F5 is never the show's key.
    x.Press(window, "F5", true);
    EXPECT_TRUE(Eventually([&] { return std::filesystem::exists(shots / "zdemo-0002.png"); }));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(program.Running());
    EXPECT_EQ(program.Out().find(Closing_Line), std::string::npos);

    program.Send_Signal(SIGTERM);
    const Program_Result r = program.Finish(20s);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.err.find("zdemo: cannot save the screen: " + (shots / "zdemo-0000.png").string() + ": No such file"),
              std::string::npos)
        << r.err;
}

}  // namespace
}  // namespace zdemo::testing
