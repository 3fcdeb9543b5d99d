// A second, strict reader of 8-bit indexed PNG files for the tests, written
// from the formats alone and sharing no code with the encoder or libpng:
// every chunk's CRC, the zlib header and Adler-32, every deflate block kind,
// codes that are neither over- nor under-full (as zlib demands), distances
// within what has been written, the exact number of row bytes, and the five
// row filters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zdemo::testing {

struct Strict_Png {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> palette;  // red, green, blue for each entry
    std::vector<std::uint8_t> pixels;   // row after row, one index a pixel
    int idat_chunks = 0;
};

// The zlib stream's bytes inflated; false with `why` on any fault.
bool Strict_Inflate(const std::vector<std::uint8_t>& zlib, std::vector<std::uint8_t>* out, std::string* why);

// The file's picture; false with `why` on any fault.
bool Strict_Read_Png(const std::vector<std::uint8_t>& file, Strict_Png* png, std::string* why);

}  // namespace zdemo::testing
