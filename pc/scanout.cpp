/*
 * Turns the display state of the emulated machine into palette-indexed pixels and an 8-bit RGB
 * palette, without changing that state. Scan_Out serves all display kinds and sets the picture's
 * size, while Capture_Monitor fills an image of fixed size and leaves it zeroed in text mode. Both
 * convert the DAC through Scan_Out_Palette and share Scan_Out_Graphics, which picks the chained or
 * the planar reader. The row count that comes back tells the caller how much of the pixel buffer
 * was written, and so what is left for the border colour.
 */
#include "pc/scanout.h"

#include <algorithm>

#include "pc/vector_path.h"

#if ZDEMO_X86_VECTORS
#include <emmintrin.h>
#endif

namespace zdemo {

namespace {

constexpr std::uint32_t Planar_Row_Bytes = Graphics_Width / 4;

// One row of the planar page: pixel 4c + p is byte c of plane p.
void Interleave_Row(const std::uint8_t* p0, const std::uint8_t* p1, const std::uint8_t* p2, const std::uint8_t* p3,
                    std::uint8_t* out) {
#if ZDEMO_X86_VECTORS
    // Sixteen columns at a time: bytes of planes 0 and 1, and of 2 and 3,
    // paired, then the pairs paired.
    static_assert(Planar_Row_Bytes % 16 == 0);
    for (std::size_t column = 0; column < Planar_Row_Bytes; column += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + column));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + column));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p2 + column));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p3 + column));
        // The byte unpack gives a0 b0 a1 b1 and c0 d0 c1 d1; the 16-bit unpack then gives a0 b0 c0
        // d0 a1 b1 c1 d1, which is screen order. The low halves hold columns 0 to 7, so they must
        // be stored first.
        const __m128i ab_low = _mm_unpacklo_epi8(a, b);
        const __m128i ab_high = _mm_unpackhi_epi8(a, b);
        const __m128i cd_low = _mm_unpacklo_epi8(c, d);
        const __m128i cd_high = _mm_unpackhi_epi8(c, d);
        auto* o = reinterpret_cast<__m128i*>(out + column * 4);
        _mm_storeu_si128(o, _mm_unpacklo_epi16(ab_low, cd_low));
        _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(ab_low, cd_low));
        _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(ab_high, cd_high));
        _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(ab_high, cd_high));
    }
#else
    for (std::size_t column = 0; column < Planar_Row_Bytes; ++column) {
        out[column * 4] = p0[column];
        out[column * 4 + 1] = p1[column];
        out[column * 4 + 2] = p2[column];
        out[column * 4 + 3] = p3[column];
    }
#endif
}

int Scan_Out_Planar(const Vga& vga, std::uint8_t* pixels) {
    // The height follows from CRTC registers that the show can set freely; the clamp keeps the
    // writes within Max_Picture_Height rows. It may be 0, which the callers handle.
    const int rows = std::clamp(vga.Display_Rows(), 0, Max_Picture_Height);
    // The CRTC Offset register counts words from one row to the next.
    const std::uint32_t row_bytes = std::uint32_t{vga.crtc[Crtc_Offset]} * 2;
    const std::uint32_t start = vga.Start_Address();
    const std::uint8_t* plane[4] = {vga.planes[0].data(), vga.planes[1].data(), vga.planes[2].data(),
                                    vga.planes[3].data()};
    for (int y = 0; y < rows; ++y) {
        std::uint8_t* out = pixels + static_cast<std::size_t>(y) * Graphics_Width;
        // Row starts wrap at 64 KB like the display address. With start 65520 and 80 bytes a row,
        // row 0 crosses the end and takes the bytewise path below, its column 16 reading offset 0;
        // row 1 starts at 65600 - 65536 = 64.
        const std::uint32_t row = (start + static_cast<std::uint32_t>(y) * row_bytes) & (Vga_Plane_Bytes - 1);
        if (row + Planar_Row_Bytes <= Vga_Plane_Bytes) {
            Interleave_Row(plane[0] + row, plane[1] + row, plane[2] + row, plane[3] + row, out);
            continue;
        }
        // A row that runs past the end of the plane goes on at its start.
        for (std::uint32_t column = 0; column < Planar_Row_Bytes; ++column) {
            const std::uint32_t at = (row + column) & (Vga_Plane_Bytes - 1);
            for (std::size_t p = 0; p < 4; ++p) out[column * 4 + p] = plane[p][at];
        }
    }
    return rows;
}

