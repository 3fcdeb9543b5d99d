// Z-buffered span fill: the column runs of one polygon written into the back
// page wherever they are nearer than the Z_Buffer.
//
// The DOS version filled plane by plane, the Map Mask set once per plane.
// Within one polygon every pixel is written at most once (a column has one
// run), and what a pixel receives depends only on its own depth and the
// Z_Buffer entry under it, so the order in which the runs are filled does not
// change any pixel or depth; the runs are filled here in column order, and
// the Map Mask ends as the last plane left it.
#include <algorithm>
#include <cstring>
#include <limits>

#include "data/data.h"
#include "driver/demo.h"
#include "pc/vector_path.h"
#include "pc/wrap.h"
#include "platform/platform.h"
#include "render/columns.h"
#include "render/render.h"

#if ZDEMO_X86_VECTORS
#include <immintrin.h>
#endif

namespace zdemo {

namespace {

// The run of a column of top and bottom rows and depths, by the fill's rule.
// False for a column the polygon does not reach or whose run lies
// off the screen. The depths are read only for a column with a run.
inline bool Run_Of(std::int32_t top, std::int32_t bottom, const Fixed& top_depth, const Fixed& bottom_depth, Column_Run* run) {
    if (top == Column_Untouched || top >= Screen_Height || bottom < 0) return false;
    std::int32_t n = bottom - top + 1;
    // The edges never leave a bottom above its top; columns that did would
    // have no run to fill.
    if (n <= 0) return false;
    Fixed depth = top_depth;
    // The step divides by the number of rows, so the last row stops one step
    // short of the bottom depth.
    const Fixed step = Div_By_Positive(Sub32(bottom_depth, depth), n);
    if (top + n > Screen_Height) n = Screen_Height - top;
    if (top < 0) {
        const std::int32_t k = -top;
        n -= k;
        depth = Add32(depth, Mul32(k, step));
        top = 0;
    }
    *run = {top, n, depth, step};
    return true;
}

}  // namespace

bool Fill_Fits(const Demo& d) {
    // Flip_Page keeps the back page at 0, 19,200 or 38,400, and the start-up
    // takes a Z_Buffer of 76,800 entries; anything else would address past
    // the planes or the buffer, so nothing is filled.
    return d.display.back_page <= Vga_Plane_Bytes - Page_Bytes && d.Z_Buffer.size() == std::size_t{Screen_Width} * Screen_Height;
}

void Fill_Polygon(const Polygon_Columns& c, const Fill_Target& t) {
    Column_Run run;
    for (int x = c.first; x <= c.last; ++x) {
        const auto i = static_cast<std::size_t>(x - c.first);
        if (Run_Of(c.top[i], c.bottom[i], c.top_depth[i], c.bottom_depth[i], &run)) Fill_Run(t, x, run);
    }
}

void Select_Last_Plane(Demo& d) {
    // The Map Mask went through planes 0 to 3 and stays at plane 3; nothing
    // reads it in between, so it is written once, with the value it ends on.
    d.pc.vga.Out16(Port_Seq_Index, static_cast<std::uint16_t>((0x0100 << 3) | Seq_Map_Mask));
}

#if ZDEMO_X86_VECTORS

namespace {

// The planes' first bytes twice over, the second time one byte column on:
// slot s of a group at column x0 starts at entry (x0 & 3) + s, plus byte
// column x0 / 4.
struct Slot_Planes {
    std::uint8_t* start[7];
    std::uint8_t colour;
    explicit Slot_Planes(const Fill_Target& t) : colour(t.colour) {
        for (std::size_t p = 0; p < 4; ++p) start[p] = t.plane[p];
        for (std::size_t p = 0; p < 3; ++p) start[p + 4] = t.plane[p] + 1;
    }
};

// The four slots' first bytes of a group's rows (the row's offset added).
struct Slot_Rows {
    std::uint8_t* s0;
    std::uint8_t* s1;
    std::uint8_t* s2;
    std::uint8_t* s3;
};

// Each path's lane types and its group fill (span_groups.h), compiled for
// the path's processor.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace avx2 {

// Row bytes of the depth-test results in column order, sorted by slot:
// column j of a group goes to byte j / 4 of slot j % 4's word (of 32 bits
// for sixteen columns, of 16 for eight).
inline __m128i By_Slot16(__m128i bytes) {
    return _mm_shuffle_epi8(bytes, _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
}
inline __m128i By_Slot8(__m128i bytes) { return _mm_shuffle_epi8(bytes, _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, -1, -1, -1, -1, -1, -1, -1, -1)); }

inline int Min_Lane(__m256i v) {
    v = _mm256_min_epi32(v, _mm256_permute2x128_si256(v, v, 1));
    v = _mm256_min_epi32(v, _mm256_shuffle_epi32(v, 0x4E));
    v = _mm256_min_epi32(v, _mm256_shuffle_epi32(v, 0xB1));
    return _mm256_cvtsi256_si32(v);
}

inline int Max_Lane(__m256i v) {
    v = _mm256_max_epi32(v, _mm256_permute2x128_si256(v, v, 1));
    v = _mm256_max_epi32(v, _mm256_shuffle_epi32(v, 0x4E));
    v = _mm256_max_epi32(v, _mm256_shuffle_epi32(v, 0xB1));
    return _mm256_cvtsi256_si32(v);
}

// Eight lanes' quotients in double precision (columns.h).
inline __m256i Quotient8(__m256i dividend, __m256i divisor) {
    const __m128i low = _mm256_cvttpd_epi32(
        _mm256_div_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(dividend)), _mm256_cvtepi32_pd(_mm256_castsi256_si128(divisor))));
    const __m128i high = _mm256_cvttpd_epi32(
        _mm256_div_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(dividend, 1)), _mm256_cvtepi32_pd(_mm256_extracti128_si256(divisor, 1))));
    return _mm256_set_m128i(high, low);
}

