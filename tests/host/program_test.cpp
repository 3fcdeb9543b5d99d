// The zdemo program run as a user runs it, headless and unattended: how it
// ends (a scripted key, a signal), what it writes where, and which demo
// directory it takes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "mini_show.h"
#include "support/show_fixture.h"
#include "support/terminal.h"

namespace zdemo::testing {
namespace {

using namespace std::chrono_literals;

bool Ends_With(const std::string& s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}


TEST(Program, HeadlessRunEndsWithTheClosingLine) {
    Program_Options o = Unattended({"--headless", "--keys", "0.3"});
    o.cwd = Mini_Show_Dir();
    const Program_Result r = Run_Zdemo(o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(Ends_With(r.out, Closing_Line)) << r.out;
    EXPECT_EQ(r.out.find("zdemo:"), std::string::npos) << "host messages belong on standard error";
}

TEST(Program, AKeyWaitEndsOnAScriptedKey) {
    const Program_Result r = Run_Zdemo(Waiting_For_A_Key({"--headless", "--keys", "0.4"}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find(Refusal), std::string::npos);
    EXPECT_TRUE(Ends_With(r.out, std::string(Refusal) + std::string(Closing_Line))) << r.out;
    // It waited for the key to come.
    EXPECT_GE(r.seconds, 0.4);
}

TEST(Program, UnattendedKeyWaitWithNoKeyLeftReturnsAtOnce) {
    const Program_Result r = Run_Zdemo(Waiting_For_A_Key({"--headless"}), 20s);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(Ends_With(r.out, std::string(Refusal) + std::string(Closing_Line))) << r.out;
}

TEST(Program, EndSignalsEndTheShowThroughTheClosingLine) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        // A key that would come much later.
        Running_Program program(Waiting_For_A_Key({"--headless", "--keys", "60"}));
        ASSERT_TRUE(program.Wait_For_Output(std::string(Refusal), 20s)) << program.Out();
        program.Send_Signal(sig);
        const auto sent = std::chrono::steady_clock::now();
        const Program_Result r = program.Finish(20s);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        EXPECT_EQ(r.signal, 0) << strsignal(sig);
        EXPECT_EQ(r.exit_code, 0) << strsignal(sig) << ": " << r.err;
        EXPECT_TRUE(Ends_With(r.out, Closing_Line)) << strsignal(sig) << ": " << r.out;
        EXPECT_LT(seconds, 10.0) << strsignal(sig);
    }
}

TEST(Program, NoDisplayMeansHeadlessWithANote) {
    // Only the X11 driver with no X server to reach; and SDL's own choice,
    // which falls back on a driver that draws nowhere.
    for (std::optional<std::string> driver : {std::optional<std::string>("x11"), std::optional<std::string>()}) {
        Program_Options o = Unattended({"--keys", "0.2"});
        o.cwd = Mini_Show_Dir();
        o.env["SDL_VIDEODRIVER"] = driver;
        // Display libraries that SDL loads and unloads leave allocations
        // behind that are not ours.
        o.env["ASAN_OPTIONS"] = "detect_leaks=0";
        // No display server of any kind, as on a machine without one.
        o.env["DISPLAY"] = std::nullopt;
        o.env["WAYLAND_DISPLAY"] = std::nullopt;
        o.env["XDG_RUNTIME_DIR"] = std::nullopt;
        const Program_Result r = Run_Zdemo(o);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_NE(r.err.find("zdemo: no display available"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("running headless"), std::string::npos) << r.err;
        EXPECT_TRUE(Ends_With(r.out, Closing_Line));
        // Nothing but zdemo's own notes: no display library talks to the user.
        std::size_t at = 0;
        while (at < r.err.size()) {
            EXPECT_EQ(r.err.compare(at, 7, "zdemo: "), 0) << r.err;
            const std::size_t end = r.err.find('\n', at);
            at = end == std::string::npos ? r.err.size() : end + 1;
        }
    }
}

// No sound card: ALSA with a configuration that names no device, whatever
// this machine has. The one note says why; ALSA's library says nothing.
TEST(Program, NoSoundCardMeansOnlyTheNoteWhy) {
    Scratch_Dir scratch;
    scratch.Write("asound.conf", std::string_view(""));
    const std::string empty_config = (scratch.Path() / "asound.conf").string();
    Program_Options o = Unattended({"--headless", "--keys", "0.2"});
    o.cwd = Mini_Show_Dir();
    o.env["SDL_AUDIODRIVER"] = "alsa";
    o.env["ALSA_CONFIG_PATH"] = empty_config;
    o.env["ASAN_OPTIONS"] = "detect_leaks=0";
    const Program_Result r = Run_Zdemo(o);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(Ends_With(r.out, Closing_Line));
    EXPECT_NE(r.err.find("zdemo: no audio device ("), std::string::npos) << r.err;
    std::size_t at = 0;
    while (at < r.err.size()) {
        EXPECT_EQ(r.err.compare(at, 7, "zdemo: "), 0) << r.err;
        const std::size_t end = r.err.find('\n', at);
        at = end == std::string::npos ? r.err.size() : end + 1;
    }
}

TEST(Program, AWindowAskedForWithNoDisplayIsAnError) {
    Program_Options o = Unattended({"--window"});
    o.env["SDL_VIDEODRIVER"] = "x11";
    o.env["ASAN_OPTIONS"] = "detect_leaks=0";
    const Program_Result r = Run_Zdemo(o);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("zdemo: cannot open a window"), std::string::npos) << r.err;
}

// SDL is loaded by the hosts that use it and by no other: the dynamic
// loader's own account of the files it loads says which runs took it.
TEST(Program, LoadsSdlOnlyForAWindowOrASoundDevice) {
    Scratch_Dir scratch;
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool loads_sdl;
    };
    const Case cases[] = {
        {"headless without sound", {"--headless", "--no-sound", "--length", "0.3"}, false},
        {"headless with sound", {"--headless", "--length", "0.3"}, true},
        {"capture", {"--capture", (scratch.Path() / "out").string(), "--length", "0.3"}, false},
        {"--version", {"--version"}, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--dir", Mini_Show_Dir()});
        Program_Options o = Unattended(args);
        o.env["LD_DEBUG"] = "files";
        const Program_Result r = Run_Zdemo(o);
        EXPECT_EQ(r.exit_code, 0) << c.what << ": " << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
        // The loader names every file it loads ("file=NAME [0];  needed by"
        // or "dynamically loaded by").
        EXPECT_EQ(r.err.find("file=libSDL2-2.0.so.0") != std::string::npos, c.loads_sdl) << c.what;
    }
}

TEST(Program, DirThatIsNoDirectoryIsAnError) {
    const Program_Result r = Run_Zdemo(Unattended({"--headless", "--dir", "/nonexistent/zdemo-dir"}));
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zdemo: --dir /nonexistent/zdemo-dir: no such directory\n");
}

TEST(Program, CaptureIsHandedToTheCaptureHost) {
    Scratch_Dir scratch;
    const Program_Result r = Run_Zdemo(Unattended({"--capture", (scratch.Path() / "out").string()}));
    // Until the capture host lands it refuses; then it runs the show.
    if (r.exit_code == 2) {
        EXPECT_TRUE(Ends_With(r.err, "zdemo: --capture is not available yet\n")) << r.err;
        EXPECT_EQ(r.out, "");
    } else {
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_TRUE(Ends_With(r.out, Closing_Line));
    }
}

// --start: the way there on the virtual clock, then real time from the
// moment on; the console lines as always and the length counted from it.
TEST(Program, StartRunsToTheMomentAtOnceThenOnInRealTime) {
    const Program_Result r = Run_Zdemo(
        Unattended({"--headless", "--no-sound", "--start", "40", "--length", "0.3", "--dir", Mini_Show_Dir()}));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.rfind("Card type: ", 0), 0u) << r.out;
    EXPECT_TRUE(Ends_With(r.out, Closing_Line)) << r.out;
    EXPECT_NE(r.err.find("zdemo: --length reached after 40.3"), std::string::npos) << r.err;
    // Forty seconds of show were not waited for.
    EXPECT_LT(r.seconds, 40.0);
}

TEST(Program, LoopEndsWithTheRunThatAKeyEnded) {
    const Program_Result r =
        Run_Zdemo(Unattended({"--headless", "--no-sound", "--loop", "--keys", "0.3", "--dir", Mini_Show_Dir()}));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(Ends_With(r.out, Closing_Line)) << r.out;
    EXPECT_EQ(r.out.find(Closing_Line), r.out.size() - Closing_Line.size()) << "one run only: " << r.out;
}

// The demo directory as the show sees it: the data file named in
// "datapath.prf" is opened there (the DOS path taken with backslashes and
// in any letter case).
class Demo_Directory : public ::testing::Test {
protected:
    void SetUp() override {
        // The small show, its data file moved into a subdirectory and named
        // the DOS way in "datapath.prf".
        demo_ = scratch_.Path() / "demo";
        std::filesystem::create_directories(demo_ / "sub");
        Write_Mini_Show(demo_);
        std::filesystem::rename(demo_ / "mini.dat", demo_ / "sub" / "show.dat");
        Write(demo_ / "datapath.prf", "SUB\\Show.DAT^");
        elsewhere_ = scratch_.Path() / "elsewhere";
        std::filesystem::create_directories(elsewhere_);
    }
    static void Write(const std::filesystem::path& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary) << bytes;
    }
    // What the show printed after "Data file: ", up to the closing line.
    static std::string After_Data_File(const Program_Result& r) {
        const std::size_t at = r.out.find("Data file: ");
        if (at == std::string::npos) return {};
        return r.out.substr(at);
    }

