// File access: open, push on the stack of open files, read in chunks through
// the Bounce_Buffer, seek and close.
//
// On the DOS PC these were services 3Dh, 3Fh, 42h and 3Eh, and every read
// landed in the 8,197-byte Bounce_Buffer below 64 KiB before it was copied on.
// Here the services are plain POSIX calls on files in the current directory
// (the host makes the demo directory current); a DOS handle is the file
// descriptor, which always fits in the 16 bits a handle has. Everything the
// show sees is kept: the chunking, the stale buffer bytes after a short read,
// the messages and their key waits.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "driver/demo.h"
#include "pc/wrap.h"
#include "platform/platform.h"

namespace zdemo {

namespace {

constexpr int Largest_Handle = 0xFFFF;

bool Same_Ignoring_Case(const char* a, const std::string& b) {
    std::size_t i = 0;
    for (; a[i] != '\0' && i < b.size(); ++i) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        const auto la = static_cast<unsigned char>(ca >= 'A' && ca <= 'Z' ? ca - 'A' + 'a' : ca);
        const auto lb = static_cast<unsigned char>(cb >= 'A' && cb <= 'Z' ? cb - 'A' + 'a' : cb);
        if (la != lb) return false;
    }
    return a[i] == '\0' && i == b.size();
}

// The name in `dir` that differs from `component` only in letter case. When
// several do, the one that sorts first, so that the choice never depends on
// the order in which the directory lists them. Empty when there is none.
std::string Find_Case_Variant(const std::string& dir, const std::string& component) {
    DIR* listing = ::opendir(dir.c_str());
    if (!listing) return {};
    std::string found;
    while (const dirent* entry = ::readdir(listing)) {
        if (!Same_Ignoring_Case(entry->d_name, component)) continue;
        if (found.empty() || std::strcmp(entry->d_name, found.c_str()) < 0) found = entry->d_name;
    }
    ::closedir(listing);
    return found;
}

// A DOS path as the host's file system takes it: backslashes separate the
// directories, and a component whose exact name does not exist is replaced by
// one that differs from it only in letter case, as DOS did not tell them apart.
std::string Host_Path(const char* dos_name) {
    std::string path(dos_name);
    std::replace(path.begin(), path.end(), '\\', '/');
    // An absolute path keeps its leading '/'.
    const bool absolute = !path.empty() && path[0] == '/';
    std::string resolved(absolute ? 1 : 0, '/');
    std::size_t start = absolute ? 1 : 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string component = path.substr(start, end - start);
        std::string candidate = resolved + component;
        struct stat st {};
        if (!component.empty() && component != "." && component != ".." && ::lstat(candidate.c_str(), &st) != 0) {
            const std::string variant = Find_Case_Variant(resolved.empty() ? "." : resolved, component);
            if (!variant.empty()) candidate = resolved + variant;
        }
        resolved = candidate;
        if (end < path.size()) resolved += '/';
        start = end + 1;
    }
    return resolved;
}

// The host's descriptors behind the handles open now, so that the end of
// the run closes what the show left open (Close_Run_Files).
void Note_Open(Files_State& f, int fd) {
    if (f.open_count < Files_State::Most_Open) f.open_descriptors[static_cast<std::size_t>(f.open_count++)] = fd;
}

void Forget_Open(Files_State& f, int fd) {
    for (int i = 0; i < f.open_count; ++i) {
        if (f.open_descriptors[static_cast<std::size_t>(i)] != fd) continue;
        f.open_descriptors[static_cast<std::size_t>(i)] = f.open_descriptors[static_cast<std::size_t>(f.open_count - 1)];
        --f.open_count;
        return;
    }
}

