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

#include "driver/demo.h"
#include "pc/wrap.h"
#include "render/columns.h"
#include "render/render.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zdemo {

namespace {

// One column's run after clipping to the screen's rows.
struct Run {
    std::int32_t row = 0;   // first row drawn
    std::int32_t rows = 0;  // rows drawn; none when 0 or less
    Fixed depth = 0;        // depth at the first row drawn
    Fixed step = 0;         // depth step from row to row
};

inline void Fill_Run(const Fill_Target& t, int x, const Run& run) {
    std::uint8_t* pixel = t.plane[static_cast<std::size_t>(x & 3)] + run.row * static_cast<int>(Row_Pitch) + (x >> 2);
    std::int32_t* z = t.z_buffer + run.row * Screen_Width + x;
    Fixed depth = run.depth;
    for (std::int32_t n = run.rows; n > 0; --n, pixel += Row_Pitch, z += Screen_Width) {
        // An equal depth does not draw: the polygon drawn first keeps it.
        if (depth < *z) {
            *z = depth;
            *pixel = t.colour;
        }
        depth = Add32(depth, run.step);
    }
}

// The run of a column of top and bottom rows and depths, as the text of the
// fill reads. False for a column the polygon does not reach or whose run lies
// off the screen. The depths are read only for a column with a run.
inline bool Run_Of(std::int32_t top, std::int32_t bottom, const Fixed& top_depth, const Fixed& bottom_depth, Run* run) {
    if (top == Column_Untouched || top >= Screen_Height || bottom < 0) return false;
    std::int32_t n = bottom - top + 1;
    // Scan_Edge never leaves a bottom above its top; a table that does has
    // no run to fill.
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

inline bool Column_Run(const Render_State& r, int x, Run* run) {
    // The two rows are read one by one: Scan_Edge has just stored them one
    // by one, and a wider read of both would wait for the stores to reach
    // the cache.
    const auto i = static_cast<std::size_t>(x);
    const std::int32_t top = r.Column_Table[i].top;
    const std::int32_t bottom = r.Column_Table[i].bottom;
    return Run_Of(top, bottom, r.Column_Depth_Table[i].top_depth, r.Column_Depth_Table[i].bottom_depth, run);
}

void Fill_Scalar(const Render_State& r, const Fill_Target& t, int first, int last) {
    Run run;
    for (int x = first; x <= last; ++x)
        if (Column_Run(r, x, &run)) Fill_Run(t, x, run);
}

#if defined(__x86_64__)

// Eight columns' runs as Column_Run works them out, in 32-bit lanes (the
// wrapping products and sums are the lanes' own). The depth step is the one
// division: the quotient of two 32-bit integers formed in double precision
// and truncated is the exact truncated quotient (an error in the last of 53
// bits cannot carry a quotient of at most 2^31 across a whole number, which
// lies at least 1/n away).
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

// From the column tables, columns x0 to x0 + 7.
__attribute__((target("avx2"))) inline Columns8 Table_Columns8(const Render_State& r, int x0) {
    static_assert(sizeof(Column_Entry) == 4 && sizeof(Column_Depth_Entry) == 8);
    const __m256i entries = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.Column_Table.data() + x0));
    const __m256 depths_a = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.Column_Depth_Table.data() + x0)));
    const __m256 depths_b = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.Column_Depth_Table.data() + x0 + 4)));
    return {_mm256_srai_epi32(_mm256_slli_epi32(entries, 16), 16), _mm256_srai_epi32(entries, 16),
            _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(depths_a, depths_b, 0x88)), 0xD8),
            _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(depths_a, depths_b, 0xDD)), 0xD8)};
}