    Scratch_Dir scratch_;
    std::filesystem::path demo_;
    std::filesystem::path elsewhere_;
};

TEST_F(Demo_Directory, DirOptionIsUsed) {
    Program_Options o = Unattended({"--headless", "--keys", "0.2", "--dir", demo_.string()});
    o.cwd = elsewhere_.string();
    const Program_Result r = Run_Zdemo(o);
    ASSERT_EQ(r.exit_code, 0);
    const std::string tail = After_Data_File(r);
    EXPECT_EQ(tail.rfind("Data file: SUB\\Show.DAT", 0), 0u) << tail;
    EXPECT_EQ(tail.find("Error opening the file."), std::string::npos) << tail;
}

TEST_F(Demo_Directory, CurrentDirectoryWithDataPathIsUsed) {
    Program_Options o = Unattended({"--headless", "--keys", "0.2"});
    o.cwd = demo_.string();
    const Program_Result r = Run_Zdemo(o);
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err.find("no demo directory found"), std::string::npos) << r.err;
    const std::string tail = After_Data_File(r);
    EXPECT_EQ(tail.rfind("Data file: SUB\\Show.DAT", 0), 0u) << tail;
    EXPECT_EQ(tail.find("Error opening the file."), std::string::npos) << tail;
}

TEST_F(Demo_Directory, DirOptionWinsOverTheCurrentDirectory) {
    // The current directory holds a show whose data file is missing; --dir
    // names the good one.
    Write(elsewhere_ / "datapath.prf", "MISSING.DAT^");
    Program_Options o = Unattended({"--headless", "--keys", "0.2", "--dir", demo_.string()});
    o.cwd = elsewhere_.string();
    const Program_Result r = Run_Zdemo(o);
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(After_Data_File(r).rfind("Data file: SUB\\Show.DAT", 0), 0u) << r.out;
}

}  // namespace
}  // namespace zdemo::testing

