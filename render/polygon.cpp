// Polygon set-up: the per-polygon tests (facing, depth, shading), and the
// outline turned into one vertical run per screen column.
#include <algorithm>
#include <array>
#include <bit>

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

// ---------------------------------------------------------------- lanes

// The stage below is written once over its lanes and compiled only within
// each path's entry, which takes it whole (flatten): no call of it passes a
// vector, whatever GCC says of the ABI of calls that are never made. GCC 12
// also takes the undefined upper halves that its own AVX-512 intrinsics start
// from for uninitialised values (a false warning).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The polygon stage works on several polygons side by side, one a lane, the
// same code over a lane type of each path: one lane for the scalar path,
// eight for AVX2, sixteen for AVX-512. A lane holds a 32-bit integer; the
// products, sums and differences wrap as Mul32, Add32 and Sub32 do. A mask
// holds one truth value a lane.

// One lane: the scalar path, and the rule of one edge as Scan_Edge gives it.
struct Lanes1 {
    using V = std::int32_t;
    using M = bool;
    static constexpr int Width = 1;
    static V Set1(std::int32_t v) { return v; }
    static V Add(V a, V b) { return Add32(a, b); }
    static V Sub(V a, V b) { return Sub32(a, b); }
    static V Mul(V a, V b) { return Mul32(a, b); }
    static V Min(V a, V b) { return std::min(a, b); }
    static V Max(V a, V b) { return std::max(a, b); }
    static V Shl16(V a) { return Shl32(a, 16); }
    // The low 16 bits, read as signed.
    static V Low16(V a) { return Wrap16(a); }
    static M Greater(V a, V b) { return a > b; }
    static M Equal(V a, V b) { return a == b; }
    static M And(M a, M b) { return a && b; }
    // b where a is not.
    static M And_Not(M a, M b) { return !a && b; }
    // b where m holds, a elsewhere.
    static V Select(V a, M m, V b) { return m ? b : a; }
    // Truncated toward zero, for divisors of 1 or more.
    static V Quotient(V a, V b) { return Div_By_Positive(a, b); }
    static unsigned Bits(M m) { return m ? 1u : 0u; }
    static M From_Bits(unsigned bits) { return (bits & 1u) != 0; }
    static void Store(std::int32_t* p, V v) { *p = v; }
    // The columns, rows and depths of the point-list entries at[0], ...
    static void Entries_At(const std::uint8_t* const* at, V& x, V& y, V& z) {
        x = Get_S16(at[0] + pt::Screen_X);
        y = Get_S16(at[0] + pt::Screen_Y);
        z = Get_S16(at[0] + pt::Depth);
    }
    // Lane i's edge into runs[4 i] (the runs of one edge of each polygon,
    // four runs apart).
    static void Store_Runs(Edge_Run* runs, V x, V n, V y, V y_step, V depth, V depth_step) { *runs = {x, n, y, y_step, depth, depth_step}; }
};

// The edge from a to b, lane by lane, as Scan_Edge steps it on the screen's
// columns: taken when it records something (its ends in two columns, not
// wholly off the screen's sides), then its first column on the screen x, its
// n columns up to column 319 at the most, the row and depth at x and their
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

// Each path's lanes and fill. The scalar path: one lane, the edges recorded
// into the polygon's columns and those filled column by column.
template <Vector_Path Path>
struct Polygon_Path {
    using Lanes = Lanes1;
    // A polygon's count edges, which reach the columns first to last.
    static void Fill(const Edge_Run* edges, int count, std::int32_t first, std::int32_t last, Polygon_Columns& columns, const Fill_Target& t) {
        columns.first = first;
        columns.last = last;
        Reset_Entries(columns, last - first + 1);
        for (int e = 0; e < count; ++e) Record_Edge(columns, edges[e]);
        Fill_Polygon(columns, t);
    }
};

// The entry read for the lanes that hold no polygon.
constexpr std::uint8_t No_Entry[Point_Record_Bytes] = {};

