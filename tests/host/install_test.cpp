// `cmake --install` of this build: the program in bin/, the show's files in
// share/zdemo, the desktop entry; and the installed program finds its files
// from any directory.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "program_runner.h"
#include "support/show_fixture.h"

namespace zdemo::testing {
namespace {

namespace fs = std::filesystem;

bool Ends_With(const std::string& s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(Install, PutsTheProgramAndItsFilesInPlace) {
    Scratch_Dir scratch;
    const fs::path prefix = scratch.Path() / "prefix";
    const std::string command = std::string("'") + ZDEMO_CMAKE_COMMAND + "' --install '" + ZDEMO_BUILD_DIR +
                                "' --prefix '" + prefix.string() + "' >/dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;

    const fs::path program = prefix / "bin" / "zdemo";
    EXPECT_EQ(access(program.c_str(), X_OK), 0);
    std::ifstream desktop(prefix / "share" / "applications" / "zdemo.desktop");
    const std::string entry((std::istreambuf_iterator<char>(desktop)), std::istreambuf_iterator<char>());
    EXPECT_NE(entry.find("[Desktop Entry]"), std::string::npos);
    EXPECT_NE(entry.find("\nExec=zdemo"), std::string::npos);
    EXPECT_NE(entry.find("\nTerminal=false"), std::string::npos);
    EXPECT_TRUE(fs::exists(prefix / "share" / "doc" / "zdemo" / "LICENSE-Terminus.txt"));

    // Every file of the build's demo directory is installed.
    const fs::path demo = fs::path(ZDEMO_BUILD_DIR) / "demo";
    const fs::path installed = prefix / "share" / "zdemo";
    if (fs::is_directory(demo)) {
        for (const auto& entry_file : fs::directory_iterator(demo))
            EXPECT_TRUE(fs::exists(installed / entry_file.path().filename())) << entry_file.path();
    }

    // Run from an empty directory, the installed program takes the demo
    // directory beside it.
    fs::create_directories(installed);
    std::ofstream(installed / "datapath.prf", std::ios::trunc) << "BESIDE.DAT^";
    const fs::path elsewhere = scratch.Path() / "elsewhere";
    fs::create_directories(elsewhere);
    Program_Options o = Unattended({"--headless"});
    o.program = program.string();
    o.cwd = elsewhere.string();
    const Program_Result r = Run_Zdemo(o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("no demo directory found"), std::string::npos) << r.err;
    EXPECT_TRUE(Ends_With(r.out, Closing_Line));
    if (r.out.find("Data file: ") != std::string::npos) {
        EXPECT_NE(r.out.find("Data file: BESIDE.DAT"), std::string::npos) << r.out;
    }
}

}  // namespace
}  // namespace zdemo::testing