// Eight columns in one register; a mask is a lane of all ones or zeros.
struct Lanes8 {
    using V = __m256i;
    using M = __m256i;
    static constexpr int Width = 8;
    static M All() { return _mm256_set1_epi32(-1); }
    static V Set1(std::int32_t v) { return _mm256_set1_epi32(v); }
    static V Lane() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
    static V Add(V a, V b) { return _mm256_add_epi32(a, b); }
    static V Sub(V a, V b) { return _mm256_sub_epi32(a, b); }
    static V Mul(V a, V b) { return _mm256_mullo_epi32(a, b); }
    static V Min(V a, V b) { return _mm256_min_epi32(a, b); }
    static V Max(V a, V b) { return _mm256_max_epi32(a, b); }
    static V Floor16(V a) { return _mm256_srai_epi32(a, 16); }
    // Unsigned as signed, both sides moved by 2^31.
    static M Below_Unsigned(M k, V a, V b) {
        const V bias = _mm256_set1_epi32(std::numeric_limits<std::int32_t>::min());
        return _mm256_and_si256(k, _mm256_cmpgt_epi32(_mm256_xor_si256(b, bias), _mm256_xor_si256(a, bias)));
    }
    static M Less_Equal(M k, V a, V b) { return _mm256_andnot_si256(_mm256_cmpgt_epi32(a, b), k); }
    static M Greater(M k, V a, V b) { return _mm256_and_si256(k, _mm256_cmpgt_epi32(a, b)); }
    static M Greater_Equal(M k, V a, V b) { return _mm256_andnot_si256(_mm256_cmpgt_epi32(b, a), k); }
    static V Select(V a, M k, V b) { return _mm256_blendv_epi8(a, b, k); }
    static bool None(M k) { return _mm256_testz_si256(k, k) != 0; }
    static V Quotient(V dividend, V divisor) { return Quotient8(dividend, divisor); }
    static int Min_Of(M k, V v) { return Min_Lane(Select(Set1(std::numeric_limits<std::int32_t>::max()), k, v)); }
    static int Max_Of(M k, V v) { return Max_Lane(Select(Set1(std::numeric_limits<std::int32_t>::min()), k, v)); }
    static V Load(const std::int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    // AVX2's masked stores are slow; the entries outside k are written back
    // as they were.
    static void Store_Where(std::int32_t* p, M k, V v, V old) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), Select(old, k, v)); }
    // The mask as bytes in column order: the packs work within each
    // 128-bit half, which leaves columns 0-3 in the low half, 4-7 in the
    // high one.
    static __m128i Bytes(M k) {
        const __m256i bytes = _mm256_packs_epi16(_mm256_packs_epi32(k, k), k);
        return _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
    }
    // Each slot's two bytes read, merged and written back.
    static void Store_Colours(M k, const Slot_Rows& slot, std::size_t at, __m128i colours) {
        std::uint16_t w0, w1, w2, w3;
        std::memcpy(&w0, slot.s0 + at, 2);
        std::memcpy(&w1, slot.s1 + at, 2);
        std::memcpy(&w2, slot.s2 + at, 2);
        std::memcpy(&w3, slot.s3 + at, 2);
        const __m128i old = _mm_setr_epi16(static_cast<short>(w0), static_cast<short>(w1), static_cast<short>(w2), static_cast<short>(w3), 0, 0, 0, 0);
        const __m128i merged = _mm_blendv_epi8(old, colours, By_Slot8(Bytes(k)));
        w0 = static_cast<std::uint16_t>(_mm_extract_epi16(merged, 0));
        w1 = static_cast<std::uint16_t>(_mm_extract_epi16(merged, 1));
        w2 = static_cast<std::uint16_t>(_mm_extract_epi16(merged, 2));
        w3 = static_cast<std::uint16_t>(_mm_extract_epi16(merged, 3));
        std::memcpy(slot.s0 + at, &w0, 2);
        std::memcpy(slot.s1 + at, &w1, 2);
        std::memcpy(slot.s2 + at, &w2, 2);
        std::memcpy(slot.s3 + at, &w3, 2);
    }
};

