/*
 * Saves a monitor picture as a PNG through a POSIX file descriptor. Write_Indexed_Png replaces
 * whatever the path holds, while Save_Screenshot claims an unused numbered name. Both pass the
 * open descriptor to Write_To_Fd, which encodes, writes and closes it, and removes the file on
 * failure. Messages go to error only when it is not null.
 */
#include "host/window/screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/run/write_all.h"
#include "host/virtual/png_encoder.h"

namespace zdemo {

namespace {

// Matches the four digits of the name, 0000 to 9999; the message after the loop spells out the
// last one.
constexpr int Max_Screenshots = 10000;

bool Write_To_Fd(int fd, const std::filesystem::path& file, const Monitor_Picture& picture, std::string* error) {
    Indexed_Picture png;
    png.pixels = picture.pixels.data();
    png.width = picture.width;
    png.height = picture.height;
    // Rows lie end to end with no padding, so the pitch is the width.
    png.pitch = static_cast<std::size_t>(picture.width);
    png.palette = picture.palette.data();
    Png_Encoder encoder;
    const std::vector<std::uint8_t>& bytes = encoder.Encode(png);
    const bool written = !bytes.empty() && Write_All(fd, bytes.data(), bytes.size());
    // Closed even when the write failed, so the descriptor never leaks; close can itself report a
    // late write error.
    const bool closed = close(fd) == 0;
    if (!written || !closed) {
        if (error) *error = file.string() + ": could not write the picture";
        // Leaves no partial picture behind, and gives a screenshot's number back.
        std::remove(file.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool Write_Indexed_Png(const std::filesystem::path& file, const Monitor_Picture& picture, std::string* error) {
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (error) *error = file.string() + ": " + std::strerror(errno);
        return false;
    }
    return Write_To_Fd(fd, file, picture, error);
}

std::optional<std::filesystem::path> Save_Screenshot(const std::filesystem::path& dir, const Monitor_Picture& picture,
                                                     std::string* error) {
    // Starts from 0 at each call, so gaps are filled: with 0000 and 0002 taken, the next is 0001.
    for (int n = 0; n < Max_Screenshots; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "zdemo-%04d.png", n);
        const std::filesystem::path file = dir / name;
        // O_EXCL takes the name only if nobody has it, even another zdemo.
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            // Only a taken name moves on to the next number; other errors end the search.
            if (errno == EEXIST) continue;
            if (error) *error = file.string() + ": " + std::strerror(errno);
            return std::nullopt;
        }
        if (!Write_To_Fd(fd, file, picture, error)) return std::nullopt;
        return file;
    }
    if (error) *error = (dir / "zdemo-9999.png").string() + ": every name up to this one is taken";
    return std::nullopt;
}

}  // namespace zdemo
