/*
 * Copies what the emulated VGA is showing into a Monitor_Picture, and works out where such a
 * picture lands in a host output. Take_Monitor_Picture reads the display kind, fills the palette,
 * then hands over to one reader per kind, which sets the width and height along with the pixels.
 * The readers take everything from the Pc and change nothing in it. The rectangle functions are
 * separate whole-number arithmetic: Text_Rect starts from the result of Monitor_Rect and fits the
 * text inside it.
 */
#include "host/monitor.h"

#include <algorithm>

#include "host/console_font.h"

namespace zdemo {

namespace {

// CRTC Offset register: the distance from one row to the next, in words.
constexpr std::uint8_t Crtc_Offset = 0x13;
constexpr int Mode_13h_Rows = 200;

void Take_Palette(const Pc& pc, Monitor_Picture* picture) {
    for (std::size_t i = 0; i < picture->palette.size(); ++i) picture->palette[i] = Dac_To_8bit(pc.vga.dac[i]);
}

void Take_Planar(const Pc& pc, Monitor_Picture* picture) {
    const Vga& vga = pc.vga;
    const int rows = std::clamp(vga.Display_Rows(), 1, Max_Picture_Height);
    // The step between rows comes from the register rather than from the picture width, so a page
    // laid out wider than the screen still reads correctly. A register value of 40 gives 80 bytes,
    // which is 320 pixels over four planes.
    const std::uint32_t row_bytes = std::uint32_t{vga.crtc[Crtc_Offset]} * 2;
    const std::uint32_t start = vga.Start_Address();
    picture->width = Graphics_Width;
    picture->height = rows;
    for (int y = 0; y < rows; ++y) {
        std::uint8_t* out = picture->pixels.data() + static_cast<std::size_t>(y * Graphics_Width);
        const std::uint32_t row = start + static_cast<std::uint32_t>(y) * row_bytes;
        for (int x = 0; x < Graphics_Width; ++x) {
            // Pixel x is in plane x mod 4; display memory wraps at 64 KiB.
            const std::uint32_t at = (row + static_cast<std::uint32_t>(x >> 2)) & (Vga_Plane_Bytes - 1);
            out[x] = vga.planes[static_cast<std::size_t>(x & 3)][at];
        }
    }
}

void Take_Chained(const Pc& pc, Monitor_Picture* picture) {
    // Chain-4: display memory address a holds the pixel of plane a mod 4,
    // scanned in double words, so the start address counts 4 pixels.
    const Vga& vga = pc.vga;
    const std::uint32_t start = std::uint32_t{vga.Start_Address()} * 4;
    picture->width = Graphics_Width;
    picture->height = Mode_13h_Rows;
    for (int y = 0; y < Mode_13h_Rows; ++y) {
        for (int x = 0; x < Graphics_Width; ++x) {
            // A start address of 385 puts the last pixel at 1540 + 63999 = 65539, which the mask
            // brings back to 3. Masking before the plane is picked is harmless, as 64 KiB is a
            // multiple of 4.
            const std::uint32_t a = (start + static_cast<std::uint32_t>(y * Graphics_Width + x)) & (Vga_Plane_Bytes - 1);
            picture->pixels[static_cast<std::size_t>(y * Graphics_Width + x)] = vga.planes[a & 3][a];
        }
    }
}

void Take_Text(const Pc& pc, bool cursor_lit, Monitor_Picture* picture) {
    const Console& console = pc.console;
    picture->width = Text_Pixel_Width;
    picture->height = Text_Pixel_Height;
    for (int row = 0; row < Text_Rows; ++row) {
        for (int col = 0; col < Text_Columns; ++col) {
            const std::uint8_t c = console.screen[static_cast<std::size_t>(row * Text_Columns + col)];
            const bool cursor = cursor_lit && row == console.cursor_row && col == console.cursor_col;
            for (int line = 0; line < 16; ++line) {
                std::uint8_t bits = Console_Font_8x16[static_cast<std::size_t>(c * 16 + line)];
                // The cursor replaces the glyph's own bits on its lines, so it is a solid bar in
                // the foreground colour.
                if (cursor && line >= Cursor_First_Line && line <= Cursor_Last_Line) bits = 0xFF;
                std::uint8_t* out = picture->pixels.data() +
                                    static_cast<std::size_t>((row * 16 + line) * Text_Pixel_Width + col * 8);
                for (int bit = 0; bit < 8; ++bit) out[bit] = (bits & (0x80 >> bit)) ? Text_Foreground : Text_Background;
            }
        }
    }
}

}  // namespace

// Pixels are not cleared first: after a smaller picture follows a larger one, old indices remain
// past width * height, so readers must stay within those bounds.
void Take_Monitor_Picture(const Pc& pc, bool cursor_lit, Monitor_Picture* picture) {
    picture->kind = pc.vga.Kind();
    Take_Palette(pc, picture);
    switch (picture->kind) {
    case Display_Kind::Text:
        Take_Text(pc, cursor_lit, picture);
        break;
    case Display_Kind::Chained:
        Take_Chained(pc, picture);
        break;
    case Display_Kind::Planar:
        Take_Planar(pc, picture);
        break;
    }
}

Screen_Rect Monitor_Rect(int output_width, int output_height) {
    const int base_w = Graphics_Width;
    const int base_h = Graphics_Width * Monitor_Aspect_Height / Monitor_Aspect_Width;  // 240
    Screen_Rect r;
    // The tighter direction decides: 1920x1080 allows 6 across but 4 down, so the picture is
    // 1280x960 at (320, 60).
    const int scale = std::min(output_width / base_w, output_height / base_h);
    if (scale >= 1) {
        r.w = base_w * scale;
        r.h = base_h * scale;
    } else if (output_width * Monitor_Aspect_Height <= output_height * Monitor_Aspect_Width) {
        // The width is the limit here: 200x200 gives 200x150. A negative size counts as 0.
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
    // Each direction gets its own multiple: a 1600x1200 monitor takes 2 across and 3 down, which
    // makes 1280x1200 with 160 columns left on either side.
    const int across = monitor.w / Text_Pixel_Width;
    const int down = monitor.h / Text_Pixel_Height;
    if (across < 1 || down < 1) return monitor;
    Screen_Rect r;
    r.w = Text_Pixel_Width * across;
    r.h = Text_Pixel_Height * down;
    r.x = monitor.x + (monitor.w - r.w) / 2;
    r.y = monitor.y + (monitor.h - r.h) / 2;
    return r;
}

}  // namespace zdemo
