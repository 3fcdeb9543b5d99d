// One 8-bit indexed PNG in memory: a picture of palette indices, row after
// row, and its 256 colours. The capture writes every refresh through one,
// a screenshot writes one picture.
//
// The compressor is our own and made for these pictures: flat polygons,
// runs of one colour, rows that repeat the row above, a star field on
// black. Rows are unfiltered (on palette indices a filter only costs time);
// deflate's matches are looked for at distance 1 (a run), at the row above
// (one row plus its filter byte) and through a small hash of four bytes
// for the rest, greedily. Each block is coded with the smallest of its own
// Huffman table, the fixed table, or stored bytes, so a picture of noise
// costs little more than its pixels. The same picture gives the same bytes
// on every machine, whichever vector path the process takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/vector_path.h"

namespace zdemo {

constexpr int Png_Palette_Entries = 256;

struct Png_Settings {
    // The largest IDAT chunk: the pixels' zlib stream is cut into chunks of
    // at most this many bytes (at least 1).
    std::size_t idat_bytes = 8192;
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
    Png_Encoder() = default;
    explicit Png_Encoder(const Png_Settings& settings) : settings_(settings) {}

    // The file's bytes, valid until the next call. Empty when the picture
    // cannot be a PNG (no pixels, a size of 0, a pitch below the width, a
    // picture too large to hold).
    const std::vector<std::uint8_t>& Encode(const Indexed_Picture& picture);
    // The bytes of the last picture encoded.
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

    // The two halves of Encode. Compress gives the zlib stream of the
    // picture's rows (each with its filter byte), what the IDAT chunks
    // hold: it depends on the pixels alone. Assemble gives the file of a
    // picture (its size and palette) around such a stream, so pictures
    // with the same pixels under other colours share one Compress. Both
    // results are valid until the next call of the same function; empty
    // on failure.
    const std::vector<std::uint8_t>& Compress(const Indexed_Picture& picture);
    const std::vector<std::uint8_t>& Assemble(const Indexed_Picture& picture, const std::vector<std::uint8_t>& stream);

private:
    Png_Settings settings_;
    std::vector<std::uint8_t> rows_;       // the filter bytes and pixels, as deflate reads them
    std::vector<std::uint32_t> symbols_;   // one block's literals and matches
    std::vector<std::uint32_t> hash_;      // the last position of each hash of four bytes, plus 1
    std::vector<std::uint8_t> stream_;     // the zlib stream
    std::vector<std::uint8_t> bytes_;      // the file
};

// The checksums of the PNG and zlib formats.
std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count);
// Adler32 on the process's vector path (Chosen_Vector_Path), or on `path`,
// which the processor must have: AVX2 from Avx2 up, else scalar.
std::uint32_t Adler32(std::uint32_t adler, const std::uint8_t* bytes, std::size_t count);
std::uint32_t Adler32(std::uint32_t adler, const std::uint8_t* bytes, std::size_t count, Vector_Path path);

}  // namespace zdemo
