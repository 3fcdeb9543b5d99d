// What the emulated monitor shows at one refresh, as palette indices and
// the palette: in the planar mode the page at the CRTC start address, in
// mode 0x13 its 320x200 picture, in text mode the 80x25 characters in the
// 8x16 font with the cursor. The colours are the DAC's, scaled to 8 bits.
// Plain data, so the window, the screenshots and the tests share it.
#pragma once

#include <array>
#include <cstdint>

#include "pc/pc.h"

namespace zdemo {

constexpr int Graphics_Width = 320;
constexpr int Text_Pixel_Width = Text_Columns * 8;   // 640
constexpr int Text_Pixel_Height = Text_Rows * 16;    // 400
constexpr int Max_Picture_Height = 240;

// The monitor's shape: whatever it is sent fills a 4:3 screen.
constexpr int Monitor_Aspect_Width = 4;
constexpr int Monitor_Aspect_Height = 3;

// The VGA's text cursor: scan lines 13 and 14 of the character cell, shown
// for 16 refreshes and hidden for 16.
constexpr int Cursor_First_Line = 13;
constexpr int Cursor_Last_Line = 14;
constexpr int Cursor_Blink_Refreshes = 16;
constexpr std::uint8_t Text_Foreground = 7;  // light grey, through the DAC
constexpr std::uint8_t Text_Background = 0;

struct Monitor_Picture {
    Display_Kind kind = Display_Kind::Text;
    int width = 0;
    int height = 0;
    std::array<std::uint8_t, Text_Pixel_Width * Text_Pixel_Height> pixels{};  // row after row, `width` wide
    std::array<std::uint8_t, Dac_Entries * 3> palette{};                     // 8-bit red, green, blue

    std::uint8_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// Whether the text cursor is lit at refresh k.
constexpr bool Cursor_Lit(std::int64_t refresh) { return (refresh / Cursor_Blink_Refreshes) % 2 == 0; }

void Take_Monitor_Picture(const Pc& pc, bool cursor_lit, Monitor_Picture* picture);

// Where a picture goes in an output of the given size: the 4:3 monitor
// scaled by the largest whole multiple of 320x240 that fits, centred, with
// black bars around it; an output smaller than 320x240 gets the largest
// 4:3 area that fits.
struct Screen_Rect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};
Screen_Rect Monitor_Rect(int output_width, int output_height);

// Where the text screen (640x400: 80x25 cells of the 8x16 font) goes: inside
// the 4:3 monitor of Monitor_Rect, by the largest whole multiple across and
// the largest down that fit it, centred there, so that every stroke of a
// glyph is as wide and as tall as every other. The two multiples are not
// always equal: a 4:3 monitor shows 640x400 taller than it is wide (the VGA
// drew its 400 lines over a 4:3 screen), so in a monitor of 2880x2160 the
// text is 4 across and 5 down. A monitor smaller than 640x400 gets the text
// scaled to the monitor's whole area, as sharp as it can be there.
Screen_Rect Text_Rect(int output_width, int output_height);

}  // namespace zdemo
