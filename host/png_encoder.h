// One 8-bit indexed PNG in memory: a picture of palette indices, row after
// row, and its 256 colours. The capture writes every refresh through one,
// a screenshot writes one picture; each says how to compress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct png_struct_def;  // libpng's writer, <png.h>

namespace zdemo {

constexpr int Png_Palette_Entries = 256;

// How the pixels are compressed; what is not set is libpng's own choice.
struct Png_Settings {
    std::optional<int> zlib_level;
    std::optional<int> zlib_strategy;
    std::optional<std::size_t> idat_bytes;  // the largest IDAT chunk
    bool no_filter = false;                 // every row unfiltered
};

// The picture to encode: `width` x `height` indices, `pitch` bytes from one
// row to the next, and 256 colours as 8-bit red, green, blue.
struct Indexed_Picture {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::size_t pitch = 0;
    const std::uint8_t* palette = nullptr;
};

// Buffers are kept from one picture to the next.
class Png_Encoder {
public:
    explicit Png_Encoder(const Png_Settings& settings) : settings_(settings) {}

    // The file's bytes, valid until the next call. Empty when libpng failed.
    const std::vector<std::uint8_t>& Encode(const Indexed_Picture& picture);
    // The bytes of the last picture encoded.
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

private:
    static void Append(::png_struct_def* png, unsigned char* data, std::size_t length);
    static void* Allocate(::png_struct_def* png, std::size_t size);
    static void Release(::png_struct_def* png, void* block);
    bool Run_Libpng(const Indexed_Picture& picture);

    Png_Settings settings_;
    std::vector<std::uint8_t> bytes_;
    std::vector<const std::uint8_t*> rows_;
    // libpng's and zlib's working memory, handed out anew for each picture:
    // the same few hundred KiB every time, without a trip to the allocator
    // (and to the kernel for fresh pages) per picture.
    std::unique_ptr<unsigned char[]> arena_;
    std::size_t arena_used_ = 0;
};

}  // namespace zdemo
