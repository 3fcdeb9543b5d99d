// Every refresh of the tests' small show, against
// tests/golden/small_show.golden: the same check as the built show's, on
// content that only the tests make, so that it holds whatever the show's
// assets become.
#include <gtest/gtest.h>

#include "golden_run.h"
#include "mini_show.h"
#include "support/show_fixture.h"

namespace zdemo {
namespace {

TEST(Small_Show_Golden, EveryRefreshOfTheSmallShow) {
    std::vector<testing::Refresh_Line> run;
    {
        testing::Scratch_Dir files;
        testing::Write_Mini_Show(files.Path());
        run = testing::Run_Show(files.Path());
    }
    testing::Compare_With_Golden(run, "small_show.golden");
}

}  // namespace
}  // namespace zdemo
