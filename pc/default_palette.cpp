// The 256 colours that the VGA BIOS loads with a mode set: the sixteen CGA
// colours, sixteen greys, nine rings of 24 hues (three intensities, three
// saturations each) and eight blacks.
#include "pc/pc.h"

namespace zdemo {

namespace {

std::array<std::uint8_t, Dac_Entries * 3> Build_Default_Palette() {
    std::array<std::uint8_t, Dac_Entries * 3> pal{};
    std::size_t at = 0;
    auto put = [&](int r, int g, int b) {
        pal[at++] = static_cast<std::uint8_t>(r);
        pal[at++] = static_cast<std::uint8_t>(g);
        pal[at++] = static_cast<std::uint8_t>(b);
    };
    static constexpr int cga[16][3] = {
        {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
        {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
        {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
    };
    for (const auto& c : cga) put(c[0], c[1], c[2]);
    static constexpr int greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    for (int g : greys) put(g, g, g);
    // A ring runs blue, magenta, red, yellow, green, cyan and back, each
    // component taking one of five levels.
    static constexpr int ring[24][3] = {
        {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
        {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
        {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4},
    };
    static constexpr int levels[9][5] = {
        {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
    };
    for (const auto& lv : levels)
        for (const auto& h : ring) put(lv[h[0]], lv[h[1]], lv[h[2]]);
    for (int i = 0; i < 8; ++i) put(0, 0, 0);
    return pal;
}

}  // namespace

const std::array<std::uint8_t, Dac_Entries * 3>& Default_Vga_Palette() {
    static const auto palette = Build_Default_Palette();
    return palette;
}

}  // namespace zdemo
