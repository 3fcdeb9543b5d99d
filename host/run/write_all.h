// Every byte of a buffer to a descriptor: the one way the hosts write.
//
// A write into a pipe or a terminal may block for as long as its reader
// does not read (a standard output nobody reads, an ffmpeg that stopped
// taking pictures). Before an end has been asked for, that is waited out:
// the show goes on only once its bytes are out, or the reader has gone.
// Once an end signal has come (host/run/signals.h), a descriptor that takes
// nothing for End_Write_Stall_Ms is given up: the write ends unfinished, so
// that the show can end whatever its output does. A reader that keeps
// reading keeps getting every byte, the closing line included.
//
// Such descriptors are waited on with poll() beside the end signal's pipe,
// and written at most PIPE_BUF bytes at a time once they can take some, so
// that no write blocks whichever thread the signal reaches. Regular files
// never block for a reader: they are written straight, a signal only
// interrupting the call, which goes on.
#pragma once

#include <cstddef>
#include <string_view>

namespace zdemo {

// How long, once an end has been asked for, a write waits for a descriptor
// that takes nothing, counted from the end request or the last byte any
// write got out since.
inline constexpr long End_Write_Stall_Ms = 300;

// Writes `count` bytes; false with errno set when the descriptor fails
// (EPIPE for a reader gone, ENOSPC or EFBIG for a full disk or a file-size
// limit), takes nothing (ENOSPC), or was given up after an end request
// (EAGAIN).
bool Write_All(int fd, const void* bytes, std::size_t count);
inline bool Write_All(int fd, std::string_view bytes) { return Write_All(fd, bytes.data(), bytes.size()); }
// The same at an offset of a file, its position left where it was.
bool Write_All_At(int fd, const void* bytes, std::size_t count, long long offset);

}  // namespace zdemo
