// The demo-directory rule: --dir; else the current directory if it holds
// "datapath.prf"; else the installed data directory.
#include <gtest/gtest.h>

#include <fstream>

#include "host/run/demo_dir.h"
#include "support/show_fixture.h"

namespace zdemo {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture object for each test, so each test works in its own scratch_ and
// has to create every directory it relies on.
class Demo_Dir_Rule : public ::testing::Test {
protected:
    // The stream is a temporary that closes at the end of its statement, so datapath.prf is fully
    // written before the path is returned. Without the file the directory still exists, which the
    // cases tell apart from a missing one.
    fs::path Dir(const std::string& name, bool with_data_path) {
        const fs::path p = scratch_.Path() / name;
        fs::create_directories(p);
        if (with_data_path) std::ofstream(p / "datapath.prf") << "show.dat^";
        return p;
    }
    testing::Scratch_Dir scratch_;
};

TEST_F(Demo_Dir_Rule, Choices) {
    const fs::path cwd_with = Dir("cwd_with", true);
    const fs::path cwd_without = Dir("cwd_without", false);
    const fs::path option = Dir("option", false);
    const fs::path beside = Dir("beside", true);
    const fs::path installed_empty = Dir("installed_empty", false);
    const fs::path build = Dir("build", true);
    // Only the path is formed and nothing is created there, so it plays an installation that does
    // not exist.
    const fs::path missing = scratch_.Path() / "missing";

    struct Case {
        const char* what;
        std::optional<fs::path> dir_option;
        fs::path current;
        std::vector<fs::path> installed;
        fs::path expected;
        // True when a non-empty note is expected; its wording is not checked.
        bool note;
    };
    // The order of installed matters only among directories of the same kind. With {missing,
    // beside, build}, beside wins as the first with datapath.prf; with {installed_empty, build},
    // build wins although it comes second, so a directory without the file is taken only after the
    // whole list has been searched.
    const std::vector<Case> cases = {
        {"--dir wins over a current directory with datapath.prf", option, cwd_with, {beside}, option, false},
        {"--dir need not hold datapath.prf", option, cwd_without, {}, option, false},
        {"the current directory with datapath.prf", std::nullopt, cwd_with, {beside, build}, cwd_with, false},
        {"else the first installation that holds the show", std::nullopt, cwd_without, {missing, beside, build}, beside, false},
        {"an installation holding the show wins over an empty one", std::nullopt, cwd_without, {installed_empty, build}, build, false},
        {"an empty installation is the last resort", std::nullopt, cwd_without, {missing, installed_empty}, installed_empty, false},
        {"nothing at all: the current directory, with a note", std::nullopt, cwd_without, {missing}, cwd_without, true},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto choice = Choose_Demo_Dir(Demo_Dir_Places{c.dir_option, c.current, c.installed}, &error);
        // A failed choice must end the test here, because the next lines dereference it.
        ASSERT_TRUE(choice) << c.what << ": " << error;
        EXPECT_EQ(choice->dir, c.expected) << c.what;
        EXPECT_EQ(!choice->note.empty(), c.note) << c.what;
    }
}

TEST_F(Demo_Dir_Rule, DirOptionMustBeADirectory) {
    const fs::path file = scratch_.Path() / "plain_file";
    std::ofstream(file) << "x";
    // One path has nothing behind it and the other is a regular file; both must give the same
    // message.
    for (const fs::path& bad : {scratch_.Path() / "missing", file}) {
        std::string error;
        EXPECT_FALSE(Choose_Demo_Dir(Demo_Dir_Places{bad, scratch_.Path(), {}}, &error));
        EXPECT_EQ(error, "--dir " + bad.string() + ": no such directory");
    }
}

TEST_F(Demo_Dir_Rule, PlacesOfAProgramBesideItThenItsBuildTreeThenTheInstallation) {
    // A build tree is known by its CMakeCache.txt two levels above host/zdemo.
    const fs::path tree = scratch_.Path() / "tree";
    fs::create_directories(tree / "host");
    std::ofstream(tree / "CMakeCache.txt") << "# a cache\n";
    const fs::path not_tree = scratch_.Path() / "prefix";
    fs::create_directories(not_tree / "bin");
    // This prefix has a demo directory but no CMakeCache.txt, so demo must stay out of its
    // expected list.
    fs::create_directories(not_tree / "demo");

    struct Case {
        const char* what;
        fs::path exe;
        std::vector<fs::path> expected;
    };
    // Neither the programs nor the share/zdemo directories are created, so the places come from
    // the program's path whether or not they exist.
    const std::vector<Case> cases = {
        {"a build tree's program", tree / "host" / "zdemo",
         {tree / "share" / "zdemo", tree / "demo", fs::path(ZDEMO_INSTALLED_DATA_DIR)}},
        {"an installed program: no demo directory of a tree", not_tree / "bin" / "zdemo",
         {not_tree / "share" / "zdemo", fs::path(ZDEMO_INSTALLED_DATA_DIR)}},
        {"no path of the program", fs::path(), {fs::path(ZDEMO_INSTALLED_DATA_DIR)}},
    };
    for (const Case& c : cases) EXPECT_EQ(Installed_Demo_Dirs(c.exe), c.expected) << c.what;

    // This test program is in no build tree's host/: beside it, then installed.
    const auto own = Installed_Demo_Dirs();
    // Stops before the indexing below if the list is shorter.
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[0].filename(), "zdemo");
    EXPECT_EQ(own[0].parent_path().filename(), "share");
    EXPECT_EQ(own[1], fs::path(ZDEMO_INSTALLED_DATA_DIR));
}

}  // namespace
}  // namespace zdemo
