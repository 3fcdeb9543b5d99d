// A run that goes on for days: --loop under a small descriptor limit, each
// run handing back what it took (the data file it kept open to its end, the
// memory of its machine), so that the descriptors and the memory stay flat
// from run to run. And a capture under a file-size limit, which is a disk
// that is full: the program ignores SIGXFSZ itself.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "moments.h"

namespace zdemo::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string Closing(Closing_Line);

// A show that ends by itself within a second or two: every order short.
Demo_Files Short_Show() { return Default_Files(std::vector<double>(20, 0.06)); }

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// Reads the program's output until `runs` closing lines stand in it.
bool Wait_For_Runs(Running_Program& program, std::size_t runs, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (Count(program.Out(), Closing) < runs) {
        if (std::chrono::steady_clock::now() > until || !program.Running()) return false;
        program.Wait_For_Output("\x01never\x01", 100ms);
    }
    return true;
}

std::size_t Open_Descriptors(pid_t pid) {
    std::error_code ec;
    std::size_t n = 0;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end; it.increment(ec))
        ++n;
    return n;
}

// The most descriptors the process holds at any of many looks over a second:
// a run holds its files only for part of its time, so one look could fall
// between them.
std::size_t Most_Open_Descriptors(pid_t pid) {
    std::size_t most = 0;
    for (int i = 0; i < 100; ++i) {
        most = std::max(most, Open_Descriptors(pid));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return most;
}

// The process's resident memory in KiB (VmRSS of its status).
long Resident_Kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// The program under a shell's limits: `limits` is what ulimit is given.
Program_Options Limited(const std::string& limits, const std::string& program, const std::vector<std::string>& args) {
    Program_Options o = Unattended({});
    o.program = "/bin/sh";
    o.args = {"-c", "ulimit " + limits + " && exec \"$0\" \"$@\"", program};
    o.args.insert(o.args.end(), args.begin(), args.end());
    return o;
}

TEST(Long_Run, LoopRunsUnderASmallDescriptorLimitWithFlatDescriptorsAndMemory) {
    Scratch_Dir dir;
    Write_Demo_Dir(dir.Path(), Short_Show());
    // The program without the sanitizers: their own descriptors and their
    // quarantine of freed memory would stand for the program's. Twelve
    // descriptors: the three standard ones, the signal pipe, the run's
    // files, and a few to spare, but far fewer than the runs.
    Running_Program program(Limited("-n 12", ZDEMO_PLAIN_BINARY,
                                    {"--headless", "--no-sound", "--fps", "0", "--loop", "--dir", dir.Path().string()}));
    ASSERT_TRUE(Wait_For_Runs(program, 3, 120s)) << program.Out().substr(0, 2000);
    const std::size_t fds_early = Most_Open_Descriptors(program.Pid());
    const long kib_early = Resident_Kib(program.Pid());
    ASSERT_TRUE(Wait_For_Runs(program, 20, 300s)) << program.Out().substr(program.Out().size() > 2000 ? program.Out().size() - 2000 : 0);
    const std::size_t fds_late = Most_Open_Descriptors(program.Pid());
    const long kib_late = Resident_Kib(program.Pid());
    program.Send_Signal(SIGTERM);
    const Program_Result r = program.Finish(30s);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(Count(r.out, Printed(Message::Error_Opening)), 0u);
    EXPECT_TRUE(r.out.ends_with(Closing));
    EXPECT_LE(fds_late, fds_early) << "descriptors after 3 runs and after 20";
    // A run's machine and show take megabytes; 17 of them kept would be
    // far more than this.
    EXPECT_LT(kib_late - kib_early, 2048) << "resident memory after 3 runs: " << kib_early << " KiB, after 20: " << kib_late
                                          << " KiB";
}

// Past RLIMIT_FSIZE a write fails with EFBIG once the program ignores the
// signal that would kill it; nothing here ignores it for the program.
TEST(Long_Run, ACaptureThatMeetsTheFileSizeLimitFailsAsOnAFullDisk) {
    Scratch_Dir dir;
    Write_Demo_Dir(dir.Path() / "demo", Default_Files({30, 30, 30}));
    const fs::path cap = dir.Path() / "cap";
    // 1024 blocks: 512 KiB in dash; the WAV passes it within three seconds
    // of show.
    const Program_Result r = Run_Zdemo(
        Limited("-f 1024", Zdemo_Path(), {"--dir", (dir.Path() / "demo").string(), "--capture", cap.string(), "--length", "20"}),
        120s);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0) << strsignal(r.signal);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(r.out.ends_with(Closing)) << r.out;
    EXPECT_EQ(Count(r.err, "\n"), 1u) << r.err;
    EXPECT_EQ(r.err, "zdemo: cannot write " + (cap / "audio.wav").string() + ": File too large\n");
    // The file that met the limit is not left half written.
    EXPECT_FALSE(fs::exists(cap / "audio.wav"));
    std::ifstream csv(cap / "frames.csv");
    std::stringstream rows;
    rows << csv.rdbuf();
    EXPECT_TRUE(rows.str().ends_with("\n")) << "frames.csv ends within a row";
    EXPECT_GT(Count(rows.str(), "\n"), 60u) << "frames.csv holds the rows written";
}

}  // namespace
}  // namespace zdemo::testing
