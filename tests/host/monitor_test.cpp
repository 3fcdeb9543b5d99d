// The monitor's picture: the shown page through the DAC, mode 0x13, the
// text screen with its font and cursor, and where it goes on the screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "host/console_font.h"
#include "host/monitor.h"

namespace zdemo {
namespace {

std::unique_ptr<Pc> Planar_Pc() {
    auto pc = std::make_unique<Pc>();
    pc->vga.Set_Mode(0x13);
    // Mode-X: chain-4 off, 480 scan lines shown as 240 rows.
    pc->vga.seq[Seq_Memory_Mode] = 0x06;
    pc->vga.crtc[Crtc_Max_Scan_Line] = 0x41;
    pc->vga.crtc[Crtc_Vertical_Display_End] = 0xDF;
    pc->vga.crtc[Crtc_Overflow] = 0x3E;  // bits 8 of the display end set, bit 9 clear
    return pc;
}

TEST(Monitor, DacValuesScaleToEightBits) {
    // All 64 values through the picture's palette.
    auto pc = Planar_Pc();
    for (int v = 0; v < 64; ++v) {
        pc->vga.dac[static_cast<std::size_t>(v * 3)] = static_cast<std::uint8_t>(v);
        pc->vga.dac[static_cast<std::size_t>(v * 3 + 1)] = static_cast<std::uint8_t>(63 - v);
        pc->vga.dac[static_cast<std::size_t>(v * 3 + 2)] = static_cast<std::uint8_t>(v);
    }
    auto picture = std::make_unique<Monitor_Picture>();
    Take_Monitor_Picture(*pc, false, picture.get());
    for (int v = 0; v < 64; ++v) {
        EXPECT_EQ(picture->palette[static_cast<std::size_t>(v * 3)], (v << 2) | (v >> 4)) << v;
        EXPECT_EQ(picture->palette[static_cast<std::size_t>(v * 3 + 1)], ((63 - v) << 2) | ((63 - v) >> 4)) << v;
    }
    EXPECT_EQ(picture->palette[0], 0);
    EXPECT_EQ(picture->palette[63 * 3], 255);
}

TEST(Monitor, PlanarShowsThePageAtTheStartAddress) {
    auto pc = Planar_Pc();
    ASSERT_EQ(pc->vga.Kind(), Display_Kind::Planar);
    // Page 1 (offset 19,200) holds a pattern, page 0 holds zeros.
    constexpr std::uint32_t page = 19200;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            pc->vga.planes[static_cast<std::size_t>(x & 3)][page + static_cast<std::uint32_t>(y * 80 + x / 4)] =
                static_cast<std::uint8_t>((x * 7 + y * 3) & 0xFF);
    auto picture = std::make_unique<Monitor_Picture>();

    Take_Monitor_Picture(*pc, false, picture.get());
    EXPECT_EQ(picture->width, 320);
    EXPECT_EQ(picture->height, 240);
    EXPECT_EQ(picture->At(5, 5), 0);

    pc->vga.Out16(Port_Crtc_Index, static_cast<std::uint16_t>((page >> 8) << 8 | Crtc_Start_High));
    pc->vga.Out16(Port_Crtc_Index, static_cast<std::uint16_t>((page & 0xFF) << 8 | Crtc_Start_Low));
    Take_Monitor_Picture(*pc, false, picture.get());
    for (int y = 0; y < 240; y += 7)
        for (int x = 0; x < 320; ++x) ASSERT_EQ(picture->At(x, y), (x * 7 + y * 3) & 0xFF) << x << "," << y;
}

TEST(Monitor, PlanarPageWrapsAtTheEndOfDisplayMemory) {
    auto pc = Planar_Pc();
    pc->vga.crtc[Crtc_Start_High] = 0xFF;
    pc->vga.crtc[Crtc_Start_Low] = 0xF0;  // 16 bytes before the end of each plane
    pc->vga.planes[0][0xFFF0] = 11;       // pixel (0, 0)
    pc->vga.planes[1][0x0000] = 22;       // pixel (65, 0): 16 bytes on, wrapped
    pc->vga.planes[2][0x0040] = 33;       // pixel (2, 1): one row (80 bytes) on
    auto picture = std::make_unique<Monitor_Picture>();
    Take_Monitor_Picture(*pc, false, picture.get());
    EXPECT_EQ(picture->At(0, 0), 11);
    EXPECT_EQ(picture->At(65, 0), 22);
    EXPECT_EQ(picture->At(2, 1), 33);
}

TEST(Monitor, Mode13hShows320x200) {
    auto pc = std::make_unique<Pc>();
    pc->vga.Set_Mode(0x13);
    ASSERT_EQ(pc->vga.Kind(), Display_Kind::Chained);
    // Chain-4: pixel (x, y) at address 320y + x, in plane address mod 4.
    const std::uint32_t a = 320 * 100 + 17;
    pc->vga.planes[a & 3][a] = 200;
    auto picture = std::make_unique<Monitor_Picture>();
    Take_Monitor_Picture(*pc, false, picture.get());
    EXPECT_EQ(picture->width, 320);
    EXPECT_EQ(picture->height, 200);
    EXPECT_EQ(picture->At(17, 100), 200);
    EXPECT_EQ(picture->At(16, 100), 0);
}

TEST(Monitor, TextModeDrawsTheCharactersInTheFont) {
    auto pc = std::make_unique<Pc>();
    for (char c : std::string("AB")) pc->console.Write(static_cast<std::uint8_t>(c));
    auto picture = std::make_unique<Monitor_Picture>();
    Take_Monitor_Picture(*pc, false, picture.get());
    ASSERT_EQ(picture->kind, Display_Kind::Text);
    EXPECT_EQ(picture->width, 640);
    EXPECT_EQ(picture->height, 400);
    int lit = 0;
    for (int line = 0; line < 16; ++line) {
        for (int bit = 0; bit < 8; ++bit) {
            for (int col = 0; col < 2; ++col) {
                const std::uint8_t glyph = Console_Font_8x16[static_cast<std::size_t>(('A' + col) * 16 + line)];
                const bool on = glyph & (0x80 >> bit);
                ASSERT_EQ(picture->At(col * 8 + bit, line), on ? Text_Foreground : Text_Background);
                lit += on;
            }
        }
    }
    EXPECT_GT(lit, 20);
    // The colours are the DAC's: light grey on black after a mode set.
    EXPECT_EQ(picture->palette[Text_Foreground * 3], 0xAA);
    EXPECT_EQ(picture->palette[Text_Background * 3], 0x00);
}

TEST(Monitor, TextCursorBlinksAtTheCursorPosition) {
    auto pc = std::make_unique<Pc>();
    for (char c : std::string("Hi")) pc->console.Write(static_cast<std::uint8_t>(c));
    auto picture = std::make_unique<Monitor_Picture>();
    // The cursor is at column 2 of row 0: lines 13 and 14 of that cell lit.
    Take_Monitor_Picture(*pc, true, picture.get());
    for (int bit = 0; bit < 8; ++bit) {
        EXPECT_EQ(picture->At(16 + bit, Cursor_First_Line), Text_Foreground);
        EXPECT_EQ(picture->At(16 + bit, Cursor_Last_Line), Text_Foreground);
        EXPECT_EQ(picture->At(16 + bit, 15), Text_Background);
    }
    Take_Monitor_Picture(*pc, false, picture.get());
    for (int bit = 0; bit < 8; ++bit) EXPECT_EQ(picture->At(16 + bit, Cursor_First_Line), Text_Background);
    // Lit for 16 refreshes, dark for 16.
    EXPECT_TRUE(Cursor_Lit(0));
    EXPECT_TRUE(Cursor_Lit(15));
    EXPECT_FALSE(Cursor_Lit(16));
    EXPECT_FALSE(Cursor_Lit(31));
    EXPECT_TRUE(Cursor_Lit(32));
}

TEST(Monitor, RectIsTheLargestWholeMultipleCentred) {
    struct Case {
        int w, h;
        Screen_Rect expected;
    };
    const std::vector<Case> cases = {
        {320, 240, {0, 0, 320, 240}},
        {960, 720, {0, 0, 960, 720}},
        {1920, 1080, {320, 60, 1280, 960}},   // 4x: bars left and right, top and bottom
        {1000, 1000, {20, 140, 960, 720}},    // 3x
        {700, 500, {30, 10, 640, 480}},       // 2x
        {639, 479, {159, 119, 320, 240}},     // just under 2x
        {2560, 1440, {320, 0, 1920, 1440}},   // 6x fills the height
        {200, 300, {0, 75, 200, 150}},        // smaller than 1x: the largest 4:3 that fits
        {400, 100, {133, 0, 133, 100}},
    };
    for (const Case& c : cases) {
        const Screen_Rect r = Monitor_Rect(c.w, c.h);
        EXPECT_EQ(r.x, c.expected.x) << c.w << "x" << c.h;
        EXPECT_EQ(r.y, c.expected.y) << c.w << "x" << c.h;
        EXPECT_EQ(r.w, c.expected.w) << c.w << "x" << c.h;
        EXPECT_EQ(r.h, c.expected.h) << c.w << "x" << c.h;
    }
}

TEST(Monitor, TextRectIsWholeMultiplesInsideTheMonitor) {
    struct Case {
        int w, h;
        Screen_Rect expected;
    };
    const std::vector<Case> cases = {
        {960, 720, {160, 160, 640, 400}},     // the first window: 1 across, 1 down
        {640, 480, {0, 40, 640, 400}},
        {1920, 1080, {320, 140, 1280, 800}},  // monitor 1280x960: 2 and 2
        {2560, 1440, {320, 120, 1920, 1200}}, // monitor 1920x1440: 3 and 3
        {3840, 2160, {640, 80, 2560, 2000}},  // monitor 2880x2160: 4 across, 5 down
        {1280, 1920, {0, 560, 1280, 800}},    // a tall window: the monitor is 1280x960 at 480
        {639, 479, {159, 119, 320, 240}},     // no whole multiple fits: the monitor's area
        {320, 240, {0, 0, 320, 240}},
    };
    for (const Case& c : cases) {
        const Screen_Rect r = Text_Rect(c.w, c.h);
        EXPECT_EQ(r.x, c.expected.x) << c.w << "x" << c.h;
        EXPECT_EQ(r.y, c.expected.y) << c.w << "x" << c.h;
        EXPECT_EQ(r.w, c.expected.w) << c.w << "x" << c.h;
        EXPECT_EQ(r.h, c.expected.h) << c.w << "x" << c.h;
    }
    // Every output from the smallest window to a large screen: whole
    // multiples, inside the monitor, and none larger would fit it.
    for (int w = 320; w <= 4000; w += 37) {
        for (int h = 240; h <= 2400; h += 29) {
            const Screen_Rect m = Monitor_Rect(w, h);
            const Screen_Rect r = Text_Rect(w, h);
            if (m.w < Text_Pixel_Width || m.h < Text_Pixel_Height) continue;
            ASSERT_EQ(r.w % Text_Pixel_Width, 0) << w << "x" << h;
            ASSERT_EQ(r.h % Text_Pixel_Height, 0) << w << "x" << h;
            ASSERT_TRUE(r.x >= m.x && r.y >= m.y && r.x + r.w <= m.x + m.w && r.y + r.h <= m.y + m.h) << w << "x" << h;
            ASSERT_GT(r.w + Text_Pixel_Width, m.w) << w << "x" << h;
            ASSERT_GT(r.h + Text_Pixel_Height, m.h) << w << "x" << h;
            ASSERT_LE(std::abs(2 * (r.x - m.x) - (m.w - r.w)), 1) << "not centred, " << w << "x" << h;
        }
    }
}

}  // namespace
}  // namespace zdemo
