#include "host/png_encoder.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>

namespace zdemo {

namespace {

// Signature, header, palette, end, and the pixels with their filter bytes
// stored in deflate's uncompressed blocks: well under this for 320x240; a
// larger picture gets room for its own pixels stored so.
constexpr std::size_t Png_Buffer_Bytes = 1 << 17;
constexpr std::size_t Png_Chunk_Bytes = 4096;
// What libpng and zlib allocate for one picture (its structures, zlib's
// window, hash chains and pending output, and the IDAT buffer), with room.
constexpr std::size_t Png_Arena_Bytes = 1 << 20;
constexpr std::size_t Png_Arena_Align = alignof(std::max_align_t);

std::size_t Buffer_Bytes(const Indexed_Picture& picture) {
    const std::size_t stored = (static_cast<std::size_t>(picture.width) + 1) * static_cast<std::size_t>(picture.height);
    return std::max(Png_Buffer_Bytes, stored + stored / 64 + Png_Chunk_Bytes);
}

}  // namespace

void Png_Encoder::Append(png_structp png, png_bytep data, std::size_t length) {
    // The buffer has room for the largest picture (stored without any
    // compression), so it never grows here and nothing throws through libpng.
    auto* self = static_cast<Png_Encoder*>(png_get_io_ptr(png));
    if (self->bytes_.size() + length > self->bytes_.capacity()) png_error(png, "picture larger than its buffer");
    self->bytes_.insert(self->bytes_.end(), data, data + length);
}

void* Png_Encoder::Allocate(png_structp png, std::size_t size) {
    auto* self = static_cast<Png_Encoder*>(png_get_mem_ptr(png));
    const std::size_t rounded = (size + Png_Arena_Align - 1) / Png_Arena_Align * Png_Arena_Align;
    if (rounded >= size && rounded <= Png_Arena_Bytes - self->arena_used_) {
        void* block = self->arena_.get() + self->arena_used_;
        self->arena_used_ += rounded;
        return block;
    }
    return std::malloc(size);
}

void Png_Encoder::Release(png_structp png, void* block) {
    auto* self = static_cast<Png_Encoder*>(png_get_mem_ptr(png));
    const auto* at = static_cast<unsigned char*>(block);
    const bool in_arena = at >= self->arena_.get() && at < self->arena_.get() + Png_Arena_Bytes;
    if (!in_arena) std::free(block);  // the arena is given back whole, before the next picture
}

bool Png_Encoder::Run_Libpng(const Indexed_Picture& picture) {
    // Only plain values live in this frame: libpng leaves it by longjmp on
    // an error.
    if (!arena_) arena_ = std::make_unique<unsigned char[]>(Png_Arena_Bytes);
    arena_used_ = 0;
    png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr, this,
                                                &Png_Encoder::Allocate, &Png_Encoder::Release);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, this, &Png_Encoder::Append, nullptr);
    if (settings_.zlib_level) png_set_compression_level(png, *settings_.zlib_level);
    if (settings_.zlib_strategy) png_set_compression_strategy(png, *settings_.zlib_strategy);
    if (settings_.idat_bytes) png_set_compression_buffer_size(png, *settings_.idat_bytes);
    if (settings_.no_filter) png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_color palette[Png_Palette_Entries];
    for (int i = 0; i < Png_Palette_Entries; ++i) {
        palette[i].red = picture.palette[static_cast<std::size_t>(i * 3)];
        palette[i].green = picture.palette[static_cast<std::size_t>(i * 3 + 1)];
        palette[i].blue = picture.palette[static_cast<std::size_t>(i * 3 + 2)];
    }
    png_set_PLTE(png, info, palette, Png_Palette_Entries);
    png_write_info(png, info);
    png_write_image(png, const_cast<png_bytepp>(rows_.data()));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

const std::vector<std::uint8_t>& Png_Encoder::Encode(const Indexed_Picture& picture) {
    rows_.resize(static_cast<std::size_t>(picture.height));
    for (int y = 0; y < picture.height; ++y)
        rows_[static_cast<std::size_t>(y)] = picture.pixels + static_cast<std::size_t>(y) * picture.pitch;
    bytes_.clear();
    bytes_.reserve(Buffer_Bytes(picture));
    if (!Run_Libpng(picture)) bytes_.clear();
    return bytes_;
}

}  // namespace zdemo
