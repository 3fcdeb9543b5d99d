// Resource faults on the real program: a demo directory that its user may
// not read, a closing picture that goes while the show runs. Each gets the
// show's message (or the host's refusal, for a directory it cannot enter)
// and nothing waits. The sound's faults are in sound_faults_test.cpp.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "moments.h"

namespace zdemo::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string Closing(Closing_Line);
constexpr uid_t Nobody = 65534;
constexpr gid_t Nogroup = 65534;

// Permissions hold for everyone but root; as root the program is run as
// "nobody", for whom they hold.
std::optional<std::pair<uid_t, gid_t>> Restricted_User() {
    if (geteuid() != 0) return std::nullopt;
    return std::make_pair(Nobody, Nogroup);
}

class Program_Faults : public ::testing::Test {
protected:
    void SetUp() override {
        // The demo directory inside the scratch one, which its user may
        // pass through.
        demo_ = scratch_.Path() / "demo";
        fs::permissions(scratch_.Path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(demo_, fs::perms::owner_all, fs::perm_options::add, ec);
        for (const auto& e : fs::directory_iterator(demo_, ec)) fs::permissions(e.path(), fs::perms::owner_all, ec);
    }
    Program_Result Run(const std::vector<std::string>& extra, const std::map<std::string, std::optional<std::string>>& env = {}) {
        std::vector<std::string> args = {"--headless", "--dir", demo_.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        Running_Program program(args, env, -1, Restricted_User());
        return program.Finish(60s);
    }
    Scratch_Dir scratch_;
    fs::path demo_;
};

TEST_F(Program_Faults, FilesTheUserMayNotReadEndTheRunAtTheModule) {
    Write_Demo_Dir(demo_, Default_Files({30}));
    fs::permissions(demo_, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    for (const auto& e : fs::directory_iterator(demo_)) fs::permissions(e.path(), fs::perms::none);
    const Program_Result r = Run({});
    ASSERT_NE(r.exit_code, 126) << "could not run as nobody";
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The music comes first: neither the title nor the module can be read.
    EXPECT_EQ(r.out, Card_Lines() + Decimal(0) + "\r\n" + std::string(29, ' ') + "S3M did not load.\r\n" + Closing);
}

// A module of 3 GiB (a sparse file: its bytes are holes) is larger than the
// extender's pool: the title is read from its head and the load is refused
// before a byte more is read. Had it been read, the program would have held
// its 3 GiB at once.
TEST_F(Program_Faults, AModuleLargerThanThePoolIsRefusedWithoutBeingRead) {
    Write_Demo_Dir(demo_, Default_Files({30}));
    fs::resize_file(demo_ / "sound.s3m", std::uintmax_t{3} << 30);
    const Program_Result r = Run({});
    ASSERT_NE(r.exit_code, 126) << "could not run as nobody";
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string title = "faults";
    title.resize(28, '\0');
    EXPECT_EQ(r.out, Card_Lines() + Decimal(1) + "\r\n" + title + " S3M did not load.\r\n" + Closing);
    rusage children{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
    EXPECT_LT(children.ru_maxrss, 1L << 20) << "KiB at most resident: the module was read";
}

TEST_F(Program_Faults, ADemoDirectoryTheUserMayNotEnterIsRefusedBeforeTheShow) {
    Write_Demo_Dir(demo_, Default_Files({30}));
    fs::permissions(demo_, fs::perms::none);
    const Program_Result r = Run({});
    ASSERT_NE(r.exit_code, 126) << "could not run as nobody";
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zdemo: " + demo_.string() + ": Permission denied\n");
}

TEST_F(Program_Faults, AClosingPictureRemovedDuringTheShowEndsItAtTheEnding) {
    const Moment m = Ending_Moment();
    Write_Demo_Dir(demo_, m.files);
    Running_Program program({"--headless", "--dir", demo_.string(), "--fps", "0"}, {}, -1);
    ASSERT_TRUE(program.Wait_For_Output("Data file: FAULTS.DAT", 30s)) << program.Out();
    ASSERT_TRUE(fs::remove(demo_ / "splash.raw"));
    const Program_Result r = program.Finish(60s);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // From Mode-X: the message in text mode, its key wait ends at once (no
    // key can come), then the run ends without the wait for order 19.
    EXPECT_EQ(r.out, Start_Up_Lines(m.files.module, "faults") + "Data file: FAULTS.DAT" +
                         Printed(Message::Error_Opening) + Closing);
}

// Started without standard input and output (and error): they are opened
// on /dev/null first of all, so the signal pipe does not take them, the
// console is not written into it, and the headless show sleeps between its
// frames as always instead of finding its wait woken at once.
TEST(Closed_Standard_Descriptors, AreOpenedOnDevNullAndTheShowSleepsAsAlways) {
    Scratch_Dir scratch;
    Write_Demo_Dir(scratch.Path(), Default_Files({30, 30, 30}));
    for (const char* closed : {"<&- >&-", "<&- >&- 2>&-"}) {
        SCOPED_TRACE(closed);
        Program_Options o = Unattended({});
        o.program = "/bin/sh";
        o.args = {"-c", std::string("exec \"$0\" \"$@\" ") + closed, Zdemo_Path(), "--headless", "--no-sound",
                  "--dir", scratch.Path().string()};
        Running_Program program(o);
        // Paced at 60 frames a second, the main thread sleeps most of the
        // time; a wait that returns at once never lets it.
        EXPECT_TRUE(program.Wait_Until_Asleep(200ms, 1s, 20s)) << "the show never slept";
        program.Send_Signal(SIGTERM);
        const Program_Result r = program.Finish(30s);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }
}

// A capture directory is one run's at a time: a second capture into it
// while the first runs is refused before its show, and leaves the first's
// files as they are; once the first has ended the directory is free.
TEST(Capture_Lock, ASecondCaptureIntoTheSameDirectoryIsRefused) {
    Scratch_Dir scratch;
    Write_Demo_Dir(scratch.Path() / "demo", Default_Files({30, 30, 30}));
    const fs::path cap = scratch.Path() / "cap";
    const std::vector<std::string> args = {"--dir", (scratch.Path() / "demo").string(), "--capture", cap.string()};
    // Held at the music's pace, the first capture lasts until it is ended.
    std::vector<std::string> held = args;
    held.insert(held.end(), {"--length", "600"});
    Running_Program first(held, {}, -1);
    ASSERT_TRUE(first.Wait_For_Output("Data file: FAULTS.DAT", 60s)) << first.Out();
    std::vector<std::string> short_args = args;
    short_args.insert(short_args.end(), {"--length", "0.1"});
    Running_Program second(short_args, {}, -1);
    const Program_Result refused = second.Finish(60s);
    EXPECT_EQ(refused.exit_code, 2) << refused.err;
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "zdemo: the capture directory " + cap.string() + " is being written by another zdemo\n");
    EXPECT_TRUE(first.Running()) << "the first capture ended";
    first.Send_Signal(SIGTERM);
    const Program_Result r = first.Finish(60s);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The first run's files are its own: every frame has its row.
    std::ifstream csv(cap / "frames.csv");
    std::size_t rows = 0;
    for (std::string line; std::getline(csv, line);) ++rows;
    std::size_t frames = 0;
    for (const auto& e : fs::directory_iterator(cap / "frames")) frames += e.path().extension() == ".png";
    EXPECT_GT(frames, 0u);
    EXPECT_EQ(rows, frames + 1) << "frames.csv's rows (with its header) and the frames differ";
    EXPECT_FALSE(fs::exists(cap / ".zdemo-capture.lock")) << "the lock file is left";
    // Free again.
    Running_Program third(short_args, {}, -1);
    const Program_Result again = third.Finish(60s);
    EXPECT_EQ(again.exit_code, 0) << again.err;
}

}  // namespace
}  // namespace zdemo::testing
