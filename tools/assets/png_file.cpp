/*
 * Writes a picture as a palette PNG through libpng. The outer function widens the palette and owns
 * the file handle; the inner one makes the libpng calls, so that an error jump stays within a
 * frame of plain C data.
 */
#include "tools/assets/png_file.h"

#include <png.h>

#include <cstdio>

namespace zdemo::tools::assets {

namespace {

// The libpng part, kept free of C++ objects: libpng reports errors by
// longjmp, which must not jump over anything with a destructor.
bool Write_Indexed(FILE* file, const Image* image, const png_color* colours) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        // Reached with either pointer null; libpng's destroy call accepts that.
        png_destroy_write_struct(&png, &info);
        return false;
    }
    // An error in the calls below returns here. Both pointers are set before this point and not
    // changed until the final destroy, so their values are still defined after the jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image->width), static_cast<png_uint_32>(image->height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, colours, 256);
    png_write_info(png, info);
    for (int y = 0; y < image->height; ++y)
        png_write_row(png, image->pixels.data() + static_cast<std::size_t>(y * image->width));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool Write_Png(const std::string& path, const Image& image, const std::array<std::uint8_t, 768>& palette,
               std::string* error) {
    png_color colours[256];
    for (std::size_t i = 0; i < 256; ++i) {
        // Repeats the top two bits at the bottom so the full range is reached: 63 becomes 255, 32
        // becomes 130 and 0 stays 0.
        auto widen = [](std::uint8_t v) { return static_cast<png_byte>(((v & 63) << 2) | ((v & 63) >> 4)); };
        colours[i] = {widen(palette[3 * i]), widen(palette[3 * i + 1]), widen(palette[3 * i + 2])};
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        *error = "cannot write " + path;
        return false;
    }
    const bool written = Write_Indexed(file, &image, colours);
    // Closing flushes buffered data, so a full disk may show only here. The file is closed even
    // after a failed write, and a partial file is left in place.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) *error = "cannot write " + path;
    return written && closed;
}

}  // namespace zdemo::tools::assets
