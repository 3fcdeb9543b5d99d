#include "host/realtime/headless_host.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/realtime/keys.h"
#include "host/run/signals.h"

namespace zdemo {

namespace {
constexpr auto Longest_Wait = std::chrono::milliseconds(100);
// After a wait that watched the terminal and found nothing, the pumps of
// the next moments (the one after the wait, the show's look at the keys in
// its frame, the one before its next wait) take the terminal as quiet
// without asking it again; past this, or after any other way out of a
// wait, they look. A key typed meanwhile is seen by the next wait at once.
constexpr auto Terminal_Quiet_For = std::chrono::milliseconds(1);
}  // namespace

Headless_Host::Headless_Host(Realtime_Settings settings, int keys_fd)
    : Realtime_Host(std::move(settings)), keys_fd_(keys_fd) {}

void Headless_Host::Read_Terminal(Pc& pc) {
    if (keys_fd_ < 0) return;
    if (terminal_quiet_ && Clock::now() - terminal_quiet_since_ < Terminal_Quiet_For) return;
    terminal_quiet_ = false;
    pollfd p{keys_fd_, POLLIN, 0};
    while (poll(&p, 1, 0) > 0) {
        if (p.revents & (POLLERR | POLLNVAL)) {
            keys_fd_ = -1;
            return;
        }
        char bytes[256];
        const ssize_t n = read(keys_fd_, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The terminal has hung up: nobody can press a key any more.
            keys_fd_ = -1;
            return;
        }
        for (std::uint16_t key : Terminal_Keystrokes(std::string_view(bytes, static_cast<std::size_t>(n))))
            pc.keyboard.Push(key);  // a full buffer drops the key, as the BIOS does
    }
}

void Headless_Host::Pump(Pc& pc) {
    Read_Terminal(pc);
    Take_Common_Events(pc);
}

void Headless_Host::Wait_Events(const std::optional<Clock::time_point>& deadline) {
    const Clock::time_point now = Clock::now();
    Clock::time_point until = now + Longest_Wait;
    if (deadline) until = std::min(until, *deadline);
    if (until <= now) return;
    pollfd fds[2];
    nfds_t count = 0;
    if (End_Signal_Fd() >= 0) fds[count++] = pollfd{End_Signal_Fd(), POLLIN, 0};
    const nfds_t terminal = count;
    if (keys_fd_ >= 0) fds[count++] = pollfd{keys_fd_, POLLIN, 0};
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(until - now).count();
    const timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
#if defined(__EMSCRIPTEN__)
    // No ppoll there; the wait in whole milliseconds, rounded up.
    (void)timeout;
    const int ready = poll(fds, count, static_cast<int>((ns + 999999) / 1000000));
#else
    const int ready = ppoll(fds, count, &timeout, nullptr);
#endif
    // The wait itself looked at the terminal up to its last moment.
    terminal_quiet_ = ready >= 0 && terminal < count && fds[terminal].revents == 0;
    if (terminal_quiet_) terminal_quiet_since_ = Clock::now();
}

void Headless_Host::Sleep_Until(Pc& pc, Sample_Time t) {
    const Clock::time_point deadline = Time_Point(t);
    for (;;) {
        Pump(pc);
        if (pc.end_requested || Clock::now() >= deadline) return;
        std::optional<Clock::time_point> wake = deadline;
        if (const auto key = Next_Scripted_Key()) wake = std::min(deadline, Time_Point(*key));
        Wait_Events(wake);
    }
}

bool Headless_Host::Wait_For_Key(Pc& pc) {
    for (;;) {
        Pump(pc);
        if (!pc.keyboard.Empty() || pc.end_requested) return true;
        const auto key = Next_Scripted_Key();
        if (!key && keys_fd_ < 0) return false;  // nobody will ever press a key
        std::optional<Clock::time_point> wake;
        if (key) wake = Time_Point(*key);
        Wait_Events(wake);
    }
}

}  // namespace zdemo
