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

namespace {

// Every byte through `put` (write or pwrite of the bytes left), going on
// after a signal; a call that writes nothing is a full disk.
template <typename Put>
bool Put_Fully(const void* bytes, std::size_t count, Put put) {
    const auto* at = static_cast<const unsigned char*>(bytes);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = put(at + done, count - done, done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool Write_Fully(int fd, const void* bytes, std::size_t count) {
    return Put_Fully(bytes, count, [fd](const unsigned char* at, std::size_t left, std::size_t) {
        return ::write(fd, at, left);
    });
}

bool Write_Fully_At(int fd, const void* bytes, std::size_t count, long long offset) {
    return Put_Fully(bytes, count, [fd, offset](const unsigned char* at, std::size_t left, std::size_t done) {
        return ::pwrite(fd, at, left, static_cast<off_t>(offset + static_cast<long long>(done)));
    });
}

std::string Write_Error(const std::string& path, int error_number) {
    return "cannot write " + path + ": " + std::strerror(error_number);
}

bool Close_Or_Remove(int* fd, const std::string& path, std::string* failure) {
    if (*fd >= 0 && ::close(*fd) != 0 && failure->empty()) *failure = Write_Error(path, errno);
    *fd = -1;
    if (failure->empty()) return true;
    ::unlink(path.c_str());
    return false;
}

}  // namespace zdemo