// The polygons of an object, from the first polygon's record, W at a time
// (W being the lanes' width), by the given lanes and the path's fill, the
// whole loop compiled for the path's processor:
//
//   - read: the next W polygons whose indices lie within the points (a
//     polygon with one past them is skipped), their corners' and shading
//     points' entries side by side;
//   - test: facing and in front, and the brightness, all W at once; then in
//     the polygons' order each one drawn takes its Draw_Colour, and (when the
//     fill fits) waits for its set-up;
//   - set up: W polygons waiting, their 4W edges side by side (the divisions
//     of all their steps at once), then each one's fill in their order.
//
// A brightness above 63 is fatal where its polygon comes: the polygons
// before it are set up and filled first, nothing after it is read further.
template <typename L, Vector_Path Path>
struct Polygon_Stage {
    static constexpr int W = L::Width;
    using V = typename L::V;
    using M = typename L::M;
    using Fill_Path = Polygon_Path<Path>;

    Demo& d;
    const std::uint8_t* shade;
    std::int16_t pos_z;
    bool fits;
    Fill_Target target;
    Polygon_Columns columns;
    // The box of what the fills may write, widened polygon by polygon here
    // and stored back after the last (or before the way out).
    Screen_Box written;
    bool filled = false;
    std::int32_t fatal_brightness = 0;

    Polygon_Stage(Demo& demo, const std::uint8_t* shade_table, std::int16_t object_z, bool fill_fits, Fill_Target fill_target)
        : d(demo), shade(shade_table), pos_z(object_z), fits(fill_fits), target(fill_target), written(demo.render.Z_Written) {}

    // The polygons read and waiting for their tests: the point-list entries
    // of corners 0 to 3 and of the shading point, a polygon a lane.
    const std::uint8_t* read_at[5][W];
    std::uint8_t* read_record[W];
    unsigned read_closing = 0;  // lane i's polygon has a fourth edge (vertex 3 is not vertex 0)
    int read_count = 0;

    // The polygons drawn and waiting for their set-up: their corners'
    // entries and their colours; then their edges' runs.
    const std::uint8_t* queued_at[4][W];
    std::uint8_t queued_colour[W];
    Edge_Run runs[W][4];
    unsigned queued_closing = 0;
    int queued_count = 0;

    [[gnu::always_inline]] inline void Set_Up_And_Fill() {
        if (queued_count == 0) return;
        if constexpr (W > 1)
            for (int i = queued_count; i < W; ++i)
                for (int c = 0; c < 4; ++c) queued_at[c][i] = No_Entry;
        V x[4], y[4], z[4];
        for (int c = 0; c < 4; ++c) L::Entries_At(queued_at[c], x[c], y[c], z[c]);
        // Lane i's edge c runs from corner c to corner c + 1 (corner 3 to
        // corner 0, only where the polygon is closed by it); its run goes to
        // runs[i][c].
        unsigned taken[4];
        const V right = L::Set1(Screen_Width);
        const V left = L::Set1(-1);
        V first = right;
        V last = left;
        for (int c = 0; c < 4; ++c) {
            const int next = (c + 1) & 3;
            Edge_Lanes<L> e = Set_Up_Edges<L>(x[c], y[c], z[c], x[next], y[next], z[next]);
            if (c == 3) e.taken = L::And(e.taken, L::From_Bits(queued_closing));
            taken[c] = L::Bits(e.taken);
            L::Store_Runs(&runs[0][c], e.x, e.n, e.y, e.y_step, e.depth, e.depth_step);
            // The columns reached, together.
            first = L::Min(first, L::Select(right, e.taken, e.x));
            last = L::Max(last, L::Select(left, e.taken, L::Add(e.x, L::Sub(e.n, L::Set1(1)))));
        }
        alignas(64) std::int32_t first_of[W], last_of[W], top[W], bottom[W];
        L::Store(first_of, first);
        L::Store(last_of, last);
        // The corners' highest and lowest rows (every corner, whatever its
        // edges).
        L::Store(top, L::Min(L::Min(y[0], y[1]), L::Min(y[2], y[3])));
        L::Store(bottom, L::Max(L::Max(y[0], y[1]), L::Max(y[2], y[3])));

        for (int i = 0; i < queued_count; ++i) {
            // The edges taken, in their order: where one is not, those after
            // it move down.
            const unsigned edges = ((taken[0] >> i) & 1u) | ((taken[1] >> i) & 1u) << 1 | ((taken[2] >> i) & 1u) << 2 | ((taken[3] >> i) & 1u) << 3;
            if (edges == 0) continue;
            const int count = std::popcount(edges);
            Edge_Run* const run = runs[i];
            if (edges != (1u << count) - 1) {
                int k = 0;
                for (int c = 0; c < 4; ++c)
                    if ((edges >> c) & 1u) run[k++] = run[c];
            }
            Widen_Z_Written(written, first_of[i], last_of[i], top[i], bottom[i]);
            target.colour = queued_colour[i];
            Fill_Path::Fill(run, count, first_of[i], last_of[i], columns, target);
        }
        queued_count = 0;
        queued_closing = 0;
    }

