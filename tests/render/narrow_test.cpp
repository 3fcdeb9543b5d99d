// Polygons of one to four columns, which the vector paths fill with their
// columns side by side up to three columns: first the fill straight from
// edges of any content against Fill_Polygon over the columns the edges
// record, then whole narrow polygons by every path against the plain stage,
// at the screen's sides and clipped at its first and last rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

#include "pc/wrap.h"
#include "render/columns.h"
#include "render_rig.h"

namespace zdemo::testing {
namespace {

#if ZDEMO_X86_VECTORS
constexpr std::int32_t Farthest = 0x7FFFFFFF;

// A page's four planes and a Z_Buffer of their own, exactly the size a fill
// may address, so that the sanitizers see any access past them.
struct Fill_Area {
    std::array<std::vector<std::uint8_t>, 4> planes;
    std::vector<std::int32_t> z;
    explicit Fill_Area(Draws& r) {
        for (auto& p : planes) {
            p.assign(Page_Bytes, 0);
            for (std::size_t i = 0; i < p.size(); i += 11) p[i] = static_cast<std::uint8_t>(r.In(0, 255));
        }
        z.assign(std::size_t{Screen_Width} * Screen_Height, Farthest);
        for (std::size_t i = 0; i < z.size(); i += static_cast<std::size_t>(r.In(1, 5))) z[i] = r.In(std::numeric_limits<std::int32_t>::min(), Farthest);
    }
    Fill_Target Target(std::uint8_t colour) {
        return {{planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data()}, z.data(), colour};
    }
};

// The columns the edges record, by the rule of Edge_Run and Scan_Edge.
void Record(Polygon_Columns& c, const Edge_Run* edges, int count) {
    const auto width = static_cast<std::size_t>(c.last - c.first + 1);
    std::fill_n(c.top.begin(), width, std::int32_t{Column_Untouched});
    std::fill_n(c.bottom.begin(), width, std::int32_t{Column_Bottom_Reset});
    std::fill_n(c.top_depth.begin(), width, Fixed{0});
    std::fill_n(c.bottom_depth.begin(), width, Fixed{0});
    for (int e = 0; e < count; ++e) {
        Fixed y = edges[e].y;
        Fixed depth = edges[e].depth;
        for (std::int32_t k = 0; k < edges[e].n; ++k) {
            const auto i = static_cast<std::size_t>(edges[e].x + k - c.first);
            const std::int32_t row = Fixed_Floor16(y);
            if (row <= c.top[i]) {
                c.top[i] = row;
                c.top_depth[i] = depth;
            }
            if (row >= c.bottom[i]) {
                c.bottom[i] = row;
                c.bottom_depth[i] = depth;
            }
            y = Add32(y, edges[e].y_step);
            depth = Add32(depth, edges[e].depth_step);
        }
    }
}

Fixed Any_Fixed(Draws& r) {
    switch (r.In(0, 5)) {
    case 0: return r.In(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    case 1: {
        const Fixed extremes[] = {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min() + 1, -65536, -1, 0, 1,
                                  65535, 65536, std::numeric_limits<std::int32_t>::max() - 1, std::numeric_limits<std::int32_t>::max()};
        return extremes[r.In(0, 9)];
    }
    default: return r.In(-40, 280) * 65536 + r.In(0, 65535);
    }
}

Fixed Any_Step(Draws& r) {
    switch (r.In(0, 4)) {
    case 0: return Any_Fixed(r);
    case 1: return 0;
    default: return r.In(-80, 80) * 65536 + r.In(0, 65535);
    }
}

TEST(Narrow_Fill, Agrees_With_Fill_Polygon_Whatever_The_Edges_Hold) {
    if (!Vector_Path_Available(Vector_Path::Avx2)) GTEST_SKIP() << "AVX2 is not this process's path";
    Draws r(31337);
    int drawn = 0;
    for (int round = 0; round < 3000; ++round) {
        const int width = r.In(1, 4);
        const int first = r.In(0, 2) == 0 ? (r.In(0, 1) == 0 ? 0 : Screen_Width - width) : r.In(0, Screen_Width - width);
        const int last = first + width - 1;
        Edge_Run edges[4];
        const int count = r.In(1, 4);
        for (int e = 0; e < count; ++e) {
            const std::int32_t x = r.In(first, last);
            edges[e] = {x, r.In(1, last - x + 1), Any_Fixed(r), Any_Step(r), Any_Fixed(r), Any_Step(r)};
        }
        const auto colour = static_cast<std::uint8_t>(r.In(0, 255));
        const Fill_Area start(r);
        Fill_Area expected = start;
        Polygon_Columns columns;
        columns.first = first;
        columns.last = last;
        Record(columns, edges, count);
        Fill_Polygon(columns, expected.Target(colour));
        const std::string what = "round " + std::to_string(round) + ", columns " + std::to_string(first) + " to " + std::to_string(last);
        // Both paths' fills, up to the process's.
        for (const bool wide : {false, true}) {
            if (wide && !Vector_Path_Available(Vector_Path::Avx512)) continue;
            Fill_Area narrow = start;
            (wide ? Draw_Edges_Avx512 : Draw_Edges_Avx2)(edges, count, first, last, narrow.Target(colour));
            ASSERT_TRUE(narrow.z == expected.z) << what << (wide ? ", AVX-512" : ", AVX2") << ": Z_Buffer";
            for (std::size_t p = 0; p < 4; ++p)
                ASSERT_TRUE(narrow.planes[p] == expected.planes[p]) << what << (wide ? ", AVX-512" : ", AVX2") << ": plane " << p;
        }
        drawn += start.z != expected.z;
    }
    // Most rounds must have drawn something for the comparison to mean much.
    EXPECT_GT(drawn, 1500);
}
#endif

// Narrow shapes, from column left to column right (inclusive) and between
// rows top and bottom, at depths near and far: shape 0 a quad with slanted
// ends, 1 a triangle closed at vertex 0 with a vertical edge on the left, 2
// a triangle closed at vertex 0 pointing left, 3 a triangle closed at vertex
// 2 (its last edge one column wide).
struct Narrow_Shape {
    std::array<Test_Point, 4> corners;
    std::uint16_t vertex_3;
};

std::int16_t Clamp16(int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); }

Narrow_Shape Shape(int shape, int left, int right, int top, int bottom, std::int16_t z_left, std::int16_t z_right) {
    const auto l = static_cast<std::int16_t>(left);
    const auto rt = static_cast<std::int16_t>(right);
    const std::int16_t t = Clamp16(top);
    const std::int16_t b = Clamp16(bottom);
    const std::int16_t middle = Clamp16((top + bottom) / 2);
    switch (shape) {
    case 0: return {{{{l, Clamp16(top + (left & 1)), z_left}, {rt, t, z_right}, {rt, b, z_right}, {l, Clamp16(bottom - 1), z_left}}}, 3};
    case 1: return {{{{l, t, z_left}, {rt, middle, z_right}, {l, b, z_left}, {l, t, z_left}}}, 0};
    case 2: return {{{{rt, t, z_right}, {rt, b, z_right}, {l, middle, z_left}, {rt, t, z_right}}}, 0};
    default: return {{{{l, t, z_left}, {rt, b, z_right}, {l, b, z_left}, {l, b, z_left}}}, 2};
    }
}

struct Narrow_Rows {
    const char* what;
    int top;
    int bottom;
};

constexpr Narrow_Rows Narrow_Row_Cases[] = {
    {"on the page", 20, 200},
    {"four rows", 100, 103},
    {"clipped at row 0", -30, 100},
    {"clipped at row 239", 150, 300},
    {"clipped at both ends", -50, 290},
    {"the 16-bit extremes", -32768, 32767},
    {"ending on row 0", -20, 0},
    {"from row 239", 239, 260},
    {"rows 238 and 239", 238, 239},
    {"below the page", 240, 260},
};

constexpr int Narrow_Lefts[] = {-5, -4, -3, -2, -1, 0, 1, 2, 101, 102, 315, 316, 317, 318, 319, 320};

constexpr std::int16_t Narrow_Pos_Z = 1000;

// A model of one shape at every left column of Narrow_Lefts, columns wide;
// the strips overlap their neighbours at depths that cross, some at the ends
// of their range. Entry 0 of the point list shades them all.
void Place_Narrow(Render_Rig& rig, int shape, int columns, const Narrow_Rows& rows) {
    std::vector<Test_Point> list{{0, 0, static_cast<std::int16_t>(Narrow_Pos_Z - 10)}};
    Test_Model m;
    int n = 0;
    for (int left : Narrow_Lefts) {
        const bool extreme = n % 3 == 0;
        const auto z_left = static_cast<std::int16_t>(extreme ? 1 : 100 + (n * 37 + 500) % 900);
        const auto z_right = static_cast<std::int16_t>(extreme ? 32767 : 100 + (n * 53 + 300) % 900);
        const Narrow_Shape s = Shape(shape, left, left + columns - 1, rows.top, rows.bottom, z_left, z_right);
        const auto at = static_cast<std::uint16_t>(list.size());
        for (const Test_Point& p : s.corners) list.push_back(p);
        Test_Polygon p;
        p.vertex = {at, static_cast<std::uint16_t>(at + 1), static_cast<std::uint16_t>(at + 2), static_cast<std::uint16_t>(at + s.vertex_3)};
        p.shade_point = 0;
        p.base_colour = static_cast<std::uint8_t>(1 + 7 * n);
        m.polygons.push_back(p);
        ++n;
    }
    m.points.assign(list.size(), Test_Point{});
    rig.Place_Model(m);
    rig.Set_Object(Model_Data_Start, 0, 0, 0, 0, 0, Narrow_Pos_Z);
    rig.Set_Point_List(list);
    auto& z = rig.d().Z_Buffer;
    for (std::size_t i = 0; i < z.size(); i += 3) z[i] = static_cast<Fixed>(65536 * (100 + (i * 7919) % 900));
    for (auto& plane : rig.show.pc->vga.planes)
        for (std::size_t i = 0; i < plane.size(); i += 7) plane[i] = static_cast<std::uint8_t>(i * 31);
}

TEST(Narrow_Polygons, One_To_Four_Columns_At_The_Sides_And_Clipped_Rows_Agree_With_The_Plain_Stage) {
    constexpr Vector_Path Paths[] = {Vector_Path::Scalar, Vector_Path::Avx2, Vector_Path::Avx512};
    int compared = 0;
    for (int shape = 0; shape < 4; ++shape)
        for (int columns = 2; columns <= 5; ++columns)
            for (const Narrow_Rows& rows : Narrow_Row_Cases) {
                const std::string what = "shape " + std::to_string(shape) + ", " + std::to_string(columns) + " columns, " + rows.what;
                Render_Rig plain;
                Place_Narrow(plain, shape, columns, rows);
                Draw_Polygons_Plain(plain.d());
                // Every shape faces the viewer; the ones on the screen are drawn.
                EXPECT_NE(plain.Draw_Colour(Model_Data_Start, 5), Unwritten_Draw_Colour) << what;
                if (rows.top < Screen_Height && rows.bottom > 0) {
                    Render_Rig untouched;
                    Place_Narrow(untouched, shape, columns, rows);
                    EXPECT_FALSE(untouched.d().Z_Buffer == plain.d().Z_Buffer) << what << ": nothing drawn";
                }
                for (Vector_Path path : Paths) {
                    if (!Vector_Path_Available(path)) continue;
                    Render_Rig fast;
                    fast.d().path = path;
                    Place_Narrow(fast, shape, columns, rows);
                    Draw_Polygons(fast.d());
                    const std::string where = what + ", path " + std::to_string(static_cast<int>(path));
                    for (std::size_t i = 0; i < 4; ++i)
                        ASSERT_TRUE(fast.show.pc->vga.planes[i] == plain.show.pc->vga.planes[i]) << where << ": plane " << i;
                    ASSERT_TRUE(fast.d().Z_Buffer == plain.d().Z_Buffer) << where << ": Z_Buffer";
                    ASSERT_TRUE(fast.d().model_data == plain.d().model_data) << where << ": model data";
                    ASSERT_EQ(fast.d().pc.vga.seq, plain.d().pc.vga.seq) << where;
                    ++compared;
                }
            }
    EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace zdemo::testing
