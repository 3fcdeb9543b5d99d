// Polygon set-up: the per-polygon tests (facing, depth, shading), and the
// outline turned into one vertical run per screen column.
#include <algorithm>
#include <array>

#include "data/data.h"
#include "driver/demo.h"
#include "pc/wrap.h"
#include "platform/platform.h"
#include "render/columns.h"
#include "render/render.h"

#if ZDEMO_X86_VECTORS
#include <immintrin.h>
#endif

namespace zdemo {

namespace {

Screen_Point Read_Point(const std::uint8_t* entry) {
    return {Get_S16(entry + pt::Screen_X), Get_S16(entry + pt::Screen_Y), Get_S16(entry + pt::Depth)};
}

// Widens the box by a polygon's columns left to right and the rows between
// its corners' highest and lowest, top to bottom.
inline void Widen_Z_Written(Screen_Box& w, std::int32_t left, std::int32_t right, std::int32_t top, std::int32_t bottom) {
    left = std::max<std::int32_t>(left, 0);
    right = std::min<std::int32_t>(right, Screen_Width - 1);
    if (left > right) return;
    // An edge steps by the 16-bit difference of its ends' rows. While no two
    // corners lie more than 32,767 rows apart that difference is exact, the
    // steps never pass the far end, and every row reached lies between the
    // corners; beyond that the rows wrap and may land anywhere.
    if (bottom - top > 32767) {
        top = 0;
        bottom = Screen_Height - 1;
    }
    top = std::max<std::int32_t>(top, 0);
    bottom = std::min<std::int32_t>(bottom, Screen_Height - 1);
    if (top > bottom) return;
    w.left = static_cast<std::int16_t>(std::min<std::int32_t>(w.left, left));
    w.right = static_cast<std::int16_t>(std::max<std::int32_t>(w.right, right));
    w.top = static_cast<std::int16_t>(std::min<std::int32_t>(w.top, top));
    w.bottom = static_cast<std::int16_t>(std::max<std::int32_t>(w.bottom, bottom));
}

// The edge rule is written once, over a lane type: one edge a lane, each
// lane holding a 32-bit integer whose products, sums and differences wrap as
// Mul32, Add32 and Sub32 do, and a mask one truth value a lane. The scalar
// path takes one lane; the vector paths take a polygon's four edges side by
// side (Lanes4 below).
struct Lanes1 {
    using V = std::int32_t;
    using M = bool;
    static V Set1(std::int32_t v) { return v; }
    static V Add(V a, V b) { return Add32(a, b); }
    static V Sub(V a, V b) { return Sub32(a, b); }
    static V Mul(V a, V b) { return Mul32(a, b); }
    static V Min(V a, V b) { return std::min(a, b); }
    static V Max(V a, V b) { return std::max(a, b); }
    static V Shl16(V a) { return Shl32(a, 16); }
    static M Greater(V a, V b) { return a > b; }
    static M Equal(V a, V b) { return a == b; }
    static M And(M a, M b) { return a && b; }
    // b where a is not.
    static M And_Not(M a, M b) { return !a && b; }
    // b where m holds, a elsewhere.
    static V Select(V a, M m, V b) { return m ? b : a; }
    // Truncated toward zero, for divisors of 1 or more.
    static V Quotient(V a, V b) { return Div_By_Positive(a, b); }
};

// The edge from a to b, lane by lane, as Scan_Edge steps it on the screen's
// columns: taken when it records something (its ends in two columns, not
// wholly off the screen's sides), then its first column on the screen x, its
// n columns (up to column 319 at the most), the row and depth at x and their
// steps per column.
template <typename L>
struct Edge_Lanes {
    typename L::M taken;
    typename L::V x, n, y, y_step, depth, depth_step;
};

template <typename L>
[[gnu::always_inline]] inline Edge_Lanes<L> Set_Up_Edges(typename L::V ax, typename L::V ay, typename L::V az, typename L::V bx,
                                                       typename L::V by, typename L::V bz) {
    using V = typename L::V;
    using M = typename L::M;
    // The end with the greater column is the high one.
    const M swap = L::Greater(ax, bx);
    const V low_x = L::Select(ax, swap, bx);
    const V high_x = L::Select(bx, swap, ax);
    const V low_y = L::Select(ay, swap, by);
    const V high_y = L::Select(by, swap, ay);
    const V low_z = L::Select(az, swap, bz);
    const V high_z = L::Select(bz, swap, az);
    const V zero = L::Set1(0);
    const V one = L::Set1(1);
    const V dx = L::Sub(high_x, low_x);
    Edge_Lanes<L> e;
    // On the screen: at least two columns apart, the high end not left of
    // it and the low end not right of it.
    e.taken = L::And(L::And_Not(L::Equal(dx, zero), L::Greater(high_x, L::Set1(-1))), L::Greater(L::Set1(Screen_Width), low_x));
    // The differences are 16-bit, then fixed point: the shift keeps the low
    // 16 bits of the 32-bit difference, as Sub16 does. The y step divides by
    // the columns less one, the depth step by the columns; an edge within
    // one column is not taken, and its divisor of 0 is made 1.
    e.y_step = L::Quotient(L::Shl16(L::Sub(high_y, low_y)), L::Max(dx, one));
    e.depth_step = L::Quotient(L::Shl16(L::Sub(high_z, low_z)), L::Add(dx, one));
    // The columns left of the screen are stepped over in one go.
    const V skipped = L::Max(L::Sub(zero, low_x), zero);
    e.y = L::Add(L::Shl16(low_y), L::Mul(skipped, e.y_step));
    e.depth = L::Add(L::Shl16(low_z), L::Mul(skipped, e.depth_step));
    e.x = L::Max(low_x, zero);
    e.n = L::Add(L::Sub(L::Min(high_x, L::Set1(Screen_Width - 1)), e.x), one);
    return e;
}

}  // namespace

bool Set_Up_Edge(Screen_Point a, Screen_Point b, Edge_Run* e) {
    const Edge_Lanes<Lanes1> r = Set_Up_Edges<Lanes1>(a.x, a.y, a.z, b.x, b.y, b.z);
    if (!r.taken) return false;
    *e = {r.x, r.n, r.y, r.y_step, r.depth, r.depth_step};
    return true;
}

void Record_Edge(Polygon_Columns& c, const Edge_Run& e) {
    const std::size_t at = static_cast<std::size_t>(e.x - c.first);
    std::int32_t* top = c.top.data() + at;
    std::int32_t* bottom = c.bottom.data() + at;
    Fixed* top_depth = c.top_depth.data() + at;
    Fixed* bottom_depth = c.bottom_depth.data() + at;
    Fixed y = e.y;
    Fixed depth = e.depth;
    for (std::int32_t k = 0; k < e.n; ++k) {
        const std::int32_t row = Fixed_Floor16(y);
        if (row <= top[k]) {
            top[k] = row;
            top_depth[k] = depth;
        }
        if (row >= bottom[k]) {
            bottom[k] = row;
            bottom_depth[k] = depth;
        }
        y = Add32(y, e.y_step);
        depth = Add32(depth, e.depth_step);
    }
}

namespace {

// Entries 0 to end - 1 at the reset values (the depths at 0).
void Reset_Entries(Polygon_Columns& c, std::int32_t end) {
    const auto n = static_cast<std::size_t>(end);
    std::fill_n(c.top.begin(), n, std::int32_t{Column_Untouched});
    std::fill_n(c.bottom.begin(), n, std::int32_t{Column_Bottom_Reset});
    std::fill_n(c.top_depth.begin(), n, Fixed{0});
    std::fill_n(c.bottom_depth.begin(), n, Fixed{0});
}

// A polygon set up and waiting for its fill: the first count edges, the
// columns they reach together, the colour.
struct Set_Up_Polygon {
    Edge_Run edges[4];
    int count;
    std::int32_t first;
    std::int32_t last;
    std::uint8_t colour;
};

// A polygon's edges as Set_Up_Edge sets them up, in order, and what the
// fill and z_written need of them.
struct Prepared_Edges {
    int count;             // edges set up, the first count of the four
    std::int32_t first;    // the columns they reach, together
    std::int32_t last;
    std::int32_t top;      // the corners' highest and lowest rows
    std::int32_t bottom;
};

// What each path does with one polygon: read its corners and test them
// (facing the viewer, every corner in front), set up its edges, fill it. The
// scalar path, one value at a time:
template <Vector_Path Path>
struct Polygon_Path {
    using Corners = std::array<Screen_Point, 4>;
    static bool Read(const std::uint8_t* const (&entry)[4], Corners& c) {
        for (std::size_t i = 0; i < 4; ++i) c[i] = Read_Point(entry[i]);
        // Facing: drawn only when P0, P1, P2 run clockwise on the screen.
        const std::int32_t cross = Sub32(Mul32(c[1].x - c[0].x, c[2].y - c[0].y), Mul32(c[1].y - c[0].y, c[2].x - c[0].x));
        // No near clipping: a vertex at or behind the viewer drops the polygon.
        return cross > 0 && c[0].z >= 1 && c[1].z >= 1 && c[2].z >= 1 && c[3].z >= 1;
    }
    static Prepared_Edges Prepare(const Corners& c, bool closing, Edge_Run* edges) {
        Prepared_Edges p{0, Screen_Width, -1, c[0].y, c[0].y};
        p.count += Set_Up_Edge(c[0], c[1], &edges[p.count]);
        p.count += Set_Up_Edge(c[1], c[2], &edges[p.count]);
        p.count += Set_Up_Edge(c[2], c[3], &edges[p.count]);
        if (closing) p.count += Set_Up_Edge(c[3], c[0], &edges[p.count]);
        for (int e = 0; e < p.count; ++e) {
            p.first = std::min(p.first, edges[e].x);
            p.last = std::max(p.last, edges[e].x + edges[e].n - 1);
        }
        for (const Screen_Point& corner : c) {
            p.top = std::min<std::int32_t>(p.top, corner.y);
            p.bottom = std::max<std::int32_t>(p.bottom, corner.y);
        }
        return p;
    }
    static void Fill(const Set_Up_Polygon& p, Polygon_Columns& columns, const Fill_Target& t) {
        columns.first = p.first;
        columns.last = p.last;
        Reset_Entries(columns, p.last - p.first + 1);
        for (int e = 0; e < p.count; ++e) Record_Edge(columns, p.edges[e]);
        Fill_Polygon(columns, t);
    }
};

// The polygons of an object one by one, from the first polygon's record:
// the tests, the shading and the fill, by the given path, the whole loop
// compiled for the path's processor.
template <Vector_Path Path>
[[gnu::always_inline]] inline void Draw_Polygons_From(Demo& d, std::uint8_t* polygon, std::uint16_t polygon_count, std::uint16_t point_count,
                                                      const std::uint8_t* point_list, std::int16_t pos_z, const std::uint8_t* shade, bool fits,
                                                      Fill_Target target) {
    using Stage = Polygon_Path<Path>;
    Polygon_Columns columns;
    // The box of what the fills may write, widened polygon by polygon here
    // and stored back after the last (or before the way out).
    Screen_Box written = d.render.z_written;
    bool filled = false;

    // Each polygon is filled after the next one to be drawn is set up (or
    // at the end, or before the way out), so that the set-up's divisions run
    // while the fill before them does. The fills keep the polygons' order.
    Set_Up_Polygon slots[2];
    Set_Up_Polygon* next = &slots[0];
    const Set_Up_Polygon* waiting = nullptr;
    auto fill = [&](const Set_Up_Polygon& p) {
        target.colour = p.colour;
        Stage::Fill(p, columns, target);
    };

    for (std::uint16_t j = 0; j < polygon_count; ++j, polygon += Polygon_Record_Bytes) {
        const std::uint16_t v0 = Get_U16(polygon + poly::Vertex);
        const std::uint16_t v1 = Get_U16(polygon + poly::Vertex + 2);
        const std::uint16_t v2 = Get_U16(polygon + poly::Vertex + 4);
        const std::uint16_t v3 = Get_U16(polygon + poly::Vertex + 6);
        const std::uint16_t shade_point = Get_U16(polygon + poly::Shade_Point);
        // The loader refuses models with an index past their points; a
        // polygon with one is skipped rather than drawn from another
        // object's points.
        if (v0 >= point_count || v1 >= point_count || v2 >= point_count || v3 >= point_count || shade_point >= point_count) continue;

        const std::uint8_t* const entry[4] = {point_list + std::size_t{v0} * Point_Record_Bytes, point_list + std::size_t{v1} * Point_Record_Bytes,
                                              point_list + std::size_t{v2} * Point_Record_Bytes, point_list + std::size_t{v3} * Point_Record_Bytes};
        typename Stage::Corners corners;
        if (!Stage::Read(entry, corners)) continue;

        // Shading: how far the shading point lies toward the viewer.
        const std::int16_t toward = Sub16(pos_z, Get_S16(point_list + std::size_t{shade_point} * Point_Record_Bytes + pt::Depth));
        const std::int32_t brightness = toward >= 2 ? toward - 2 : 0;
        if (brightness >= Shade_Rows) {
            if (waiting != nullptr) fill(*waiting);
            d.render.z_written = written;
            if (filled) Select_Last_Plane(d);
            Print_Decimal(d, static_cast<std::uint32_t>(brightness));
            Common_Exit(d);
        }
        const std::uint8_t colour = shade[brightness * 256 + polygon[poly::Base_Colour]];
        polygon[poly::Draw_Colour] = colour;

        if (!fits) continue;
        filled = true;
        const Prepared_Edges prepared = Stage::Prepare(corners, v3 != v0, next->edges);
        if (prepared.count == 0) continue;
        Widen_Z_Written(written, prepared.first, prepared.last, prepared.top, prepared.bottom);
        next->count = prepared.count;
        next->first = prepared.first;
        next->last = prepared.last;
        next->colour = colour;
        if (waiting != nullptr) fill(*waiting);
        waiting = next;
        next = next == &slots[0] ? &slots[1] : &slots[0];
    }
    if (waiting != nullptr) fill(*waiting);
    d.render.z_written = written;
    if (filled) Select_Last_Plane(d);
}

void Draw_Polygons_Scalar(Demo& d, std::uint8_t* polygon, std::uint16_t polygon_count, std::uint16_t point_count,
                          const std::uint8_t* point_list, std::int16_t pos_z, const std::uint8_t* shade, bool fits, Fill_Target target) {
    Draw_Polygons_From<Vector_Path::Scalar>(d, polygon, polygon_count, point_count, point_list, pos_z, shade, fits, target);
}

#if ZDEMO_X86_VECTORS

// The four corners' columns, rows and depths, a corner a lane.
struct Corners4 {
    __m128i x, y, z;
};

__attribute__((target("avx2"))) inline Corners4 Read_Corners(const std::uint8_t* const (&entry)[4]) {
    static_assert(pt::Screen_X == 0 && pt::Screen_Y == 2 && pt::Depth == 4 && Point_Record_Bytes == 8);
    // Each entry's column, row and depth as three 16-bit words, then the
    // four entries' columns, rows and depths side by side.
    const __m128i e0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(entry[0]));
    const __m128i e1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(entry[1]));
    const __m128i e2 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(entry[2]));
    const __m128i e3 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(entry[3]));
    const __m128i words_01 = _mm_unpacklo_epi16(e0, e1);  // x0 x1 y0 y1 z0 z1 . .
    const __m128i words_23 = _mm_unpacklo_epi16(e2, e3);  // x2 x3 y2 y3 z2 z3 . .
    const __m128i xy = _mm_unpacklo_epi32(words_01, words_23);
    const __m128i zw = _mm_unpackhi_epi32(words_01, words_23);
    return {_mm_cvtepi16_epi32(xy), _mm_cvtepi16_epi32(_mm_srli_si128(xy, 8)), _mm_cvtepi16_epi32(zw)};
}

