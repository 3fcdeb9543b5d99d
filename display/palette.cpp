// The palettes with their fades, and the raw pictures of the background
// buffer.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <span>

#include "data/data.h"
#include "display/display.h"
#include "display/vector_paths.h"
#include "driver/demo.h"
#include "pc/wrap.h"
#include "platform/platform.h"

#if ZDEMO_X86_VECTORS
#include <immintrin.h>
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

}  // namespace

void Palette_Upload(Demo& d, const std::uint8_t* palette) {
    // The DOS version wrote the index anew before every colour and then its
    // three bytes, which the DAC keeps the low 6 bits of. The table is
    // written straight here, and the DAC's index and component counter are
    // left as those 1,024 port writes leave them: the index past colour 255
    // wraps to 0, the counter at the first component.
    Vga& vga = d.pc.vga;
    for (std::size_t i = 0; i < vga.dac.size(); ++i) vga.dac[i] = static_cast<std::uint8_t>(palette[i] & 0x3F);
    vga.dac_write_index = 0;
    vga.dac_component = 0;
}

void Palette_Reset(Demo& d, const std::uint8_t* source) {
    Display_State& s = d.display;
    for (std::size_t i = 0; i < s.Current_Palette.size(); ++i) {
        s.Current_Palette[i] = source[i];
        s.Fade_Accumulator[i] = static_cast<float>(source[i]);
    }
}

namespace {

// A component moves only while its byte still differs from the target,
// judged by the byte as it was when the step began; so the step that brings
// the last one home still reports a change. Each component's step reads only
// its own accumulator, so the steps and the moves are taken component by
// component. Each step is worked out in real arithmetic and kept in single
// precision. The divisor is at least 1 whenever the script fades; a smaller
// one would give infinities or NaNs, which stay defined here.
bool Fade_Scalar(Display_State& s, const std::uint8_t* target) {
    const double divisor = static_cast<double>(s.Fade_Divisor);
    bool changed = false;
    for (std::size_t i = 0; i < Palette_Bytes; ++i) {
        const float step = static_cast<float>(
            (static_cast<double>(target[i]) - static_cast<double>(s.Fade_Accumulator[i])) / divisor);
        if (s.Current_Palette[i] != target[i]) {
            changed = true;
            s.Fade_Accumulator[i] = static_cast<float>(static_cast<double>(s.Fade_Accumulator[i]) + step);
        }
        s.Current_Palette[i] = Nearest_Low_Byte(s.Fade_Accumulator[i]);
    }
    return changed;
}

// The vector paths take the same operations in the same precision, several
// components at a time: the difference and the division in double, the step
// stored as single, the sum in double stored as single. Their conversion to
// the nearest integer takes the processor's rounding mode, halves to even,
// and gives 0x80000000 (low byte 0) for what does not fit or is no number,
// as Nearest_Low_Byte does.

#if ZDEMO_X86_VECTORS

// Four components a step.
bool Fade_Sse2(Display_State& s, const std::uint8_t* target) {
    const __m128d divisor2 = _mm_set1_pd(static_cast<double>(s.Fade_Divisor));
    const __m128i zero = _mm_setzero_si128();
    const __m128i low_byte = _mm_set1_epi32(0xFF);
    __m128i any_differs = zero;
    for (std::size_t i = 0; i < Palette_Bytes; i += 4) {
        std::int32_t target_word = 0;
        std::int32_t current_word = 0;
        std::memcpy(&target_word, target + i, 4);
        std::memcpy(&current_word, s.Current_Palette.data() + i, 4);
        const __m128i target4 = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(target_word), zero), zero);
        const __m128i current4 = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(current_word), zero), zero);
        const __m128i differs = _mm_xor_si128(_mm_cmpeq_epi32(target4, current4), _mm_set1_epi32(-1));
        any_differs = _mm_or_si128(any_differs, differs);

        const __m128 acc = _mm_loadu_ps(s.Fade_Accumulator.data() + i);
        const __m128d acc_low = _mm_cvtps_pd(acc);
        const __m128d acc_high = _mm_cvtps_pd(_mm_movehl_ps(acc, acc));
        const __m128d target_low = _mm_cvtepi32_pd(target4);
        const __m128d target_high = _mm_cvtepi32_pd(_mm_shuffle_epi32(target4, 0xEE));
        const __m128 step = _mm_movelh_ps(_mm_cvtpd_ps(_mm_div_pd(_mm_sub_pd(target_low, acc_low), divisor2)),
                                          _mm_cvtpd_ps(_mm_div_pd(_mm_sub_pd(target_high, acc_high), divisor2)));
        const __m128 moved = _mm_movelh_ps(_mm_cvtpd_ps(_mm_add_pd(acc_low, _mm_cvtps_pd(step))),
                                           _mm_cvtpd_ps(_mm_add_pd(acc_high, _mm_cvtps_pd(_mm_movehl_ps(step, step)))));
        const __m128 mask = _mm_castsi128_ps(differs);
        const __m128 next = _mm_or_ps(_mm_and_ps(mask, moved), _mm_andnot_ps(mask, acc));
        _mm_storeu_ps(s.Fade_Accumulator.data() + i, next);

        const __m128i bytes = _mm_and_si128(_mm_cvtps_epi32(next), low_byte);
        const std::int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(bytes, zero), zero));
        std::memcpy(s.Current_Palette.data() + i, &packed, 4);
    }
    return _mm_movemask_epi8(any_differs) != 0;
}