    // Tests the polygons read; true, with fatal_brightness, when one of them
    // is fatal: the polygons after it are left as they are.
    [[gnu::always_inline]] inline bool Test() {
        if (read_count == 0) return false;
        if constexpr (W > 1)
            for (int i = read_count; i < W; ++i)
                for (int c = 0; c < 5; ++c) read_at[c][i] = No_Entry;
        V x[4], y[4], z[4], shade_x, shade_y, shade_z;
        for (int c = 0; c < 4; ++c) L::Entries_At(read_at[c], x[c], y[c], z[c]);
        L::Entries_At(read_at[4], shade_x, shade_y, shade_z);
        // Facing: drawn only when P0, P1, P2 run clockwise on the screen.
        const V cross = L::Sub(L::Mul(L::Sub(x[1], x[0]), L::Sub(y[2], y[0])), L::Mul(L::Sub(y[1], y[0]), L::Sub(x[2], x[0])));
        // No near clipping: a vertex at or behind the viewer drops the polygon.
        const V zero = L::Set1(0);
        const M in_front = L::And(L::And(L::Greater(z[0], zero), L::Greater(z[1], zero)), L::And(L::Greater(z[2], zero), L::Greater(z[3], zero)));
        const unsigned used = (1u << read_count) - 1;
        const unsigned drawn = L::Bits(L::And(L::Greater(cross, zero), in_front)) & used;
        // Shading: how far the shading point lies toward the viewer (a 16-bit
        // difference), less 2, and 0 below 2.
        const V brightness = L::Max(L::Sub(L::Low16(L::Sub(L::Set1(pos_z), shade_z)), L::Set1(2)), zero);
        const unsigned fatal = L::Bits(L::Greater(brightness, L::Set1(Shade_Rows - 1))) & drawn;
        alignas(64) std::int32_t row[W];
        L::Store(row, brightness);
        for (unsigned left = drawn; left != 0; left &= left - 1) {
            const int i = std::countr_zero(left);
            if ((fatal >> i) & 1u) {
                fatal_brightness = row[i];
                return true;
            }
            std::uint8_t* const polygon = read_record[i];
            const std::uint8_t colour = shade[row[i] * 256 + polygon[poly::Base_Colour]];
            polygon[poly::Draw_Colour] = colour;
            if (!fits) continue;
            filled = true;
            for (int c = 0; c < 4; ++c) queued_at[c][queued_count] = read_at[c][i];
            queued_colour[queued_count] = colour;
            queued_closing |= ((read_closing >> i) & 1u) << queued_count;
            if (++queued_count == W) Set_Up_And_Fill();
        }
        read_count = 0;
        read_closing = 0;
        return false;
    }

    [[gnu::always_inline]] inline void Draw(std::uint8_t* polygon, std::uint16_t polygon_count, std::uint16_t point_count,
                                            const std::uint8_t* point_list) {
        bool fatal = false;
        for (std::uint16_t j = 0; j < polygon_count && !fatal;) {
            for (; j < polygon_count && read_count < W; ++j, polygon += Polygon_Record_Bytes) {
                const std::uint16_t v0 = Get_U16(polygon + poly::Vertex);
                const std::uint16_t v1 = Get_U16(polygon + poly::Vertex + 2);
                const std::uint16_t v2 = Get_U16(polygon + poly::Vertex + 4);
                const std::uint16_t v3 = Get_U16(polygon + poly::Vertex + 6);
                const std::uint16_t shade_point = Get_U16(polygon + poly::Shade_Point);
                // The loader refuses models with an index past their points; a
                // polygon with one is skipped rather than drawn from another
                // object's points.
                if (v0 >= point_count || v1 >= point_count || v2 >= point_count || v3 >= point_count || shade_point >= point_count)
                    continue;
                const int i = read_count++;
                read_at[0][i] = point_list + std::size_t{v0} * Point_Record_Bytes;
                read_at[1][i] = point_list + std::size_t{v1} * Point_Record_Bytes;
                read_at[2][i] = point_list + std::size_t{v2} * Point_Record_Bytes;
                read_at[3][i] = point_list + std::size_t{v3} * Point_Record_Bytes;
                read_at[4][i] = point_list + std::size_t{shade_point} * Point_Record_Bytes;
                read_record[i] = polygon;
                read_closing |= static_cast<unsigned>(v3 != v0) << i;
            }
            fatal = Test();
        }
        // The polygons drawn before a fatal one are filled, and Z_Written and
        // the Map Mask stand as their fills leave them, before the way out.
        Set_Up_And_Fill();
        d.render.Z_Written = written;
        if (filled) Select_Last_Plane(d);
        if (fatal) {
            Print_Decimal(d, static_cast<std::uint32_t>(fatal_brightness));
            Common_Exit(d);
        }
    }
};