// The tests before shading: P0, P1, P2 clockwise on the screen (the 32-bit
// products and their difference wrap as Mul32 and Sub32 do), and every
// corner in front of the viewer.
__attribute__((target("avx2"))) inline bool Faces_And_In_Front(const Corners4& c) {
    const __m128i from_x = _mm_sub_epi32(c.x, _mm_shuffle_epi32(c.x, 0x00));  // . x1-x0 x2-x0 .
    const __m128i from_y = _mm_sub_epi32(c.y, _mm_shuffle_epi32(c.y, 0x00));
    // Lane 1: (x1 - x0)(y2 - y0) - (y1 - y0)(x2 - x0).
    const __m128i cross = _mm_sub_epi32(_mm_mullo_epi32(from_x, _mm_shuffle_epi32(from_y, 0x08)),
                                        _mm_mullo_epi32(from_y, _mm_shuffle_epi32(from_x, 0x08)));
    const bool in_front = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(c.z, _mm_setzero_si128()))) == 0xF;
    return _mm_extract_epi32(cross, 1) > 0 && in_front;
}

// A polygon's four edges in the four lanes of one 128-bit register.
struct Lanes4 {
    using V = __m128i;
    using M = __m128i;
    __attribute__((target("avx2"))) static V Set1(std::int32_t v) { return _mm_set1_epi32(v); }
    __attribute__((target("avx2"))) static V Add(V a, V b) { return _mm_add_epi32(a, b); }
    __attribute__((target("avx2"))) static V Sub(V a, V b) { return _mm_sub_epi32(a, b); }
    __attribute__((target("avx2"))) static V Mul(V a, V b) { return _mm_mullo_epi32(a, b); }
    __attribute__((target("avx2"))) static V Min(V a, V b) { return _mm_min_epi32(a, b); }
    __attribute__((target("avx2"))) static V Max(V a, V b) { return _mm_max_epi32(a, b); }
    __attribute__((target("avx2"))) static V Shl16(V a) { return _mm_slli_epi32(a, 16); }
    __attribute__((target("avx2"))) static M Greater(V a, V b) { return _mm_cmpgt_epi32(a, b); }
    __attribute__((target("avx2"))) static M Equal(V a, V b) { return _mm_cmpeq_epi32(a, b); }
    __attribute__((target("avx2"))) static M And(M a, M b) { return _mm_and_si128(a, b); }
    __attribute__((target("avx2"))) static M And_Not(M a, M b) { return _mm_andnot_si128(a, b); }
    __attribute__((target("avx2"))) static V Select(V a, M m, V b) { return _mm_blendv_epi8(a, b, m); }
    // In double precision, the four at once (exact, columns.h).
    __attribute__((target("avx2"))) static V Quotient(V a, V b) {
        return _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_cvtepi32_pd(a), _mm256_cvtepi32_pd(b)));
    }
};

