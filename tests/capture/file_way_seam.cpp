/*
 * Stands between the program and the system's openat and linkat so that a test can make one kind
 * of call fail on demand. The guard object sets atomics that the whole process shares; the
 * wrappers read them on each call and either refuse and count it or pass it on to the real
 * function. Two guards must not overlap, since the end of either one stops the refusing for both.
 */
#include "capture/file_way_seam.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace zdemo::capture_rig {
namespace {
std::atomic<bool> refusing{false};
std::atomic<Refused> refused_way{Refused::Unnamed_Files};
std::atomic<int> refusals{0};
std::atomic<int> parts_opened{0};

bool Ends_Part(const char* path) {
    const std::size_t n = std::strlen(path);
    return n >= 5 && std::strcmp(path + n - 5, ".part") == 0;
}
}  // namespace

Refuse_File_Way::Refuse_File_Way(Refused refused) {
    refused_way = refused;
    refusals = 0;
    parts_opened = 0;
    // Set last, so that no call from another thread is refused under the old way or counted before
    // the reset.
    refusing = true;
}
Refuse_File_Way::~Refuse_File_Way() { refusing = false; }
int Refuse_File_Way::Refusals() const { return refusals.load(); }
int Refuse_File_Way::Parts_Opened() const { return parts_opened.load(); }

}  // namespace zdemo::capture_rig

extern "C" {
int __real_openat(int dir_fd, const char* path, int flags, ...);
int __real_linkat(int old_dir_fd, const char* old_path, int new_dir_fd, const char* new_path, int flags);

int __wrap_openat(int dir_fd, const char* path, int flags, ...) {
    namespace r = zdemo::capture_rig;
    mode_t mode = 0;
    // O_TMPFILE contains the O_DIRECTORY bit, so all its bits are compared; testing for any of
    // them would also match a plain directory open, which passes no mode.
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    if (r::refusing) {
        if ((flags & O_TMPFILE) == O_TMPFILE && r::refused_way == r::Refused::Unnamed_Files) {
            ++r::refusals;
            errno = EOPNOTSUPP;
            return -1;
        }
        if (r::Ends_Part(path)) ++r::parts_opened;
    }
    return __real_openat(dir_fd, path, flags, mode);
}

int __wrap_linkat(int old_dir_fd, const char* old_path, int new_dir_fd, const char* new_path, int flags) {
    namespace r = zdemo::capture_rig;
    if (r::refusing && (flags & AT_EMPTY_PATH) != 0 && r::refused_way == r::Refused::Links_From_Descriptors) {
        ++r::refusals;
        errno = ENOENT;
        return -1;
    }
    return __real_linkat(old_dir_fd, old_path, new_dir_fd, new_path, flags);
}
}