template <typename L, Vector_Path Path>
[[gnu::always_inline]] inline void Draw_Polygons_From(Demo& d, std::uint8_t* polygon, std::uint16_t polygon_count, std::uint16_t point_count,
                                                      const std::uint8_t* point_list, std::int16_t pos_z, const std::uint8_t* shade, bool fits,
                                                      Fill_Target target) {
    Polygon_Stage<L, Path> stage(d, shade, pos_z, fits, target);
    stage.Draw(polygon, polygon_count, point_count, point_list);
}

// The lanes read the corners of several polygons before the Draw_Colour of
// the first is written. Render_Object keeps the point list before the
// models, so no Draw_Colour can change a point; a point list laid over the
// polygons' records (any other Point_Base) is read one polygon at a time.
[[maybe_unused]] bool Points_Apart_From_Polygons(const std::uint8_t* point_list, std::uint16_t point_count, const std::uint8_t* polygon,
                                std::uint16_t polygon_count) {
    const std::uint8_t* const points_end = point_list + std::size_t{point_count} * Point_Record_Bytes;
    const std::uint8_t* const polygons_end = polygon + std::size_t{polygon_count} * Polygon_Record_Bytes;
    return points_end <= polygon || polygons_end <= point_list;
}

[[gnu::flatten]] void Draw_Polygons_Scalar(Demo& d, std::uint8_t* polygon, std::uint16_t polygon_count, std::uint16_t point_count,
                          const std::uint8_t* point_list, std::int16_t pos_z, const std::uint8_t* shade, bool fits, Fill_Target target) {
    Draw_Polygons_From<Lanes1, Vector_Path::Scalar>(d, polygon, polygon_count, point_count, point_list, pos_z, shade, fits, target);
}

#if ZDEMO_X86_VECTORS

#define ZDEMO_AVX2 __attribute__((target("avx2")))
#define ZDEMO_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl")))

