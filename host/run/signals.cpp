#include "host/run/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

#include "host/run/terminal.h"

namespace zdemo {

namespace {

static_assert(std::atomic<bool>::is_always_lock_free, "the signal flag must be lock-free");
static_assert(std::atomic<std::int64_t>::is_always_lock_free, "the signal time must be lock-free");
static_assert(std::atomic<int>::is_always_lock_free, "the signal count must be lock-free");
std::atomic<bool> end_received{false};
std::atomic<std::int64_t> first_signal_ms{0};
std::atomic<int> signal_count{0};
// Set once a holding run's show has ended: the end was honoured.
std::atomic<bool> end_honoured{false};
int hold_depth = 0;
int pipe_fds[2] = {-1, -1};

constexpr int End_Signal_Numbers[End_Signal_Kinds] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// CLOCK_MONOTONIC in milliseconds; clock_gettime is async-signal-safe.
std::int64_t Monotonic_Ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void On_End_Signal(int sig) {
    const int saved_errno = errno;
    if (signal_count.load() < 1000) signal_count.fetch_add(1);
    const std::int64_t now_ms = std::max<std::int64_t>(Monotonic_Ms(), 1);
    // The first signal's time is claimed in one step, so that two signals
    // handled at once on two threads still agree which came first.
    std::int64_t first_ms = 0;
    if (!first_signal_ms.compare_exchange_strong(first_ms, now_ms)) {
        // Asked again. Within the grace period the orderly way out goes on;
        // past it the first request has not been honoured, so give it up,
        // unless it has been and a run is finishing its files.
        if (now_ms - first_ms >= End_Grace_Ms && !end_honoured.load()) {
            Terminal_Restore();
            signal(sig, SIG_DFL);
            raise(sig);
        }
        errno = saved_errno;
        return;
    }
    end_received.store(true);
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(pipe_fds[1], &byte, 1);
    errno = saved_errno;
}

// The handler for the three signals, the previous ones kept in `previous`
// when it is given.
void Install_Handler(struct sigaction* previous) {
    if (pipe_fds[0] < 0) {
        if (pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            pipe_fds[0] = pipe_fds[1] = -1;
        }
    }
    struct sigaction action {};
    action.sa_handler = On_End_Signal;
    sigemptyset(&action.sa_mask);
    for (int sig : End_Signal_Numbers) sigaddset(&action.sa_mask, sig);
    action.sa_flags = 0;  // no SA_RESTART: a blocking call returns and looks at the flag
    for (int i = 0; i < End_Signal_Kinds; ++i) sigaction(End_Signal_Numbers[i], &action, previous ? &previous[i] : nullptr);
}

// What arrived is forgotten: the flag, the first signal's time, the count
// and the pipe's bytes.
void Forget_End_Signals() {
    end_received.store(false);
    first_signal_ms.store(0);
    signal_count.store(0);
    char buffer[64];
    while (pipe_fds[0] >= 0 && read(pipe_fds[0], buffer, sizeof buffer) > 0) {
    }
}

}  // namespace

void Install_End_Signals() {
    Install_Handler(nullptr);
    // Standard output may be a pipe that closes early; the show goes on and
    // its output is dropped instead of the process being killed.
    signal(SIGPIPE, SIG_IGN);
    // A file that meets the file-size limit (ulimit -f) is a disk that is
    // full: the write fails (EFBIG) and the run says so, where the signal
    // would end the process with its files half written.
    signal(SIGXFSZ, SIG_IGN);
}

bool End_Signal_Received() { return end_received.load(); }

int End_Signal_Fd() { return pipe_fds[0]; }

long long End_Signal_Ms() { return first_signal_ms.load(); }

int End_Signal_Count() { return signal_count.load(); }

End_Signal_Hold::End_Signal_Hold() {
    ++hold_depth;
    Install_Handler(previous_);
}

End_Signal_Hold::~End_Signal_Hold() {
    if (--hold_depth == 0) {
        for (int i = 0; i < End_Signal_Kinds; ++i) sigaction(End_Signal_Numbers[i], &previous_[i], nullptr);
        // What arrived was for this run; a run made later starts from none.
        Forget_End_Signals();
        end_honoured.store(false);
    }
}

void End_Signal_Hold::Show_Ended() { end_honoured.store(true); }

}  // namespace zdemo
