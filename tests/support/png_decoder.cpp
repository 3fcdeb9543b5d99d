/*
 * Reads a PNG through libpng into an Indexed_Png. The outer function owns the file handle and the
 * inner one the libpng structures, so the file is closed however the decoding ends.
 */
#include "support/png_decoder.h"

#include <png.h>

#include <cstdio>

namespace zdemo::testing {

namespace {

// Only plain values in this frame: libpng leaves it by longjmp on an error.
bool Read(std::FILE* f, Indexed_Png* out) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // A libpng error in the calls below returns here a second time. Both pointers were set before
    // setjmp and do not change afterwards, so they still hold good values for the clean-up.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    out->width = static_cast<int>(png_get_image_width(png, info));
    out->height = static_cast<int>(png_get_image_height(png, info));
    out->bit_depth = png_get_bit_depth(png, info);
    out->color_type = png_get_color_type(png, info);
    out->palette.clear();
    out->pixels.clear();
    png_colorp palette = nullptr;
    // png_get_PLTE leaves the count alone when there is no palette, so it is zeroed first.
    out->palette_entries = 0;
    if (png_get_PLTE(png, info, &palette, &out->palette_entries)) {
        for (int i = 0; i < out->palette_entries; ++i) {
            out->palette.push_back(palette[i].red);
            out->palette.push_back(palette[i].green);
            out->palette.push_back(palette[i].blue);
        }
    }
    // Rows of any other kind would not fit one byte a pixel.
    if (out->bit_depth != 8 || out->color_type != PNG_COLOR_TYPE_PALETTE ||
        png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        png_destroy_read_struct(&png, &info, nullptr);
        return true;
    }
    // One byte a pixel and no padding: row y starts at y * width.
    out->pixels.assign(static_cast<std::size_t>(out->width) * static_cast<std::size_t>(out->height), 0);
    for (int y = 0; y < out->height; ++y)
        png_read_row(png, out->pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(out->width),
                     nullptr);
    // Reads on to the end of the picture, so an error that libpng raises after the last row also
    // gives false.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

bool Read_Indexed_Png(const std::string& path, Indexed_Png* png) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    const bool ok = Read(f, png);
    std::fclose(f);
    return ok;
}

}  // namespace zdemo::testing