// Eight lanes in one 256-bit register, the masks in registers of their own.
struct Lanes8 {
    using V = __m256i;
    using M = __m256i;
    static constexpr int Width = 8;
    ZDEMO_AVX2 static V Set1(std::int32_t v) { return _mm256_set1_epi32(v); }
    ZDEMO_AVX2 static V Add(V a, V b) { return _mm256_add_epi32(a, b); }
    ZDEMO_AVX2 static V Sub(V a, V b) { return _mm256_sub_epi32(a, b); }
    ZDEMO_AVX2 static V Mul(V a, V b) { return _mm256_mullo_epi32(a, b); }
    ZDEMO_AVX2 static V Min(V a, V b) { return _mm256_min_epi32(a, b); }
    ZDEMO_AVX2 static V Max(V a, V b) { return _mm256_max_epi32(a, b); }
    ZDEMO_AVX2 static V Shl16(V a) { return _mm256_slli_epi32(a, 16); }
    ZDEMO_AVX2 static V Low16(V a) { return _mm256_srai_epi32(_mm256_slli_epi32(a, 16), 16); }
    ZDEMO_AVX2 static M Greater(V a, V b) { return _mm256_cmpgt_epi32(a, b); }
    ZDEMO_AVX2 static M Equal(V a, V b) { return _mm256_cmpeq_epi32(a, b); }
    ZDEMO_AVX2 static M And(M a, M b) { return _mm256_and_si256(a, b); }
    ZDEMO_AVX2 static M And_Not(M a, M b) { return _mm256_andnot_si256(a, b); }
    ZDEMO_AVX2 static V Select(V a, M m, V b) { return _mm256_blendv_epi8(a, b, m); }
    // In double precision, exact for 32-bit operands (columns.h).
    ZDEMO_AVX2 static V Quotient(V a, V b) {
        const __m128i low = _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(a)), _mm256_cvtepi32_pd(_mm256_castsi256_si128(b))));
        const __m128i high = _mm256_cvttpd_epi32(
            _mm256_div_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(a, 1)), _mm256_cvtepi32_pd(_mm256_extracti128_si256(b, 1))));
        return _mm256_set_m128i(high, low);
    }
    ZDEMO_AVX2 static unsigned Bits(M m) { return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(m))); }
    ZDEMO_AVX2 static void Store(std::int32_t* p, V v) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); }
    ZDEMO_AVX2 static M From_Bits(unsigned bits) {
        const __m256i bit = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
        return _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(static_cast<std::int32_t>(bits)), bit), bit);
    }
    // The eight entries' first 8 bytes side by side, then each one's low 32
    // bits (column and row) and high 32 bits (depth and the unused word),
    // the words read as signed.
    ZDEMO_AVX2 static __m128i Pair(const std::uint8_t* const* at) {
        return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at[0])), _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at[1])));
    }
    ZDEMO_AVX2 static void Entries_At(const std::uint8_t* const* at, V& x, V& y, V& z) {
        const __m256i halves = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
        const __m256i a = _mm256_permutevar8x32_epi32(_mm256_set_m128i(Pair(at + 2), Pair(at)), halves);
        const __m256i b = _mm256_permutevar8x32_epi32(_mm256_set_m128i(Pair(at + 6), Pair(at + 4)), halves);
        const __m256i low = _mm256_permute2x128_si256(a, b, 0x20);
        const __m256i high = _mm256_permute2x128_si256(a, b, 0x31);
        x = Low16(low);
        y = _mm256_srai_epi32(low, 16);
        z = Low16(high);
    }
    // Lane i's edge into runs[4 i]: the fields paired, then each lane's 16
    // bytes of column, count, row and row step and 8 of depth and depth step.
    ZDEMO_AVX2 static void Store_Runs(Edge_Run* runs, V x, V n, V y, V y_step, V depth, V depth_step) {
        static_assert(sizeof(Edge_Run) == 24);
        const __m256i xn_low = _mm256_unpacklo_epi32(x, n);  // lanes 0, 1 | 4, 5
        const __m256i xn_high = _mm256_unpackhi_epi32(x, n);  // lanes 2, 3 | 6, 7
        const __m256i y_low = _mm256_unpacklo_epi32(y, y_step);
        const __m256i y_high = _mm256_unpackhi_epi32(y, y_step);
        const __m256i depth_low = _mm256_unpacklo_epi32(depth, depth_step);
        const __m256i depth_high = _mm256_unpackhi_epi32(depth, depth_step);
        const __m256i front[4] = {_mm256_unpacklo_epi64(xn_low, y_low), _mm256_unpackhi_epi64(xn_low, y_low),
                                  _mm256_unpacklo_epi64(xn_high, y_high), _mm256_unpackhi_epi64(xn_high, y_high)};
        auto at = [runs](int lane) { return reinterpret_cast<std::uint8_t*>(runs + 4 * lane); };
        for (int k = 0; k < 4; ++k) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at(k)), _mm256_castsi256_si128(front[k]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at(k + 4)), _mm256_extracti128_si256(front[k], 1));
        }
        const __m128i depths[4] = {_mm256_castsi256_si128(depth_low), _mm256_castsi256_si128(depth_high), _mm256_extracti128_si256(depth_low, 1),
                                   _mm256_extracti128_si256(depth_high, 1)};
        for (int k = 0; k < 4; ++k) {
            // Lanes 0, 1; 2, 3; 4, 5; 6, 7.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at(2 * k) + 16), depths[k]);
            _mm_storeh_pd(reinterpret_cast<double*>(at(2 * k + 1) + 16), _mm_castsi128_pd(depths[k]));
        }
    }
};

