// Indexed PNG files of 8-bit pictures, for previews.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "tools/assets/preview.h"

namespace zdemo::tools::assets {

// Writes the image with the 6-bit palette widened to 8 bits. Returns false
// (with error set) when the file cannot be written.
bool Write_Png(const std::string& path, const Image& image, const std::array<std::uint8_t, 768>& palette,
               std::string* error);

}  // namespace zdemo::tools::assets
