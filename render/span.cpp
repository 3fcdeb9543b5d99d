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

#include "driver/demo.h"
#include "pc/wrap.h"
#include "render/divide.h"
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

struct Fill_Target {
    std::array<std::uint8_t*, 4> plane{};  // each plane at the back page
    std::int32_t* z_buffer = nullptr;
    std::uint8_t colour = 0;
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

// The run of column x as the text of the fill reads. False for a column the
// polygon does not reach or whose run lies off the screen.
inline bool Column_Run(const Render_State& r, int x, Run* run) {
    // The two rows are read one by one: Scan_Edge has just stored them one
    // by one, and a wider read of both would wait for the stores to reach
    // the cache.
    std::int32_t top = r.Column_Table[static_cast<std::size_t>(x)].top;
    const std::int32_t bottom = r.Column_Table[static_cast<std::size_t>(x)].bottom;
    if (top == Column_Untouched || top >= Screen_Height || bottom < 0) return false;
    std::int32_t n = bottom - top + 1;
    // Scan_Edge never leaves a bottom above its top; a table that does has
    // no run to fill.
    if (n <= 0) return false;
    const Column_Depth_Entry& depths = r.Column_Depth_Table[static_cast<std::size_t>(x)];
    Fixed depth = depths.top_depth;
    // The step divides by the number of rows, so the last row stops one step
    // short of the bottom depth.
    const Fixed step = Divide_Toward_Zero(Sub32(depths.bottom_depth, depth), n);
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

void Fill_Scalar(const Render_State& r, const Fill_Target& t, int first, int last) {
    Run run;
    for (int x = first; x <= last; ++x)
        if (Column_Run(r, x, &run)) Fill_Run(t, x, run);
}

#if defined(__x86_64__)

// Eight columns' runs worked out at once, the same steps as Column_Run in
// 32-bit lanes (the wrapping products and sums are the lanes' own), then each
// run filled as above. The depth step is the one division: the quotient of
// two 32-bit integers formed in double precision and truncated is the exact
// truncated quotient (an error in the last of 53 bits cannot carry a quotient
// of at most 2^31 across a whole number, which lies at least 1/n away).
__attribute__((target("avx2"))) void Fill_Avx2(const Render_State& r, const Fill_Target& t, int first, int last) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i height = _mm256_set1_epi32(Screen_Height);
    const __m256i untouched = _mm256_set1_epi32(Column_Untouched);
    const __m256i before_first = _mm256_set1_epi32(first - 1);
    const __m256i after_last = _mm256_set1_epi32(last + 1);
    alignas(32) std::int32_t row[8], rows[8], depth[8], step[8];

    for (int x0 = first & ~7; x0 <= last; x0 += 8) {
        const __m256i xs = _mm256_add_epi32(_mm256_set1_epi32(x0), lane);
        const __m256i in_span = _mm256_and_si256(_mm256_cmpgt_epi32(xs, before_first), _mm256_cmpgt_epi32(after_last, xs));

        static_assert(sizeof(Column_Entry) == 4 && sizeof(Column_Depth_Entry) == 8);
        const __m256i entries = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.Column_Table.data() + x0));
        const __m256i top = _mm256_srai_epi32(_mm256_slli_epi32(entries, 16), 16);
        const __m256i bottom = _mm256_srai_epi32(entries, 16);
        const __m256 depths_a = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.Column_Depth_Table.data() + x0)));
        const __m256 depths_b = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.Column_Depth_Table.data() + x0 + 4)));
        const __m256i top_depth = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(depths_a, depths_b, 0x88)), 0xD8);
        const __m256i bottom_depth = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(depths_a, depths_b, 0xDD)), 0xD8);

        const __m256i n = _mm256_add_epi32(_mm256_sub_epi32(bottom, top), one);
        __m256i valid = _mm256_andnot_si256(_mm256_cmpeq_epi32(top, untouched), in_span);
        valid = _mm256_and_si256(valid, _mm256_cmpgt_epi32(height, top));
        valid = _mm256_and_si256(valid, _mm256_cmpgt_epi32(bottom, _mm256_set1_epi32(-1)));
        valid = _mm256_and_si256(valid, _mm256_cmpgt_epi32(n, zero));
        unsigned columns = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(valid)));
        if (columns == 0) continue;

        const __m256i divisor = _mm256_blendv_epi8(one, n, valid);
        const __m256i difference = _mm256_sub_epi32(bottom_depth, top_depth);
        const __m128i step_low = _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(difference)),
                                                                   _mm256_cvtepi32_pd(_mm256_castsi256_si128(divisor))));
        const __m128i step_high = _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(difference, 1)),
                                                                    _mm256_cvtepi32_pd(_mm256_extracti128_si256(divisor, 1))));
        const __m256i steps = _mm256_set_m128i(step_high, step_low);
        // The bottom clip, then the top clip.
        const __m256i n_clipped = _mm256_min_epi32(n, _mm256_sub_epi32(height, top));
        const __m256i k = _mm256_max_epi32(_mm256_sub_epi32(zero, top), zero);
        _mm256_store_si256(reinterpret_cast<__m256i*>(rows), _mm256_sub_epi32(n_clipped, k));
        _mm256_store_si256(reinterpret_cast<__m256i*>(depth), _mm256_add_epi32(top_depth, _mm256_mullo_epi32(k, steps)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(row), _mm256_max_epi32(top, zero));
        _mm256_store_si256(reinterpret_cast<__m256i*>(step), steps);

        for (; columns != 0; columns &= columns - 1) {
            const int i = __builtin_ctz(columns);
            Fill_Run(t, x0 + i, {row[i], rows[i], depth[i], step[i]});
        }
    }
}

