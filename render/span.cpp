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

// Eight columns' runs as Run_Of works them out, in 32-bit lanes (the
// wrapping products and sums are the lanes' own). The depth step is the one
// division, exact in double precision (columns.h).
struct Runs8 {
    __m256i begin;  // first row drawn; 240 where nothing is drawn
    __m256i end;    // one past the last row drawn; 0 where nothing is drawn
    __m256i base;   // the depth the run would have at row 0: depth(y) = base + y step
    __m256i step;
};

// Eight columns' rows and depths in 32-bit lanes.
struct Columns8 {
    __m256i top, bottom, top_depth, bottom_depth;
};

// From a polygon's edges, columns x0 to x0 + 7 as the column tables would
// hold them after the edges, edge by edge in their order, in registers.
struct Edge_Source {
    const Edge_Run* edges;
    int count;
    __attribute__((target("avx2"))) Columns8 operator()(int x0) const {
        const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        Columns8 c{_mm256_set1_epi32(Column_Untouched), _mm256_set1_epi32(Column_Bottom_Reset), _mm256_setzero_si256(),
                   _mm256_setzero_si256()};
        for (int e = 0; e < count; ++e) {
            const Edge_Run& edge = edges[e];
            if (edge.x > x0 + 7 || edge.x + edge.n <= x0) continue;
            // Lane by lane, k is the column's place along the edge; the lanes
            // with k from 0 to n - 1 are on it.
            const __m256i k = _mm256_add_epi32(_mm256_set1_epi32(x0 - edge.x), lane);
            const __m256i on_edge = _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), k),
                                                        _mm256_cmpgt_epi32(_mm256_set1_epi32(edge.n), k));
            const __m256i row =
                _mm256_srai_epi32(_mm256_add_epi32(_mm256_set1_epi32(edge.y), _mm256_mullo_epi32(k, _mm256_set1_epi32(edge.y_step))), 16);
            const __m256i depth = _mm256_add_epi32(_mm256_set1_epi32(edge.depth), _mm256_mullo_epi32(k, _mm256_set1_epi32(edge.depth_step)));
            const __m256i raises_top = _mm256_andnot_si256(_mm256_cmpgt_epi32(row, c.top), on_edge);
            const __m256i lowers_bottom = _mm256_andnot_si256(_mm256_cmpgt_epi32(c.bottom, row), on_edge);
            c.top = _mm256_blendv_epi8(c.top, row, raises_top);
            c.top_depth = _mm256_blendv_epi8(c.top_depth, depth, raises_top);
            c.bottom = _mm256_blendv_epi8(c.bottom, row, lowers_bottom);
            c.bottom_depth = _mm256_blendv_epi8(c.bottom_depth, depth, lowers_bottom);
        }
        return c;
    }
};

// The runs of columns x0 to x0 + 7 of which those first to last are the
// polygon's.
__attribute__((target("avx2"))) inline Runs8 Column_Runs8(const Columns8& columns, int x0, int first, int last) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i height = _mm256_set1_epi32(Screen_Height);
    const __m256i xs = _mm256_add_epi32(_mm256_set1_epi32(x0), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i in_span = _mm256_and_si256(_mm256_cmpgt_epi32(xs, _mm256_set1_epi32(first - 1)),
                                             _mm256_cmpgt_epi32(_mm256_set1_epi32(last + 1), xs));
    const __m256i top = columns.top;
    const __m256i bottom = columns.bottom;
    const __m256i top_depth = columns.top_depth;
    const __m256i bottom_depth = columns.bottom_depth;

    const __m256i n = _mm256_add_epi32(_mm256_sub_epi32(bottom, top), one);
    __m256i valid = _mm256_andnot_si256(_mm256_cmpeq_epi32(top, _mm256_set1_epi32(Column_Untouched)), in_span);
    valid = _mm256_and_si256(valid, _mm256_cmpgt_epi32(height, top));
    valid = _mm256_and_si256(valid, _mm256_cmpgt_epi32(bottom, _mm256_set1_epi32(-1)));
    valid = _mm256_and_si256(valid, _mm256_cmpgt_epi32(n, zero));

    const __m256i divisor = _mm256_blendv_epi8(one, n, valid);
    const __m256i difference = _mm256_sub_epi32(bottom_depth, top_depth);
    const __m128i step_low = _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(difference)),
                                                               _mm256_cvtepi32_pd(_mm256_castsi256_si128(divisor))));
    const __m128i step_high = _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(difference, 1)),
                                                                _mm256_cvtepi32_pd(_mm256_extracti128_si256(divisor, 1))));
    Runs8 runs;
    runs.step = _mm256_set_m128i(step_high, step_low);
    // The bottom clip ends the run at row 239; the top clip starts it at
    // row 0. The depth at a row is the top depth plus one step per row from
    // the top, wrapping as the stepping does, so the top clip's k steps and
    // the rows after it all follow from base + y step.
    const __m256i end = _mm256_add_epi32(top, _mm256_min_epi32(n, _mm256_sub_epi32(height, top)));
    const __m256i begin = _mm256_max_epi32(top, zero);
    runs.base = _mm256_sub_epi32(top_depth, _mm256_mullo_epi32(top, runs.step));
    const __m256i drawn = _mm256_and_si256(valid, _mm256_cmpgt_epi32(end, begin));
    runs.begin = _mm256_blendv_epi8(height, begin, drawn);
    runs.end = _mm256_blendv_epi8(zero, end, drawn);
    return runs;
}