// The four edges P0-P1, P1-P2, P2-P3 and P3-P0 (the last only when closing)
// set up by the edge rule side by side, one a lane: the eight divisions of
// their steps at once.
__attribute__((target("avx2"), flatten)) inline Prepared_Edges Prepare_Edges_Avx2(const Corners4& corners, bool closing, Edge_Run* edges) {
    const __m128i ys = corners.y;
    // Lane i runs from corner i to corner i + 1 (corner 3 to corner 0).
    const Edge_Lanes<Lanes4> e =
        Set_Up_Edges<Lanes4>(corners.x, ys, corners.z, _mm_shuffle_epi32(corners.x, 0x39), _mm_shuffle_epi32(ys, 0x39), _mm_shuffle_epi32(corners.z, 0x39));
    __m128i taken = e.taken;
    if (!closing) taken = _mm_and_si128(taken, _mm_setr_epi32(-1, -1, -1, 0));
    const __m128i end = _mm_sub_epi32(_mm_add_epi32(e.x, e.n), _mm_set1_epi32(1));  // the last column

    // The edges taken, in their order: each lane's edge is stored where the
    // next one goes, and the count moves on past it only when it is taken.
    static_assert(sizeof(Edge_Run) == 24);
    const __m128i xn_low = _mm_unpacklo_epi32(e.x, e.n);  // x n of edges 0, 1
    const __m128i xn_high = _mm_unpackhi_epi32(e.x, e.n);
    const __m128i y_low = _mm_unpacklo_epi32(e.y, e.y_step);
    const __m128i y_high = _mm_unpackhi_epi32(e.y, e.y_step);
    const __m128i depth_low = _mm_unpacklo_epi32(e.depth, e.depth_step);
    const __m128i depth_high = _mm_unpackhi_epi32(e.depth, e.depth_step);
    const unsigned taken_bits = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(taken)));
    Prepared_Edges p;
    p.count = 0;
    auto store = [&](__m128i x_n_y, __m128i depths, bool high_half, unsigned lane) {
        auto* at = reinterpret_cast<std::uint8_t*>(edges + p.count);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), x_n_y);
        if (high_half)
            _mm_storeh_pd(reinterpret_cast<double*>(at + 16), _mm_castsi128_pd(depths));
        else
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 16), depths);
        p.count += static_cast<int>((taken_bits >> lane) & 1u);
    };
    store(_mm_unpacklo_epi64(xn_low, y_low), depth_low, false, 0);
    store(_mm_unpackhi_epi64(xn_low, y_low), depth_low, true, 1);
    store(_mm_unpacklo_epi64(xn_high, y_high), depth_high, false, 2);
    // Each store lands at the count so far, 0 to 3: within the four edges.
    store(_mm_unpackhi_epi64(xn_high, y_high), depth_high, true, 3);

    // The columns reached (Screen_Width and -1 where none is), and the
    // corners' rows (every corner, taken or not).
    __m128i first = _mm_blendv_epi8(_mm_set1_epi32(Screen_Width), e.x, taken);
    __m128i last = _mm_blendv_epi8(_mm_set1_epi32(-1), end, taken);
    __m128i top = ys;
    __m128i bottom = ys;
    first = _mm_min_epi32(first, _mm_shuffle_epi32(first, 0x4E));
    last = _mm_max_epi32(last, _mm_shuffle_epi32(last, 0x4E));
    top = _mm_min_epi32(top, _mm_shuffle_epi32(top, 0x4E));
    bottom = _mm_max_epi32(bottom, _mm_shuffle_epi32(bottom, 0x4E));
    first = _mm_min_epi32(first, _mm_shuffle_epi32(first, 0xB1));
    last = _mm_max_epi32(last, _mm_shuffle_epi32(last, 0xB1));
    top = _mm_min_epi32(top, _mm_shuffle_epi32(top, 0xB1));
    bottom = _mm_max_epi32(bottom, _mm_shuffle_epi32(bottom, 0xB1));
    p.first = _mm_cvtsi128_si32(first);
    p.last = _mm_cvtsi128_si32(last);
    p.top = _mm_cvtsi128_si32(top);
    p.bottom = _mm_cvtsi128_si32(bottom);
    return p;
}