// Sixteen columns in two registers, columns 0-7 and 8-15.
struct Lanes16 {
    struct V {
        __m256i low, high;
    };
    using M = V;
    using H = Lanes8;
    static constexpr int Width = 16;
    static M All() { return {H::All(), H::All()}; }
    static V Set1(std::int32_t v) { return {H::Set1(v), H::Set1(v)}; }
    static V Lane() { return {H::Lane(), _mm256_setr_epi32(8, 9, 10, 11, 12, 13, 14, 15)}; }
    static V Add(V a, V b) { return {H::Add(a.low, b.low), H::Add(a.high, b.high)}; }
    static V Sub(V a, V b) { return {H::Sub(a.low, b.low), H::Sub(a.high, b.high)}; }
    static V Mul(V a, V b) { return {H::Mul(a.low, b.low), H::Mul(a.high, b.high)}; }
    static V Min(V a, V b) { return {H::Min(a.low, b.low), H::Min(a.high, b.high)}; }
    static V Max(V a, V b) { return {H::Max(a.low, b.low), H::Max(a.high, b.high)}; }
    static V Floor16(V a) { return {H::Floor16(a.low), H::Floor16(a.high)}; }
    static M Below_Unsigned(M k, V a, V b) { return {H::Below_Unsigned(k.low, a.low, b.low), H::Below_Unsigned(k.high, a.high, b.high)}; }
    static M Less_Equal(M k, V a, V b) { return {H::Less_Equal(k.low, a.low, b.low), H::Less_Equal(k.high, a.high, b.high)}; }
    static M Greater(M k, V a, V b) { return {H::Greater(k.low, a.low, b.low), H::Greater(k.high, a.high, b.high)}; }
    static M Greater_Equal(M k, V a, V b) { return {H::Greater_Equal(k.low, a.low, b.low), H::Greater_Equal(k.high, a.high, b.high)}; }
    static V Select(V a, M k, V b) { return {H::Select(a.low, k.low, b.low), H::Select(a.high, k.high, b.high)}; }
    static bool None(M k) { return H::None(_mm256_or_si256(k.low, k.high)); }
    static V Quotient(V dividend, V divisor) { return {H::Quotient(dividend.low, divisor.low), H::Quotient(dividend.high, divisor.high)}; }
    static int Min_Of(M k, V v) {
        const __m256i none = H::Set1(std::numeric_limits<std::int32_t>::max());
        return Min_Lane(H::Min(H::Select(none, k.low, v.low), H::Select(none, k.high, v.high)));
    }
    static int Max_Of(M k, V v) {
        const __m256i none = H::Set1(std::numeric_limits<std::int32_t>::min());
        return Max_Lane(H::Max(H::Select(none, k.low, v.low), H::Select(none, k.high, v.high)));
    }
    static V Load(const std::int32_t* p) { return {H::Load(p), H::Load(p + 8)}; }
    static void Store_Where(std::int32_t* p, M k, V v, V old) {
        H::Store_Where(p, k.low, v.low, old.low);
        H::Store_Where(p + 8, k.high, v.high, old.high);
    }
    // Each slot's four bytes read, merged and written back.
    static void Store_Colours(M k, const Slot_Rows& slot, std::size_t at, __m128i colours) {
        // The packs leave columns 0-3, 8-11 in the low half and 4-7, 12-15
        // in the high one.
        const __m256i words = _mm256_packs_epi32(k.low, k.high);
        const __m256i bytes = _mm256_packs_epi16(words, words);
        const __m128i in_order = _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
        std::int32_t w0, w1, w2, w3;
        std::memcpy(&w0, slot.s0 + at, 4);
        std::memcpy(&w1, slot.s1 + at, 4);
        std::memcpy(&w2, slot.s2 + at, 4);
        std::memcpy(&w3, slot.s3 + at, 4);
        const __m128i merged = _mm_blendv_epi8(_mm_setr_epi32(w0, w1, w2, w3), colours, By_Slot16(in_order));
        w0 = _mm_cvtsi128_si32(merged);
        w1 = _mm_extract_epi32(merged, 1);
        w2 = _mm_extract_epi32(merged, 2);
        w3 = _mm_extract_epi32(merged, 3);
        std::memcpy(slot.s0 + at, &w0, 4);
        std::memcpy(slot.s1 + at, &w1, 4);
        std::memcpy(slot.s2 + at, &w2, 4);
        std::memcpy(slot.s3 + at, &w3, 4);
    }
};