__attribute__((target("avx2"))) inline int Horizontal_Min(__m256i v) {
    v = _mm256_min_epi32(v, _mm256_permute2x128_si256(v, v, 1));
    v = _mm256_min_epi32(v, _mm256_shuffle_epi32(v, 0x4E));
    v = _mm256_min_epi32(v, _mm256_shuffle_epi32(v, 0xB1));
    return _mm256_cvtsi256_si32(v);
}

__attribute__((target("avx2"))) inline int Horizontal_Max(__m256i v) {
    v = _mm256_max_epi32(v, _mm256_permute2x128_si256(v, v, 1));
    v = _mm256_max_epi32(v, _mm256_shuffle_epi32(v, 0x4E));
    v = _mm256_max_epi32(v, _mm256_shuffle_epi32(v, 0xB1));
    return _mm256_cvtsi256_si32(v);
}

// Sixteen columns at a time, row by row: the depth test of a row's sixteen
// pixels in two registers, and their colours merged into the four planes'
// four bytes each. A byte whose pixel is not drawn is written back as it was.
template <typename Source>
__attribute__((target("avx2"))) void Fill_Avx2(const Source& columns_at, const Fill_Target& t, int first, int last) {
    // Row bytes of one register of depth-test results, in column order, sorted
    // by plane: column 4c + p goes to byte c of plane p's 32-bit word.
    const __m128i by_plane = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    const __m128i colours = _mm_set1_epi8(static_cast<char>(t.colour));
    // The groups start at the polygon's first byte column (a multiple of 4
    // keeps each plane's bytes in order), so a polygon up to 13 columns wide
    // takes one group wherever it lies. The last group of the screen starts
    // at column 304 at the latest, and takes only the columns that the
    // group before it has not.
    for (int next = first & ~3; next <= last;) {
        const int x0 = std::min(next, Screen_Width - 16);
        const int from = std::max(first, next);
        next = x0 + 16;
        const Runs8 a = Column_Runs8(columns_at(x0), x0, from, last);
        const Runs8 b = Column_Runs8(columns_at(x0 + 8), x0 + 8, from, last);
        const int y_begin = Horizontal_Min(_mm256_min_epi32(a.begin, b.begin));
        const int y_end = Horizontal_Max(_mm256_max_epi32(a.end, b.end));
        if (y_begin >= y_end) continue;

        const __m256i y0 = _mm256_set1_epi32(y_begin);
        __m256i depth_a = _mm256_add_epi32(a.base, _mm256_mullo_epi32(y0, a.step));
        __m256i depth_b = _mm256_add_epi32(b.base, _mm256_mullo_epi32(y0, b.step));
        std::int32_t* const z_group = t.z_buffer + x0;
        const std::size_t byte = static_cast<std::size_t>(y_begin) * Row_Pitch + static_cast<std::size_t>(x0 >> 2);
        std::uint8_t* p0 = t.plane[0] + byte;
        std::uint8_t* p1 = t.plane[1] + byte;
        std::uint8_t* p2 = t.plane[2] + byte;
        std::uint8_t* p3 = t.plane[3] + byte;
        for (int y = y_begin; y < y_end; ++y, p0 += Row_Pitch, p1 += Row_Pitch, p2 += Row_Pitch, p3 += Row_Pitch) {
            std::int32_t* const z = z_group + y * Screen_Width;
            const __m256i row = _mm256_set1_epi32(y);
            const __m256i in_a = _mm256_andnot_si256(_mm256_cmpgt_epi32(a.begin, row), _mm256_cmpgt_epi32(a.end, row));
            const __m256i in_b = _mm256_andnot_si256(_mm256_cmpgt_epi32(b.begin, row), _mm256_cmpgt_epi32(b.end, row));
            const __m256i z_a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(z));
            const __m256i z_b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(z + 8));
            // An equal depth does not draw: the polygon drawn first keeps it.
            const __m256i nearer_a = _mm256_and_si256(in_a, _mm256_cmpgt_epi32(z_a, depth_a));
            const __m256i nearer_b = _mm256_and_si256(in_b, _mm256_cmpgt_epi32(z_b, depth_b));
            depth_a = _mm256_add_epi32(depth_a, a.step);
            depth_b = _mm256_add_epi32(depth_b, b.step);
            if (_mm256_testz_si256(_mm256_or_si256(nearer_a, nearer_b), _mm256_set1_epi32(-1))) continue;
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(z), _mm256_blendv_epi8(z_a, _mm256_sub_epi32(depth_a, a.step), nearer_a));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(z + 8), _mm256_blendv_epi8(z_b, _mm256_sub_epi32(depth_b, b.step), nearer_b));

            // The results as bytes in column order: the packs work within
            // each 128-bit half, which leaves columns 0-3, 8-11 in the low
            // half and 4-7, 12-15 in the high one.
            const __m256i words = _mm256_packs_epi32(nearer_a, nearer_b);
            const __m256i bytes = _mm256_packs_epi16(words, words);
            const __m128i in_order = _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
            const __m128i mask = _mm_shuffle_epi8(in_order, by_plane);
            std::int32_t w0, w1, w2, w3;
            std::memcpy(&w0, p0, 4);
            std::memcpy(&w1, p1, 4);
            std::memcpy(&w2, p2, 4);
            std::memcpy(&w3, p3, 4);
            const __m128i old = _mm_setr_epi32(w0, w1, w2, w3);
            const __m128i merged = _mm_blendv_epi8(old, colours, mask);
            w0 = _mm_cvtsi128_si32(merged);
            w1 = _mm_extract_epi32(merged, 1);
            w2 = _mm_extract_epi32(merged, 2);
            w3 = _mm_extract_epi32(merged, 3);
            std::memcpy(p0, &w0, 4);
            std::memcpy(p1, &w1, 4);
            std::memcpy(p2, &w2, 4);
            std::memcpy(p3, &w3, 4);
        }
    }
}


