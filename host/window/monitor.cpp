/*
 * Works out where the emulated 4:3 picture lands in an output of any size, in whole pixels.
 * Picture_Rect picks the rule: integer scaling goes through Monitor_Rect, which Text_Rect narrows
 * further for text, and other scalings take Full_Monitor_Rect. Sharp_Step then sizes an
 * enlargement for a rectangle already chosen. Nothing here keeps state, so a resize only needs a
 * fresh call.
 */
#include "host/window/monitor.h"

#include <algorithm>

#include "host/window/console_font.h"

namespace zdemo {

void Take_Monitor_Picture(const Pc& pc, bool cursor_lit, Monitor_Picture* picture) {
    Scan_Out(pc, Console_Font_8x16, cursor_lit, picture);
}

Screen_Rect Monitor_Rect(int output_width, int output_height) {
    const int base_w = Graphics_Width;
    const int base_h = Graphics_Width * Monitor_Aspect_Height / Monitor_Aspect_Width;  // 240
    Screen_Rect r;
    // Integer division gives 0 once either side is below its base, which leads to the fractional
    // branches below. An output of 1920x1080 gives min(6, 4) = 4, so 1280x960 at (320, 60).
    const int scale = std::min(output_width / base_w, output_height / base_h);
    if (scale >= 1) {
        r.w = base_w * scale;
        r.h = base_h * scale;
    } else if (output_width * Monitor_Aspect_Height <= output_height * Monitor_Aspect_Width) {
        r.w = std::max(output_width, 0);
        r.h = r.w * Monitor_Aspect_Height / Monitor_Aspect_Width;
    } else {
        r.h = std::max(output_height, 0);
        r.w = r.h * Monitor_Aspect_Width / Monitor_Aspect_Height;
    }
    r.x = (output_width - r.w) / 2;
    r.y = (output_height - r.h) / 2;
    return r;
}

Screen_Rect Text_Rect(int output_width, int output_height) {
    const Screen_Rect monitor = Monitor_Rect(output_width, output_height);
    const int across = monitor.w / Text_Pixel_Width;
    const int down = monitor.h / Text_Pixel_Height;
    // A multiple of 0 would make an empty rectangle.
    if (across < 1 || down < 1) return monitor;
    Screen_Rect r;
    r.w = Text_Pixel_Width * across;
    r.h = Text_Pixel_Height * down;
    // Centred in the monitor, whose own offset must be added: a 1280x960 monitor at (320, 60) puts
    // 1280x800 text at (320, 140).
    r.x = monitor.x + (monitor.w - r.w) / 2;
    r.y = monitor.y + (monitor.h - r.h) / 2;
    return r;
}

Screen_Rect Full_Monitor_Rect(int output_width, int output_height) {
    Screen_Rect r;
    const int w = std::max(output_width, 0);
    const int h = std::max(output_height, 0);
    // Cross-multiplied to compare the shapes without rounding: 1920x1080 has 5760 > 4320, so the
    // height limits and the area is 1440x1080.
    if (w * Monitor_Aspect_Height <= h * Monitor_Aspect_Width) {
        r.w = w;
        r.h = w * Monitor_Aspect_Height / Monitor_Aspect_Width;
    } else {
        r.h = h;
        r.w = h * Monitor_Aspect_Width / Monitor_Aspect_Height;
    }
    r.x = (w - r.w) / 2;
    r.y = (h - r.h) / 2;
    return r;
}

Screen_Rect Picture_Rect(Scale_Choice scale, Display_Kind kind, int output_width, int output_height) {
    if (scale != Scale_Choice::Integer) return Full_Monitor_Rect(output_width, output_height);
    return kind == Display_Kind::Text ? Text_Rect(output_width, output_height)
                                      : Monitor_Rect(output_width, output_height);
}

Screen_Size Sharp_Step(int picture_width, int picture_height, const Screen_Rect& target) {
    // Keeps the divisions below from dividing by zero.
    if (picture_width < 1 || picture_height < 1) return {picture_width, picture_height};
    const int across = std::max(target.w / picture_width, 1);
    const int down = std::max(target.h / picture_height, 1);
    return {picture_width * across, picture_height * down};
}

}  // namespace zdemo
