// What the emulated monitor shows at one refresh (pc/scanout.h), with the
// text in the console's 8x16 font, and where the window puts it.
#pragma once

#include "host/run/options.h"
#include "pc/scanout.h"

namespace zdemo {

// The monitor's shape: whatever it is sent fills a 4:3 screen.
constexpr int Monitor_Aspect_Width = 4;
constexpr int Monitor_Aspect_Height = 3;

void Take_Monitor_Picture(const Pc& pc, bool cursor_lit, Monitor_Picture* picture);

// Where a picture goes in an output of the given size with --scale integer:
// the 4:3 monitor scaled by the largest whole multiple of 320x240 that fits, centred, with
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

// The largest 4:3 area of the output, centred: the whole monitor, as the
// sharp and nearest scalings fill it with either picture (a VGA drew its
// 400 text lines and its 240 graphics lines over the same 4:3 screen).
Screen_Rect Full_Monitor_Rect(int output_width, int output_height);

// Where the picture (text or graphics) goes with the scaling chosen.
Screen_Rect Picture_Rect(Scale_Choice scale, Display_Kind kind, int output_width, int output_height);

// The sharp scaling's first step: the picture enlarged, pixel by pixel, by
// the largest whole multiples across and down that stay within the target
// (at least 1 each); a linear filter takes it from there to the target.
struct Screen_Size {
    int w = 0;
    int h = 0;
    bool operator==(const Screen_Size&) const = default;
};
Screen_Size Sharp_Step(int picture_width, int picture_height, const Screen_Rect& target);

}  // namespace zdemo
