#include "host/run/write_all.h"

#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

#include "host/run/signals.h"

namespace zdemo {

namespace {

std::int64_t Monotonic_Ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// When a write last got a byte out, for the stall bound after an end.
std::atomic<std::int64_t> last_progress_ms{0};

// Waits until `fd` can take bytes: true when it can (or has failed, for the
// write to tell), false when it was given up after an end request.
bool Wait_Writable(int fd) {
    for (;;) {
        const bool ending = End_Signal_Received();
        int timeout = -1;
        if (ending) {
            const std::int64_t since = std::max<std::int64_t>(End_Signal_Ms(), last_progress_ms.load());
            const std::int64_t left = since + End_Write_Stall_Ms - Monotonic_Ms();
            if (left <= 0) timeout = 0;
            else timeout = static_cast<int>(left);
        }
        pollfd fds[2] = {{fd, POLLOUT, 0}, {End_Signal_Fd(), POLLIN, 0}};
        // Once ending, the signal's pipe is always readable: not looked at.
        const nfds_t count = !ending && fds[1].fd >= 0 ? 2 : 1;
        // Without the pipe (it could not be made) the flag is looked at
        // every 100 ms.
        if (!ending && count == 1) timeout = 100;
        const int ready = poll(fds, count, timeout);
        if (ready < 0 && errno != EINTR) return true;  // the write tells what is wrong
        if (ready > 0 && fds[0].revents != 0) return true;
        if (ending && ready == 0 && timeout == 0) return false;
    }
}

// Every byte through `put` (write or pwrite of the bytes left at `done`).
template <typename Put>
bool Put_All(int fd, const void* bytes, std::size_t count, Put put) {
    struct stat st {};
    const bool waits = fstat(fd, &st) != 0 || !S_ISREG(st.st_mode);
    const auto* at = static_cast<const unsigned char*>(bytes);
    std::size_t done = 0;
    while (done < count) {
        std::size_t chunk = count - done;
        if (waits) {
            if (!Wait_Writable(fd)) {
                errno = EAGAIN;
                return false;
            }
            chunk = std::min<std::size_t>(chunk, PIPE_BUF);
        }
        const ssize_t n = put(at + done, chunk, done);
        if (n < 0) {
            if (errno == EINTR || (waits && errno == EAGAIN)) continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
        if (waits) last_progress_ms.store(Monotonic_Ms());
    }
    return true;
}

}  // namespace

bool Write_All(int fd, const void* bytes, std::size_t count) {
    if (fd < 0) {
        errno = EBADF;
        return false;
    }
    return Put_All(fd, bytes, count, [fd](const unsigned char* at, std::size_t left, std::size_t) {
        return ::write(fd, at, left);
    });
}

bool Write_All_At(int fd, const void* bytes, std::size_t count, long long offset) {
    if (fd < 0) {
        errno = EBADF;
        return false;
    }
    return Put_All(fd, bytes, count, [fd, offset](const unsigned char* at, std::size_t left, std::size_t done) {
        return ::pwrite(fd, at, left, static_cast<off_t>(offset + static_cast<long long>(done)));
    });
}

}  // namespace zdemo
