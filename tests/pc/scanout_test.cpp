// The scan-out of the emulated VGA: the picture the monitor is sent and the
// fixed 320x240 frame that the capture and the record take, both read from
// display memory, the CRTC and the DAC.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "pc/scanout.h"

namespace zdemo {
namespace {

// Display memory that looks like noise, a byte of a multiplicative hash of
// the offset and the plane, so that a wrong plane, row, column or wrap
// shows.
std::uint8_t Memory_Byte(int plane, std::uint32_t at) {
    return static_cast<std::uint8_t>(((at + static_cast<std::uint32_t>(plane) * 0x10000u) * 2654435761u) >> 24);
}

void Fill_Memory(Vga& vga) {
    for (int p = 0; p < 4; ++p)
        for (std::uint32_t at = 0; at < Vga_Plane_Bytes; ++at)
            vga.planes[static_cast<std::size_t>(p)][at] = Memory_Byte(p, at);
}

void Write_Crtc(Vga& vga, std::uint8_t index, std::uint8_t value) {
    vga.Out16(Port_Crtc_Index, static_cast<std::uint16_t>(value << 8 | index));
}

void Show_Page(Vga& vga, std::uint16_t start) {
    Write_Crtc(vga, Crtc_Start_High, static_cast<std::uint8_t>(start >> 8));
    Write_Crtc(vga, Crtc_Start_Low, static_cast<std::uint8_t>(start & 0xFF));
}

// Mode 0x13 with chain-4 off and 480 scan lines: the 320x240 planar mode
// as the show sets it (the Overflow register needs the protection lifted).
std::unique_ptr<Pc> Planar_Pc() {
    auto pc = std::make_unique<Pc>();
    pc->vga.Set_Mode(0x13);
    pc->vga.Out16(Port_Seq_Index, static_cast<std::uint16_t>(0x06 << 8 | Seq_Memory_Mode));
    Write_Crtc(pc->vga, Crtc_Vertical_Retrace_End, 0x2C);
    Write_Crtc(pc->vga, Crtc_Overflow, 0x3E);
    Write_Crtc(pc->vga, Crtc_Vertical_Display_End, 0xDF);
    return pc;
}

struct Scans {
    std::unique_ptr<Monitor_Picture> picture = std::make_unique<Monitor_Picture>();
    std::unique_ptr<Monitor_Image> frame = std::make_unique<Monitor_Image>();
};

// A font where every character's rows differ from every other's.
Console_Font Test_Font() {
    Console_Font font{};
    for (std::size_t i = 0; i < font.size(); ++i) font[i] = static_cast<std::uint8_t>((i * 37 + (i >> 4) * 11) ^ (i >> 8));
    return font;
}

Scans Scan(const Pc& pc, bool cursor_lit = false) {
    Scans s;
    s.picture->pixels.fill(0xEE);  // whatever an earlier refresh left
    s.frame->pixels.fill(0xEE);
    s.frame->palette.fill(0xEE);
    Scan_Out(pc, Test_Font(), cursor_lit, s.picture.get());
    Capture_Monitor(pc.vga, s.frame.get());
    return s;
}

std::uint8_t Frame_At(const Monitor_Image& frame, int x, int y) {
    return frame.pixels[static_cast<std::size_t>(y * Monitor_Width + x)];
}

TEST(Scanout, PlanarRowsStartAtTheStartAddressAndStepByTheOffsetRegister) {
    struct Case {
        std::uint16_t start;
        std::uint8_t offset;  // words from one row to the next
    };
    const Case cases[] = {
        {0, 0x28},      // Mode-X: 80 bytes a row, page 0
        {19200, 0x28},  // pages 1 and 2
        {38400, 0x28},
        {65520, 0x28},  // the first row runs past the end of the plane and wraps
        {60000, 0x28},  // later rows wrap
        {0, 0x50},      // a 640-pixel-wide virtual screen: 160 bytes a row
        {100, 0x29},    // 82 bytes a row
        {65000, 0x50},
        {1234, 0x00},   // every row is the first
    };
    auto pc = Planar_Pc();
    Fill_Memory(pc->vga);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " offset " + std::to_string(c.offset));
        Show_Page(pc->vga, c.start);
        pc->vga.crtc[Crtc_Offset] = c.offset;
        const Scans s = Scan(*pc);
        ASSERT_EQ(s.picture->kind, Display_Kind::Planar);
        ASSERT_EQ(s.picture->width, 320);
        ASSERT_EQ(s.picture->height, 240);
        for (int y = 0; y < 240; ++y) {
            for (int x = 0; x < 320; ++x) {
                const std::uint32_t at = (c.start + static_cast<std::uint32_t>(y * c.offset * 2 + x / 4)) & 0xFFFF;
                const std::uint8_t expected = Memory_Byte(x & 3, at);
                ASSERT_EQ(s.picture->At(x, y), expected) << x << "," << y;
                ASSERT_EQ(Frame_At(*s.frame, x, y), expected) << x << "," << y;
            }
        }
    }
}