// Sixteen lanes in one 512-bit register, the masks in mask registers.
struct Lanes16 {
    using V = __m512i;
    using M = __mmask16;
    static constexpr int Width = 16;
    ZDEMO_AVX512 static V Set1(std::int32_t v) { return _mm512_set1_epi32(v); }
    ZDEMO_AVX512 static V Add(V a, V b) { return _mm512_add_epi32(a, b); }
    ZDEMO_AVX512 static V Sub(V a, V b) { return _mm512_sub_epi32(a, b); }
    ZDEMO_AVX512 static V Mul(V a, V b) { return _mm512_mullo_epi32(a, b); }
    ZDEMO_AVX512 static V Min(V a, V b) { return _mm512_min_epi32(a, b); }
    ZDEMO_AVX512 static V Max(V a, V b) { return _mm512_max_epi32(a, b); }
    ZDEMO_AVX512 static V Shl16(V a) { return _mm512_slli_epi32(a, 16); }
    ZDEMO_AVX512 static V Low16(V a) { return _mm512_srai_epi32(_mm512_slli_epi32(a, 16), 16); }
    ZDEMO_AVX512 static M Greater(V a, V b) { return _mm512_cmpgt_epi32_mask(a, b); }
    ZDEMO_AVX512 static M Equal(V a, V b) { return _mm512_cmpeq_epi32_mask(a, b); }
    ZDEMO_AVX512 static M And(M a, M b) { return static_cast<M>(a & b); }
    ZDEMO_AVX512 static M And_Not(M a, M b) { return static_cast<M>(~a & b); }
    ZDEMO_AVX512 static V Select(V a, M m, V b) { return _mm512_mask_mov_epi32(a, m, b); }
    ZDEMO_AVX512 static V Quotient(V a, V b) {
        const __m256i low = _mm512_cvttpd_epi32(_mm512_div_pd(_mm512_cvtepi32_pd(_mm512_castsi512_si256(a)), _mm512_cvtepi32_pd(_mm512_castsi512_si256(b))));
        const __m256i high = _mm512_cvttpd_epi32(
            _mm512_div_pd(_mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(a, 1)), _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(b, 1))));
        return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
    }
    ZDEMO_AVX512 static unsigned Bits(M m) { return m; }
    ZDEMO_AVX512 static M From_Bits(unsigned bits) { return static_cast<M>(bits); }
    ZDEMO_AVX512 static void Store(std::int32_t* p, V v) { _mm512_store_si512(p, v); }
    // Eight entries' first 8 bytes side by side.
    ZDEMO_AVX512 static __m512i Eight(const std::uint8_t* const* at) {
        const __m256i low = _mm256_set_m128i(Lanes8::Pair(at + 2), Lanes8::Pair(at));
        const __m256i high = _mm256_set_m128i(Lanes8::Pair(at + 6), Lanes8::Pair(at + 4));
        return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
    }
    ZDEMO_AVX512 static void Entries_At(const std::uint8_t* const* at, V& x, V& y, V& z) {
        const __m512i a = Eight(at);
        const __m512i b = Eight(at + 8);
        const __m512i low = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi64_epi32(a)), _mm512_cvtepi64_epi32(b), 1);
        const __m512i high = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi64_epi32(_mm512_srli_epi64(a, 32))),
                                                _mm512_cvtepi64_epi32(_mm512_srli_epi64(b, 32)), 1);
        x = Low16(low);
        y = _mm512_srai_epi32(low, 16);
        z = Low16(high);
    }
    ZDEMO_AVX512 static __m128i Quarter(__m512i v, int q) {
        switch (q) {
        case 0: return _mm512_castsi512_si128(v);
        case 1: return _mm512_extracti32x4_epi32(v, 1);
        case 2: return _mm512_extracti32x4_epi32(v, 2);
        default: return _mm512_extracti32x4_epi32(v, 3);
        }
    }
    // As the AVX2 lanes do it, each 128-bit quarter holding lanes 4q to
    // 4q + 3.
    ZDEMO_AVX512 static void Store_Runs(Edge_Run* runs, V x, V n, V y, V y_step, V depth, V depth_step) {
        const __m512i xn_low = _mm512_unpacklo_epi32(x, n);  // lanes 4q, 4q + 1
        const __m512i xn_high = _mm512_unpackhi_epi32(x, n);  // lanes 4q + 2, 4q + 3
        const __m512i y_low = _mm512_unpacklo_epi32(y, y_step);
        const __m512i y_high = _mm512_unpackhi_epi32(y, y_step);
        const __m512i depth_low = _mm512_unpacklo_epi32(depth, depth_step);
        const __m512i depth_high = _mm512_unpackhi_epi32(depth, depth_step);
        const __m512i front[4] = {_mm512_unpacklo_epi64(xn_low, y_low), _mm512_unpackhi_epi64(xn_low, y_low),
                                  _mm512_unpacklo_epi64(xn_high, y_high), _mm512_unpackhi_epi64(xn_high, y_high)};
        auto at = [runs](int lane) { return reinterpret_cast<std::uint8_t*>(runs + 4 * lane); };
        for (int q = 0; q < 4; ++q) {
            for (int k = 0; k < 4; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(at(4 * q + k)), Quarter(front[k], q));
            const __m128i low = Quarter(depth_low, q);
            const __m128i high = Quarter(depth_high, q);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at(4 * q) + 16), low);
            _mm_storeh_pd(reinterpret_cast<double*>(at(4 * q + 1) + 16), _mm_castsi128_pd(low));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at(4 * q + 2) + 16), high);
            _mm_storeh_pd(reinterpret_cast<double*>(at(4 * q + 3) + 16), _mm_castsi128_pd(high));
        }
    }
};