// Eight components a step, the divisions four at a time.
__attribute__((target("avx2"))) bool Fade_Avx2(Display_State& s, const std::uint8_t* target) {
    const __m256d divisor4 = _mm256_set1_pd(static_cast<double>(s.Fade_Divisor));
    const __m256i low_byte = _mm256_set1_epi32(0xFF);
    __m256i any_differs = _mm256_setzero_si256();
    for (std::size_t i = 0; i < Palette_Bytes; i += 8) {
        const __m256i target8 = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(target + i)));
        const __m256i current8 =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s.Current_Palette.data() + i)));
        const __m256i differs = _mm256_xor_si256(_mm256_cmpeq_epi32(target8, current8), _mm256_set1_epi32(-1));
        any_differs = _mm256_or_si256(any_differs, differs);

        const __m256 acc = _mm256_loadu_ps(s.Fade_Accumulator.data() + i);
        const __m256d acc_low = _mm256_cvtps_pd(_mm256_castps256_ps128(acc));
        const __m256d acc_high = _mm256_cvtps_pd(_mm256_extractf128_ps(acc, 1));
        const __m256d target_low = _mm256_cvtepi32_pd(_mm256_castsi256_si128(target8));
        const __m256d target_high = _mm256_cvtepi32_pd(_mm256_extracti128_si256(target8, 1));
        const __m128 step_low = _mm256_cvtpd_ps(_mm256_div_pd(_mm256_sub_pd(target_low, acc_low), divisor4));
        const __m128 step_high = _mm256_cvtpd_ps(_mm256_div_pd(_mm256_sub_pd(target_high, acc_high), divisor4));
        const __m128 moved_low = _mm256_cvtpd_ps(_mm256_add_pd(acc_low, _mm256_cvtps_pd(step_low)));
        const __m128 moved_high = _mm256_cvtpd_ps(_mm256_add_pd(acc_high, _mm256_cvtps_pd(step_high)));
        const __m256 next = _mm256_blendv_ps(acc, _mm256_set_m128(moved_high, moved_low), _mm256_castsi256_ps(differs));
        _mm256_storeu_ps(s.Fade_Accumulator.data() + i, next);

        const __m256i bytes = _mm256_and_si256(_mm256_cvtps_epi32(next), low_byte);
        const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(s.Current_Palette.data() + i), _mm_packus_epi16(words, words));
    }
    return !_mm256_testz_si256(any_differs, any_differs);
}

#endif

}  // namespace

bool Fade_Step([[maybe_unused]] Vector_Path path, Display_State& s, const std::uint8_t* target) {
    static_assert(Palette_Bytes % 8 == 0);
#if ZDEMO_X86_VECTORS
    // The AVX-512 path takes the AVX2 step.
    if (path >= Vector_Path::Avx2) return Fade_Avx2(s, target);
    if (path == Vector_Path::Sse2) return Fade_Sse2(s, target);
#endif
    return Fade_Scalar(s, target);
}

bool Palette_Fade_Step(Demo& d, const std::uint8_t* target) { return Fade_Step(d.path, d.display, target); }

void Load_Picture(Demo& d, const char* name) {
    // A short file leaves the tail of its last chunk from the bounce buffer
    // and the rest of the buffer as it was; a longer one is read only as far
    // as the picture goes.
    const std::uint16_t handle = File_Open(d, name, Mode_Read);
    File_Read(d, handle, static_cast<std::uint32_t>(Picture_Bytes), std::span<std::uint8_t>(d.background), 0);
    File_Close(d, handle);
}

void Copy_Picture_To_Page(Demo& d) {
    // Background byte 4k + p is pixel (4 (k mod 80) + p, k div 80), which
    // lives in plane p at page offset k. The DOS version set the Map Mask to
    // each plane in turn and wrote that plane's bytes while it alone was
    // selected; the bytes go straight into the planes here, in one pass over
    // the buffer, and the Map Mask receives the same four values, so it ends
    // selecting plane 3 as it did.
    assert(d.background.size() >= Picture_Bytes);
    for (unsigned p = 0; p < 4; ++p) Set_Map_Mask(d, static_cast<std::uint8_t>(1u << p));
    const std::uint32_t page = d.display.back_page & (Vga_Plane_Bytes - 1);
    // The window is 64 KiB per plane; a page that ran past its end would wrap.
    const std::uint32_t first_run = std::min<std::uint32_t>(Page_Bytes, Vga_Plane_Bytes - page);
    auto& planes = d.pc.vga.planes;
    const Vector_Path path = d.path;
    Split_Groups(path, {planes[0].data() + page, planes[1].data() + page, planes[2].data() + page, planes[3].data() + page},
                 d.background.data(), first_run);
    Split_Groups(path, {planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data()},
                 d.background.data() + 4 * std::size_t{first_run}, Page_Bytes - first_run);
}

}  // namespace zdemo