TEST(Scanout, RowsAreThoseTheCrtcShowsAndTheBorderBelow) {
    struct Case {
        int display_end;  // the last scan line shown, 10 bits
        std::uint8_t max_scan_line;
        int rows;
    };
    const Case cases[] = {
        {479, 0x41, 240},  // Mode-X: 480 scan lines, each row twice
        {399, 0x41, 200},  // mode 0x13's 400 scan lines unchained
        {479, 0x43, 120},  // four scan lines a row
        {479, 0x81, 120},  // each row twice, and doubled again
        {479, 0x40, 240},  // 480 rows are more than the monitor's 240
        {767, 0x41, 240},  // bit 9 of the display end: 384 rows, 240 shown
        {1, 0x41, 1},      // one row
        {0, 0x41, 0},      // one scan line: not a whole row, only the border
    };
    auto pc = Planar_Pc();
    Fill_Memory(pc->vga);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.display_end) + " / " + std::to_string(c.max_scan_line));
        Vga& vga = pc->vga;
        vga.crtc[Crtc_Vertical_Display_End] = static_cast<std::uint8_t>(c.display_end & 0xFF);
        vga.crtc[Crtc_Overflow] = static_cast<std::uint8_t>((vga.crtc[Crtc_Overflow] & ~0x42) |
                                                            ((c.display_end >> 8) & 1) << 1 |
                                                            ((c.display_end >> 9) & 1) << 6);
        vga.crtc[Crtc_Max_Scan_Line] = c.max_scan_line;
        ASSERT_EQ(vga.Display_Rows() >= 240 ? 240 : vga.Display_Rows(), c.rows);
        const Scans s = Scan(*pc);

        // The picture has the rows shown; with none, one row of border.
        ASSERT_EQ(s.picture->height, c.rows == 0 ? 1 : c.rows);
        for (int x = 0; x < 320; ++x) {
            const std::uint8_t row_0 = c.rows == 0 ? Border_Colour : Memory_Byte(x & 3, static_cast<std::uint32_t>(x / 4));
            ASSERT_EQ(s.picture->At(x, 0), row_0) << x;
        }
        if (c.rows > 0) {
            for (int x = 0; x < 320; ++x) {
                ASSERT_EQ(s.picture->At(x, c.rows - 1),
                          Memory_Byte(x & 3, static_cast<std::uint32_t>((c.rows - 1) * 80 + x / 4)))
                    << x;
            }
        }
        // The frame is always 320x240: the rows, then the border.
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x)
                ASSERT_EQ(Frame_At(*s.frame, x, y),
                          y < c.rows ? Memory_Byte(x & 3, static_cast<std::uint32_t>(y * 80 + x / 4)) : Border_Colour)
                    << x << "," << y;
    }
}

TEST(Scanout, Mode13hIs320x200ByteAfterByteAcrossThePlanes) {
    // Chain-4: byte a of the picture is in plane a mod 4 at offset a, and
    // the start address counts double words.
    for (const std::uint16_t start : {std::uint16_t{0}, std::uint16_t{0x0123}, std::uint16_t{0x3FF0}}) {
        SCOPED_TRACE(start);
        auto pc = std::make_unique<Pc>();
        pc->vga.Set_Mode(0x13);
        Fill_Memory(pc->vga);
        Show_Page(pc->vga, start);
        const Scans s = Scan(*pc);
        ASSERT_EQ(s.picture->kind, Display_Kind::Chained);
        ASSERT_EQ(s.picture->width, 320);
        ASSERT_EQ(s.picture->height, 200);
        for (int y = 0; y < 240; ++y) {
            for (int x = 0; x < 320; ++x) {
                const std::uint32_t a = start * 4u + static_cast<std::uint32_t>(y * 320 + x);
                const std::uint8_t expected = Memory_Byte(static_cast<int>(a & 3), a & 0xFFFF);
                if (y < 200) {
                    ASSERT_EQ(s.picture->At(x, y), expected) << x << "," << y;
                }
                ASSERT_EQ(Frame_At(*s.frame, x, y), y < 200 ? expected : Border_Colour) << x << "," << y;
            }
        }
    }
}