// The AVX2 path: eight polygons side by side, the fill sixteen columns at a
// time, or four side by side for a polygon under five columns.
template <>
struct Polygon_Path<Vector_Path::Avx2> {
    using Lanes = Lanes8;
    ZDEMO_AVX2 static void Fill(const Edge_Run* edges, int count, std::int32_t first, std::int32_t last, Polygon_Columns&,
                                const Fill_Target& t) {
        // The sixteen-column groups cost less than the columns side by side
        // from five columns on (measured by BM_Frame_Model_By_Path,
        // BM_Frame_Show_Letters and BM_Draw_Polygons).
        constexpr std::int32_t Narrowest_For_Groups = 5;
        if (last - first + 1 >= Narrowest_For_Groups)
            Draw_Edges_Avx2(edges, count, first, last, t);
        else
            Draw_Narrow_Avx2(edges, count, first, last, t);
    }
};

// The AVX-512 path: sixteen polygons side by side, the fill in groups of
// sixteen or eight columns whatever the polygon's width.
template <>
struct Polygon_Path<Vector_Path::Avx512> {
    using Lanes = Lanes16;
    ZDEMO_AVX512 static void Fill(const Edge_Run* edges, int count, std::int32_t first, std::int32_t last, Polygon_Columns&,
                                  const Fill_Target& t) {
        Draw_Edges_Avx512(edges, count, first, last, t);
    }
};

ZDEMO_AVX2 [[gnu::flatten]] void Draw_Polygons_Avx2(Demo& d, std::uint8_t* polygon, std::uint16_t polygon_count, std::uint16_t point_count,
                                   const std::uint8_t* point_list, std::int16_t pos_z, const std::uint8_t* shade, bool fits,
                                   Fill_Target target) {
    if (Points_Apart_From_Polygons(point_list, point_count, polygon, polygon_count))
        Draw_Polygons_From<Lanes8, Vector_Path::Avx2>(d, polygon, polygon_count, point_count, point_list, pos_z, shade, fits, target);
    else
        Draw_Polygons_From<Lanes1, Vector_Path::Avx2>(d, polygon, polygon_count, point_count, point_list, pos_z, shade, fits, target);
}

ZDEMO_AVX512 [[gnu::flatten]] void Draw_Polygons_Avx512(Demo& d, std::uint8_t* polygon, std::uint16_t polygon_count, std::uint16_t point_count,
                                       const std::uint8_t* point_list, std::int16_t pos_z, const std::uint8_t* shade, bool fits,
                                       Fill_Target target) {
    if (Points_Apart_From_Polygons(point_list, point_count, polygon, polygon_count))
        Draw_Polygons_From<Lanes16, Vector_Path::Avx512>(d, polygon, polygon_count, point_count, point_list, pos_z, shade, fits, target);
    else
        Draw_Polygons_From<Lanes1, Vector_Path::Avx512>(d, polygon, polygon_count, point_count, point_list, pos_z, shade, fits, target);
}

#undef ZDEMO_AVX2
#undef ZDEMO_AVX512

#endif

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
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
