#include "host/fresh_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zdemo {

int Create_Fresh(const std::string& path) {
    // A directory under the name stays, and is reported as one.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

bool Write_Fully(int fd, const void* bytes, std::size_t count) {
    const auto* at = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        const ssize_t n = ::write(fd, at, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        at += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool Write_Fully_At(int fd, const void* bytes, std::size_t count, long long offset) {
    const auto* at = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        const ssize_t n = ::pwrite(fd, at, count, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        at += n;
        offset += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string Write_Error(const std::string& path, int error_number) {
    return "cannot write " + path + ": " + std::strerror(error_number);
}

}  // namespace zdemo