TEST(Scanout, ColoursAreTheDacScaledToEightBitsAndTextFramesBlack) {
    auto planar = Planar_Pc();
    auto chained = std::make_unique<Pc>();
    chained->vga.Set_Mode(0x13);
    auto text = std::make_unique<Pc>();
    for (Pc* pc : {planar.get(), chained.get(), text.get()})
        for (std::size_t i = 0; i < pc->vga.dac.size(); ++i)
            pc->vga.dac[i] = static_cast<std::uint8_t>((i * 5 + i / 64) & 63);  // every 6-bit value
    for (Pc* pc : {planar.get(), chained.get(), text.get()}) {
        SCOPED_TRACE(static_cast<int>(pc->vga.Kind()));
        const Scans s = Scan(*pc);
        for (std::size_t i = 0; i < pc->vga.dac.size(); ++i) {
            const int v = pc->vga.dac[i];
            ASSERT_EQ(s.picture->palette[i], (v << 2) | (v >> 4)) << i;
            const int framed = pc->vga.Kind() == Display_Kind::Text ? 0 : (v << 2) | (v >> 4);
            ASSERT_EQ(s.frame->palette[i], framed) << i;
        }
    }
    // A frame in text mode is black whatever the screen and memory hold.
    text->vga.planes[0].fill(7);
    for (char c : std::string("C:\\>zdemo")) text->console.Write(static_cast<std::uint8_t>(c));
    EXPECT_EQ(*Scan(*text).frame, Monitor_Image{});
    // After a mode set the standard colours: white is 255.
    EXPECT_EQ(Scan(*std::make_unique<Pc>()).picture->palette[15 * 3], 255);
}

TEST(Scanout, TextIsTheScreenInTheFontWithTheCursorOnLines13And14) {
    auto pc = std::make_unique<Pc>();
    for (std::size_t i = 0; i < pc->console.screen.size(); ++i)
        pc->console.screen[i] = static_cast<std::uint8_t>(i * 7 + i / 80);
    const Console_Font font = Test_Font();
    struct Case {
        int cursor_row, cursor_col;
        bool lit;
    };
    for (const Case& c : {Case{3, 5, true}, Case{24, 79, true}, Case{0, 0, true}, Case{3, 5, false}}) {
        SCOPED_TRACE(std::to_string(c.cursor_row) + "," + std::to_string(c.cursor_col) + (c.lit ? " lit" : " dark"));
        pc->console.cursor_row = c.cursor_row;
        pc->console.cursor_col = c.cursor_col;
        const Scans s = Scan(*pc, c.lit);
        ASSERT_EQ(s.picture->kind, Display_Kind::Text);
        ASSERT_EQ(s.picture->width, 640);
        ASSERT_EQ(s.picture->height, 400);
        for (int y = 0; y < 400; ++y) {
            for (int x = 0; x < 640; ++x) {
                const int row = y / 16, col = x / 8, line = y % 16;
                const std::uint8_t character = pc->console.screen[static_cast<std::size_t>(row * 80 + col)];
                bool on = font[static_cast<std::size_t>(character * 16 + line)] & (0x80 >> (x % 8));
                if (c.lit && row == c.cursor_row && col == c.cursor_col && (line == 13 || line == 14)) on = true;
                ASSERT_EQ(s.picture->At(x, y), on ? Text_Foreground : Text_Background) << x << "," << y;
            }
        }
    }
    // The cursor is lit for 16 refreshes and dark for 16.
    const std::pair<int, bool> blinks[] = {{0, true}, {15, true}, {16, false}, {31, false}, {32, true}, {48, false}};
    for (const auto& [refresh, lit] : blinks) EXPECT_EQ(Cursor_Lit(refresh), lit) << refresh;
}

}  // namespace
}  // namespace zdemo