#include "render/span_groups.h"

}  // namespace avx2

#if defined(__clang__)
#pragma clang attribute pop
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vl"))), apply_to = function)
#else
#pragma GCC pop_options
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl")
// GCC 12 takes the undefined upper halves that its own AVX-512 intrinsics
// start from for uninitialised values (a false warning).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace avx512 {

// A row's depth-test mask, as bytes copied into each quarter of a 512-bit
// register, is shuffled so that quarter s holds slot s's bytes first and
// nothing after them; its 64-bit mask then gives slot s's store mask as the
// 16 bits from bit 16s on, one shift each, and each slot's colours go in by
// one masked store.
inline void Store_Slots(__m128i bytes, __m512i slot_order, const Slot_Rows& slot, std::size_t at, __m128i colours) {
    const __mmask64 by_slot = _mm512_movepi8_mask(_mm512_shuffle_epi8(_mm512_broadcast_i32x4(bytes), slot_order));
    _mm_mask_storeu_epi8(slot.s0 + at, static_cast<__mmask16>(by_slot), colours);
    _mm_mask_storeu_epi8(slot.s1 + at, static_cast<__mmask16>(_kshiftri_mask64(by_slot, 16)), colours);
    _mm_mask_storeu_epi8(slot.s2 + at, static_cast<__mmask16>(_kshiftri_mask64(by_slot, 32)), colours);
    _mm_mask_storeu_epi8(slot.s3 + at, static_cast<__mmask16>(_kshiftri_mask64(by_slot, 48)), colours);
}

// Sixteen columns in one 512-bit register.
struct Lanes16 {
    using V = __m512i;
    using M = __mmask16;
    static constexpr int Width = 16;
    static M All() { return 0xFFFF; }
    static V Set1(std::int32_t v) { return _mm512_set1_epi32(v); }
    static V Lane() { return _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }
    static V Add(V a, V b) { return _mm512_add_epi32(a, b); }
    static V Sub(V a, V b) { return _mm512_sub_epi32(a, b); }
    static V Mul(V a, V b) { return _mm512_mullo_epi32(a, b); }
    static V Min(V a, V b) { return _mm512_min_epi32(a, b); }
    static V Max(V a, V b) { return _mm512_max_epi32(a, b); }
    static V Floor16(V a) { return _mm512_srai_epi32(a, 16); }
    static M Below_Unsigned(M k, V a, V b) { return _mm512_mask_cmplt_epu32_mask(k, a, b); }
    static M Less_Equal(M k, V a, V b) { return _mm512_mask_cmple_epi32_mask(k, a, b); }
    static M Greater(M k, V a, V b) { return _mm512_mask_cmpgt_epi32_mask(k, a, b); }
    static M Greater_Equal(M k, V a, V b) { return _mm512_mask_cmpge_epi32_mask(k, a, b); }
    static V Select(V a, M k, V b) { return _mm512_mask_mov_epi32(a, k, b); }
    static bool None(M k) { return k == 0; }
    static V Load(const std::int32_t* p) { return _mm512_loadu_si512(p); }
    static void Store_Where(std::int32_t* p, M k, V v, V) { _mm512_mask_storeu_epi32(p, k, v); }
    static int Min_Of(M k, V v) { return _mm512_mask_reduce_min_epi32(k, v); }
    static int Max_Of(M k, V v) { return _mm512_mask_reduce_max_epi32(k, v); }
    // The quotients in double precision (columns.h), eight at a time.
    static V Quotient(V dividend, V divisor) {
        const __m256i low = _mm512_cvttpd_epi32(
            _mm512_div_pd(_mm512_cvtepi32_pd(_mm512_castsi512_si256(dividend)), _mm512_cvtepi32_pd(_mm512_castsi512_si256(divisor))));
        const __m256i high = _mm512_cvttpd_epi32(_mm512_div_pd(_mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(dividend, 1)),
                                                               _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(divisor, 1))));
        return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
    }
    // Slot s's columns s, s + 4, s + 8, s + 12 (the mask as bytes, column j
    // in byte j), in the first four bytes of quarter s.
    static void Store_Colours(M k, const Slot_Rows& slot, std::size_t at, __m128i colours) {
        Store_Slots(_mm_movm_epi8(k), _mm512_setr_epi32(0x0C080400, -1, -1, -1, 0x0D090501, -1, -1, -1, 0x0E0A0602, -1, -1, -1, 0x0F0B0703, -1, -1, -1),
                    slot, at, colours);
    }
};

