// The line end after the closing line: on a terminal the host puts the
// cursor on a line of its own after the show (as DOS put its prompt there);
// into a pipe the bytes are exactly the show's, the closing line left open.
// The real program, headless and capturing, its standard output a
// pseudo-terminal whose output processing is off (so that the test sees
// the bytes as written) or a pipe.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "moments.h"
#include "support/terminal.h"

namespace zdemo::testing {
namespace {

namespace fs = std::filesystem;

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

// The bytes as a terminal shows the DOS console's: a NUL as a blank.
std::string As_Shown(std::string bytes) {
    std::replace(bytes.begin(), bytes.end(), '\0', ' ');
    return bytes;
}

// Runs zdemo with standard output on a new pseudo-terminal or a pipe, and
// reads everything it writes there; standard error too goes to the
// terminal when `both`.
enum class Error_To { Pipe, Same_Terminal, Other_Terminal };

Ran Run_With_Output(const std::vector<std::string>& args, bool terminal, Error_To error_to = Error_To::Pipe,
                    std::string* err = nullptr, const Environment_Changes& env = {}) {
    Pseudo_Terminal pty;
    Pseudo_Terminal other;
    Program_Options options = Unattended(args);
    for (const auto& [name, value] : env) options.env[name] = value;
    if (terminal) {
        if (!pty.Open() || !pty.Raw_Output()) return {};
        options.stdout_fd = pty.Slave();
        if (error_to == Error_To::Same_Terminal) options.stderr_fd = pty.Slave();
    }
    if (error_to == Error_To::Other_Terminal) {
        if (!other.Open() || !other.Raw_Output()) return {};
        options.stderr_fd = other.Slave();
    }
    Running_Program program(options);
    // The terminal stays open on this side until the program has ended, so
    // that nothing it wrote is lost when its end closes.
    const Program_Result r = program.Finish(std::chrono::minutes(2));
    Ran ran;
    ran.out = terminal ? pty.Read_Until_Quiet() : r.out;
    ran.status = r.exit_code >= 0 ? W_EXITCODE(r.exit_code, 0) : W_EXITCODE(0, r.signal);
    if (err) *err = error_to == Error_To::Other_Terminal ? other.Read_Until_Quiet() : r.err;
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
    ASSERT_NE(show.find('\0'), std::string::npos) << "the module's title is padded with NULs";
    EXPECT_EQ(ran.out, c.terminal ? As_Shown(show) + "\r\n" : show);
}

INSTANTIATE_TEST_SUITE_P(Outputs, Terminal_Line,
                         ::testing::Values(Output_Case{true, false}, Output_Case{false, false}, Output_Case{true, true},
                                           Output_Case{false, true}));

// The --length note comes while the console's line "Data file: FAULTS.DAT"
// stands open.
std::vector<std::string> Length_Args(const fs::path& dir, bool capture) {
    std::vector<std::string> args = {"--headless", "--no-sound", "--dir", dir.string(), "--length", "0.2"};
    if (capture) args.insert(args.end(), {"--capture", (dir / "capture").string()});
    return args;
}

// The note's time is the real time the headless host saw: "after T s".
std::string Any_Time(std::string text) {
    const std::string from = "reached after ";
    const std::size_t at = text.find(from);
    if (at == std::string::npos) return text;
    const std::size_t end = text.find(" s of show", at);
    if (end == std::string::npos) return text;
    std::string shown = text.substr(0, at + from.size());
    shown.push_back('T');
    shown.append(text, end, std::string::npos);
    return shown;
}

class Terminal_Notes : public ::testing::TestWithParam<bool> {};

TEST_P(Terminal_Notes, ANoteOnTheConsolesTerminalBeginsOnALineOfItsOwn) {
    const bool capture = GetParam();
    Scratch_Dir dir;
    const Demo_Files files = Default_Files({30, 30, 30});
    Write_Demo_Dir(dir.Path(), files);
    const Ran ran = Run_With_Output(Length_Args(dir.Path(), capture), true, Error_To::Same_Terminal);
    ASSERT_TRUE(WIFEXITED(ran.status)) << ran.status;
    EXPECT_EQ(WEXITSTATUS(ran.status), 0);
    const std::string note = "zdemo: --length reached after T s of show; ending\n";
    const std::string before = As_Shown(Start_Up_Lines(files.module, "faults")) + "Data file: FAULTS.DAT\n";
    if (!capture) {
        EXPECT_EQ(Any_Time(ran.out), before + note + std::string(Closing_Line) + "\r\n");
        return;
    }
    // The capture's progress line is drawn between them, as the time goes.
    EXPECT_EQ(ran.out.substr(0, before.size()), before);
    const std::string out = Any_Time(ran.out);
    const std::size_t at = out.find(note);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_TRUE(out[at - 1] == '\n' || out.compare(at - 4, 4, "\r\033[K") == 0) << out;
    EXPECT_NE(ran.out.find(std::string(Closing_Line) + "\r\n"), std::string::npos) << ran.out;
}

// The sound's note, from the audio output: no device, when the console's
// line "Data file: FAULTS.DAT" stands open.
TEST(Terminal_Notes, TheSoundsNoteBeginsOnALineOfItsOwn) {
    Scratch_Dir dir;
    const Demo_Files files = Default_Files({30, 30, 30});
    Write_Demo_Dir(dir.Path(), files);
    const Ran ran = Run_With_Output({"--headless", "--dir", dir.Path().string(), "--keys", "0.3"}, true,
                                    Error_To::Same_Terminal, nullptr, {{"SDL_AUDIODRIVER", "no-such-driver"}});
    ASSERT_TRUE(WIFEXITED(ran.status)) << ran.status;
    const std::size_t at = ran.out.find("zdemo: no audio device (");
    ASSERT_NE(at, std::string::npos) << ran.out;
    const std::string before = "Data file: FAULTS.DAT\n";
    ASSERT_GE(at, before.size()) << ran.out;
    EXPECT_EQ(ran.out.substr(at - before.size(), before.size()), before) << ran.out;
}

INSTANTIATE_TEST_SUITE_P(Runs, Terminal_Notes, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "capturing" : "headless"; });

// Standard error elsewhere (a pipe, another terminal): the console's
// terminal gets the show's lines alone, with no line end the show did not
// write, and the note goes whole to standard error.
class Terminal_Notes_Elsewhere : public ::testing::TestWithParam<Error_To> {};

TEST_P(Terminal_Notes_Elsewhere, LeaveTheConsolesTerminalAlone) {
    Scratch_Dir dir;
    const Demo_Files files = Default_Files({30, 30, 30});
    Write_Demo_Dir(dir.Path(), files);
    std::string err;
    const Ran ran = Run_With_Output(Length_Args(dir.Path(), false), true, GetParam(), &err);
    ASSERT_TRUE(WIFEXITED(ran.status)) << ran.status;
    EXPECT_EQ(ran.out, As_Shown(Start_Up_Lines(files.module, "faults")) + "Data file: FAULTS.DAT" +
                           std::string(Closing_Line) + "\r\n");
    EXPECT_EQ(Any_Time(err), "zdemo: --length reached after T s of show; ending\n");
}

INSTANTIATE_TEST_SUITE_P(Errors, Terminal_Notes_Elsewhere,
                         ::testing::Values(Error_To::Pipe, Error_To::Other_Terminal),
                         [](const ::testing::TestParamInfo<Error_To>& i) {
                             return i.param == Error_To::Pipe ? "a_pipe" : "another_terminal";
                         });

// --start past the end of the built show: the show runs to its end on the
// way, and standard error says where that was. On the terminal the note
// begins below the closing line and the cursor is then on a line of its own
// already; a capture holds no frame and says the same.
class Start_Past_The_End : public ::testing::TestWithParam<bool> {};

TEST_P(Start_Past_The_End, SaysWhereTheShowEnded) {
    const bool capture = GetParam();
    Scratch_Dir dir;
    std::vector<std::string> args = {"--headless", "--no-sound", "--dir", ZDEMO_DEMO_DIR, "--start", "9999"};
    if (capture) args.insert(args.end(), {"--capture", (dir.Path() / "capture").string()});
    const std::string says = " s, before the --start moment (9999 s)\n";
    {
        const Ran ran = Run_With_Output(args, true, Error_To::Same_Terminal);
        ASSERT_TRUE(WIFEXITED(ran.status)) << ran.status;
        EXPECT_EQ(WEXITSTATUS(ran.status), 0);
        const std::size_t at = ran.out.find(std::string(Closing_Line) + "\nzdemo: the show ended at ");
        ASSERT_NE(at, std::string::npos) << ran.out;
        EXPECT_TRUE(ran.out.ends_with(says)) << ran.out;
    }
    std::string err;
    const Ran ran = Run_With_Output(args, false, Error_To::Pipe, &err);
    EXPECT_TRUE(ran.out.ends_with(Closing_Line)) << ran.out;
    EXPECT_TRUE(err.starts_with("zdemo: the show ended at ")) << err;
    EXPECT_TRUE(err.ends_with(says)) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    if (capture) {
        EXPECT_TRUE(fs::is_empty(dir.Path() / "capture" / "frames"));
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, Start_Past_The_End, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "capturing" : "headless"; });

}  // namespace
}  // namespace zdemo::testing
