// The text mode's font: 256 characters of code page 437, 8x16 pixels, one
// byte per row with the leftmost pixel in bit 7. The table is generated at
// build time from freely licensed console fonts (tools/font).
#pragma once

#include <array>
#include <cstdint>

namespace zdemo {

extern const std::array<std::uint8_t, 256 * 16> Console_Font_8x16;

}  // namespace zdemo
