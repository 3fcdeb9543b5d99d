// The scan-out of the emulated VGA: what the monitor is sent at one refresh,
// read from the registers as the hardware reads them.
//
// - The planar mode (chain-4 off): 320 pixels a row, pixel x of a row in
//   plane x mod 4 at byte x / 4; row 0 at the CRTC start address, each next
//   row the CRTC Offset register's words (2 bytes each) further on; display
//   memory wraps at the end of the 64 KiB plane. As many rows as the CRTC
//   shows (its display end over its scan lines per row, 240 in Mode-X), at
//   most 240.
// - Mode 0x13 (chain-4 on): 320x200, byte a of the picture in plane a mod 4,
//   the start address counting double words.
// - Text mode 3: the 80x25 characters of the console's screen in an 8x16
//   font, light grey on black through the DAC, with the blinking cursor.
// Colours are the DAC's through Dac_To_8bit.
//
// A CRTC that shows no row at all (a display end before the first row's
// last scan line) sends only the border: the picture is then one row of
// colour 0, the border colour the BIOS leaves in the attribute controller.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "pc/pc.h"

namespace zdemo {

constexpr int Graphics_Width = 320;
constexpr int Max_Picture_Height = 240;
constexpr int Mode_13h_Rows = 200;
constexpr int Glyph_Width = 8;
constexpr int Glyph_Height = 16;
constexpr int Text_Pixel_Width = Text_Columns * Glyph_Width;    // 640
constexpr int Text_Pixel_Height = Text_Rows * Glyph_Height;     // 400

// 256 characters of 16 rows each, the leftmost pixel in bit 7.
using Console_Font = std::array<std::uint8_t, 256 * Glyph_Height>;

// The VGA's text cursor: scan lines 13 and 14 of the character cell, shown
// for 16 refreshes and hidden for 16.
constexpr int Cursor_First_Line = 13;
constexpr int Cursor_Last_Line = 14;
constexpr int Cursor_Blink_Refreshes = 16;
constexpr std::uint8_t Text_Foreground = 7;  // light grey, through the DAC
constexpr std::uint8_t Text_Background = 0;

// The colour the monitor shows where the CRTC sends no pixels.
constexpr std::uint8_t Border_Colour = 0;

// Whether the text cursor is lit at refresh k.
constexpr bool Cursor_Lit(std::int64_t refresh) { return (refresh / Cursor_Blink_Refreshes) % 2 == 0; }

// The picture as the monitor shows it: palette indices and the palette.
struct Monitor_Picture {
    Display_Kind kind = Display_Kind::Text;
    int width = 0;
    int height = 0;
    std::array<std::uint8_t, Text_Pixel_Width * Text_Pixel_Height> pixels{};  // row after row, `width` wide
    std::array<std::uint8_t, Dac_Entries * 3> palette{};                     // 8-bit red, green, blue

    std::uint8_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// Whether two pictures show the same: their kind, size, colours and the
// pixels they hold (what lies past width x height does not count).
inline bool Same_Picture(const Monitor_Picture& a, const Monitor_Picture& b) {
    return a.kind == b.kind && a.width == b.width && a.height == b.height && a.palette == b.palette &&
           std::equal(a.pixels.begin(), a.pixels.begin() + static_cast<std::ptrdiff_t>(a.width * a.height),
                      b.pixels.begin());
}

void Scan_Out(const Pc& pc, const Console_Font& font, bool cursor_lit, Monitor_Picture* picture);

// The DAC's 256 colours as 8-bit red, green, blue.
void Scan_Out_Palette(const Vga& vga, std::uint8_t* rgb);

// The graphics picture, 320 pixels a row, row after row; the rows drawn
// (0 to 240), which are all the CRTC shows.
int Scan_Out_Graphics(const Vga& vga, std::uint8_t* pixels);

// A fixed-size frame of the monitor, as the capture and the record take
// every refresh: the graphics picture at the top of 320x240, the border
// colour below it; text mode all black (indices 0 and every colour black),
// since a frame shows no text.
constexpr int Monitor_Width = Graphics_Width;
constexpr int Monitor_Height = Max_Picture_Height;

struct Monitor_Image {
    std::array<std::uint8_t, Monitor_Width * Monitor_Height> pixels{};  // palette indices, row after row
    std::array<std::uint8_t, Dac_Entries * 3> palette{};               // 8-bit red, green, blue

    bool operator==(const Monitor_Image&) const = default;
};

void Capture_Monitor(const Vga& vga, Monitor_Image* image);

}  // namespace zdemo
