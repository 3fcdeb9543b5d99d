// Every way out of the real program, headless: SIGINT, SIGTERM, SIGHUP and SIGQUIT
// at each moment of moments.h, with standard input from nowhere and from a
// terminal. Each run ends promptly with exit code 0 and exactly the output
// of its moment, the closing line last (so the music was stopped before it,
// as Common_Exit does); on a terminal the terminal's mode is what it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "moments.h"
#include "support/terminal.h"

namespace zdemo::testing {
namespace {

using namespace std::chrono_literals;

struct Way_Out {
    int moment;  // index into All_Moments()
    int sig;
    bool terminal;
};

void PrintTo(const Way_Out& w, std::ostream* os) {
    *os << All_Moments()[static_cast<std::size_t>(w.moment)].what << ", SIG" << sigabbrev_np(w.sig)
        << (w.terminal ? ", on a terminal" : ", unattended");
}

std::string Name(const ::testing::TestParamInfo<Way_Out>& info) {
    std::string name = All_Moments()[static_cast<std::size_t>(info.param.moment)].what;
    name += std::string("_SIG") + sigabbrev_np(info.param.sig) + (info.param.terminal ? "_on_a_terminal" : "_unattended");
    for (char& c : name)
        if (c == ' ' || c == '-') c = '_';
    return name;
}

class Ways_Out : public ::testing::TestWithParam<Way_Out> {};

TEST_P(Ways_Out, EndWithTheClosingLineAndExitCodeZero) {
    const Way_Out& w = GetParam();
    const Moment m = All_Moments()[static_cast<std::size_t>(w.moment)];
    Scratch_Dir dir;
    Write_Demo_Dir(dir.Path(), m.files);
    std::vector<std::string> args = {"--headless", "--dir", dir.Path().string()};
    args.insert(args.end(), m.args.begin(), m.args.end());

    Pseudo_Terminal terminal;
    termios before{};
    if (w.terminal) {
        ASSERT_TRUE(terminal.Mode(&before)) << "no pseudo-terminal";
    }
    Running_Program program(args, {}, w.terminal ? terminal.Slave() : -1);
    ASSERT_TRUE(m.reach(program)) << "the program never reached the " << m.what << ": " << program.Out();
    if (w.terminal) {
        termios raw{};
        ASSERT_TRUE(terminal.Mode(&raw));
        EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u) << "the terminal is in raw mode while the show runs";
    }
    program.Send_Signal(w.sig);
    const Program_Result r = program.Finish(30s);

    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0) << strsignal(r.signal);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_LT(program.Seconds_After_Signal(), 5.0) << "the end was not prompt";
    EXPECT_TRUE(r.out == m.expected_out) << "standard output differs; its last 300 bytes:\n"
                                         << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    if (w.terminal) {
        termios after{};
        ASSERT_TRUE(terminal.Mode(&after));
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_oflag, before.c_oflag);
        EXPECT_EQ(after.c_cflag, before.c_cflag);
        EXPECT_EQ(0, std::memcmp(after.c_cc, before.c_cc, sizeof before.c_cc));
    }
}

std::vector<Way_Out> Every_Way_Out() {
    std::vector<Way_Out> all;
    const std::vector<Moment> moments = All_Moments();
    for (int i = 0; i < static_cast<int>(moments.size()); ++i)
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            for (bool terminal : {false, true}) {
                // On a terminal a person may press a key, so every message
                // waits: the start-up's thousands of them are one key wait,
                // which the message moments already are.
                if (terminal && moments[static_cast<std::size_t>(i)].needs_unattended) continue;
                all.push_back({i, sig, terminal});
            }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Moments, Ways_Out, ::testing::ValuesIn(Every_Way_Out()), Name);

}  // namespace
}  // namespace zdemo::testing
