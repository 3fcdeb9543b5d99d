// Files that a capture or a recording makes under the user's names: created
// fresh, never written through whatever stood under the name before.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace zdemo {

// Opens `path` for writing as a new file: what stood under the name (the
// file of an earlier run, a symlink) is unlinked first, and the file is made
// with O_EXCL | O_NOFOLLOW, so that a symlink's target is never touched.
// A descriptor, or -1 with errno set.
int Create_Fresh(const std::string& path);

// Writes every byte, going on after a signal; false with errno set (a disk
// that is full gives ENOSPC or, past a file-size limit, EFBIG).
bool Write_Fully(int fd, const void* bytes, std::size_t count);
// The same at an offset, the file's position left where it was.
bool Write_Fully_At(int fd, const void* bytes, std::size_t count, long long offset);

// A directory into which whole files are put under fresh names: a file is
// written without a name and linked under its own once its last byte is
// written (O_TMPFILE), so that no run, however it ends, leaves a part of a
// file behind. The link is made from the file's descriptor itself
// (AT_EMPTY_PATH); where the kernel keeps that to privileged processes,
// through the descriptor's name in /proc. Where the file system cannot make
// files without a name, each is written as NAME.part and renamed. Each
// refusal switches to the next way for good. Write_Whole may be called from
// several threads at once.
class Whole_File_Dir {
public:
    enum class Way { Unnamed_Then_Link, Unnamed_Then_Link_Through_Proc, Part_Then_Rename };

    Whole_File_Dir() = default;
    ~Whole_File_Dir();
    Whole_File_Dir(const Whole_File_Dir&) = delete;
    Whole_File_Dir& operator=(const Whole_File_Dir&) = delete;

    // The directory at `path`, not through a symlink. False with errno set.
    bool Open(const std::string& path);
    // `name` in the directory holds `bytes` and nothing else, or is absent;
    // what stood under the name before (an earlier file, a symlink) is
    // replaced and a symlink's target is never touched. False with errno
    // set, nothing of the file left.
    bool Write_Whole(const std::string& name, const void* bytes, std::size_t count);
    // The way files are made now, and a way to ask for (tests: the
    // fallback; a file system without unnamed files falls back by itself).
    Way Current_Way() const;
    void Set_Way(Way way);

private:
    bool Write_Unnamed(const std::string& name, const void* bytes, std::size_t count, bool* unsupported);
    // Links the unnamed file `fd` under `name`; -1 with errno set.
    int Link(int fd, const std::string& name);
    bool Write_Part(const std::string& name, const void* bytes, std::size_t count);

    int fd_ = -1;
    std::atomic<Way> way_{Way::Unnamed_Then_Link};
};

// "cannot write PATH: REASON" from errno.
std::string Write_Error(const std::string& path, int error_number);

// The end of a file made by Create_Fresh: *fd closed (and set to -1); a
// close that fails becomes `*failure` unless one is there already. A file
// with a failure is not left under its name: it is removed, and the answer
// is false.
bool Close_Or_Remove(int* fd, const std::string& path, std::string* failure);

}  // namespace zdemo
