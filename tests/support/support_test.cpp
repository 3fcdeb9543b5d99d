// The test support itself: the child-process runner's options each reach
// the child, its results say how the child ended, the environment scrub and
// the unattended environment hold what they say, the pseudo-terminal's raw
// output is the bytes as written, and the PNG decoder reads indexed pictures
// and only the header of any other.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "support/environment.h"
#include "support/hash.h"
#include "support/png_decoder.h"
#include "support/program.h"
#include "support/show_fixture.h"
#include "support/terminal.h"

namespace zdemo::testing {
namespace {

using namespace std::chrono_literals;

// Arguments added after the script become $0, $1 and so on inside it. The environment is the
// test's own until a test sets env.
Program_Options Shell(const std::string& script) {
    Program_Options o;
    o.program = "/bin/sh";
    o.args = {"-c", script};
    return o;
}

// The published test values of 64-bit FNV-1a, and a hash carried on over
// two runs of bytes equal to the hash of both at once.
TEST(Support_Hash, Fnv1aGivesThePublishedValues) {
    auto of = [](std::string_view text) {
        return Fnv1a({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    };
    EXPECT_EQ(of(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(of("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(of("foobar"), 0x85944171f73967e8ull);
    const std::uint8_t foo[] = {'f', 'o', 'o'}, bar[] = {'b', 'a', 'r'};
    // The hash of "foo" is the starting value for "bar", so no state besides the 64-bit value is
    // needed to carry on.
    EXPECT_EQ(Fnv1a(bar, Fnv1a(foo)), of("foobar"));
}

TEST(Support_Process, EachOptionReachesTheChild) {
    struct Case {
        const char* what;
        std::string script;
        std::function<void(Program_Options&)> set;
        std::string out;
    };
    // The first argument after the script is $0, so "one two" shows up there in one piece and $1
    // is empty. The shell's ${NAME-word} gives the word only for an unset name, so "unset" proves
    // that HOME was removed and not merely emptied. The limit is 256 << 20 = 268435456 bytes,
    // which ulimit -v prints in units of 1024 bytes: 262144.
    const Case cases[] = {
        {"arguments", "echo \"$0|$1\"", [](Program_Options& o) { o.args.push_back("one two"); }, "one two|\n"},
        {"environment", "echo \"${ZDEMO_TEST_SET-none}|${HOME-unset}\"",
         [](Program_Options& o) { o.env = {{"ZDEMO_TEST_SET", "yes"}, {"HOME", std::nullopt}}; }, "yes|unset\n"},
        {"working directory", "pwd", [](Program_Options& o) { o.cwd = "/"; }, "/\n"},
        {"address-space limit", "ulimit -v", [](Program_Options& o) { o.address_space_bytes = 256ull << 20; },
         "262144\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh options for each case, so that one case's setting does not carry over into the
        // next.
        Program_Options o = Shell(c.script);
        c.set(o);
        const Program_Result r = Run_Zdemo(o, 20s);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(Support_Process, StandardInputComesFromTheGivenDescriptorAndOtherwiseIsEmpty) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "typed", 5), 5);
    // The write end has to be closed before the run: cat reads until end of file, and an open
    // copy, here or inherited by the child, would keep it waiting. The five bytes wait in the
    // pipe's buffer until then.
    close(fds[1]);
    Program_Options o = Shell("cat");
    o.stdin_fd = fds[0];
    EXPECT_EQ(Run_Zdemo(o, 20s).out, "typed");
    // The runner only duplicates the descriptor in the child; closing the original stays with the
    // test.
    close(fds[0]);
    EXPECT_EQ(Run_Zdemo(Shell("cat"), 20s).out, "");
}

TEST(Support_Process, OutputsAreKeptApartAndTheEndIsTold) {
    const Program_Result written = Run_Zdemo(Shell("echo out; echo err >&2; exit 3"), 20s);
    EXPECT_EQ(written.out, "out\n");
    EXPECT_EQ(written.err, "err\n");
    EXPECT_EQ(written.exit_code, 3);
    EXPECT_EQ(written.signal, 0);
    EXPECT_FALSE(written.timed_out);

    // $$ is the shell's own process number, so the shell itself dies by the signal and exit_code
    // keeps its initial -1.
    const Program_Result killed = Run_Zdemo(Shell("kill -TERM $$"), 20s);
    EXPECT_EQ(killed.exit_code, -1);
    EXPECT_EQ(killed.signal, SIGTERM);

    // exec puts sleep in the shell's place, so the SIGKILL at the limit hits the sleeping process
    // itself and no grandchild is left holding the pipes. The bound on the seconds shows that the
    // run was cut short of its 30.
    const Program_Result slow = Run_Zdemo(Shell("exec sleep 30"), 300ms);
    EXPECT_TRUE(slow.timed_out);
    EXPECT_EQ(slow.signal, SIGKILL);
    EXPECT_LT(slow.seconds, 20.0);
}

TEST(Support_Process, WaitingForOutputEndsWithTheProgram) {
    // Again exec, so that the SIGTERM below reaches whichever program holds the process number,
    // shell or sleep.
    Running_Program said(Shell("echo ready; exec sleep 30"));
    EXPECT_TRUE(said.Wait_For_Output("ready", 20s));
    EXPECT_TRUE(said.Running());
    said.Send_Signal(SIGTERM);
    EXPECT_EQ(said.Finish(20s).signal, SIGTERM);
    EXPECT_LT(said.Seconds_After_Signal(), 20.0);

    Running_Program silent(Shell("echo other"));
    // Both pipes reach end of file when the shell exits, so this returns without using up the 20
    // seconds. Finish is not called here; the destructor reaps the child.
    EXPECT_FALSE(silent.Wait_For_Output("ready", 20s));
    EXPECT_EQ(silent.Out(), "other\n");
}

TEST(Support_Process, OutputOfAnotherProgram) {
    // The "x" fills $0. The script reads the variable from its environment, which shows that
    // Output_Of passes env on.
    EXPECT_EQ(Output_Of({"/bin/sh", "-c", "echo \"$ZDEMO_TEST_SET\"", "x"}, {{"ZDEMO_TEST_SET", "given"}}), "given\n");
}

// The test's own environment is put back as it was.
class Support_Environment : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"ULTRASND", "BLASTER", "DISPLAY"}) {
            const char* v = std::getenv(name);
            // The value is copied into a string because a later setenv or unsetenv may invalidate
            // what getenv returned. nullopt keeps an unset name apart from an empty one, so
            // TearDown can unset it again.
            saved_.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(Support_Environment, ScrubTakesOutTheSoundCardSettings) {
    // Set first, so that there is something to take out even on a machine without these settings.
    setenv("ULTRASND", "240,1,1,11,5", 1);
    setenv("BLASTER", "A220 I5 D1", 1);
    Scrub_Sound_Card_Settings();
    EXPECT_EQ(std::getenv("ULTRASND"), nullptr);
    EXPECT_EQ(std::getenv("BLASTER"), nullptr);
}

TEST_F(Support_Environment, AnUnattendedRunSeesNoDisplayNoSoundCardAndTheDummyAudio) {
    // The three names are given values in the test's own environment, which the child would
    // inherit if the unattended changes did not unset them.
    setenv("ULTRASND", "240,1,1,11,5", 1);
    setenv("BLASTER", "A220 I5 D1", 1);
    setenv("DISPLAY", ":99", 1);
    Program_Options o = Unattended({});
    o.program = "/bin/sh";
    o.args = {"-c", "echo \"${ULTRASND-none}|${BLASTER-none}|${DISPLAY-none}|${WAYLAND_DISPLAY-none}|$SDL_AUDIODRIVER\""};
    EXPECT_EQ(Run_Zdemo(o, 20s).out, "none|none|none|none|dummy\n");
    // The runner's own constructor for zdemo uses the same environment.
    Running_Program program(std::vector<std::string>{}, {}, -1, std::nullopt, "/usr/bin/env");
    // With no arguments, env prints its environment as one NAME=value line for each entry.
    const std::string env = program.Finish(20s).out;
    EXPECT_NE(env.find("SDL_AUDIODRIVER=dummy\n"), std::string::npos) << env;
    for (const char* gone : {"ULTRASND=", "BLASTER=", "DISPLAY="}) {
        // A plain search for "DISPLAY=" would also match inside "WAYLAND_DISPLAY=", so the name
        // must follow a line break. The first line has none before it, hence the second check,
        // where rfind from position 0 matches only at the very start.
        EXPECT_EQ(env.find(std::string("\n") + gone), std::string::npos) << gone;
        EXPECT_NE(env.rfind(gone, 0), 0u) << gone;
    }
}

TEST(Support_Terminal, RawOutputGivesTheBytesAsWritten) {
    // The cooked pass is the control: there the terminal turns each line feed into carriage return
    // and line feed, so the raw pass shows that Raw_Output makes the difference.
    for (const bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "raw output" : "cooked output");
        Pseudo_Terminal terminal;
        ASSERT_TRUE(terminal.Open());
        if (raw) {
            ASSERT_TRUE(terminal.Raw_Output());
        }
        Program_Options o = Shell("printf 'a\\nb'");
        o.stdout_fd = terminal.Slave();
        EXPECT_EQ(Run_Zdemo(o, 20s).exit_code, 0);
        // The test still holds the slave end, so there is no hang-up to wait for and the reading
        // stops on quiet instead.
        EXPECT_EQ(terminal.Read_Until_Quiet(), raw ? "a\nb" : "a\r\nb");
    }
}

TEST(Support_Terminal, ReadsUntilTheProgramHangsUp) {
    Pseudo_Terminal terminal;
    ASSERT_TRUE(terminal.Open());
    // The pause puts the second line well after the first, so a reader that stopped at the first
    // silence would miss it.
    Program_Options o = Shell("echo first >&2; sleep 0.2; echo second >&2");
    o.stderr_fd = terminal.Slave();
    Running_Program program(o);
    // The master side sees a hang-up only once the last slave descriptor is closed. The child has
    // its own copy from the fork, so the test can drop this one as soon as the program has
    // started.
    terminal.Close_Slave();
    EXPECT_EQ(terminal.Read_Until_Hung_Up(), "first\r\nsecond\r\n");
    EXPECT_EQ(program.Finish(20s).exit_code, 0);
}

// A PNG of the given kind, written with libpng; each row's bytes `row`.
void Write_Png(const std::filesystem::path& path, int width, int height, int bit_depth, int color_type,
               const std::vector<std::uint8_t>& row, int palette_entries) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point with a value other than zero, which
    // makes the assertion fail and leaves the function. A failed assertion returns only from
    // Write_Png; the calling test goes on.
    ASSERT_FALSE(setjmp(png_jmpbuf(png)));
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bit_depth, color_type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colours(static_cast<std::size_t>(palette_entries));
    // Entry i is (i, 2i, 255 - i), so entry 2 is 2, 4, 253. The three channels differ, which would
    // show a reader that swaps them.
    for (int i = 0; i < palette_entries; ++i)
        colours[static_cast<std::size_t>(i)] = {static_cast<png_byte>(i), static_cast<png_byte>(2 * i),
                                                static_cast<png_byte>(255 - i)};
    // An RGB picture passes 0 entries and gets no palette chunk.
    if (palette_entries) png_set_PLTE(png, info, colours.data(), palette_entries);
    png_write_info(png, info);
    // The same row is written each time, so it must hold a full row's bytes: 3 for the indexed
    // picture of width 3, and 4 * 3 = 12 for the RGB one of width 4.
    for (int y = 0; y < height; ++y) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

TEST(Support_Png, ReadsAnIndexedPictureAndOnlyTheHeaderOfAnyOther) {
    Scratch_Dir dir;
    Write_Png(dir.Path() / "indexed.png", 3, 2, 8, PNG_COLOR_TYPE_PALETTE, {2, 0, 1}, 3);
    Indexed_Png png;
    ASSERT_TRUE(Read_Indexed_Png((dir.Path() / "indexed.png").string(), &png));
    EXPECT_EQ(png.width, 3);
    EXPECT_EQ(png.height, 2);
    EXPECT_EQ(png.bit_depth, 8);
    EXPECT_EQ(png.color_type, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(png.palette_entries, 3);
    EXPECT_EQ(png.palette, (std::vector<std::uint8_t>{0, 0, 255, 1, 2, 254, 2, 4, 253}));
    // The one row given, 2, 0, 1, appears twice because the picture is two rows high.
    EXPECT_EQ(png.pixels, (std::vector<std::uint8_t>{2, 0, 1, 2, 0, 1}));

    // Three bytes a pixel would not fit the pixels' one.
    Write_Png(dir.Path() / "rgb.png", 4, 2, 8, PNG_COLOR_TYPE_RGB, std::vector<std::uint8_t>(12, 9), 0);
    // The same png object is used again, still holding the indexed picture, so the empty palette
    // and pixels below show that the old contents are cleared.
    ASSERT_TRUE(Read_Indexed_Png((dir.Path() / "rgb.png").string(), &png));
    EXPECT_EQ(png.width, 4);
    EXPECT_EQ(png.color_type, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(png.palette_entries, 0);
    EXPECT_TRUE(png.palette.empty());
    EXPECT_TRUE(png.pixels.empty());

    // A file that opens but is no PNG and a file that does not exist are separate failures, and
    // both must give false.
    dir.Write("not.png", std::string_view("not a picture"));
    EXPECT_FALSE(Read_Indexed_Png((dir.Path() / "not.png").string(), &png));
    EXPECT_FALSE(Read_Indexed_Png((dir.Path() / "absent.png").string(), &png));
}

}  // namespace
}  // namespace zdemo::testing