// GCC 12 takes the undefined upper halves that its own AVX-512 intrinsics
// start from for uninitialised values (a false warning).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define ZDEMO_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl")))

// The AVX-512 groups hold their columns in order, lane j being column x0 + j
// for a group that starts at any column x0. Lanes s, s + 4, s + 8, s + 12
// share one plane (that of column x0 + s) and are consecutive bytes of it
// from byte column (x0 + s) / 4: call them slot s. A row's depth-test mask,
// as bytes copied into each quarter of a 512-bit register, is shuffled so
// that quarter s holds slot s's bytes first and nothing after them; its
// 64-bit mask then gives slot s's store mask as the 16 bits from bit 16s on,
// one shift each, and each slot's colours go in by one masked store.

// Sixteen columns in one 512-bit register.
struct Lanes16 {
    using V = __m512i;
    using M = __mmask16;
    static constexpr int Width = 16;
    static constexpr M All = 0xFFFF;
    ZDEMO_AVX512 static V Set1(std::int32_t v) { return _mm512_set1_epi32(v); }
    ZDEMO_AVX512 static V Lane() { return _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }
    ZDEMO_AVX512 static V Add(V a, V b) { return _mm512_add_epi32(a, b); }
    ZDEMO_AVX512 static V Sub(V a, V b) { return _mm512_sub_epi32(a, b); }
    ZDEMO_AVX512 static V Mul(V a, V b) { return _mm512_mullo_epi32(a, b); }
    ZDEMO_AVX512 static V Min(V a, V b) { return _mm512_min_epi32(a, b); }
    ZDEMO_AVX512 static V Max(V a, V b) { return _mm512_max_epi32(a, b); }
    ZDEMO_AVX512 static V Floor16(V a) { return _mm512_srai_epi32(a, 16); }
    ZDEMO_AVX512 static M Below_Unsigned(M k, V a, V b) { return _mm512_mask_cmplt_epu32_mask(k, a, b); }
    ZDEMO_AVX512 static M Less_Equal(M k, V a, V b) { return _mm512_mask_cmple_epi32_mask(k, a, b); }
    ZDEMO_AVX512 static M Greater(M k, V a, V b) { return _mm512_mask_cmpgt_epi32_mask(k, a, b); }
    ZDEMO_AVX512 static M Greater_Equal(M k, V a, V b) { return _mm512_mask_cmpge_epi32_mask(k, a, b); }
    ZDEMO_AVX512 static V Select(V a, M k, V b) { return _mm512_mask_mov_epi32(a, k, b); }
    ZDEMO_AVX512 static V Load(const std::int32_t* p) { return _mm512_loadu_si512(p); }
    ZDEMO_AVX512 static void Store_Where(std::int32_t* p, M k, V v) { _mm512_mask_storeu_epi32(p, k, v); }
    ZDEMO_AVX512 static int Min_Of(M k, V v) { return _mm512_mask_reduce_min_epi32(k, v); }
    ZDEMO_AVX512 static int Max_Of(M k, V v) { return _mm512_mask_reduce_max_epi32(k, v); }
    // The quotients truncated toward zero, in double precision as in the
    // AVX2 fill (exact for 32-bit operands).
    ZDEMO_AVX512 static V Quotient(V dividend, V divisor) {
        const __m256i low = _mm512_cvttpd_epi32(
            _mm512_div_pd(_mm512_cvtepi32_pd(_mm512_castsi512_si256(dividend)), _mm512_cvtepi32_pd(_mm512_castsi512_si256(divisor))));
        const __m256i high = _mm512_cvttpd_epi32(_mm512_div_pd(_mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(dividend, 1)),
                                                               _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(divisor, 1))));
        return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
    }
    // The mask as bytes, column j in byte j.
    ZDEMO_AVX512 static __m128i Bytes(M m) { return _mm_movm_epi8(m); }
    // Slot s's columns s, s + 4, s + 8, s + 12, in the first four bytes of
    // quarter s.
    ZDEMO_AVX512 static __m512i Slot_Order() {
        return _mm512_setr_epi32(0x0C080400, -1, -1, -1, 0x0D090501, -1, -1, -1, 0x0E0A0602, -1, -1, -1, 0x0F0B0703, -1, -1, -1);
    }
};