// Eight columns in one 256-bit register, for a group of at most eight: half
// the work of sixteen lanes, and one division instead of two.
struct Lanes8 {
    using V = __m256i;
    using M = __mmask8;
    static constexpr int Width = 8;
    static M All() { return 0xFF; }
    static V Set1(std::int32_t v) { return _mm256_set1_epi32(v); }
    static V Lane() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
    static V Add(V a, V b) { return _mm256_add_epi32(a, b); }
    static V Sub(V a, V b) { return _mm256_sub_epi32(a, b); }
    static V Mul(V a, V b) { return _mm256_mullo_epi32(a, b); }
    static V Min(V a, V b) { return _mm256_min_epi32(a, b); }
    static V Max(V a, V b) { return _mm256_max_epi32(a, b); }
    static V Floor16(V a) { return _mm256_srai_epi32(a, 16); }
    static M Below_Unsigned(M k, V a, V b) { return _mm256_mask_cmplt_epu32_mask(k, a, b); }
    static M Less_Equal(M k, V a, V b) { return _mm256_mask_cmple_epi32_mask(k, a, b); }
    static M Greater(M k, V a, V b) { return _mm256_mask_cmpgt_epi32_mask(k, a, b); }
    static M Greater_Equal(M k, V a, V b) { return _mm256_mask_cmpge_epi32_mask(k, a, b); }
    static V Select(V a, M k, V b) { return _mm256_mask_mov_epi32(a, k, b); }
    static bool None(M k) { return k == 0; }
    static V Load(const std::int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void Store_Where(std::int32_t* p, M k, V v, V) { _mm256_mask_storeu_epi32(p, k, v); }
    static int Min_Of(M k, V v) { return avx2::Min_Lane(Select(Set1(std::numeric_limits<std::int32_t>::max()), k, v)); }
    static int Max_Of(M k, V v) { return avx2::Max_Lane(Select(Set1(std::numeric_limits<std::int32_t>::min()), k, v)); }
    static V Quotient(V dividend, V divisor) {
        return _mm512_cvttpd_epi32(_mm512_div_pd(_mm512_cvtepi32_pd(dividend), _mm512_cvtepi32_pd(divisor)));
    }
    // Slot s's columns s, s + 4 (the mask as 16-bit words, which takes the
    // eight bits as they are: column j in byte 2j), in the first two bytes
    // of quarter s.
    static void Store_Colours(M k, const Slot_Rows& slot, std::size_t at, __m128i colours) {
        Store_Slots(_mm_movm_epi16(k),
                    _mm512_setr_epi32(static_cast<std::int32_t>(0xFFFF0800), -1, -1, -1, static_cast<std::int32_t>(0xFFFF0A02), -1, -1, -1,
                                      static_cast<std::int32_t>(0xFFFF0C04), -1, -1, -1, static_cast<std::int32_t>(0xFFFF0E06), -1, -1, -1),
                    slot, at, colours);
    }
};

#include "render/span_groups.h"

}  // namespace avx512

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif

}  // namespace

void Draw_Edges_Avx512(const Edge_Run* edges, int count, int first, int last, const Fill_Target& t) {
    avx512::Draw_Edges(edges, count, first, last, t);
}

void Draw_Edges_Avx2(const Edge_Run* edges, int count, int first, int last, const Fill_Target& t) {
    avx2::Draw_Edges(edges, count, first, last, t);
}


#endif

}  // namespace zdemo
