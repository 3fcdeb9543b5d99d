#include "host/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "host/terminal.h"

namespace zdemo {

namespace {

static_assert(std::atomic<bool>::is_always_lock_free, "the signal flag must be lock-free");
std::atomic<bool> end_received{false};
int pipe_fds[2] = {-1, -1};

void On_End_Signal(int sig) {
    if (end_received.exchange(true)) {
        // Asked twice: the first request has not been honoured, so give up
        // the orderly way out.
        Terminal_Restore();
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    const int saved_errno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(pipe_fds[1], &byte, 1);
    errno = saved_errno;
}

}  // namespace

void Install_End_Signals() {
    if (pipe_fds[0] < 0) {
        if (pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            pipe_fds[0] = pipe_fds[1] = -1;
        }
    }
    struct sigaction action {};
    action.sa_handler = On_End_Signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocking call returns and looks at the flag
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
    // Standard output may be a pipe that closes early; the show goes on and
    // its output is dropped instead of the process being killed.
    signal(SIGPIPE, SIG_IGN);
}

bool End_Signal_Received() { return end_received.load(); }

int End_Signal_Fd() { return pipe_fds[0]; }

void Reset_End_Signal_For_Test() {
    end_received.store(false);
    char buffer[64];
    while (pipe_fds[0] >= 0 && read(pipe_fds[0], buffer, sizeof buffer) > 0) {
    }
}

}  // namespace zdemo
