// The line end after the closing line: on a terminal the host puts the
// cursor on a line of its own after the show (as DOS put its prompt there);
// into a pipe the bytes are exactly the show's, the closing line left open.
// The real program, headless and capturing, its standard output a
// pseudo-terminal whose output processing is off (so that the test sees
// the bytes as written) or a pipe.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "moments.h"
#include "program_runner.h"

namespace zdemo::testing {
namespace {

struct Output_Case {
    bool terminal;
    bool capture;
};

void PrintTo(const Output_Case& c, std::ostream* os) {
    *os << (c.capture ? "capturing" : "headless") << ", standard output " << (c.terminal ? "a terminal" : "a pipe");
}

struct Ran {
    int status = -1;
    std::string out;
};

// Runs zdemo with standard output on a new pseudo-terminal or a pipe, and
// reads everything it writes there.
Ran Run_With_Output(const std::vector<std::string>& args, bool terminal) {
    int read_fd = -1;
    int write_fd = -1;
    if (terminal) {
        read_fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (read_fd < 0 || grantpt(read_fd) != 0 || unlockpt(read_fd) != 0) return {};
        write_fd = open(ptsname(read_fd), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios mode{};
        if (write_fd < 0 || tcgetattr(write_fd, &mode) != 0) return {};
        mode.c_oflag &= static_cast<tcflag_t>(~OPOST);
        tcsetattr(write_fd, TCSANOW, &mode);
    } else {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return {};
        read_fd = fds[0];
        write_fd = fds[1];
    }
    std::vector<std::string> all = {Zdemo_Path()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(write_fd, 1);
        dup2(null, 2);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("ULTRASND");
        unsetenv("BLASTER");
        execv(argv[0], argv.data());
        _exit(127);
    }
    Ran ran;
    // The terminal stays open on this side until the program has ended, so
    // that nothing it wrote is lost when its end closes.
    if (!terminal) close(write_fd);
    char buffer[4096];
    for (;;) {
        pollfd p{read_fd, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            const ssize_t n = read(read_fd, buffer, sizeof buffer);
            if (n > 0) {
                ran.out.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (!terminal) break;  // the pipe's end
        }
        if (terminal && waitpid(pid, &ran.status, WNOHANG) == pid) {
            // Whatever is left in the terminal.
            while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
                const ssize_t n = read(read_fd, buffer, sizeof buffer);
                if (n <= 0) break;
                ran.out.append(buffer, static_cast<std::size_t>(n));
            }
            close(write_fd);
            close(read_fd);
            return ran;
        }
    }
    waitpid(pid, &ran.status, 0);
    close(read_fd);
    return ran;
}

class Terminal_Line : public ::testing::TestWithParam<Output_Case> {};

TEST_P(Terminal_Line, OnlyATerminalGetsALineEndAfterTheClosingLine) {
    const Output_Case c = GetParam();
    Scratch_Dir dir;
    const Demo_Files files = Default_Files({30, 30, 30});
    Write_Demo_Dir(dir.Path(), files);
    std::vector<std::string> args = {"--headless", "--no-sound", "--dir", dir.Path().string(), "--keys", "0.1"};
    if (c.capture) args.insert(args.end(), {"--capture", (dir.Path() / "capture").string()});
    const Ran ran = Run_With_Output(args, c.terminal);
    ASSERT_TRUE(WIFEXITED(ran.status)) << ran.status;
    EXPECT_EQ(WEXITSTATUS(ran.status), 0);
    const std::string show = Start_Up_Lines(files.module, "faults") + "Data file: FAULTS.DAT" + std::string(Closing_Line);
    EXPECT_EQ(ran.out, c.terminal ? show + "\r\n" : show);
}

INSTANTIATE_TEST_SUITE_P(Outputs, Terminal_Line,
                         ::testing::Values(Output_Case{true, false}, Output_Case{false, false}, Output_Case{true, true},
                                           Output_Case{false, true}));

}  // namespace
}  // namespace zdemo::testing
