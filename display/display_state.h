// The display's records: the pages' places in the VGA planes, the back page,
// the palettes and fades, the star field, plain data that every layer of the
// show may read (driver/demo.h holds them); the routines are in
// display/display.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zdemo {

struct Demo;

// The three 320x240 Mode-X pages in the four VGA planes: pixel (x, y) of the
// page at offset p is in plane x mod 4 at p + Row_Pitch * y + x div 4. The
// renderer draws into the back page by these numbers.
constexpr std::uint32_t Page_Bytes = 19200;  // per plane
constexpr std::uint32_t Page_Offsets[3] = {0, 19200, 38400};
constexpr std::uint32_t Row_Pitch = 80;

using Palette = std::array<std::uint8_t, 768>;
constexpr std::size_t Picture_Bytes = 76800;

constexpr int Star_Slots = 150;
constexpr std::uint32_t No_Pixel = 0xFFFFFFFFu;

struct Star_State {
    std::array<std::int16_t, Star_Slots> Star_X{};
    std::array<std::int16_t, Star_Slots> Star_Y{};
    std::array<std::uint16_t, Star_Slots> Star_Z{};
    std::array<std::uint32_t, Star_Slots> Star_Pixel;
    std::uint16_t Star_Count = 0;
    std::uint16_t Coord_Index_X = 17;
    std::uint16_t Coord_Index_Y = 11;
    std::uint16_t Star_Speed = 33;

    Star_State() { Star_Pixel.fill(No_Pixel); }
};

struct Display_State {
    std::uint32_t back_page = 0;  // the page being drawn, one of Page_Offsets
    Palette Current_Palette{};
    std::array<float, 768> Fade_Accumulator{};
    std::int32_t Fade_Divisor = 20;
    Star_State stars;
};

}  // namespace zdemo