bool Cpu_Has_Avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

#endif

}  // namespace

bool Render_Path_Available(Render_Path path) {
    switch (path) {
    case Render_Path::Scalar:
        return true;
#if defined(__x86_64__)
    case Render_Path::Avx2: {
        static const bool has_avx2 = Cpu_Has_Avx2();
        return has_avx2;
    }
#endif
    default:
        return false;
    }
}

Render_Path Fastest_Render_Path() {
    return Render_Path_Available(Render_Path::Avx2) ? Render_Path::Avx2 : Render_Path::Scalar;
}

void Fill_Columns(Demo& d, std::uint8_t colour, Column_Span span) {
    const std::uint32_t page = d.display.back_page;
    // Flip_Page keeps the back page at 0, 19,200 or 38,400, and the start-up
    // takes a Z_Buffer of 76,800 entries; anything else would address past
    // the planes or the buffer, so nothing is filled.
    if (page > Vga_Plane_Bytes - Page_Bytes || d.Z_Buffer.size() != std::size_t{Screen_Width} * Screen_Height) return;
    const int first = std::max<int>(span.first, 0);
    const int last = std::min<int>(span.last, Screen_Width - 1);
    auto& planes = d.pc.vga.planes;
    // With the Map Mask selecting plane p alone, a byte written to the window
    // is a byte written into plane p, which is what the runs do directly.
    const Fill_Target target{{planes[0].data() + page, planes[1].data() + page, planes[2].data() + page, planes[3].data() + page},
                             d.Z_Buffer.data(),
                             colour};
#if defined(__x86_64__)
    if (d.render.path == Render_Path::Avx2 && Render_Path_Available(Render_Path::Avx2))
        Fill_Avx2(d.render, target, first, last);
    else
#endif
        Fill_Scalar(d.render, target, first, last);
    // The Map Mask went through planes 0 to 3 and stays at plane 3; nothing
    // reads it in between, so it is written once, with the value it ends on.
    d.pc.vga.Out16(Port_Seq_Index, static_cast<std::uint16_t>((0x0100 << 3) | Seq_Map_Mask));
}

}  // namespace zdemo
