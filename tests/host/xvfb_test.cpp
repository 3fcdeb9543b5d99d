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

#include "program_runner.h"
#include "support/show_fixture.h"

namespace zdemo::testing {
namespace {

using namespace std::chrono_literals;

std::string Find_On_Path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string candidate = dir + "/" + name;
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
}

// A virtual X server on a free display, for the life of the object.
class Xvfb {
public:
    Xvfb() {
        const std::string xvfb = Find_On_Path("Xvfb");
        if (xvfb.empty()) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            const std::string fd = std::to_string(fds[1]);
            execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1280x1024x24",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // Xvfb writes the display number once it accepts clients.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~Xvfb() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

bool Ends_With(const std::string& s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

class Real_Window : public ::testing::Test {
protected:
    void SetUp() override {
        if (Find_On_Path("Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed: the real-window tests are skipped";
        server_ = std::make_unique<Xvfb>();
        if (server_->Display().empty()) GTEST_SKIP() << "Xvfb did not start: the real-window tests are skipped";
    }
    // The start-up waits for a key (see Waiting_For_A_Key).
    Program_Options Options(std::vector<std::string> args) const {
        Program_Options o = Waiting_For_A_Key(std::move(args));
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
    EXPECT_GE(r.seconds, 0.5);
}

TEST_F(Real_Window, WindowIsTitledZdemoAndSigtermEndsTheShow) {
    Running_Program program(Options({"--window", "--keys", "60"}));
    ASSERT_TRUE(program.Wait_For_Output(std::string(Refusal), 20s)) << program.Out();

    const std::string xwininfo = Find_On_Path("xwininfo");
    if (!xwininfo.empty()) {
        const std::string command = "DISPLAY=" + server_->Display() + " " + xwininfo + " -root -tree 2>/dev/null";
        std::string tree;
        if (FILE* p = popen(command.c_str(), "r")) {
            char buffer[512];
            while (fgets(buffer, sizeof buffer, p)) tree += buffer;
            pclose(p);
        }
        EXPECT_NE(tree.find("\"zdemo\""), std::string::npos) << tree;
    }

    program.Send_Signal(SIGTERM);
    const Program_Result r = program.Finish(20s);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(Ends_With(r.out, Closing_Line)) << r.out;
}

TEST_F(Real_Window, AutomaticChoiceOpensAWindowWhenADisplayIsThere) {
    const Program_Result r = Run_Zdemo(Options({"--keys", "0.2"}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("running headless"), std::string::npos) << r.err;
    EXPECT_TRUE(Ends_With(r.out, Closing_Line));
}

}  // namespace
}  // namespace zdemo::testing