// The AVX2 path: the corners and edges side by side, the fill sixteen
// columns at a time (a polygon of up to three columns has them side by
// side, span.cpp).
template <>
struct Polygon_Path<Vector_Path::Avx2> {
    using Corners = Corners4;
    __attribute__((target("avx2"))) static bool Read(const std::uint8_t* const (&entry)[4], Corners& c) {
        c = Read_Corners(entry);
        return Faces_And_In_Front(c);
    }
    __attribute__((target("avx2"))) static Prepared_Edges Prepare(const Corners& c, bool closing, Edge_Run* edges) {
        return Prepare_Edges_Avx2(c, closing, edges);
    }
    __attribute__((target("avx2"))) static void Fill(const Set_Up_Polygon& p, Polygon_Columns&, const Fill_Target& t) {
        Draw_Edges_Avx2(p.edges, p.count, p.first, p.last, t);
    }
};

// The AVX-512 path: the AVX2 path's set-up, the same fill in 512-bit
// registers.
template <>
struct Polygon_Path<Vector_Path::Avx512> : Polygon_Path<Vector_Path::Avx2> {
    __attribute__((target("avx512f,avx512bw,avx512vl"))) static void Fill(const Set_Up_Polygon& p, Polygon_Columns&, const Fill_Target& t) {
        Draw_Edges_Avx512(p.edges, p.count, p.first, p.last, t);
    }
};