int Scan_Out_Chained(const Vga& vga, std::uint8_t* pixels) {
    // With chain-4 the CRTC counts in double words: the start address is a
    // quarter of the byte address, and byte a of the picture sits in plane
    // a mod 4 at offset a.
    const std::uint32_t start = static_cast<std::uint32_t>(vga.Start_Address()) * 4;
    // The height is fixed here, whatever the CRTC holds. The offset wraps within the plane, so a
    // start address of 0x4000 (byte 65536) shows the same picture as 0.
    for (int i = 0; i < Graphics_Width * Mode_13h_Rows; ++i) {
        const std::uint32_t a = start + static_cast<std::uint32_t>(i);
        pixels[static_cast<std::size_t>(i)] = vga.planes[a & 3][a & (Vga_Plane_Bytes - 1)];
    }
    return Mode_13h_Rows;
}

void Scan_Out_Text(const Console& console, const Console_Font& font, bool cursor_lit, std::uint8_t* pixels) {
    for (int row = 0; row < Text_Rows; ++row) {
        for (int col = 0; col < Text_Columns; ++col) {
            const std::uint8_t c = console.screen[static_cast<std::size_t>(row * Text_Columns + col)];
            const bool cursor = cursor_lit && row == console.cursor_row && col == console.cursor_col;
            for (int line = 0; line < Glyph_Height; ++line) {
                std::uint8_t bits = font[static_cast<std::size_t>(c * Glyph_Height + line)];
                // The cursor replaces the glyph's lines in its range with solid foreground; the
                // character's other lines stay visible.
                if (cursor && line >= Cursor_First_Line && line <= Cursor_Last_Line) bits = 0xFF;
                std::uint8_t* out = pixels + static_cast<std::size_t>((row * Glyph_Height + line) * Text_Pixel_Width +
                                                                      col * Glyph_Width);
                // The highest bit is the leftmost pixel: 0x80 lights only the first one.
                for (int bit = 0; bit < Glyph_Width; ++bit)
                    out[bit] = (bits & (0x80 >> bit)) ? Text_Foreground : Text_Background;
            }
        }
    }
}

}  // namespace

// Writes three bytes per DAC entry, in DAC order, so pixel values index the result directly. The
// widening reaches full range: 63 becomes 252 + 3 = 255, and 42 becomes 168 + 2 = 170.
void Scan_Out_Palette(const Vga& vga, std::uint8_t* rgb) {
    for (std::size_t i = 0; i < vga.dac.size(); ++i) rgb[i] = Dac_To_8bit(vga.dac[i]);
}

// Anything not chained is read as planar, text included, so callers must deal with text mode
// first.
int Scan_Out_Graphics(const Vga& vga, std::uint8_t* pixels) {
    return vga.Kind() == Display_Kind::Chained ? Scan_Out_Chained(vga, pixels) : Scan_Out_Planar(vga, pixels);
}

void Scan_Out(const Pc& pc, const Console_Font& font, bool cursor_lit, Monitor_Picture* picture) {
    picture->kind = pc.vga.Kind();
    Scan_Out_Palette(pc.vga, picture->palette.data());
    if (picture->kind == Display_Kind::Text) {
        picture->width = Text_Pixel_Width;
        picture->height = Text_Pixel_Height;
        Scan_Out_Text(pc.console, font, cursor_lit, picture->pixels.data());
        return;
    }
    picture->width = Graphics_Width;
    picture->height = Scan_Out_Graphics(pc.vga, picture->pixels.data());
    // Only the planar reader can return 0 rows. One row of border colour then keeps the picture
    // from having no height.
    if (picture->height == 0) {
        picture->height = 1;
        std::fill_n(picture->pixels.begin(), Graphics_Width, Border_Colour);
    }
}

void Capture_Monitor(const Vga& vga, Monitor_Image* image) {
    if (vga.Kind() == Display_Kind::Text) {
        image->pixels.fill(0);
        image->palette.fill(0);
        return;
    }
    Scan_Out_Palette(vga, image->palette.data());
    const int rows = Scan_Out_Graphics(vga, image->pixels.data());
    // The rows were written Graphics_Width apart, so this offset is right only while Monitor_Width
    // equals it. With 0 rows the whole image becomes border.
    std::fill(image->pixels.begin() + static_cast<std::ptrdiff_t>(rows) * Monitor_Width, image->pixels.end(),
              Border_Colour);
}

}  // namespace zdemo
