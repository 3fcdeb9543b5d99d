// End signals that come more than once, and at the first moment the program
// can catch one, on the real program headless. Two at once (timeout(1)
// sends SIGTERM twice) still end the orderly way: the closing line last,
// exit code 0. Only a further signal after the grace period, when the first
// has not been honoured, ends the process the signal's way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include <thread>

#include "host/run/signals.h"
#include "moments.h"

namespace zdemo::testing {
namespace {

using namespace std::chrono_literals;

std::string Tail(const std::string& s) { return s.substr(s.size() > 300 ? s.size() - 300 : 0); }

struct Signal_Pair {
    int moment;  // index into All_Moments()
    int first;
    int second;
};

void PrintTo(const Signal_Pair& p, std::ostream* os) {
    *os << All_Moments()[static_cast<std::size_t>(p.moment)].what << ", SIG" << sigabbrev_np(p.first) << " and SIG"
        << sigabbrev_np(p.second);
}

class Two_Signals_At_Once : public ::testing::TestWithParam<Signal_Pair> {};

TEST_P(Two_Signals_At_Once, EndWithTheClosingLineAndExitCodeZero) {
    const Signal_Pair& p = GetParam();
    const Moment m = All_Moments()[static_cast<std::size_t>(p.moment)];
    Scratch_Dir dir;
    Write_Demo_Dir(dir.Path(), m.files);
    std::vector<std::string> args = {"--headless", "--dir", dir.Path().string()};
    args.insert(args.end(), m.args.begin(), m.args.end());
    Running_Program program(args, {}, -1);
    ASSERT_TRUE(m.reach(program)) << "the program never reached the " << m.what << ": " << program.Out();
    program.Send_Signal(p.first);
    program.Send_Signal(p.second);
    const Program_Result r = program.Finish(30s);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0) << strsignal(r.signal);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.out == m.expected_out) << "standard output differs; its last 300 bytes:\n" << Tail(r.out);
}

std::vector<Signal_Pair> Every_Pair() {
    std::vector<Signal_Pair> all;
    for (int i = 0; i < static_cast<int>(All_Moments().size()); ++i) {
        all.push_back({i, SIGTERM, SIGTERM});
        all.push_back({i, SIGINT, SIGHUP});
    }
    return all;
}

std::string Pair_Name(const ::testing::TestParamInfo<Signal_Pair>& info) {
    std::string name = All_Moments()[static_cast<std::size_t>(info.param.moment)].what;
    name += std::string("_SIG") + sigabbrev_np(info.param.first) + "_SIG" + sigabbrev_np(info.param.second);
    for (char& c : name)
        if (c == ' ' || c == '-') c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Moments, Two_Signals_At_Once, ::testing::ValuesIn(Every_Pair()), Pair_Name);

// The show of these tests, held in scene 1 for longer than any test waits.
Demo_Files Held_Show() { return Default_Files({30, 30, 30}); }

TEST(Signals_At_Start, TwoAtTheFirstMomentTheyCanBeCaughtEndTheShowTheOrderlyWay) {
    // Before main the kernel's default holds for any program; from its first
    // step the handlers are there. A signal then comes before the show's
    // console exists: the start-up runs to its end (it waits for nothing)
    // and the show ends at its first look at the keyboard, exactly as a key
    // pressed at time 0 ends it. Repeated, since the race is the point.
    Scratch_Dir dir;
    const Demo_Files files = Held_Show();
    Write_Demo_Dir(dir.Path(), files);
    const std::vector<std::string> args = {"--headless", "--no-sound", "--dir", dir.Path().string()};
    std::vector<std::string> key_args = args;
    key_args.insert(key_args.end(), {"--keys", "0"});
    Running_Program by_key(key_args, {}, -1);
    const Program_Result reference = by_key.Finish(30s);
    ASSERT_EQ(reference.exit_code, 0) << reference.err;
    ASSERT_EQ(reference.out.substr(reference.out.size() - Closing_Line.size()), Closing_Line);

    constexpr int Runs = 20;
    int orderly = 0;
    for (int run = 0; run < Runs; ++run) {
        Running_Program program(args, {}, -1);
        const auto give_up = std::chrono::steady_clock::now() + 10s;
        while (!program.Catches(SIGTERM) && program.Running() && std::chrono::steady_clock::now() < give_up) {
        }
        ASSERT_TRUE(program.Catches(SIGTERM)) << "run " << run << ": the handler was never installed";
        program.Send_Signal(SIGTERM);
        program.Send_Signal(SIGTERM);
        const Program_Result r = program.Finish(30s);
        EXPECT_EQ(r.signal, 0) << "run " << run << ": " << strsignal(r.signal);
        EXPECT_EQ(r.exit_code, 0) << "run " << run << ": " << r.err;
        EXPECT_TRUE(r.out == reference.out) << "run " << run << ": standard output differs; its last 300 bytes:\n"
                                            << Tail(r.out);
        if (r.signal == 0 && r.exit_code == 0 && r.out == reference.out) ++orderly;
    }
    EXPECT_EQ(orderly, Runs);
}

// The start-up moment holds the program in writes to a pipe that the test
// reads a page at a time, slowly: a reader that keeps reading keeps getting
// every byte, so the end it was asked for is a long way off (its output
// takes about seven seconds this way). `how` chooses the host.
void Expect_A_Further_Signal_Ends_It(const Scratch_Dir& dir, std::vector<std::string> how) {
    const Moment m = Start_Up_Moment();
    Write_Demo_Dir(dir.Path(), m.files);
    how.insert(how.end(), {"--dir", dir.Path().string()});
    int out[2] = {-1, -1};
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    Program_Options options = Unattended(how);
    options.stdout_fd = out[1];
    Running_Program program(options);
    ::close(out[1]);
    ASSERT_TRUE(program.Wait_Until_Asleep(300ms, 0ms, 30s)) << "the program never waited in a write";
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        char page[4096];
        while (!stop.load() && ::read(out[0], page, sizeof page) > 0) std::this_thread::sleep_for(100ms);
    });
    const auto first = std::chrono::steady_clock::now();
    program.Send_Signal(SIGTERM);
    program.Send_Signal(SIGTERM);
    // Within the grace period the orderly way out is still going on.
    std::this_thread::sleep_until(first + std::chrono::milliseconds(End_Grace_Ms / 2));
    program.Send_Signal(SIGINT);
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(program.Running()) << "a signal within the grace period forced the end, or a slow reader was given up";
    std::this_thread::sleep_until(first + std::chrono::milliseconds(End_Grace_Ms) + 300ms);
    program.Send_Signal(SIGTERM);
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (program.Running() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(10ms);
    const Program_Result r = program.Finish(30s);
    stop.store(true);
    trickle.join();
    ::close(out[0]);
    EXPECT_EQ(r.signal, SIGTERM) << "exit code " << r.exit_code;
}

TEST(Signals_After_The_Grace_Period, AFurtherSignalEndsAShowThatHasNotHonouredTheFirst) {
    Scratch_Dir dir;
    Expect_A_Further_Signal_Ends_It(dir, {"--headless"});
}

// A capture takes the same path while its show runs: its files are held
// whole only once the show has ended.
TEST(Signals_After_The_Grace_Period, AFurtherSignalEndsACaptureWhoseShowHasNotHonouredTheFirst) {
    Scratch_Dir dir;
    Expect_A_Further_Signal_Ends_It(dir, {"--capture", (dir.Path() / "capture").string()});
}

}  // namespace
}  // namespace zdemo::testing
