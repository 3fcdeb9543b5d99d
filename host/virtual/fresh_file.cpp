#include "host/virtual/fresh_file.h"

#include "host/run/write_all.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zdemo {

int Create_Fresh(const std::string& path) {
    // A directory under the name stays, and is reported as one.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

bool Write_Fully(int fd, const void* bytes, std::size_t count) { return Write_All(fd, bytes, count); }

bool Write_Fully_At(int fd, const void* bytes, std::size_t count, long long offset) {
    return Write_All_At(fd, bytes, count, offset);
}

Whole_File_Dir::~Whole_File_Dir() {
    if (fd_ >= 0) ::close(fd_);
}

bool Whole_File_Dir::Open(const std::string& path) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd_ >= 0;
}

Whole_File_Dir::Way Whole_File_Dir::Current_Way() const { return way_.load(std::memory_order_relaxed); }

void Whole_File_Dir::Set_Way(Way way) { way_.store(way, std::memory_order_relaxed); }

bool Whole_File_Dir::Write_Whole(const std::string& name, const void* bytes, std::size_t count) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    if (Current_Way() != Way::Part_Then_Rename) {
        bool unsupported = false;
        if (Write_Unnamed(name, bytes, count, &unsupported)) return true;
        if (!unsupported) return false;
        Set_Way(Way::Part_Then_Rename);
    }
    return Write_Part(name, bytes, count);
}

int Whole_File_Dir::Link(int fd, const std::string& name) {
    if (Current_Way() == Way::Unnamed_Then_Link) {
        if (::linkat(fd, "", fd_, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
        // A kernel that keeps links from a descriptor to processes that may
        // read any file answers ENOENT (older ones) or EPERM; one that does
        // not know the flag, EINVAL. Through /proc from now on.
        if (errno != ENOENT && errno != EPERM && errno != EINVAL) return -1;
        Set_Way(Way::Unnamed_Then_Link_Through_Proc);
    }
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, self, fd_, name.c_str(), AT_SYMLINK_FOLLOW);
}

bool Whole_File_Dir::Write_Unnamed(const std::string& name, const void* bytes, std::size_t count, bool* unsupported) {
    // A file system without O_TMPFILE answers EOPNOTSUPP; a kernel that
    // does not know the flag opens the directory itself (EISDIR) or finds
    // no such file (ENOENT); EINVAL for the flag refused.
    const int fd = ::openat(fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) {
        *unsupported = errno == EOPNOTSUPP || errno == EISDIR || errno == ENOENT || errno == EINVAL;
        return false;
    }
    bool ok = Write_Fully(fd, bytes, count);
    int error_number = errno;
    if (ok) {
        // The file under its name, made by the link: linkat never writes
        // through what stands there (EEXIST), so that is unlinked first,
        // once. Without /proc (ENOENT) the link cannot be made this way.
        int linked = Link(fd, name);
        if (linked != 0 && errno == EEXIST && ::unlinkat(fd_, name.c_str(), 0) == 0) linked = Link(fd, name);
        if (linked != 0) {
            ok = false;
            error_number = errno;
            *unsupported = errno == ENOENT;
        }
    }
    if (::close(fd) != 0 && ok) {
        error_number = errno;
        ::unlinkat(fd_, name.c_str(), 0);
        ok = false;
    }
    errno = error_number;
    return ok;
}

bool Whole_File_Dir::Write_Part(const std::string& name, const void* bytes, std::size_t count) {
    const std::string part = name + ".part";
    if (::unlinkat(fd_, part.c_str(), 0) != 0 && errno != ENOENT) return false;
    const int fd = ::openat(fd_, part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = Write_Fully(fd, bytes, count);
    int error_number = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error_number = errno;
    }
    if (ok && ::renameat(fd_, part.c_str(), fd_, name.c_str()) != 0) {
        ok = false;
        error_number = errno;
    }
    if (!ok) {
        ::unlinkat(fd_, part.c_str(), 0);
        errno = error_number;
    }
    return ok;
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