struct Table_Source {
    const Render_State& r;
    __attribute__((target("avx2"))) Columns8 operator()(int x0) const { return Table_Columns8(r, x0); }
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
        std::int32_t* z = t.z_buffer + y_begin * Screen_Width + x0;
        const std::size_t byte = static_cast<std::size_t>(y_begin) * Row_Pitch + static_cast<std::size_t>(x0 >> 2);
        std::uint8_t* p0 = t.plane[0] + byte;
        std::uint8_t* p1 = t.plane[1] + byte;
        std::uint8_t* p2 = t.plane[2] + byte;
        std::uint8_t* p3 = t.plane[3] + byte;
        for (int y = y_begin; y < y_end; ++y, z += Screen_Width, p0 += Row_Pitch, p1 += Row_Pitch, p2 += Row_Pitch, p3 += Row_Pitch) {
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
// Sixteen columns at a time in one register, the lanes in plane order: lane
// 4p + c holds column x0 + 4c + p, so that the depth test's mask gives each
// plane's four bytes as four bits in a row and the colour goes into each
// plane by one masked store. The Z_Buffer's row of sixteen entries is turned
// into plane order and back by one permutation (its own inverse).
__attribute__((target("avx512f,avx512bw,avx512vl"))) void Draw_Edges_Avx512_In(const Edge_Run* edges, int count, int first, int last,
                                                                              const Fill_Target& t) {
    const __m512i by_plane = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    const __m512i zero = _mm512_setzero_si512();
    const __m512i one = _mm512_set1_epi32(1);
    const __m512i height = _mm512_set1_epi32(Screen_Height);
    const __m128i colours = _mm_set1_epi8(static_cast<char>(t.colour));
    // As in the AVX2 fill: groups from the polygon's first byte column, the
    // last group of the screen at column 304 taking only the columns that
    // the group before it has not.
    for (int next = first & ~3; next <= last;) {
        const int x0 = std::min(next, Screen_Width - 16);
        const int from = std::max(first, next);
        next = x0 + 16;
        // The group's columns as the column tables would hold them after
        // the edges, edge by edge in their order.
        __m512i top = _mm512_set1_epi32(Column_Untouched);
        __m512i bottom = _mm512_set1_epi32(Column_Bottom_Reset);
        __m512i top_depth = zero;
        __m512i bottom_depth = zero;
        for (int e = 0; e < count; ++e) {
            const Edge_Run& edge = edges[e];
            if (edge.x > x0 + 15 || edge.x + edge.n <= x0) continue;
            // Lane by lane, k is the column's place along the edge.
            const __m512i k = _mm512_add_epi32(_mm512_set1_epi32(x0 - edge.x), by_plane);
            const __mmask16 on_edge = _mm512_cmplt_epu32_mask(k, _mm512_set1_epi32(edge.n));
            const __m512i row = _mm512_srai_epi32(_mm512_add_epi32(_mm512_set1_epi32(edge.y), _mm512_mullo_epi32(k, _mm512_set1_epi32(edge.y_step))), 16);
            const __m512i depth = _mm512_add_epi32(_mm512_set1_epi32(edge.depth), _mm512_mullo_epi32(k, _mm512_set1_epi32(edge.depth_step)));
            const __mmask16 raises_top = _mm512_mask_cmple_epi32_mask(on_edge, row, top);
            const __mmask16 lowers_bottom = _mm512_mask_cmpge_epi32_mask(on_edge, row, bottom);
            top = _mm512_mask_mov_epi32(top, raises_top, row);
            top_depth = _mm512_mask_mov_epi32(top_depth, raises_top, depth);
            bottom = _mm512_mask_mov_epi32(bottom, lowers_bottom, row);
            bottom_depth = _mm512_mask_mov_epi32(bottom_depth, lowers_bottom, depth);
        }
        // The columns from, ..., last of the group, as offsets from x0.
        const __mmask16 in_span = _mm512_mask_cmple_epi32_mask(_mm512_cmpge_epi32_mask(by_plane, _mm512_set1_epi32(from - x0)), by_plane,
                                                               _mm512_set1_epi32(last - x0));

        const __m512i n = _mm512_add_epi32(_mm512_sub_epi32(bottom, top), one);
        __mmask16 valid = _mm512_mask_cmpneq_epi32_mask(in_span, top, _mm512_set1_epi32(Column_Untouched));
        valid = _mm512_mask_cmplt_epi32_mask(valid, top, height);
        valid = _mm512_mask_cmpge_epi32_mask(valid, bottom, zero);
        valid = _mm512_mask_cmpgt_epi32_mask(valid, n, zero);
        if (valid == 0) continue;

        // The step's division in double precision, exact as in the AVX2 fill.
        const __m512i divisor = _mm512_mask_mov_epi32(one, valid, n);
        const __m512i difference = _mm512_sub_epi32(bottom_depth, top_depth);
        const __m256i step_low = _mm512_cvttpd_epi32(_mm512_div_pd(_mm512_cvtepi32_pd(_mm512_castsi512_si256(difference)),
                                                                   _mm512_cvtepi32_pd(_mm512_castsi512_si256(divisor))));
        const __m256i step_high = _mm512_cvttpd_epi32(_mm512_div_pd(_mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(difference, 1)),
                                                                    _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(divisor, 1))));
        const __m512i step = _mm512_inserti64x4(_mm512_castsi256_si512(step_low), step_high, 1);
        const __m512i end = _mm512_add_epi32(top, _mm512_min_epi32(n, _mm512_sub_epi32(height, top)));
        const __m512i begin = _mm512_max_epi32(top, zero);
        const __mmask16 drawn = _mm512_mask_cmpgt_epi32_mask(valid, end, begin);
        if (drawn == 0) continue;
        const int y_begin = _mm512_mask_reduce_min_epi32(drawn, begin);
        const int y_end = _mm512_mask_reduce_max_epi32(drawn, end);

        // Lane by lane, a row y is drawn when y - begin, unsigned, is below
        // the number of rows drawn. The depth at row y is the top depth
        // plus one step per row from the top, wrapping as the stepping does.
        const __m512i rows = _mm512_sub_epi32(end, begin);
        __m512i from_begin = _mm512_sub_epi32(_mm512_set1_epi32(y_begin), begin);
        __m512i depth = _mm512_add_epi32(top_depth, _mm512_mullo_epi32(_mm512_sub_epi32(_mm512_set1_epi32(y_begin), top), step));
        std::int32_t* z = t.z_buffer + y_begin * Screen_Width + x0;
        const std::size_t byte = static_cast<std::size_t>(y_begin) * Row_Pitch + static_cast<std::size_t>(x0 >> 2);
        std::uint8_t* p0 = t.plane[0] + byte;
        std::uint8_t* p1 = t.plane[1] + byte;
        std::uint8_t* p2 = t.plane[2] + byte;
        std::uint8_t* p3 = t.plane[3] + byte;
        const __mmask16 plane_0 = 0x000F;
        for (int y = y_begin; y < y_end;
             ++y, z += Screen_Width, p0 += Row_Pitch, p1 += Row_Pitch, p2 += Row_Pitch, p3 += Row_Pitch) {
            const __mmask16 on_row = _mm512_mask_cmplt_epu32_mask(drawn, from_begin, rows);
            const __m512i old = _mm512_permutexvar_epi32(by_plane, _mm512_loadu_si512(z));
            // An equal depth does not draw: the polygon drawn first keeps it.
            const __mmask16 nearer = _mm512_mask_cmpgt_epi32_mask(on_row, old, depth);
            // Every row is stored, whether or not any pixel of it is drawn:
            // the rows of a group are drawn or not in no order a branch
            // would predict.
            _mm512_storeu_si512(z, _mm512_permutexvar_epi32(by_plane, _mm512_mask_mov_epi32(old, nearer, depth)));
            _mm_mask_storeu_epi8(p0, _kand_mask16(nearer, plane_0), colours);
            _mm_mask_storeu_epi8(p1, _kand_mask16(_kshiftri_mask16(nearer, 4), plane_0), colours);
            _mm_mask_storeu_epi8(p2, _kand_mask16(_kshiftri_mask16(nearer, 8), plane_0), colours);
            _mm_mask_storeu_epi8(p3, _kshiftri_mask16(nearer, 12), colours);
            depth = _mm512_add_epi32(depth, step);
            from_begin = _mm512_add_epi32(from_begin, one);
        }
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif

}  // namespace

bool Fill_Fits(const Demo& d) {
    // Flip_Page keeps the back page at 0, 19,200 or 38,400, and the start-up
    // takes a Z_Buffer of 76,800 entries; anything else would address past
    // the planes or the buffer, so nothing is filled.
    return d.display.back_page <= Vga_Plane_Bytes - Page_Bytes && d.Z_Buffer.size() == std::size_t{Screen_Width} * Screen_Height;
}

bool Fill_Uses_Groups(const Render_State& r) {
#if defined(__x86_64__)
    return r.path >= Vector_Path::Avx2 && Vector_Path_Available(Vector_Path::Avx2);
#else
    (void)r;
    return false;
#endif
}

void Fill_Runs(Demo& d, std::uint8_t colour, Column_Span span, bool groups) {
    const std::uint32_t page = d.display.back_page;
    const int first = std::max<int>(span.first, 0);
    const int last = std::min<int>(span.last, Screen_Width - 1);
    auto& planes = d.pc.vga.planes;
    // With the Map Mask selecting plane p alone, a byte written to the window
    // is a byte written into plane p, which is what the runs do directly.
    const Fill_Target target{{planes[0].data() + page, planes[1].data() + page, planes[2].data() + page, planes[3].data() + page},
                             d.Z_Buffer.data(),
                             colour};
#if defined(__x86_64__)
    // A polygon a few columns wide costs less column by column than a
    // sixteen-column group's set-up.
    constexpr int Narrowest_For_Groups = 5;
    if (groups && last - first + 1 >= Narrowest_For_Groups)
        Fill_Avx2(Table_Source{d.render}, target, first, last);
    else
#endif
        Fill_Scalar(d.render, target, first, last);
    (void)groups;
}

Vector_Path Fill_Path(const Render_State& r) {
#if defined(__x86_64__)
    if (r.path >= Vector_Path::Avx512 && Vector_Path_Available(Vector_Path::Avx512)) return Vector_Path::Avx512;
    if (r.path >= Vector_Path::Avx2 && Vector_Path_Available(Vector_Path::Avx2)) return Vector_Path::Avx2;
#else
    (void)r;
#endif
    return Vector_Path::Scalar;
}

void Fill_Polygon(const Polygon_Columns& c, const Fill_Target& t) {
    Run run;
    for (int x = c.first; x <= c.last; ++x) {
        const auto i = static_cast<std::size_t>(x - c.first);
        if (Run_Of(c.top[i], c.bottom[i], c.top_depth[i], c.bottom_depth[i], &run)) Fill_Run(t, x, run);
    }
}

void Draw_Edges_Avx512(const Edge_Run* edges, int count, int first, int last, const Fill_Target& t) {
#if defined(__x86_64__)
    Draw_Edges_Avx512_In(edges, count, first, last, t);
#else
    (void)edges, (void)count, (void)first, (void)last, (void)t;
#endif
}

void Draw_Edges_Avx2(const Edge_Run* edges, int count, int first, int last, const Fill_Target& t) {
#if defined(__x86_64__)
    Fill_Avx2(Edge_Source{edges, count}, t, first, last);
#else
    (void)edges, (void)count, (void)first, (void)last, (void)t;
#endif
}

void Select_Last_Plane(Demo& d) {
    // The Map Mask went through planes 0 to 3 and stays at plane 3; nothing
    // reads it in between, so it is written once, with the value it ends on.
    d.pc.vga.Out16(Port_Seq_Index, static_cast<std::uint16_t>((0x0100 << 3) | Seq_Map_Mask));
}

void Fill_Columns(Demo& d, std::uint8_t colour, Column_Span span) {
    if (!Fill_Fits(d)) return;
    // The table may hold any rows: the runs may reach every row of the span.
    const Screen_Point whole_height[4] = {{0, 0, 0}, {0, Screen_Height - 1, 0}, {0, 0, 0}, {0, 0, 0}};
    Note_Z_Written(d.render, whole_height, span);
    Fill_Runs(d, colour, span, Fill_Uses_Groups(d.render));
    Select_Last_Plane(d);
}

}  // namespace zdemo
