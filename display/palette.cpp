// The palettes with their fades, and the raw pictures of the background
// buffer.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <span>

#include "driver/demo.h"
#include "pc/wrap.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zdemo {

const Palette Black_Palette{};
const Palette Full_Palette = [] {
    Palette p{};
    p.fill(255);
    return p;
}();

namespace {

// The 387 stores a real that does not fit the integer as the "integer
// indefinite" value 0x80000000, whose low byte is 0. The accumulators stay
// within 0 to 255 in every fade the show makes, so this only keeps the
// conversion defined whatever they hold.
constexpr double Integer_Indefinite_Limit = 2147483648.0;

// The low 8 bits of the integer nearest to v, halves to the even integer
// (the processor's rounding mode at start).
std::uint8_t Nearest_Low_Byte(float v) {
    const double r = std::nearbyint(static_cast<double>(v));
    if (!(r > -Integer_Indefinite_Limit && r < Integer_Indefinite_Limit)) return 0;  // NaN too
    return Wrap8u(static_cast<std::int64_t>(r));
}

void Set_Map_Mask(Demo& d, std::uint8_t planes) {
    d.pc.vga.Out16(Port_Seq_Index, static_cast<std::uint16_t>((planes << 8) | Seq_Map_Mask));
}

// Plane p's share of count 4-byte pixel groups: out[k] = groups[4k + p].
void Gather_Plane(std::uint8_t* out, const std::uint8_t* groups, unsigned p, std::uint32_t count) {
    std::uint32_t k = 0;
#if defined(__SSE2__)
    // Sixteen groups at a time: shift byte p of each group to the bottom of
    // its 32-bit lane, then pack the lanes down to bytes (the values are at
    // most 255, so neither pack saturates).
    const __m128i low_byte = _mm_set1_epi32(0xFF);
    const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(8 * p));
    for (; k + 16 <= count; k += 16) {
        const std::uint8_t* in = groups + 4 * static_cast<std::size_t>(k);
        const __m128i g0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i g1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
        const __m128i g2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32));
        const __m128i g3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 48));
        const __m128i b0 = _mm_and_si128(_mm_srl_epi32(g0, shift), low_byte);
        const __m128i b1 = _mm_and_si128(_mm_srl_epi32(g1, shift), low_byte);
        const __m128i b2 = _mm_and_si128(_mm_srl_epi32(g2, shift), low_byte);
        const __m128i b3 = _mm_and_si128(_mm_srl_epi32(g3, shift), low_byte);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(b0, b1), _mm_packs_epi32(b2, b3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), bytes);
    }
#endif
    for (; k < count; ++k) out[k] = groups[4 * static_cast<std::size_t>(k) + p];
}

}  // namespace

void Palette_Upload(Demo& d, const std::uint8_t* palette) {
    // The index goes out anew before every colour; the bytes go out as they
    // are, and the DAC keeps their low 6 bits.
    for (int i = 0; i < Dac_Entries; ++i) {
        d.pc.vga.Out8(Port_Dac_Write_Index, static_cast<std::uint8_t>(i));
        for (int c = 0; c < 3; ++c) d.pc.vga.Out8(Port_Dac_Data, palette[i * 3 + c]);
    }
}

void Palette_Reset(Demo& d, const std::uint8_t* source) {
    Display_State& s = d.display;
    for (std::size_t i = 0; i < s.Current_Palette.size(); ++i) {
        s.Current_Palette[i] = source[i];
        s.Fade_Accumulator[i] = static_cast<float>(source[i]);
    }
}

bool Palette_Fade_Step(Demo& d, const std::uint8_t* target) {
    Display_State& s = d.display;
    // Each step is worked out in real arithmetic and kept in single
    // precision. The divisor is at least 1 whenever the script fades; a
    // smaller one would give infinities or NaNs, which stay defined here.
    std::array<float, Palette_Bytes> step{};
    const double divisor = static_cast<double>(s.Fade_Divisor);
    for (std::size_t i = 0; i < step.size(); ++i)
        step[i] = static_cast<float>((static_cast<double>(target[i]) - static_cast<double>(s.Fade_Accumulator[i])) /
                                     divisor);

    // A component moves only while its byte still differs from the target,
    // judged by the byte as it was when the step began; so the step that
    // brings the last one home still reports a change.
    bool changed = false;
    for (std::size_t i = 0; i < step.size(); ++i) {
        if (s.Current_Palette[i] != target[i]) {
            changed = true;
            s.Fade_Accumulator[i] = static_cast<float>(static_cast<double>(s.Fade_Accumulator[i]) + step[i]);
        }
        s.Current_Palette[i] = Nearest_Low_Byte(s.Fade_Accumulator[i]);
    }
    return changed;
}

void Load_Picture(Demo& d, const char* name) {
    // A short file leaves the tail of its last chunk from the bounce buffer
    // and the rest of the buffer as it was; a longer one is read only as far
    // as the picture goes.
    const std::uint16_t handle = File_Open(d, name, Mode_Read);
    File_Read(d, handle, static_cast<std::uint32_t>(Picture_Bytes), std::span<std::uint8_t>(d.background), 0);
    File_Close(d, handle);
}

void Copy_Picture_To_Page(Demo& d) {
    // Plane by plane: background byte 4k + p is pixel (4 (k mod 80) + p,
    // k div 80), which lives in plane p at page offset k. The Map Mask is set
    // four times per copy and each plane is written while it alone is
    // selected.
    assert(d.background.size() >= Picture_Bytes);
    const std::uint32_t page = d.display.back_page & (Vga_Plane_Bytes - 1);
    // The window is 64 KiB per plane; a page that ran past its end would wrap.
    const std::uint32_t first_run = std::min<std::uint32_t>(Page_Bytes, Vga_Plane_Bytes - page);
    for (unsigned p = 0; p < 4; ++p) {
        Set_Map_Mask(d, static_cast<std::uint8_t>(1u << p));
        std::uint8_t* plane = d.pc.vga.planes[p].data();
        Gather_Plane(plane + page, d.background.data(), p, first_run);
        Gather_Plane(plane, d.background.data() + 4 * std::size_t{first_run}, p, Page_Bytes - first_run);
    }
}

}  // namespace zdemo
