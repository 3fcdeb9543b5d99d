// The show on a terminal under job control and fault signals sent from
// outside: SIGTSTP gives the terminal its mode back while the show stands
// still, SIGCONT takes raw mode again, and SIGSEGV or SIGBUS sent with kill
// end the process the signal's way once the terminal is given back, never
// swallowed.
#include <gtest/gtest.h>

#include <signal.h>
#include <termios.h>

#include <cstring>
#include <fstream>
#include <thread>

#include "moments.h"
#include "support/terminal.h"

namespace zdemo::testing {
namespace {

using namespace std::chrono_literals;

// The process's state letter (R, S, T, ...) from /proc/PID/stat.
char State_Of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const std::size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

bool Wait_For_State(pid_t pid, bool stopped, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if ((State_Of(pid) == 'T') == stopped) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// The process's state and signal masks (/proc/PID/status), for a failure's
// message.
std::string Signal_Status(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line, out;
    while (std::getline(in, line))
        if (line.rfind("State:", 0) == 0 || line.rfind("Sig", 0) == 0 || line.rfind("Shd", 0) == 0 ||
            line.rfind("Threads:", 0) == 0)
            out += line + "\n";
    return out;
}

bool Raw(const termios& mode) { return (mode.c_lflag & (ICANON | ECHO)) == 0; }

bool Same_Mode(const termios& a, const termios& b) {
    return a.c_lflag == b.c_lflag && a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

class Job_Control : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(terminal_.Mode(&before_)) << "no pseudo-terminal";
        Write_Demo_Dir(dir_.Path(), Default_Files({30, 30, 30}));
        program_ = Start_Show();
        ASSERT_TRUE(program_->Wait_For_Output("Data file: FAULTS.DAT", 30s)) << program_->Out();
        termios mode{};
        ASSERT_TRUE(terminal_.Mode(&mode));
        ASSERT_TRUE(Raw(mode)) << "the terminal is in raw mode while the show runs";
    }
    // The show on the terminal, as a shell's job: a process group of its own.
    std::unique_ptr<Running_Program> Start_Show() {
        Program_Options o = Unattended({"--headless", "--no-sound", "--dir", dir_.Path().string()});
        o.stdin_fd = terminal_.Slave();
        o.own_process_group = true;
        return std::make_unique<Running_Program>(o);
    }
    termios Mode() const {
        termios mode{};
        terminal_.Mode(&mode);
        return mode;
    }
    Pseudo_Terminal terminal_;
    termios before_{};
    Scratch_Dir dir_;
    std::unique_ptr<Running_Program> program_;
};

TEST_F(Job_Control, StopGivesTheTerminalBackAndContinueTakesRawModeAgain) {
    program_->Send_Signal(SIGTSTP);
    ASSERT_TRUE(Wait_For_State(program_->Pid(), true, 5s))
        << "SIGTSTP did not stop the show\n" << Signal_Status(program_->Pid()) << program_->Out();
    EXPECT_TRUE(Same_Mode(Mode(), before_)) << "the terminal is not the user's while the show is stopped";
    program_->Send_Signal(SIGCONT);
    ASSERT_TRUE(Wait_For_State(program_->Pid(), false, 5s));
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!Raw(Mode()) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(Raw(Mode())) << "the show went on with the terminal cooked";
    program_->Send_Signal(SIGTERM);
    const Program_Result r = program_->Finish(30s);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.out.ends_with(Closing_Line));
    EXPECT_TRUE(Same_Mode(Mode(), before_));
}

TEST_F(Job_Control, AfterAStopThatCannotBeCaughtContinueTakesRawModeAgain) {
    // SIGSTOP leaves the terminal raw; a shell sets its own mode meanwhile.
    program_->Send_Signal(SIGSTOP);
    ASSERT_TRUE(Wait_For_State(program_->Pid(), true, 5s));
    ASSERT_EQ(tcsetattr(terminal_.Slave(), TCSANOW, &before_), 0);
    program_->Send_Signal(SIGCONT);
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!Raw(Mode()) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(Raw(Mode())) << "the show went on with the terminal cooked";
    program_->Send_Signal(SIGTERM);
    const Program_Result r = program_->Finish(30s);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(Same_Mode(Mode(), before_));
}

TEST_F(Job_Control, FaultSignalsSentFromOutsideEndTheProcessTheirWay) {
    // One per process: SIGSEGV here; SIGBUS in a second show below.
    for (int sig : {SIGSEGV, SIGBUS}) {
        SCOPED_TRACE(sigabbrev_np(sig));
        if (sig == SIGBUS) {
            program_ = Start_Show();
            ASSERT_TRUE(program_->Wait_For_Output("Data file: FAULTS.DAT", 30s)) << program_->Out();
            ASSERT_TRUE(Raw(Mode()));
        }
        program_->Send_Signal(sig);
        const Program_Result r = program_->Finish(10s);
        EXPECT_FALSE(r.timed_out) << "the signal was swallowed: the show played on";
        EXPECT_EQ(r.signal, sig) << "exit code " << r.exit_code << ": " << r.err;
        EXPECT_TRUE(Same_Mode(Mode(), before_)) << "the terminal was left raw";
    }
}

}  // namespace
}  // namespace zdemo::testing
