// `cmake --install --strip` of this build: the programs in bin/, the show's
// files in share/zdemo, the desktop entry and its icon, the manual pages and
// the licences; the installed programs hold no path of the build tree, the
// installed zdemo finds its files from any directory, and zdemo-inspect
// answers --help, --version and a wrong command line.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "build_info.h"

#include "mini_show.h"
#include "support/show_fixture.h"

namespace zdemo::testing {
namespace {

namespace fs = std::filesystem;

bool Ends_With(const std::string& s, std::string_view tail) {
    // The length test comes first because s.size() - tail.size() is unsigned: "f.h" against ".cpp"
    // would wrap round to a huge position, and compare would throw.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The bytes come back unchanged, NULs included, which the search through the programs relies on. A
// file that cannot be opened reads as an empty string, so callers have to check for that
// themselves.
std::string Read_All(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text of a gzipped file; empty when it is not one.
std::string Gunzip(const fs::path& path) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return {};
    // zlib also reads plain files, passing their bytes through as they are. Without this test an
    // uncompressed page under a .gz name would come back as good text.
    if (gzdirect(f)) {
        gzclose(f);
        return {};
    }
    std::string text;
    char buffer[4096];
    // Declared outside the loop because its last value tells how the loop ended: 0 at the end of
    // the data, negative on an error.
    int n = 0;
    while ((n = gzread(f, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    gzclose(f);
    // After a read error the text gathered so far is dropped, so damaged data looks the same to
    // the caller as a file that is not gzip.
    return n < 0 ? std::string() : text;
}

// One installation for every test of this program, made once.
class Installed : public ::testing::Test {
protected:
    // gtest calls this once before the suite's first test. It only records whether the
    // installation worked; SetUp turns a failure into a failed test.
    static void SetUpTestSuite() {
        scratch_ = new Scratch_Dir;
        prefix_ = scratch_->Path() / "prefix";
        // The single quotes keep a path with spaces as one argument. Only standard output is
        // discarded, so what cmake writes to standard error still shows in the test log.
        const std::string command = std::string("'") + ZDEMO_CMAKE_COMMAND + "' --install '" + ZDEMO_BUILD_DIR +
                                    "' --strip --prefix '" + prefix_.string() + "' >/dev/null";
        const int status = std::system(command.c_str());
        // system() gives a wait status, not an exit code. A shell ended by a signal, or the -1 of
        // a call that could not start one, fails WIFEXITED and counts as not installed.
        installed_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    static void TearDownTestSuite() {
        delete scratch_;
        scratch_ = nullptr;
    }
    // A fatal failure in SetUp makes gtest skip the test's body, so no test goes on to look at
    // files of a failed installation.
    void SetUp() override { ASSERT_TRUE(installed_) << "cmake --install " << ZDEMO_BUILD_DIR << " failed"; }

    // Runs the installed zdemo-inspect, not the one in the build tree. The scratch directory is
    // its working directory, so a relative name such as out.png resolves there.
    static Program_Result Inspect(std::vector<std::string> args) {
        Program_Options o;
        o.program = (prefix_ / "bin" / "zdemo-inspect").string();
        o.args = std::move(args);
        o.cwd = scratch_->Path().string();
        return Run_Zdemo(o);
    }

    // Static because gtest makes a new fixture object for each test, while the installation has to
    // outlast them all.
    static inline Scratch_Dir* scratch_ = nullptr;
    static inline fs::path prefix_;
    static inline bool installed_ = false;
};

TEST_F(Installed, TheProgramsTheDesktopEntryTheManualPagesAndTheLicences) {
    // access() returns 0 when the file is there and this user may execute it.
    for (const char* program : {"zdemo", "zdemo-inspect"})
        EXPECT_EQ(access((prefix_ / "bin" / program).c_str(), X_OK), 0) << program;
    const std::string entry = Read_All(prefix_ / "share" / "applications" / "zdemo.desktop");
    // The newlines on both sides make each key match as a whole line: "TryExec=zdemo" or
    // "Exec=zdemo --flag" would not pass for "Exec=zdemo". The group header has none before it, as
    // it may open the file.
    for (const char* line : {"[Desktop Entry]\n", "\nExec=zdemo\n", "\nIcon=zdemo\n", "\nTerminal=false\n"})
        EXPECT_NE(entry.find(line), std::string::npos) << line;

    struct Page {
        fs::path file;
        const char* title;
    };
    for (const Page& page : {Page{"man6/zdemo.6.gz", ".TH ZDEMO 6 "}, Page{"man1/zdemo-inspect.1.gz", ".TH ZDEMO-INSPECT 1 "}}) {
        const std::string text = Gunzip(prefix_ / "share" / "man" / page.file);
        // rfind with position 0 can match only at the very start, so this is a "begins with" test
        // that does not search the rest. The empty text Gunzip gives for a bad file fails here
        // too.
        EXPECT_EQ(text.rfind(page.title, 0), 0u) << page.file << " does not open with " << page.title;
        EXPECT_NE(text.find(".SH SYNOPSIS"), std::string::npos) << page.file;
    }

    const fs::path doc = prefix_ / "share" / "doc" / "zdemo";
    EXPECT_NE(Read_All(doc / "LICENSE").find("Permission is hereby granted"), std::string::npos);
    EXPECT_NE(Read_All(doc / "LICENSE-Terminus.txt").find("SIL Open Font License"), std::string::npos);
    EXPECT_EQ(Read_All(doc / "copyright").rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u);
    // The changelog has to open with an entry for the version being built, so raising the version
    // without adding an entry at the top fails.
    EXPECT_EQ(Gunzip(doc / "changelog.gz").rfind(std::string("zdemo (") + ZDEMO_VERSION + ")", 0), 0u);
}

TEST_F(Installed, TheDesktopEntryIsValid) {
    const fs::path validator = "/usr/bin/desktop-file-validate";
    if (!fs::exists(validator)) GTEST_SKIP() << "no desktop-file-validate (scripts/setup-deps --test installs it)";
    Program_Options o;
    o.program = validator.string();
    o.args = {(prefix_ / "share" / "applications" / "zdemo.desktop").string()};
    const Program_Result r = Run_Zdemo(o);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // Silence is asked for as well as exit code 0: a remark from the validator fails the test even
    // when it accepts the file.
    EXPECT_EQ(r.out + r.err, "");
}

TEST_F(Installed, TheIconAtEachSizeIsTheLogoOnATransparentSquare) {
    for (const int size : {48, 128, 256}) {
        const std::string dim = std::to_string(size) + "x" + std::to_string(size);
        const fs::path file = prefix_ / "share" / "icons" / "hicolor" / dim / "apps" / "zdemo.png";
        png_image image{};
        // libpng's simplified interface wants the structure zeroed and the version set before the
        // first call.
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&image, file.c_str())) << file;
        // Set after the header is read, which fills in the file's own format, and before
        // PNG_IMAGE_SIZE, which works out the buffer from it. Whatever the file stores is then
        // converted to four bytes a pixel.
        image.format = PNG_FORMAT_RGBA;
        std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) << file;
        EXPECT_EQ(image.width, static_cast<unsigned>(size)) << file;
        EXPECT_EQ(image.height, static_cast<unsigned>(size)) << file;
        // The lookups below index by the expected size, not the image's own, so a smaller image
        // would be read past the end of its buffer. The mismatch is already reported, and the
        // other sizes still get their turn.
        if (image.width != static_cast<unsigned>(size) || image.height != static_cast<unsigned>(size)) continue;
        // Alpha is the fourth byte of each pixel. At size 48 the last corner, 47,47, is pixel 47 *
        // 48 + 47 = 2303, and its alpha is byte 9215, the last of 9216.
        auto alpha = [&](int x, int y) { return rgba[(static_cast<std::size_t>(y) * size + x) * 4 + 3]; };
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{size - 1, 0}, std::pair{0, size - 1}, std::pair{size - 1, size - 1}})
            EXPECT_EQ(alpha(x, y), 0) << file << " corner " << x << "," << y;
        // The logo fills much of the square, in more than one shade, with
        // smoothed edges, and reaches near each edge but for a margin.
        int opaque = 0, partial = 0, lo_x = size, hi_x = -1, lo_y = size, hi_y = -1;
        std::set<std::uint32_t> colours;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                partial += alpha(x, y) != 0 && alpha(x, y) != 255;
                if (alpha(x, y) != 255) continue;
                ++opaque;
                const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
                colours.insert(std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]);
                // The bounds start inside out, low at size and high at -1, so the first opaque
                // pixel sets all four. With no opaque pixel the spans stay negative and the extent
                // check below fails.
                lo_x = std::min(lo_x, x), hi_x = std::max(hi_x, x), lo_y = std::min(lo_y, y), hi_y = std::max(hi_y, y);
            }
        }
        // For the 48-pixel icon: more than 460 of its 2304 pixels opaque, more than 48 partly
        // transparent, and at least three opaque colours.
        EXPECT_GT(opaque, size * size / 5) << file;
        EXPECT_GT(partial, size) << file;
        EXPECT_GE(colours.size(), 3u) << file;
        // The longer side decides, so a wide, low logo passes. At size 48 the span has to be at
        // least 38, for example opaque columns from 5 to 43.
        EXPECT_GE(std::max(hi_x - lo_x, hi_y - lo_y), size * 8 / 10) << file;
    }
}

