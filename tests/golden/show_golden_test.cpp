// Every refresh of the show the build made, against tests/golden/show.golden.
#include <gtest/gtest.h>

#include "golden_run.h"

namespace zdemo {
namespace {

TEST(Show_Golden, EveryRefreshOfTheBuiltShow) {
    for (const char* name : {"datapath.prf", "zdemo.dat", "sky.raw", "splash.raw", "sound.s3m"})
        ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(ZDEMO_DEMO_DIR) / name)) << name << " was not built";
    const auto run = testing::Run_Show(ZDEMO_DEMO_DIR);
    testing::Compare_With_Golden(run, "show.golden");
}

}  // namespace
}  // namespace zdemo