// Eight columns in one 256-bit register, for a group of at most eight: half
// the work of sixteen lanes, and one division instead of two.
struct Lanes8 {
    using V = __m256i;
    using M = __mmask8;
    static constexpr int Width = 8;
    static constexpr M All = 0xFF;
    ZDEMO_AVX512 static V Set1(std::int32_t v) { return _mm256_set1_epi32(v); }
    ZDEMO_AVX512 static V Lane() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
    ZDEMO_AVX512 static V Add(V a, V b) { return _mm256_add_epi32(a, b); }
    ZDEMO_AVX512 static V Sub(V a, V b) { return _mm256_sub_epi32(a, b); }
    ZDEMO_AVX512 static V Mul(V a, V b) { return _mm256_mullo_epi32(a, b); }
    ZDEMO_AVX512 static V Min(V a, V b) { return _mm256_min_epi32(a, b); }
    ZDEMO_AVX512 static V Max(V a, V b) { return _mm256_max_epi32(a, b); }
    ZDEMO_AVX512 static V Floor16(V a) { return _mm256_srai_epi32(a, 16); }
    ZDEMO_AVX512 static M Below_Unsigned(M k, V a, V b) { return _mm256_mask_cmplt_epu32_mask(k, a, b); }
    ZDEMO_AVX512 static M Less_Equal(M k, V a, V b) { return _mm256_mask_cmple_epi32_mask(k, a, b); }
    ZDEMO_AVX512 static M Greater(M k, V a, V b) { return _mm256_mask_cmpgt_epi32_mask(k, a, b); }
    ZDEMO_AVX512 static M Greater_Equal(M k, V a, V b) { return _mm256_mask_cmpge_epi32_mask(k, a, b); }
    ZDEMO_AVX512 static V Select(V a, M k, V b) { return _mm256_mask_mov_epi32(a, k, b); }
    ZDEMO_AVX512 static V Load(const std::int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    ZDEMO_AVX512 static void Store_Where(std::int32_t* p, M k, V v) { _mm256_mask_storeu_epi32(p, k, v); }
    ZDEMO_AVX512 static int Min_Of(M k, V v) {
        v = _mm256_mask_mov_epi32(_mm256_set1_epi32(0x7FFFFFFF), k, v);
        __m128i h = _mm_min_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        h = _mm_min_epi32(h, _mm_shuffle_epi32(h, 0x4E));
        h = _mm_min_epi32(h, _mm_shuffle_epi32(h, 0xB1));
        return _mm_cvtsi128_si32(h);
    }
    ZDEMO_AVX512 static int Max_Of(M k, V v) {
        v = _mm256_mask_mov_epi32(_mm256_set1_epi32(std::numeric_limits<std::int32_t>::min()), k, v);
        __m128i h = _mm_max_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        h = _mm_max_epi32(h, _mm_shuffle_epi32(h, 0x4E));
        h = _mm_max_epi32(h, _mm_shuffle_epi32(h, 0xB1));
        return _mm_cvtsi128_si32(h);
    }
    ZDEMO_AVX512 static V Quotient(V dividend, V divisor) {
        return _mm512_cvttpd_epi32(_mm512_div_pd(_mm512_cvtepi32_pd(dividend), _mm512_cvtepi32_pd(divisor)));
    }
    // The mask as 16-bit words (which takes the eight bits as they are),
    // column j in byte 2j.
    ZDEMO_AVX512 static __m128i Bytes(M m) { return _mm_movm_epi16(m); }
    // Slot s's columns s, s + 4, in the first two bytes of quarter s.
    ZDEMO_AVX512 static __m512i Slot_Order() {
        return _mm512_setr_epi32(static_cast<std::int32_t>(0xFFFF0800), -1, -1, -1, static_cast<std::int32_t>(0xFFFF0A02), -1, -1, -1,
                                 static_cast<std::int32_t>(0xFFFF0C04), -1, -1, -1, static_cast<std::int32_t>(0xFFFF0E06), -1, -1, -1);
    }
};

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

// An edge's rows and depths in a group's lanes, k being the column's place
// along the edge.
template <typename L>
struct Edge_Lanes {
    typename L::M on;
    typename L::V row;
    typename L::V depth;
    ZDEMO_AVX512 static Edge_Lanes Of(const Edge_Run& edge, int x0, typename L::V lane) {
        const typename L::V k = L::Add(L::Set1(x0 - edge.x), lane);
        return {L::Below_Unsigned(L::All, k, L::Set1(edge.n)), L::Floor16(L::Add(L::Set1(edge.y), L::Mul(k, L::Set1(edge.y_step)))),
                L::Add(L::Set1(edge.depth), L::Mul(k, L::Set1(edge.depth_step)))};
    }
};

// One group: columns x0 to x0 + Width - 1 of which those from to last are
// the polygon's and not yet filled. The group's columns are first recorded
// as the column tables would hold them after the edges, edge by edge in
// their order, then filled row by row.
template <typename L>
ZDEMO_AVX512 inline void Draw_Group(const Edge_Run* edges, int count, int x0, int from, int last, std::int32_t* z_buffer,
                                    const Slot_Planes& planes) {
    using V = typename L::V;
    using M = typename L::M;
    const V lane = L::Lane();
    const V zero = L::Set1(0);
    const V one = L::Set1(1);
    const V height = L::Set1(Screen_Height);
    using Lanes_Of_Edge = Edge_Lanes<L>;
    // Edge by edge in order, a column's top is taken by a row at or above
    // it and its bottom by one at or below it: the top ends as the highest
    // row of the edges on the column, with the depth of the last edge that
    // reaches that row, the bottom likewise. That choice is the same made
    // in pairs, the later of two taking a tie, so the first four edges are
    // met in a tree: each pair, then the two pairs. A polygon of fewer edges
    // meets its first edge more than once, which changes nothing. A column
    // that no edge reaches ends with a top of 32,768 and a bottom of
    // -32,769, just outside the 16-bit rows: like an untouched column, it
    // has no run, and its depths are never used.
    const V above_all = L::Set1(32768);   // greater than every row
    const V below_all = L::Set1(-32769);  // less than every row
    const int skipped = count < 4 ? 4 - count : 0;
    const Lanes_Of_Edge e0 = Lanes_Of_Edge::Of(edges[0], x0, lane);
    const Lanes_Of_Edge e1 = Lanes_Of_Edge::Of(edges[std::max(1 - skipped, 0)], x0, lane);
    const Lanes_Of_Edge e2 = Lanes_Of_Edge::Of(edges[std::max(2 - skipped, 0)], x0, lane);
    const Lanes_Of_Edge e3 = Lanes_Of_Edge::Of(edges[3 - skipped], x0, lane);
    const V top_0 = L::Select(above_all, e0.on, e0.row);
    const V top_2 = L::Select(above_all, e2.on, e2.row);
    const V bottom_0 = L::Select(below_all, e0.on, e0.row);
    const V bottom_2 = L::Select(below_all, e2.on, e2.row);
    const M top_1 = L::Less_Equal(e1.on, e1.row, top_0);
    const M top_3 = L::Less_Equal(e3.on, e3.row, top_2);
    const M bottom_1 = L::Greater_Equal(e1.on, e1.row, bottom_0);
    const M bottom_3 = L::Greater_Equal(e3.on, e3.row, bottom_2);
    const V top_01 = L::Select(top_0, top_1, e1.row);
    const V top_23 = L::Select(top_2, top_3, e3.row);
    const V bottom_01 = L::Select(bottom_0, bottom_1, e1.row);
    const V bottom_23 = L::Select(bottom_2, bottom_3, e3.row);
    const M top_from_23 = L::Less_Equal(L::All, top_23, top_01);
    const M bottom_from_23 = L::Greater_Equal(L::All, bottom_23, bottom_01);
    V top = L::Select(top_01, top_from_23, top_23);
    V bottom = L::Select(bottom_01, bottom_from_23, bottom_23);
    V top_depth = L::Select(L::Select(e0.depth, top_1, e1.depth), top_from_23, L::Select(e2.depth, top_3, e3.depth));
    V bottom_depth = L::Select(L::Select(e0.depth, bottom_1, e1.depth), bottom_from_23, L::Select(e2.depth, bottom_3, e3.depth));
    // Any edges after the fourth, in order.
    for (int e = 4; e < count; ++e) {
        const Lanes_Of_Edge edge = Lanes_Of_Edge::Of(edges[e], x0, lane);
        const M raises_top = L::Less_Equal(edge.on, edge.row, top);
        const M lowers_bottom = L::Greater_Equal(edge.on, edge.row, bottom);
        top = L::Select(top, raises_top, edge.row);
        top_depth = L::Select(top_depth, raises_top, edge.depth);
        bottom = L::Select(bottom, lowers_bottom, edge.row);
        bottom_depth = L::Select(bottom_depth, lowers_bottom, edge.depth);
    }
    // The columns from, ..., last of the group, as offsets from x0.
    const M in_span = L::Less_Equal(L::Greater_Equal(L::All, lane, L::Set1(from - x0)), lane, L::Set1(last - x0));

    // A column has a run when its top is on the page (which an untouched
    // top of 32,000 is not), its bottom too, and its bottom is not above its
    // top: just when the rows drawn, from the top clipped to row 0 to the
    // bottom clipped to row 239, are not empty. The rows are 16-bit, so
    // bottom + 1 and the row count do not wrap.
    const V begin = L::Max(top, zero);
    const V end = L::Min(L::Add(bottom, one), height);
    const M drawn = L::Greater(in_span, end, begin);
    if (drawn == 0) return;
    // The step divides by the rows from top to bottom, not only those drawn.
    const V n = L::Add(L::Sub(bottom, top), one);
    // A lane not drawn divides by 1 or more as well (its step is not used),
    // so the division need not wait for the drawn lanes.
    const V step = L::Quotient(L::Sub(bottom_depth, top_depth), L::Max(n, one));
    const int y_begin = L::Min_Of(drawn, begin);
    const int y_end = L::Max_Of(drawn, end);

    // Lane by lane, a row y is drawn when y - begin, unsigned, is below the
    // number of rows drawn. The depth at row y is the top depth plus one
    // step per row from the top, wrapping as the stepping does.
    const V rows = L::Sub(end, begin);
    V from_begin = L::Sub(L::Set1(y_begin), begin);
    V depth = L::Add(top_depth, L::Mul(L::Sub(L::Set1(y_begin), top), step));
    // The Z_Buffer row is found from y each time: a pointer stepped on after
    // the last row would point past the end of the buffer.
    std::int32_t* const z_group = z_buffer + x0;
    const std::size_t byte = static_cast<std::size_t>(y_begin) * Row_Pitch + static_cast<std::size_t>(x0 >> 2);
    // The slots' rows are found from one offset, the same for all four.
    std::uint8_t* const* const start = planes.start + (x0 & 3);
    std::uint8_t* const s0 = start[0];
    std::uint8_t* const s1 = start[1];
    std::uint8_t* const s2 = start[2];
    std::uint8_t* const s3 = start[3];
    const __m128i colours = _mm_set1_epi8(static_cast<char>(planes.colour));
    const __m512i slot_order = L::Slot_Order();
    std::size_t at = byte;
    for (int y = y_begin; y < y_end; ++y, at += Row_Pitch) {
        std::int32_t* const z = z_group + y * Screen_Width;
        const M on_row = L::Below_Unsigned(drawn, from_begin, rows);
        const V old = L::Load(z);
        // An equal depth does not draw: the polygon drawn first keeps it.
        const M nearer = L::Greater(on_row, old, depth);
        // The stores are masked, never skipped: the rows of a group are
        // drawn or not in no order a branch would predict.
        L::Store_Where(z, nearer, depth);
        const __mmask64 by_slot =
            _mm512_movepi8_mask(_mm512_shuffle_epi8(_mm512_broadcast_i32x4(L::Bytes(nearer)), slot_order));
        _mm_mask_storeu_epi8(s0 + at, static_cast<__mmask16>(by_slot), colours);
        _mm_mask_storeu_epi8(s1 + at, static_cast<__mmask16>(_kshiftri_mask64(by_slot, 16)), colours);
        _mm_mask_storeu_epi8(s2 + at, static_cast<__mmask16>(_kshiftri_mask64(by_slot, 32)), colours);
        _mm_mask_storeu_epi8(s3 + at, static_cast<__mmask16>(_kshiftri_mask64(by_slot, 48)), colours);
        depth = L::Add(depth, step);
        from_begin = L::Add(from_begin, one);
    }
}

// Sixteen columns at a time, the last group of a polygon eight where at most
// eight columns remain. A group starts at the first column not yet filled,
// so that a polygon up to sixteen columns wide takes one group wherever it
// lies; near the right of the screen it starts at column 304 (or 312) at the
// latest and takes only the columns that the group before it has not.
ZDEMO_AVX512 void Draw_Edges_Avx512_In(const Edge_Run* edges, int count, int first, int last, const Fill_Target& t) {
    if (count <= 0) return;
    first = std::max(first, 0);
    last = std::min(last, Screen_Width - 1);
    const Slot_Planes planes(t);
    for (int next = first; next <= last;) {
        if (last - next < Lanes8::Width) {
            Draw_Group<Lanes8>(edges, count, std::min(next, Screen_Width - Lanes8::Width), next, last, t.z_buffer, planes);
            return;
        }
        const int x0 = std::min(next, Screen_Width - Lanes16::Width);
        Draw_Group<Lanes16>(edges, count, x0, next, last, t.z_buffer, planes);
        next = x0 + Lanes16::Width;
    }
}

#undef ZDEMO_AVX512
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace

void Draw_Edges_Avx512(const Edge_Run* edges, int count, int first, int last, const Fill_Target& t) {
    Draw_Edges_Avx512_In(edges, count, first, last, t);
}

void Draw_Edges_Avx2(const Edge_Run* edges, int count, int first, int last, const Fill_Target& t) {
    Fill_Avx2(Edge_Source{edges, count}, t, first, last);
}

// Polygons of one to four columns (the AVX2 path): too narrow for the
// column groups, whose set-up costs more than such a polygon's pixels. The
// four columns' rows and depths are worked out from the edges in four lanes,
// a column a lane, the runs' depth steps divided all four at once, and each
// column's run then filled row by row.
__attribute__((target("avx2"))) void Draw_Narrow_Avx2(const Edge_Run* edges, int count, int first, int last, const Fill_Target& t) {
    const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
    const __m128i columns = _mm_add_epi32(_mm_set1_epi32(first), lane);
    const __m128i zero = _mm_setzero_si128();
    const __m128i minus_one = _mm_set1_epi32(-1);
    __m128i top = _mm_set1_epi32(Column_Untouched);
    __m128i bottom = _mm_set1_epi32(Column_Bottom_Reset);
    __m128i top_depth = zero;
    __m128i bottom_depth = zero;

    // The edges in their order, as Scan_Edge records them: column x + k of
    // an edge has row and depth y + k y_step and depth + k depth_step (the
    // lanes' products and sums wrap as the stepping does); a row at or above
    // the top so far takes the top and its depth, one at or below the bottom
    // the bottom and its depth.
    for (int e = 0; e < count; ++e) {
        const Edge_Run& edge = edges[e];
        const __m128i k = _mm_sub_epi32(columns, _mm_set1_epi32(edge.x));
        const __m128i on_edge = _mm_and_si128(_mm_cmpgt_epi32(k, minus_one), _mm_cmpgt_epi32(_mm_set1_epi32(edge.n), k));
        const __m128i ys = _mm_add_epi32(_mm_set1_epi32(edge.y), _mm_mullo_epi32(k, _mm_set1_epi32(edge.y_step)));
        const __m128i depths = _mm_add_epi32(_mm_set1_epi32(edge.depth), _mm_mullo_epi32(k, _mm_set1_epi32(edge.depth_step)));
        const __m128i row = _mm_srai_epi32(ys, 16);
        const __m128i raises_top = _mm_andnot_si128(_mm_cmpgt_epi32(row, top), on_edge);
        const __m128i lowers_bottom = _mm_andnot_si128(_mm_cmpgt_epi32(bottom, row), on_edge);
        top = _mm_blendv_epi8(top, row, raises_top);
        top_depth = _mm_blendv_epi8(top_depth, depths, raises_top);
        bottom = _mm_blendv_epi8(bottom, row, lowers_bottom);
        bottom_depth = _mm_blendv_epi8(bottom_depth, depths, lowers_bottom);
    }

    // Each column's run as Fill_Polygon works it out: none for a column no
    // edge reached (its top of Column_Untouched lies below the screen), one
    // whose run lies off the screen's rows, or one with its bottom above its
    // top; the step divides the depth difference (wrapping in 32 bits) by
    // the number of rows, exact in double precision (columns.h).
    const __m128i n = _mm_sub_epi32(_mm_sub_epi32(bottom, top), minus_one);
    __m128i has_run = _mm_cmpgt_epi32(_mm_set1_epi32(last - first + 1), lane);
    has_run = _mm_and_si128(has_run, _mm_cmpgt_epi32(_mm_set1_epi32(Screen_Height), top));
    has_run = _mm_and_si128(has_run, _mm_cmpgt_epi32(bottom, minus_one));
    has_run = _mm_and_si128(has_run, _mm_cmpgt_epi32(n, zero));
    const __m128i divisor = _mm_max_epi32(n, _mm_set1_epi32(1));
    const __m128i step = _mm256_cvttpd_epi32(
        _mm256_div_pd(_mm256_cvtepi32_pd(_mm_sub_epi32(bottom_depth, top_depth)), _mm256_cvtepi32_pd(divisor)));
    // Clipped at the last row, then the rows above the screen stepped over.
    const __m128i skipped = _mm_max_epi32(_mm_sub_epi32(zero, top), zero);
    const __m128i rows = _mm_sub_epi32(_mm_min_epi32(n, _mm_sub_epi32(_mm_set1_epi32(Screen_Height), top)), skipped);
    const __m128i depth = _mm_add_epi32(top_depth, _mm_mullo_epi32(skipped, step));
    const __m128i first_row = _mm_max_epi32(top, zero);

    alignas(16) std::int32_t run_row[4];
    alignas(16) std::int32_t run_rows[4];
    alignas(16) Fixed run_depth[4];
    alignas(16) Fixed run_step[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(run_row), first_row);
    _mm_store_si128(reinterpret_cast<__m128i*>(run_rows), rows);
    _mm_store_si128(reinterpret_cast<__m128i*>(run_depth), depth);
    _mm_store_si128(reinterpret_cast<__m128i*>(run_step), step);
    for (unsigned runs = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(has_run))); runs != 0; runs &= runs - 1) {
        const int i = __builtin_ctz(runs);
        Fill_Run(t, first + i, {run_row[i], run_rows[i], run_depth[i], run_step[i]});
    }
}

#endif

}  // namespace zdemo
