// A recording's failures told in the program's own words, one line: a
// --start past the show's end leaves nothing to record; a probe of ffmpeg
// that fails for a reason of ffmpeg's own (a library it cannot load, no
// memory) says that reason, not that the format is wrong.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "moments.h"

namespace zdemo::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Built as a std::string so that it can be handed to ends_with below.
const std::string Closing(Closing_Line);

// Counts newlines, so a last line without its newline is not counted: "a\nb" gives 1 and an empty
// text gives 0.
std::size_t Lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST(Record_Words, AStartPastTheEndLeavesNothingToRecord) {
    // The run below gets a PATH that starts with /usr/bin, so the ffmpeg looked for here is the
    // one that search finds first.
    if (::access("/usr/bin/ffmpeg", X_OK) != 0) GTEST_SKIP() << "ffmpeg is not installed: recording not tested";
    Scratch_Dir scratch;
    // The show ends at its ending's order, well before 100 s.
    std::vector<double> orders(20, 0.06);
    // Twenty orders of 0.06 s come to about 1.2 s, and they include order 19, which the ending
    // waits for.
    Write_Demo_Dir(scratch.Path() / "demo", Default_Files(orders));
    const fs::path file = scratch.Path() / "show.mp4";
    Running_Program program({"--dir", (scratch.Path() / "demo").string(), "--record", file.string(), "--start", "100"},
                            {{"PATH", "/usr/bin:/bin"}}, -1);
    const Program_Result r = program.Finish(120s);
    ASSERT_FALSE(r.timed_out);
    // The show itself has run, so the closing line is on standard output and the exit code is 1;
    // the refusals in the next test come before the show, with 2 and no output.
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(r.out.ends_with(Closing)) << r.out;
    EXPECT_EQ(r.err, "zdemo: nothing to record: the show ended before the --start moment; " + file.string() +
                         " was not written\n");
    EXPECT_FALSE(fs::exists(file));
    // A failed recording must leave no temporary file beside its target either. The loop looks at
    // the scratch directory itself, not into demo.
    for (const auto& e : fs::directory_iterator(scratch.Path()))
        EXPECT_FALSE(e.path().filename().string().starts_with(".zdemo-")) << e.path();
}

// Each case puts a shell script named ffmpeg first on the PATH, so this test needs no installed
// ffmpeg and does not skip.
TEST(Record_Words, AProbeThatFailsForFfmpegsOwnReasonSaysIt) {
    Scratch_Dir scratch;
    Write_Demo_Dir(scratch.Path() / "demo", Default_Files({30}));
    // `expected` is the whole of standard error. In the last case the script's own words must not
    // appear in it, unlike in the first two.
    struct Case {
        const char* what;
        std::string script;  // the body of the fake ffmpeg
        std::string expected;
    } cases[] = {
        {"a library it cannot load",
         "echo 'ffmpeg: error while loading shared libraries: libx264.so.164: failed to map segment from shared object' >&2; exit 127",
         "zdemo: ffmpeg failed trying a recording before the show: ffmpeg: error while loading shared libraries: "
         "libx264.so.164: failed to map segment from shared object\n"},
        {"no memory", "echo 'Error while opening encoder: Cannot allocate memory' >&2; exit 1",
         "zdemo: ffmpeg failed trying a recording before the show: Error while opening encoder: Cannot allocate memory\n"},
        {"killed, without a word", "kill -KILL $$",
         "zdemo: ffmpeg failed trying a recording before the show: ffmpeg ended by signal 9\n"},
        {"a format it cannot write", "echo \"Unable to find a suitable output format for 'probe.xyz'\" >&2; exit 1",
         "zdemo: ffmpeg cannot write a video with sound in the format of " + (scratch.Path() / "show.mp4").string() +
             " ('.mp4'; show.mp4 and show.mkv can be)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path bin = scratch.Path() / "bin";
        fs::create_directories(bin);
        // The unnamed stream truncates the previous case's script and closes at the end of this
        // statement. Linux refuses to execute a file still open for writing, so it must be closed
        // before the program starts.
        std::ofstream(bin / "ffmpeg") << "#!/bin/sh\n" << c.script << "\n";
        fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
        Running_Program program(
            {"--dir", (scratch.Path() / "demo").string(), "--record", (scratch.Path() / "show.mp4").string()},
            {{"PATH", bin.string() + ":/usr/bin:/bin"}}, -1);
        const Program_Result r = program.Finish(60s);
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(Lines(r.err), 1u) << r.err;
        EXPECT_EQ(r.err, c.expected);
    }
}

}  // namespace
}  // namespace zdemo::testing