// Every string in a program that names a place in the build tree. A
// sanitized build may name the tree's generated sources: GCC's
// AddressSanitizer records where each global is defined, whatever
// -ffile-prefix-map says; no other build holds any.
std::vector<std::string> Build_Tree_Paths(const std::string& bytes, bool allow_sources) {
    std::vector<std::string> found;
    const std::string tree = ZDEMO_BUILD_DIR;
    // Moving on by one byte after each hit finds every mention, also several within one string.
    for (std::size_t at = bytes.find(tree); at != std::string::npos; at = bytes.find(tree, at + 1)) {
        // Strings in a program end at a NUL, so the path runs up to the next one, or to the end of
        // the bytes if none follows. Text in front of the tree's name is left out of what is
        // reported.
        const std::size_t end = bytes.find('\0', at);
        const std::string path = bytes.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const bool source = Ends_With(path, ".cpp") || Ends_With(path, ".h");
        if (!(allow_sources && source)) found.push_back(path);
    }
    return found;
}

TEST_F(Installed, TheProgramsHoldNoPathOfTheBuildTree) {
    const std::string tree = ZDEMO_BUILD_DIR;
    // The check itself: a program naming the tree's demo directory is caught.
    EXPECT_EQ(Build_Tree_Paths(std::string("x\0") + tree + "/demo\0y", true), std::vector<std::string>{tree + "/demo"});
    // With sources not allowed, a path ending in .cpp is reported as well.
    EXPECT_EQ(Build_Tree_Paths(std::string("x\0") + tree + "/generated/f.cpp\0", false).size(), 1u);
    for (const char* program : {"zdemo", "zdemo-inspect"}) {
        const std::string bytes = Read_All(prefix_ / "bin" / program);
        // Read_All gives an empty string for a file it cannot open, and that would pass the search
        // below with nothing found.
        ASSERT_FALSE(bytes.empty()) << program;
        const auto paths = Build_Tree_Paths(bytes, ZDEMO_SANITIZED);
        // gtest evaluates the streamed message only when the expectation fails, so front() is not
        // called on an empty list.
        EXPECT_TRUE(paths.empty()) << program << " holds " << paths.front();
    }
}

