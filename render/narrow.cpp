// Polygons of one to four columns: too narrow for the column groups of
// span.cpp, whose set-up costs more than such a polygon's pixels. The four
// columns' rows and depths are worked out from the edges in four lanes, a
// column a lane, the runs' depth steps divided all four at once, and each
// column's run then filled row by row.
#include <algorithm>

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

#if ZDEMO_X86_VECTORS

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
