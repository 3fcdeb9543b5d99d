// The line end after the closing line: on a terminal the host puts the
// cursor on a line of its own after the show (as DOS put its prompt there);
// into a pipe the bytes are exactly the show's, the closing line left open.
// The real program, headless and capturing, its standard output a
// pseudo-terminal whose output processing is off (so that the test sees
// the bytes as written) or a pipe.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>

#include "moments.h"
#include "support/terminal.h"

namespace zdemo::testing {
namespace {

struct Output_Case {
    bool terminal;
    bool capture;
};

void PrintTo(const Output_Case& c, std::ostream* os) {
    *os << (c.capture ? "capturing" : "headless") << ", standard output " << (c.terminal ? "a terminal" : "a pipe");
}

struct Ran {
    int status = -1;  // as waitpid gives it
    std::string out;
};

// Runs zdemo with standard output on a new pseudo-terminal or a pipe, and
// reads everything it writes there.
Ran Run_With_Output(const std::vector<std::string>& args, bool terminal) {
    Pseudo_Terminal pty;
    Program_Options options = Unattended(args);
    if (terminal) {
        if (!pty.Open() || !pty.Raw_Output()) return {};
        options.stdout_fd = pty.Slave();
    }
    Running_Program program(options);
    // The terminal stays open on this side until the program has ended, so
    // that nothing it wrote is lost when its end closes.
    const Program_Result r = program.Finish(std::chrono::minutes(2));
    Ran ran;
    ran.out = terminal ? pty.Read_Until_Quiet() : r.out;
    ran.status = r.exit_code >= 0 ? W_EXITCODE(r.exit_code, 0) : W_EXITCODE(0, r.signal);
    return ran;
}

class Terminal_Line : public ::testing::TestWithParam<Output_Case> {};

TEST_P(Terminal_Line, OnlyATerminalGetsALineEndAfterTheClosingLine) {
    const Output_Case c = GetParam();
    Scratch_Dir dir;
    const Demo_Files files = Default_Files({30, 30, 30});
    Write_Demo_Dir(dir.Path(), files);
    std::vector<std::string> args = {"--headless", "--no-sound", "--dir", dir.Path().string(), "--keys", "0.1"};
    if (c.capture) args.insert(args.end(), {"--capture", (dir.Path() / "capture").string()});
    const Ran ran = Run_With_Output(args, c.terminal);
    ASSERT_TRUE(WIFEXITED(ran.status)) << ran.status;
    EXPECT_EQ(WEXITSTATUS(ran.status), 0);
    const std::string show = Start_Up_Lines(files.module, "faults") + "Data file: FAULTS.DAT" + std::string(Closing_Line);
    EXPECT_EQ(ran.out, c.terminal ? show + "\r\n" : show);
}

INSTANTIATE_TEST_SUITE_P(Outputs, Terminal_Line,
                         ::testing::Values(Output_Case{true, false}, Output_Case{false, false}, Output_Case{true, true},
                                           Output_Case{false, true}));

}  // namespace
}  // namespace zdemo::testing