TEST_F(Installed, InspectAnswersHelpVersionAndAWrongCommandLine) {
    const Program_Result help = Inspect({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.out.rfind("usage: zdemo-inspect FILE", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");

    const Program_Result version = Inspect({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, std::string("zdemo-inspect ") + ZDEMO_VERSION + "\n");
    EXPECT_EQ(version.err, "");

    const std::string data = (prefix_ / "share" / "zdemo" / "zdemo.dat").string();
    // Every usage error names its mistake, then gives the usage; numbers
    // are taken whole and in range or not at all.
    const std::vector<std::pair<std::vector<std::string>, std::string>> wrong = {
        {{}, "no data file given"},
        {{"--bogus"}, "the data file comes first, not '--bogus'"},
        {{"--help", "extra"}, "--help takes nothing after it"},
        {{"--version", data}, "--version takes nothing after it"},
        {{"--png", "out.png"}, "the data file comes first, not '--png'"},
        {{data, "--png"}, "option --png needs a value"},
        {{data, "--png", "out.png"}, "--png needs --model NAME"},
        {{data, "--model", "rp"}, "--model needs --png OUT.png"},
        {{data, "--shades", "rp", "--png", "out.png"}, "--png and --shades cannot be used together"},
        {{data, "--png", "out.png", "--model", "rp", "--angles", "1,2"}, "bad value for --angles: '1,2'"},
        {{data, "--png", "out.png", "--model", "rp", "--angles", "1,2,256"}, "bad value for --angles: '1,2,256'"},
        {{data, "--png", "out.png", "--model", "rp", "--angles", "1,,2"}, "bad value for --angles: '1,,2'"},
        {{data, "--png", "out.png", "--model", "rp", "--pos", "0,0,99999999"}, "bad value for --pos: '0,0,99999999'"},
        {{data, "--png", "out.png", "--model", "rp", "--pos", "0,0,32768"}, "bad value for --pos: '0,0,32768'"},
        {{data, "--png", "out.png", "--model", "rp", "--pos", " 1,2,3"}, "bad value for --pos: ' 1,2,3'"},
        {{data, "--png", "out.png", "--model", "rp", "--pos", "1,2,3,"}, "bad value for --pos: '1,2,3,'"},
        {{data, "--shades", "rp", "--turn", "5abc"}, "bad value for --turn: '5abc'"},
        {{data, "--shades", "rp", "--turn", "0"}, "bad value for --turn: '0'"},
        {{data, "--shades", "rp", "--turn", "+5"}, "bad value for --turn: '+5'"},
        {{data, "--frobnicate", "1"}, "unknown option '--frobnicate'"},
        {{data, "stray"}, "unexpected argument 'stray'"},
    };
    // Each wrong command line has to exit with 2, put the mistake at the start of standard error
    // with the usage on a later line, and leave standard output empty. The mistake is matched as a
    // beginning, so more text may follow it.
    for (const auto& [args, mistake] : wrong) {
        std::string shown;
        for (const auto& a : args) shown += " " + a;
        const Program_Result r = Inspect(args);
        EXPECT_EQ(r.exit_code, 2) << "zdemo-inspect" << shown;
        EXPECT_EQ(r.err.rfind("zdemo-inspect: " + mistake, 0), 0u) << "zdemo-inspect" << shown << ": " << r.err;
        EXPECT_NE(r.err.find("\nusage: zdemo-inspect"), std::string::npos) << "zdemo-inspect" << shown << ": " << r.err;
        EXPECT_EQ(r.out, "") << "zdemo-inspect" << shown;
    }
    // At the limits, the numbers are taken.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{data, "--png", "out.png", "--model", "rp", "--angles", "0,255,7", "--pos",
                                   "-32768,0,32767"},
          std::vector<std::string>{data, "--shades", "rp", "--turn", "255"}}) {
        // These values sit just inside the ones refused above: 255 where 256 fails, 32767 where
        // 32768 fails. The position also starts with a minus sign, which must be read as a value
        // and not as an option.
        const Program_Result r = Inspect(args);
        EXPECT_EQ(r.exit_code, 0) << args[1] << ": " << r.err;
    }
    // The first run above names out.png relative to the scratch directory that Inspect sets. It is
    // cleared so that the tests sharing this directory do not come across it.
    fs::remove(scratch_->Path() / "out.png");
    EXPECT_FALSE(fs::exists(scratch_->Path() / "out.png"));

    // The installed data file keeps every rule.
    if (fs::exists(data)) {
        const Program_Result ok = Inspect({data});
        EXPECT_EQ(ok.exit_code, 0) << ok.out << ok.err;
        EXPECT_NE(ok.out.find("The file keeps every rule."), std::string::npos) << ok.out;
    }
}

TEST_F(Installed, TheProgramFindsItsFilesBesideItFromAnyDirectory) {
    const fs::path prefix = prefix_;
    Scratch_Dir& scratch = *scratch_;

    // Every file of the build's demo directory is installed.
    const fs::path demo = fs::path(ZDEMO_BUILD_DIR) / "demo";
    const fs::path installed = prefix / "share" / "zdemo";
    if (fs::is_directory(demo)) {
        // This compares names at the top level of the directory only; contents and subdirectories
        // are not looked into.
        for (const auto& entry_file : fs::directory_iterator(demo))
            EXPECT_TRUE(fs::exists(installed / entry_file.path().filename())) << entry_file.path();
    }

    // Run from an empty directory, the installed program takes the demo
    // directory beside it (a copy, so the other tests keep the real one).
    const fs::path copy = scratch.Path() / "copy";
    // The recursive copy below creates bin itself but not the directories above it, so copy has to
    // exist first.
    fs::create_directories(copy / "share");
    fs::copy(prefix / "bin", copy / "bin", fs::copy_options::recursive);
    fs::create_directories(copy / "share" / "zdemo");
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the program starts. The name BESIDE.DAT marks this copy: seeing it in the output
    // shows which directory was used.
    std::ofstream(copy / "share" / "zdemo" / "datapath.prf", std::ios::trunc) << "BESIDE.DAT^";
    const fs::path elsewhere = scratch.Path() / "elsewhere";
    fs::create_directories(elsewhere);
    Program_Options o = Unattended({"--headless"});
    o.program = (copy / "bin" / "zdemo").string();
    o.cwd = elsewhere.string();
    const Program_Result r = Run_Zdemo(o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("no demo directory found"), std::string::npos) << r.err;
    EXPECT_TRUE(Ends_With(r.out, Closing_Line));
    // The data file line is checked only if the program prints one; when it does, it has to carry
    // the name written into the copy.
    if (r.out.find("Data file: ") != std::string::npos) {
        EXPECT_NE(r.out.find("Data file: BESIDE.DAT"), std::string::npos) << r.out;
    }
}

}  // namespace
}  // namespace zdemo::testing
