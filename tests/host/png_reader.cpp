/*
 * Reads a PNG file back through libpng, so that tests can compare its size, palette and pixels
 * with what was encoded. Read_Indexed_Png owns the file handle; Read owns the libpng structs and
 * fills the result.
 */
#include "png_reader.h"

#include <png.h>

#include <cstdio>

namespace zdemo::testing {

namespace {

bool Read(std::FILE* f, Indexed_Png* out) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // Any libpng error in the calls below jumps back to this point, which frees both structs and
    // reports false. Fields filled before the error keep their new values.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    out->width = static_cast<int>(png_get_image_width(png, info));
    out->height = static_cast<int>(png_get_image_height(png, info));
    out->bit_depth = png_get_bit_depth(png, info);
    out->color_type = png_get_color_type(png, info);
    png_colorp palette = nullptr;
    int entries = 0;
    // The entries belong to libpng's structs, so they are copied out as three bytes each before
    // those are destroyed.
    if (png_get_PLTE(png, info, &palette, &entries)) {
        out->palette.clear();
        for (int i = 0; i < entries; ++i) {
            out->palette.push_back(palette[i].red);
            out->palette.push_back(palette[i].green);
            out->palette.push_back(palette[i].blue);
        }
    }
    out->pixels.assign(static_cast<std::size_t>(out->width) * static_cast<std::size_t>(out->height), 0);
    for (int y = 0; y < out->height; ++y)
        png_read_row(png, out->pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(out->width),
                     nullptr);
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