__attribute__((target("avx2"))) void Draw_Polygons_Avx2(Demo& d, std::uint8_t* polygon, std::uint16_t polygon_count,
                                                        std::uint16_t point_count, const std::uint8_t* point_list, std::int16_t pos_z,
                                                        const std::uint8_t* shade, bool fits, Fill_Target target) {
    Draw_Polygons_From<Vector_Path::Avx2>(d, polygon, polygon_count, point_count, point_list, pos_z, shade, fits, target);
}

__attribute__((target("avx512f,avx512bw,avx512vl"))) void Draw_Polygons_Avx512(Demo& d, std::uint8_t* polygon, std::uint16_t polygon_count,
                                                                              std::uint16_t point_count, const std::uint8_t* point_list,
                                                                              std::int16_t pos_z, const std::uint8_t* shade, bool fits,
                                                                              Fill_Target target) {
    Draw_Polygons_From<Vector_Path::Avx512>(d, polygon, polygon_count, point_count, point_list, pos_z, shade, fits, target);
}

#endif

}  // namespace

void Draw_Polygons(Demo& d) {
    const auto& work = d.render.Work_Record;
    const std::uint32_t model_offset = Get_U32(&work[rec::Model_Offset]);
    if (!Model_Fits(d, model_offset)) return;
    std::uint8_t* model = d.model_data.data() + model_offset;
    const std::uint16_t point_count = Get_U16(model);
    const std::uint16_t polygon_count = Get_U16(model + 2);
    const std::uint32_t point_base = Get_U16(&work[rec::Point_Base]);
    // Render_Object always sets Point_Base to 6; any other value must still
    // keep every entry of the model's points inside the area.
    if (std::uint64_t{point_base} + std::uint64_t{point_count} * Point_Record_Bytes > d.model_data.size()) return;
    const std::uint8_t* point_list = d.model_data.data() + point_base;
    const std::int16_t pos_z = Get_S16(&work[rec::Pos_Z]);
    const std::uint8_t* shade = Shade_Table(d);
    // The path and the fill's bounds are the same for every polygon of the
    // object, and the Map Mask each fill leaves at plane 3 is written once,
    // after the last fill (or before the way out, so that it stands as the
    // fills before have left it).
    const bool fits = Fill_Fits(d);
    Fill_Target target;
    if (fits) {
        const std::uint32_t page = d.display.back_page;
        auto& planes = d.pc.vga.planes;
        target = {{planes[0].data() + page, planes[1].data() + page, planes[2].data() + page, planes[3].data() + page},
                  d.Z_Buffer.data(),
                  0};
    }
    std::uint8_t* polygon = model + Model_Header_Bytes + std::size_t{point_count} * Point_Record_Bytes;
    switch (d.path) {
#if ZDEMO_X86_VECTORS
    case Vector_Path::Avx512:
        Draw_Polygons_Avx512(d, polygon, polygon_count, point_count, point_list, pos_z, shade, fits, target);
        return;
    case Vector_Path::Avx2:
        Draw_Polygons_Avx2(d, polygon, polygon_count, point_count, point_list, pos_z, shade, fits, target);
        return;
#endif
    default:  // the renderer has no SSE2 form
        Draw_Polygons_Scalar(d, polygon, polygon_count, point_count, point_list, pos_z, shade, fits, target);
        return;
    }
}

}  // namespace zdemo
