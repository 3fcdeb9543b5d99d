// The emulated monitor at one refresh as a capture records it: what the
// VGA sends to the screen, as a 320x240 picture of palette indices and the
// 256 colours of the DAC scaled to 8 bits, with the text mode black. The
// capture and record hosts take every refresh through it.
#pragma once

#include <array>
#include <cstdint>

#include "pc/pc.h"

namespace zdemo {

constexpr int Monitor_Width = 320;
constexpr int Monitor_Height = 240;

struct Monitor_Image {
    std::array<std::uint8_t, Monitor_Width * Monitor_Height> pixels{};  // palette indices, row after row
    std::array<std::uint8_t, Dac_Entries * 3> palette{};               // 8-bit red, green, blue

    bool operator==(const Monitor_Image&) const = default;
};

// The picture the monitor shows now:
// - text mode: all black (indices 0, every colour black); the characters are
//   the window's business, a capture shows no text;
// - the planar mode: the page at the CRTC start address, pixel (x, y) in
//   plane x mod 4 at start + 80 * y + x / 4 (wrapping within the plane), for
//   as many rows as the CRTC shows (240 in Mode-X), black below them;
// - mode 0x13 with chain-4: 320x200 at the top, black below.
// Graphics colours are the DAC through (v << 2) | (v >> 4).
void Capture_Monitor(const Vga& vga, Monitor_Image* image);

}  // namespace zdemo
