// The window's icon: the show's "rp" logo as tools/icon draws it for the
// installed icons, at one size, 8-bit red, green, blue and alpha, row after
// row. The table is generated at build time from the logo model.
#pragma once

#include <array>
#include <cstdint>
#include <cstddef>

namespace zdemo {

constexpr int Window_Icon_Size = 48;
constexpr std::size_t Window_Icon_Bytes = std::size_t{Window_Icon_Size} * Window_Icon_Size * 4;
extern const std::array<std::uint8_t, Window_Icon_Bytes> Window_Icon_Rgba;

}  // namespace zdemo
