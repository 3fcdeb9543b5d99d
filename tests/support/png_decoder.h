// Reads an 8-bit indexed PNG back for the tests: size, palette, pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zdemo::testing {

struct Indexed_Png {
    int width = 0;
    int height = 0;
    int bit_depth = 0;
    int color_type = -1;
    int palette_entries = 0;
    std::vector<std::uint8_t> palette;  // red, green, blue for each entry
    std::vector<std::uint8_t> pixels;   // row after row, one index a pixel
};

// False when the file does not open or is no PNG. The pixels are read only
// from an 8-bit indexed picture; of any other only the header is read, the
// pixels left empty.
bool Read_Indexed_Png(const std::string& path, Indexed_Png* png);

}  // namespace zdemo::testing
