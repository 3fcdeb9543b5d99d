/*
 * Turns a monitor picture into an 8-bit palette PNG, either at a path the caller gives, replacing
 * what stands there, or under the first free numbered name in a directory. The two ways differ in
 * how they open the descriptor; both then hand it to one writer, which wraps it in a stdio stream
 * for libpng. A failure comes back as false or an empty optional, with the reason in *error unless
 * error is null.
 */
#include "host/screenshot.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace zdemo {

namespace {

// Bounds the numbers to 0 through 9999, which fit the four digits of the name; the message for a
// full directory spells out the last one, so the two change together.
constexpr int Max_Screenshots = 10000;

// libpng reports errors by longjmp; nothing with a destructor lives in this
// function, so jumping out of it is safe.
bool Write_Png_Stream(std::FILE* f, const Monitor_Picture* picture) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Set before the first call that does output: a later libpng error lands here, and the stream
    // stays open for the caller to close.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture->width), static_cast<png_uint_32>(picture->height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[Dac_Entries];
    // Three bytes per entry, copied unscaled: entry 2 comes from bytes 6, 7 and 8.
    for (int i = 0; i < Dac_Entries; ++i) {
        palette[i].red = picture->palette[static_cast<std::size_t>(i * 3)];
        palette[i].green = picture->palette[static_cast<std::size_t>(i * 3 + 1)];
        palette[i].blue = picture->palette[static_cast<std::size_t>(i * 3 + 2)];
    }
    png_set_PLTE(png, info, palette, Dac_Entries);
    png_write_info(png, info);
    // Rows lie end to end, one byte a pixel: at width 320, row 2 starts at byte 640.
    for (int y = 0; y < picture->height; ++y)
        png_write_row(png, picture->pixels.data() + static_cast<std::size_t>(y * picture->width));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Takes over fd and closes it on every path.
bool Write_To_Fd(int fd, const std::filesystem::path& file, const Monitor_Picture& picture, std::string* error) {
    std::FILE* f = fdopen(fd, "wb");
    if (!f) {
        if (error) *error = file.string() + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    const bool written = Write_Png_Stream(f, &picture);
    // Closed even after a failed write; fclose flushes what stdio still buffers, so a full disk
    // may show only here.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        if (error) *error = file.string() + ": could not write the picture";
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
    // Counts from 0 on each call, so a gap is filled: with 0000 and 0002 taken, 0001 is next.
    for (int n = 0; n < Max_Screenshots; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "zdemo-%04d.png", n);
        const std::filesystem::path file = dir / name;
        // O_EXCL takes the name only if nobody has it, even another zdemo.
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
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
