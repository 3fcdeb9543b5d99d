// The command line: every option's good values, and each bad one refused
// with one line on standard error and exit code 2, before anything else.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "host/run/options.h"
#include "host/run/show_length.h"
#include "mini_show.h"
#include "support/show_fixture.h"

namespace zdemo {
namespace {

// Calls the parser the way main would. The arguments are taken by value because argv needs
// pointers to writable characters, and these strings must outlive the call. On a refusal the
// result is empty and the reason is in *error.
std::optional<Options> Parse(std::vector<std::string> args, std::string* error) {
    // The program name goes in before any pointer is taken; inserting it later could move the
    // strings and leave argv pointing at freed memory.
    args.insert(args.begin(), "zdemo");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    // argv ends with a null pointer as it does in main, and the count passed on leaves it out.
    argv.push_back(nullptr);
    return Parse_Options(static_cast<int>(args.size()), argv.data(), error);
}

TEST(Options, DefaultsWithNoArguments) {
    std::string error;
    const auto o = Parse({}, &error);
    // Everything below reads through the optional, so the test has to stop here if parsing failed.
    ASSERT_TRUE(o);
    EXPECT_EQ(o->display, Display_Choice::Automatic);
    EXPECT_EQ(o->scale, Scale_Choice::Sharp);
    EXPECT_EQ(o->fps, 60);
    EXPECT_FALSE(o->dir);
    // 16777216 bytes are 16 MiB.
    EXPECT_EQ(o->memory_bytes, 16777216u);
    EXPECT_FALSE(o->no_sound);
    EXPECT_TRUE(o->key_seconds.empty());
    EXPECT_FALSE(o->capture_dir);
    EXPECT_FALSE(o->record_file);
    // A start of 0.0 stands for the beginning of the show, so this field needs no optional, unlike
    // the directory and file options around it.
    EXPECT_EQ(o->start_seconds, 0.0);
    EXPECT_FALSE(o->loop);
    EXPECT_FALSE(o->help);
    EXPECT_FALSE(o->version);
}

TEST(Options, GoodValues) {
    struct Case {
        std::vector<std::string> args;
        // Looks at just the fields its row is about, so a row does not have to spell out a whole
        // Options value.
        std::function<bool(const Options&)> check;
    };
    // Besides plain values, the rows fix the rules of the syntax. A value may follow as the next
    // argument or after '='. A repeated option takes its last value, so --length 5 --length .25
    // gives 0.25, and a display option may be repeated if it is the same one. Both ends of a range
    // are accepted: 0 and 48000 for --fps, 0 and 4294967295 for --memory. Key times stay in the
    // order given, so 5,1 is not sorted, and .25 and 10. are both numbers.
    const std::vector<Case> cases = {
        {{"--window"}, [](const Options& o) { return o.display == Display_Choice::Window; }},
        {{"--scale", "integer"}, [](const Options& o) { return o.scale == Scale_Choice::Integer; }},
        {{"--scale=nearest"}, [](const Options& o) { return o.scale == Scale_Choice::Nearest; }},
        {{"--scale", "nearest", "--scale", "sharp"}, [](const Options& o) { return o.scale == Scale_Choice::Sharp; }},
        {{"--fullscreen"}, [](const Options& o) { return o.display == Display_Choice::Fullscreen; }},
        {{"--headless"}, [](const Options& o) { return o.display == Display_Choice::Headless; }},
        {{"--headless", "--headless"}, [](const Options& o) { return o.display == Display_Choice::Headless; }},
        {{"--fps", "0"}, [](const Options& o) { return o.fps == 0; }},
        {{"--fps", "30"}, [](const Options& o) { return o.fps == 30; }},
        {{"--fps=120"}, [](const Options& o) { return o.fps == 120; }},
        {{"--fps", "48000"}, [](const Options& o) { return o.fps == 48000; }},
        {{"--dir", "/some/where"}, [](const Options& o) { return o.dir == "/some/where"; }},
        {{"--dir=rel dir"}, [](const Options& o) { return o.dir == "rel dir"; }},
        {{"--memory", "0"}, [](const Options& o) { return o.memory_bytes == 0; }},
        {{"--memory", "1000000"}, [](const Options& o) { return o.memory_bytes == 1000000; }},
        {{"--memory", "4294967295"}, [](const Options& o) { return o.memory_bytes == 4294967295u; }},
        {{"--no-sound"}, [](const Options& o) { return o.no_sound; }},
        {{"--keys", "2"}, [](const Options& o) { return o.key_seconds == std::vector<double>{2}; }},
        {{"--keys", "0,1.5,.25,10."}, [](const Options& o) { return o.key_seconds == std::vector<double>{0, 1.5, 0.25, 10}; }},
        {{"--keys=5,1"}, [](const Options& o) { return o.key_seconds == std::vector<double>{5, 1}; }},
        {{"--capture", "out"}, [](const Options& o) { return o.capture_dir == "out"; }},
        {{"--record", "show.mp4", "--fps", "30"}, [](const Options& o) { return o.record_file == "show.mp4" && o.fps == 30; }},
        {{"--capture", "out", "--headless"}, [](const Options& o) { return o.capture_dir && o.display == Display_Choice::Headless; }},
        {{"--help"}, [](const Options& o) { return o.help; }},
        {{"-h"}, [](const Options& o) { return o.help; }},
        {{"--version"}, [](const Options& o) { return o.version; }},
        {{"--length", "90"}, [](const Options& o) { return o.length_seconds == 90.0; }},
        {{"--length=2.5"}, [](const Options& o) { return o.length_seconds == 2.5; }},
        {{"--length", "0"}, [](const Options& o) { return o.length_seconds == 0.0; }},
        {{"--length", "5", "--length", ".25"}, [](const Options& o) { return o.length_seconds == 0.25; }},
        {{"--capture", "out", "--length", "3"}, [](const Options& o) { return o.capture_dir && o.length_seconds == 3.0; }},
        {{"--start", "90"}, [](const Options& o) { return o.start_seconds == 90.0 && !o.loop; }},
        {{"--start=.5", "--start", "12.25"}, [](const Options& o) { return o.start_seconds == 12.25; }},
        {{"--loop"}, [](const Options& o) { return o.loop && o.start_seconds == 0.0; }},
        {{"--start", "0", "--fps", "0"}, [](const Options& o) { return o.start_seconds == 0.0 && o.fps == 0; }},
        {{"--loop", "--start", "3", "--length", "2"},
         [](const Options& o) { return o.loop && o.start_seconds == 3.0 && o.length_seconds == 2.0; }},
        {{"--record", "x.mp4", "--start", "1"}, [](const Options& o) { return o.record_file && o.start_seconds == 1.0; }},
        {{"--window"}, [](const Options& o) { return o.scale == Scale_Choice::Sharp; }},
        {{"--scale", "integer"}, [](const Options& o) { return o.scale == Scale_Choice::Integer; }},
        {{"--scale=nearest"}, [](const Options& o) { return o.scale == Scale_Choice::Nearest; }},
        {{"--scale", "nearest", "--scale", "sharp"}, [](const Options& o) { return o.scale == Scale_Choice::Sharp; }},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto o = Parse(c.args, &error);
        // Stops before the check dereferences an empty result; args[0] can be printed because each
        // row has at least one argument.
        ASSERT_TRUE(o) << c.args[0] << ": " << error;
        EXPECT_TRUE(c.check(*o)) << c.args[0];
    }
}

TEST(Options, LengthBoundIsTheOptionElseAnHourForCaptureAndRecord) {
    struct Case {
        std::vector<std::string> args;
        // Empty means that the options set no bound, which is different from a bound of 0.
        std::optional<Sample_Time> bound;
    };
    const std::vector<Case> cases = {
        {{}, std::nullopt},
        {{"--headless"}, std::nullopt},
        {{"--length", "2.5"}, 120000},
        {{"--capture", "out"}, 3600LL * 48000},
        {{"--record", "x.mp4"}, 3600LL * 48000},
        {{"--record", "x.mp4", "--length", "0.5"}, 24000},
        {{"--capture", "out", "--length", "7200"}, 7200LL * 48000},
        // A clip: the length counts from the start moment.
        {{"--start", "10", "--length", "2.5"}, 12LL * 48000 + 24000},
        {{"--start", "0.5"}, std::nullopt},
        {{"--capture", "out", "--start", "60"}, 3660LL * 48000},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto o = Parse(c.args, &error);
        ASSERT_TRUE(o) << error;
        // The first row has no arguments, and back() on an empty vector is undefined, hence the
        // test for empty.
        EXPECT_EQ(Length_Bound(*o), c.bound) << (c.args.empty() ? "" : c.args.back());
    }
}

// The time is written without trailing zeros and with very small remainders dropped: 48001 frames
// are about 1.00002 s and read "1", while 72048 frames read "1.501".
TEST(Options, LengthNoteNamesTheShowTimeInSeconds) {
    const std::pair<Sample_Time, const char*> cases[] = {
        {3600LL * 48000, "3600"}, {120000, "2.5"}, {6000, "0.125"}, {0, "0"}, {48001, "1"}, {72000 + 48, "1.501"},
    };
    for (const auto& [t, seconds] : cases)
        EXPECT_EQ(Length_Note(t), std::string("zdemo: --length reached after ") + seconds + " s of show; ending\n");
}

// Seconds are multiplied by 48000, so 0.5 becomes 24000 and 2 becomes 96000.
TEST(Options, KeyTimesBecomeSampleFrames) {
    std::string error;
    const auto o = Parse({"--keys", "0,0.5,2"}, &error);
    ASSERT_TRUE(o);
    EXPECT_EQ(Key_Sample_Times(*o), (std::vector<Sample_Time>{0, 24000, 96000}));
}

// Each of these is refused, by the parser and by the program.
const std::vector<std::vector<std::string>> Bad_Command_Lines = {
    {"--bogus"},
    {"-x"},
    {"stray"},
    {"--fps"},
    {"--fps", ""},
    {"--fps", "-1"},
    {"--fps", "1.5"},
    {"--fps", "abc"},
    {"--fps", "48001"},
    {"--fps", "99999999999999999999"},
    {"--fps=", "60"},
    {"--memory", "4294967296"},
    {"--memory", "-5"},
    {"--memory", "16M"},
    {"--memory"},
    {"--dir"},
    {"--dir="},
    {"--keys"},
    {"--keys", ""},
    {"--keys", "1,,2"},
    {"--keys", "1,"},
    {"--keys", "-1"},
    {"--keys", "1e3"},
    {"--keys", "nan"},
    {"--keys", "inf"},
    {"--keys", "1.2.3"},
    {"--keys", "."},
    {"--keys", "2000000000"},
    {"--window", "--headless"},
    {"--fullscreen", "--window"},
    {"--window=yes"},
    {"--no-sound=1"},
    {"--capture"},
    {"--capture", ""},
    {"--record"},
    {"--capture", "out", "--fps", "0"},
    {"--fps", "0", "--record", "x.mp4"},
    {"--capture", "out", "--window"},
    {"--record", "x.mp4", "--fullscreen"},
    {"--help", "--bogus"},
    {"--length"},
    {"--length", ""},
    {"--length="},
    {"--length", "-1"},
    {"--length", "1e3"},
    {"--length", "abc"},
    {"--length", "1,2"},
    {"--length", "2000000000"},
    {"--capture", "out", "--record", "x.mp4"},
    {"--record", "x.mp4", "--capture", "out"},
    {"--start"},
    {"--start", ""},
    {"--start", "-3"},
    {"--start", "1e2"},
    {"--start", "nan"},
    {"--start", "2000000000"},
    {"--loop=1"},
    {"--start", "5", "--fps", "0"},
    {"--loop", "--capture", "out"},
    {"--record", "x.mp4", "--loop"},
};

// The message of each kind of refusal, word for word.
TEST(Options, EachRefusalSaysWhatIsWrong) {
    // Each row holds the arguments and the bare message, with neither the "zdemo: " in front nor
    // the newline at the end that the program's own output has. The value is quoted as it was
    // typed, and where two options clash, the rows fix which of them is named first. Where one
    // line has two mistakes, the message must be about the earlier one.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--bogus=1"}, "unknown option '--bogus=1' (see zdemo --help)"},
        {{"-x"}, "unknown option '-x' (see zdemo --help)"},
        {{"stray"}, "unexpected argument 'stray' (see zdemo --help)"},
        {{"--fps"}, "option --fps needs a value"},
        {{"--fps=abc"}, "bad value for --fps: 'abc' (a whole number from 0 to 48000)"},
        {{"--scale", "Sharp"}, "bad value for --scale: 'Sharp' (sharp, integer or nearest)"},
        {{"--scale"}, "option --scale needs a value"},
        {{"--length", "-1"}, "bad value for --length: '-1' (a time in seconds, for example 90 or 2.5)"},
        {{"--memory", "16M"}, "bad value for --memory: '16M' (a number of bytes from 0 to 4294967295)"},
        {{"--dir="}, "bad value for --dir: an empty directory name"},
        {{"--capture", ""}, "bad value for --capture: an empty directory name"},
        {{"--record="}, "bad value for --record: an empty file name"},
        {{"--record"}, "option --record needs a value"},
        {{"--keys", "1,"}, "bad value for --keys: '1,' (times in seconds separated by commas, for example 2,5.5)"},
        {{"--length", "1e3"}, "bad value for --length: '1e3' (a time in seconds, for example 90 or 2.5)"},
        {{"--window=yes"}, "option --window takes no value"},
        {{"--no-sound=1"}, "option --no-sound takes no value"},
        {{"--help=me"}, "option --help takes no value"},
        {{"--version=2"}, "option --version takes no value"},
        {{"--fullscreen", "--headless"}, "options --fullscreen and --headless cannot be used together"},
        {{"--capture", "out", "--record", "x.mp4"}, "options --capture and --record cannot be used together"},
        {{"--record", "x.mp4", "--fps", "0"}, "--record needs a frame rate: --fps 0 cannot be used with it"},
        {{"--window", "--capture", "out"}, "--capture runs without a display: --window cannot be used with it"},
        {{"--start", "5", "--fps", "0"}, "--start needs a frame rate: --fps 0 cannot be used with it"},
        {{"--start=x"}, "bad value for --start: 'x' (a time in seconds, for example 90 or 2.5)"},
        {{"--loop=1"}, "option --loop takes no value"},
        {{"--scale"}, "option --scale needs a value"},
        {{"--scale", "Sharp"}, "bad value for --scale: 'Sharp' (sharp, integer or nearest)"},
        {{"--scale="}, "bad value for --scale: '' (sharp, integer or nearest)"},
        {{"--record", "x.mp4", "--loop"}, "--record writes one run of the show: --loop cannot be used with it"},
        // The first refusal is the one told.
        {{"--fps", "x", "--bogus"}, "bad value for --fps: 'x' (a whole number from 0 to 48000)"},
    };
    for (const auto& [args, message] : cases) {
        std::string error;
        EXPECT_FALSE(Parse(args, &error)) << args[0];
        // The whole text is compared, so a change of wording in the parser has to be made here
        // too.
        EXPECT_EQ(error, message);
    }
}

// Runs the shared list of bad lines through the parser alone. Among its less obvious rows, --help
// does not excuse an unknown option beside it, and --fps= followed by 60 is refused because an
// empty value after '=' is not filled from the next argument.
TEST(Options, BadValuesGiveOneLineMessage) {
    for (const auto& args : Bad_Command_Lines) {
        std::string error;
        EXPECT_FALSE(Parse(args, &error)) << args[0];
        EXPECT_FALSE(error.empty()) << args[0];
        // The message itself must hold no newline, because the program's output has to be exactly
        // one line with its newline at the end.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

// Sends the same list through the real program, which shows that the parser's refusal reaches the
// exit code and standard error and that standard output stays empty.
TEST(Program, BadCommandLineExitsWithCodeTwoAndOneLine) {
    for (const auto& args : Bad_Command_Lines) {
        const testing::Program_Result r = testing::Run_Zdemo(testing::Unattended(args));
        // Many rows begin with the same option, so the whole command line is joined to tell which
        // one failed.
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        EXPECT_EQ(r.exit_code, 2) << shown;
        EXPECT_EQ(r.out, "") << shown;
        // An empty string has no last character, so this must hold before back() is called below.
        ASSERT_FALSE(r.err.empty()) << shown;
        // One newline in all, together with the next check that the text ends with it, means
        // exactly one complete line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << shown << ": " << r.err;
        EXPECT_EQ(r.err.back(), '\n') << shown;
        // rfind with position 0 can match only at the very start, so this tests for a prefix.
        EXPECT_EQ(r.err.rfind("zdemo: ", 0), 0u) << r.err;
    }
}

// Where a capture or a recording cannot be written, or ffmpeg cannot write
// its format, the run is refused before the show prints anything.
TEST(Program, CaptureAndRecordDestinationsAreCheckedBeforeTheShow) {
    // The directory holds the obstacles for the cases and is also where recordings would be made,
    // so the loop at the end can look for leftovers. The two entries made next are the ones it
    // allows.
    testing::Scratch_Dir scratch;
    // An ordinary file, so that making the directory plain/cap below it must fail.
    std::ofstream(scratch.Path() / "plain") << "a file";
    // A directory with the name of a recording, so that opening it as a file for writing fails
    // with "Is a directory".
    std::filesystem::create_directories(scratch.Path() / "taken.mp4");
    // Looks in /usr/bin because that is on the PATH given to the program below; an ffmpeg
    // installed elsewhere would not be found by the runs either.
    const bool have_ffmpeg = ::access("/usr/bin/ffmpeg", X_OK) == 0;
    struct Case {
        std::vector<std::string> args;
        // A part of the expected message, searched for anywhere in standard error, since the full
        // text can hold the scratch directory's changing path.
        std::string says;
        // Decides two things: whether the case is skipped on a machine without ffmpeg, and which
        // PATH the program is given. It is false for the capture case, which must be refused
        // whether or not ffmpeg is there.
        bool needs_ffmpeg;
    };
    const std::vector<Case> cases = {
        {{"--record", "/no/such/dir/a.mp4"}, "cannot write /no/such/dir/a.mp4: No such file or directory", true},
        {{"--record", (scratch.Path() / "taken.mp4").string()}, "Is a directory", true},
        {{"--record", (scratch.Path() / "show.no-such-format").string()}, "format", true},
        {{"--record", (scratch.Path() / "show.gif").string()}, "format", true},
        {{"--capture", (scratch.Path() / "plain" / "cap").string()}, "cannot make the capture directory", false},
        {{"--record", (scratch.Path() / "show.mp4").string()}, "ffmpeg, which is not on the PATH", false},
    };
    for (const Case& c : cases) {
        // Adds the destination to each failure below, as the checks themselves do not name their
        // case.
        SCOPED_TRACE(c.args.back());
        if (c.needs_ffmpeg && !have_ffmpeg) continue;
        testing::Program_Options o = testing::Unattended(c.args);
        // The run starts in a complete show, so the refusal comes from the destination and not
        // from missing show data.
        o.cwd = testing::Mini_Show_Dir();
        // The last case has no ffmpeg to find; the others find the system's.
        o.env["PATH"] = c.needs_ffmpeg ? "/usr/bin:/bin" : scratch.Path().string();
        const testing::Program_Result r = testing::Run_Zdemo(o);
        EXPECT_EQ(r.exit_code, 2) << r.err;
        // Empty standard output is the sign that the show had not begun to print when the run was
        // refused.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // Nothing was made where the recordings would have gone.
    for (const auto& e : std::filesystem::directory_iterator(scratch.Path()))
        EXPECT_TRUE(e.path().filename() == "plain" || e.path().filename() == "taken.mp4") << e.path();
}

TEST(Program, HelpAndVersionGoToStandardOutput) {
    // Asking for help is a success: exit code 0, with the text on standard output and nothing on
    // standard error, the reverse of a refusal.
    const testing::Program_Result help = testing::Run_Zdemo(testing::Unattended({"--help"}));
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.err, "");
    // A new option has to be added to this list by hand for its place in the help text to be
    // checked. "Pause" is no option, but the help has to mention it as well.
    for (const char* option : {"--window", "--fullscreen", "--headless", "--fps", "--dir", "--memory", "--no-sound",
                               "--keys", "--capture", "--record", "--length", "--start", "--loop", "--scale", "--help", "--version",
                               "Pause"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    // The newline in front makes sure that the heading starts a line of its own.
    EXPECT_NE(help.out.find("\nExit status:\n  0  The show ran"), std::string::npos) << help.out;

    const testing::Program_Result version = testing::Run_Zdemo(testing::Unattended({"--version"}));
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.err, "");
    // Only the program name and the space are fixed, so a new version number does not break the
    // test; the next check keeps the output to one line.
    EXPECT_EQ(version.out.rfind("zdemo ", 0), 0u);
    EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 1);
}

}  // namespace
}  // namespace zdemo
