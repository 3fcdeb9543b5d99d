// Files that a capture or a recording makes under the user's names: created
// fresh, never written through whatever stood under the name before.
#pragma once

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

// "cannot write PATH: REASON" from errno.
std::string Write_Error(const std::string& path, int error_number);

// The end of a file made by Create_Fresh: *fd closed (and set to -1); a
// close that fails becomes `*failure` unless one is there already. A file
// with a failure is not left under its name: it is removed, and the answer
// is false.
bool Close_Or_Remove(int* fd, const std::string& path, std::string* failure);

}  // namespace zdemo
