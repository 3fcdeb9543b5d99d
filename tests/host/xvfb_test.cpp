// The zdemo program in a real window, on a virtual X server (Xvfb). Skipped
// when Xvfb is not installed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "mini_show.h"
#include "support/show_fixture.h"
#include "support/xvfb.h"

namespace zdemo::testing {
namespace {

using namespace std::chrono_literals;

// The size test comes first because s.size() - tail.size() is unsigned and would wrap for a tail
// longer than s. An empty tail matches any string.
bool Ends_With(const std::string& s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Each test gets its own X server, started in SetUp and ended with the fixture. A skip in SetUp
// keeps the test body from running, so Options is not reached with a null server_ or an empty
// display name.
class Real_Window : public ::testing::Test {
protected:
    void SetUp() override {
        if (Find_On_Path("Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed: the real-window tests are skipped";
        server_ = std::make_unique<Xvfb>("1280x1024x24");
        if (server_->Display().empty()) GTEST_SKIP() << "Xvfb did not start: the real-window tests are skipped";
    }
    // The start-up waits for a key (see Waiting_For_A_Key).
    Program_Options Options(std::vector<std::string> args) const {
        Program_Options o = Waiting_For_A_Key(std::move(args));
        // Set after Waiting_For_A_Key has built the options, so these values replace any it put
        // under the same names.
        o.env["DISPLAY"] = server_->Display();
        o.env["SDL_VIDEODRIVER"] = "x11";
        // The X libraries that SDL loads leave allocations that are not ours.
        o.env["ASAN_OPTIONS"] = "detect_leaks=0";
        return o;
    }
    std::unique_ptr<Xvfb> server_;
};

TEST_F(Real_Window, WindowRunEndsOnAScriptedKey) {
    const Program_Result r = Run_Zdemo(Options({"--window", "--keys", "0.5"}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("no display"), std::string::npos) << r.err;
    EXPECT_TRUE(Ends_With(r.out, std::string(Refusal) + std::string(Closing_Line))) << r.out;
    // The scripted key comes at 0.5 s, so a shorter run would mean that the show ended without
    // waiting for it.
    EXPECT_GE(r.seconds, 0.5);
}

TEST_F(Real_Window, WindowIsTitledZdemoAndSigtermEndsTheShow) {
    // The key at 60 s lies far beyond both 20 s limits, so it is the signal that has to end the
    // show.
    Running_Program program(Options({"--window", "--keys", "60"}));
    ASSERT_TRUE(program.Wait_For_Output(std::string(Refusal), 20s)) << program.Out();

    const std::string xwininfo = Find_On_Path("xwininfo");
    // Without xwininfo only the title check is left out; the SIGTERM part still runs.
    if (!xwininfo.empty()) {
        const std::string tree = Output_Of({xwininfo, "-root", "-tree"}, {{"DISPLAY", server_->Display()}});
        EXPECT_NE(tree.find("\"zdemo\""), std::string::npos) << tree;
    }

    program.Send_Signal(SIGTERM);
    const Program_Result r = program.Finish(20s);
    // SIGTERM has to lead to an ordinary exit with the closing line, not to death by the signal.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(Ends_With(r.out, Closing_Line)) << r.out;
}

TEST_F(Real_Window, AutomaticChoiceOpensAWindowWhenADisplayIsThere) {
    // No --window here: the program has to choose the window itself, and the missing headless
    // message on stderr is the evidence that it did.
    const Program_Result r = Run_Zdemo(Options({"--keys", "0.2"}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("running headless"), std::string::npos) << r.err;
    EXPECT_TRUE(Ends_With(r.out, Closing_Line));
}

}  // namespace
}  // namespace zdemo::testing