namespace zdemo::testing {
namespace {

TEST(Program, RealTimeShowRunsItsFramesUntilAScriptedKey) {
    Scratch_Dir scratch;
    Write_Mini_Show(scratch.Path());
    Program_Options o = Unattended({"--headless", "--keys", "0.5"});
    o.cwd = scratch.Path().string();
    const Program_Result r = Run_Zdemo(o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("Data file: MINI.DAT"), std::string::npos) << r.out;
    // The scenes ran (no start-up error) until the key ended them.
    EXPECT_TRUE(Ends_With(r.out, "Data file: MINI.DAT" + std::string(Closing_Line))) << r.out;
    EXPECT_GE(r.seconds, 0.5);
}

}  // namespace
}  // namespace zdemo::testing

namespace zdemo::testing {
namespace {

// zdemo with a terminal on standard input: keys come from it in raw mode,
// and its mode is given back however the show ends.
class On_A_Terminal : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(terminal_.Master(), 0);
        ASSERT_GE(terminal_.Slave(), 0);
        master_ = terminal_.Master();
        slave_ = terminal_.Slave();
        ASSERT_EQ(tcgetattr(slave_, &before_), 0);
    }
    void Expect_Mode_Restored() {
        termios after{};
        ASSERT_EQ(tcgetattr(slave_, &after), 0);
        EXPECT_EQ(after.c_lflag, before_.c_lflag);
        EXPECT_EQ(after.c_iflag, before_.c_iflag);
        EXPECT_EQ(after.c_cflag, before_.c_cflag);
    }
    // Raw mode is on once the show waits for a key.
    bool Raw_Now() {
        termios now{};
        tcgetattr(slave_, &now);
        return (now.c_lflag & (ICANON | ECHO)) == 0;
    }
    Pseudo_Terminal terminal_;
    int master_ = -1;
    int slave_ = -1;
    termios before_{};
};

TEST_F(On_A_Terminal, ATypedKeyEndsTheWaitAndTheModeIsRestored) {
    Program_Options o = Waiting_For_A_Key({"--headless"});
    o.stdin_fd = slave_;
    Running_Program program(o);
    ASSERT_TRUE(program.Wait_For_Output(std::string(Refusal), 20s)) << program.Out();
    EXPECT_TRUE(Raw_Now());
    // A terminal means a person: the wait does not end by itself.
    EXPECT_FALSE(program.Wait_For_Output(std::string(Closing_Line), 300ms));
    // One key closes the message; the show then reads one more.
    ASSERT_EQ(write(master_, "xy", 2), 2);
    const Program_Result r = program.Finish(20s);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(Ends_With(r.out, std::string(Refusal) + std::string(Closing_Line))) << r.out;
    Expect_Mode_Restored();
}

TEST_F(On_A_Terminal, ModeIsRestoredAfterASignal) {
    Program_Options o = Waiting_For_A_Key({"--headless"});
    o.stdin_fd = slave_;
    Running_Program program(o);
    ASSERT_TRUE(program.Wait_For_Output(std::string(Refusal), 20s)) << program.Out();
    EXPECT_TRUE(Raw_Now());
    program.Send_Signal(SIGINT);
    const Program_Result r = program.Finish(20s);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(Ends_With(r.out, Closing_Line)) << r.out;
    Expect_Mode_Restored();
}

}  // namespace
}  // namespace zdemo::testing