// Waits until `handle` has bytes (or its end, or an error) unless an end
// is asked for first: a named pipe whose writer never writes cannot hold the
// show past an end signal. False when the end came.
bool Wait_Readable(const Pc& pc, int handle) {
    if (pc.end_fd < 0) return true;
    for (;;) {
        pollfd fds[2] = {{handle, POLLIN, 0}, {pc.end_fd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || fds[0].revents != 0) return true;  // the read tells
        if (fds[1].revents != 0) return false;
    }
}

// One DOS read: as many bytes as asked, fewer only at the end of the file.
// Sets failed when the read itself fails (for example on a handle that is
// not open for reading). An end asked for while the read waits is taken at
// once, from whatever depth: Common_Exit.
std::size_t Read_Until_Full(Demo& d, int handle, std::uint8_t* buffer, std::size_t count, bool* failed) {
    std::size_t delivered = 0;
    while (delivered < count) {
        if (!Wait_Readable(d.pc, handle)) {
            d.pc.end_requested = true;
            Common_Exit(d);
        }
        const ssize_t n = ::read(handle, buffer + delivered, count - delivered);
        if (n < 0) {
            if (errno == EINTR) continue;
            *failed = true;
            return 0;
        }
        if (n == 0) break;
        delivered += static_cast<std::size_t>(n);
    }
    return delivered;
}

// The DOS open for reading: the descriptor, or -1. Opening without waiting
// keeps a named pipe without a writer from hanging the show; reads then
// block as usual. DOS opened files only: a directory could not be opened,
// where Linux gives it a descriptor that no read accepts. With
// regular_only, only a plain file opens (what a library opens to read whole).
int Open_For_Reading(const char* name, bool regular_only) {
    const std::string path = Host_Path(name);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || (regular_only && !S_ISREG(st.st_mode)) ||
        fd > Largest_Handle) {
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

}  // namespace

std::uint16_t File_Open(Demo& d, const char* name, std::uint8_t mode) {
    // The access and sharing mode has no counterpart here: every file is
    // opened for reading only.
    (void)mode;
    const int fd = Open_For_Reading(name, false);
    if (fd < 0) Fatal_Error(d, Message::Error_Opening);
    Note_Open(d.files, fd);
    return static_cast<std::uint16_t>(fd);
}

std::uint16_t File_Open_Push(Demo& d, const char* name, std::uint8_t mode) {
    const std::uint16_t handle = File_Open(d, name, mode);
    Files_State& f = d.files;
    f.free_entries = Sub16(f.free_entries, 1);
    if (f.free_entries < 0) {
        // The file just opened stays open until the process ends.
        f.free_entries = 0;
        Fatal_Error(d, Message::Out_Of_Files);
    }
    f.Open_File_Stack[static_cast<std::size_t>(f.next_free)].File_Handle = handle;
    ++f.next_free;
    return handle;
}

Open_File_Entry& Current_Open_File(Demo& d) {
    Files_State& f = d.files;
    return f.Open_File_Stack[static_cast<std::size_t>(f.next_free > 0 ? f.next_free - 1 : 0)];
}

void File_Read(Demo& d, std::uint16_t handle, std::uint32_t count, std::span<std::uint8_t> area,
               std::uint32_t position) {
    Files_State& f = d.files;
    f.remaining = count;
    f.cursor = position;
    if (f.remaining == 0) return;
    for (;;) {
        f.chunk = static_cast<std::uint16_t>(std::min<std::uint32_t>(f.remaining, Bounce_Buffer_Bytes));
        bool failed = false;
        const std::size_t delivered = Read_Until_Full(d, handle, f.Bounce_Buffer.data(), f.chunk, &failed);
        if (failed) Show_Message(d, Message::Read_Error);
        if (failed || delivered < f.chunk) {
            Show_Message(d, Message::Unexpected_Eof);
            f.remaining = 0;
        }
        // The whole chunk is copied even after a short read: past the bytes
        // delivered it carries what the Bounce_Buffer held from earlier reads.
        // The DOS version copied it wherever the cursor pointed; a chunk that
        // would run past the end of the destination is cut there instead, so
        // nothing outside the area is ever written.
        if (f.cursor < area.size()) {
            const std::size_t room = area.size() - f.cursor;
            std::copy_n(f.Bounce_Buffer.begin(), std::min<std::size_t>(f.chunk, room), area.begin() + f.cursor);
        }
        f.cursor = Wrap32u(static_cast<std::int64_t>(f.cursor) + static_cast<std::int64_t>(Bounce_Buffer_Bytes));
        if (f.remaining <= Bounce_Buffer_Bytes) return;
        f.remaining -= static_cast<std::uint32_t>(Bounce_Buffer_Bytes);
    }
}

void File_Seek(Demo& d, std::uint16_t handle, std::uint32_t position) {
    if (::lseek(handle, static_cast<off_t>(position), SEEK_SET) < 0) Fatal_Error(d, Message::Lseek_Error);
}

void File_Close(Demo& d, std::uint16_t handle) {
    Forget_Open(d.files, handle);
    if (::close(handle) != 0) Fatal_Error(d, Message::Close_Error);
}

bool Dos_Open(Demo& d, const char* name, std::uint16_t* handle) {
    if (!name) return false;
    const int fd = Open_For_Reading(name, true);
    if (fd < 0) return false;
    Note_Open(d.files, fd);
    *handle = static_cast<std::uint16_t>(fd);
    return true;
}

bool Dos_File_Size(Demo&, std::uint16_t handle, std::uint32_t* bytes) {
    struct stat st {};
    if (::fstat(handle, &st) != 0 || st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > 0xFFFFFFFFu)
        return false;
    *bytes = static_cast<std::uint32_t>(st.st_size);
    return true;
}

bool Dos_Read(Demo& d, std::uint16_t handle, std::span<std::uint8_t> area, std::size_t* delivered) {
    bool failed = false;
    *delivered = Read_Until_Full(d, handle, area.data(), area.size(), &failed);
    return !failed;
}

void Dos_Close(Demo& d, std::uint16_t handle) {
    Forget_Open(d.files, handle);
    ::close(handle);
}

void Close_Run_Files(Demo& d) {
    Files_State& f = d.files;
    for (int i = 0; i < f.open_count; ++i) ::close(f.open_descriptors[static_cast<std::size_t>(i)]);
    f.open_count = 0;
}

}  // namespace zdemo
