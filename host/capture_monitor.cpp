#include "host/capture_monitor.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zdemo {

namespace {

constexpr std::size_t Planar_Row_Bytes = Monitor_Width / 4;
constexpr int Chained_Rows = 200;

// One row of the planar page: pixel 4c + p is byte c of plane p.
void Interleave_Row(const std::uint8_t* p0, const std::uint8_t* p1, const std::uint8_t* p2, const std::uint8_t* p3,
                    std::uint8_t* out) {
#if defined(__SSE2__)
    // Sixteen columns at a time: bytes of planes 0 and 1, and of 2 and 3,
    // paired, then the pairs paired.
    static_assert(Planar_Row_Bytes % 16 == 0);
    for (std::size_t column = 0; column < Planar_Row_Bytes; column += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + column));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + column));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p2 + column));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p3 + column));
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

void Read_Planar(const Vga& vga, Monitor_Image* image) {
    const int rows = std::clamp(vga.Display_Rows(), 0, Monitor_Height);
    const std::uint32_t start = vga.Start_Address();
    const std::uint8_t* plane[4] = {vga.planes[0].data(), vga.planes[1].data(), vga.planes[2].data(),
                                    vga.planes[3].data()};
    for (int y = 0; y < rows; ++y) {
        std::uint8_t* out = image->pixels.data() + static_cast<std::size_t>(y) * Monitor_Width;
        const std::uint32_t row = (start + static_cast<std::uint32_t>(y) * Planar_Row_Bytes) & (Vga_Plane_Bytes - 1);
        if (row + Planar_Row_Bytes <= Vga_Plane_Bytes) {
            Interleave_Row(plane[0] + row, plane[1] + row, plane[2] + row, plane[3] + row, out);
            continue;
        }
        // A row that runs past the end of the plane goes on at its start.
        for (std::size_t column = 0; column < Planar_Row_Bytes; ++column) {
            const std::size_t at = (row + column) & (Vga_Plane_Bytes - 1);
            for (std::size_t p = 0; p < 4; ++p) out[column * 4 + p] = plane[p][at];
        }
    }
}

void Read_Chained(const Vga& vga, Monitor_Image* image) {
    // With chain-4 the CRTC counts in double words: the start address is a
    // quarter of the byte address, and byte a of the picture sits in plane
    // a mod 4 at offset a.
    const std::uint32_t start = static_cast<std::uint32_t>(vga.Start_Address()) * 4;
    for (int i = 0; i < Monitor_Width * Chained_Rows; ++i) {
        const std::uint32_t a = start + static_cast<std::uint32_t>(i);
        image->pixels[static_cast<std::size_t>(i)] = vga.planes[a & 3][a & (Vga_Plane_Bytes - 1)];
    }
}

}  // namespace

void Capture_Monitor(const Vga& vga, Monitor_Image* image) {
    const Display_Kind kind = vga.Kind();
    image->pixels.fill(0);
    if (kind == Display_Kind::Text) {
        image->palette.fill(0);
        return;
    }
    for (std::size_t i = 0; i < image->palette.size(); ++i) image->palette[i] = Dac_To_8bit(vga.dac[i]);
    if (kind == Display_Kind::Planar)
        Read_Planar(vga, image);
    else
        Read_Chained(vga, image);
}

}  // namespace zdemo
