// The span fill: runs clipped to the page, depth stepping, the depth test,
// the planar layout and the Map Mask it leaves; and the polygon stage's
// groups of columns against the plain stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "render/columns.h"
#include "render_rig.h"

namespace zdemo::testing {
namespace {

constexpr Fixed Fx(int v) { return v * 65536; }
constexpr std::int32_t Farthest = 0x7FFFFFFF;

struct Fill_Rig : Render_Rig {
    Fill_Rig() { Reset_Column_Table(tables); }
    void Set_Column(int x, std::int16_t top, std::int16_t bottom, Fixed top_depth, Fixed bottom_depth) {
        const auto i = static_cast<std::size_t>(x);
        tables.Column_Table[i] = {top, bottom};
        tables.Column_Depth_Table[i] = {top_depth, bottom_depth};
    }
};

TEST(Fill_Columns, A_Column_With_Top_Equal_To_Bottom_Draws_One_Pixel_At_The_Top_Depth) {
    Fill_Rig rig;
    rig.Set_Column(7, 100, 100, Fx(5), Fx(900));
    Fill_Columns(rig.d(), rig.tables, 42);
    EXPECT_EQ(rig.Pixel(7, 100), 42);
    EXPECT_EQ(rig.Depth_At(7, 100), Fx(5));
    EXPECT_EQ(rig.Pixels_Of_Colour(42), 1);
    EXPECT_EQ(rig.Depth_At(7, 101), Farthest);
}

TEST(Fill_Columns, A_Run_From_Row_Minus_5_To_300_Is_Clipped_To_The_Page) {
    Fill_Rig rig;
    const Fixed top_depth = Fx(1000);
    const Fixed bottom_depth = Fx(4060) + 12345;
    rig.Set_Column(10, -5, 300, top_depth, bottom_depth);
    Fill_Columns(rig.d(), rig.tables, 42);
    // The step divides by the 306 rows, not by 305.
    const Fixed step = (bottom_depth - top_depth) / 306;
    EXPECT_EQ(rig.Depth_At(10, 0), top_depth + 5 * step);
    EXPECT_EQ(rig.Depth_At(10, 1), top_depth + 6 * step);
    EXPECT_EQ(rig.Depth_At(10, 239), top_depth + 244 * step);
    EXPECT_EQ(rig.Pixels_Of_Colour(42), 240);
    for (int y = 0; y < 240; ++y) EXPECT_EQ(rig.Pixel(10, y), 42) << y;
}

TEST(Fill_Columns, The_Depth_Step_Truncates_Toward_Zero) {
    Fill_Rig rig;
    // -7 / 3 is -2, not -3.
    rig.Set_Column(0, 10, 12, Fx(100) + 7, Fx(100));
    Fill_Columns(rig.d(), rig.tables, 1);
    EXPECT_EQ(rig.Depth_At(0, 10), Fx(100) + 7);
    EXPECT_EQ(rig.Depth_At(0, 11), Fx(100) + 5);
    EXPECT_EQ(rig.Depth_At(0, 12), Fx(100) + 3);
}

TEST(Fill_Columns, Columns_Off_The_Page_Or_Untouched_Draw_Nothing) {
    Fill_Rig rig;
    rig.Set_Column(1, 240, 250, Fx(5), Fx(5));
    rig.Set_Column(2, 500, 600, Fx(5), Fx(5));
    rig.Set_Column(3, -20, -1, Fx(5), Fx(5));
    rig.Set_Column(4, Column_Untouched, 100, Fx(5), Fx(5));
    rig.Set_Column(5, 239, 239, Fx(5), Fx(5));  // the last row is on the page
    rig.Set_Column(6, 0, 0, Fx(5), Fx(5));
    Fill_Columns(rig.d(), rig.tables, 42);
    EXPECT_EQ(rig.Pixels_Of_Colour(42), 2);
    EXPECT_EQ(rig.Pixel(5, 239), 42);
    EXPECT_EQ(rig.Pixel(6, 0), 42);
}

TEST(Fill_Columns, A_Column_With_Bottom_Above_Top_Is_Not_Divided_By) {
    // The edges never leave such a column; the fill refuses it instead of
    // dividing by a row count of 0.
    Fill_Rig rig;
    rig.Set_Column(8, 50, 49, Fx(5), Fx(6));
    rig.Set_Column(9, 50, 40, Fx(5), Fx(6));
    Fill_Columns(rig.d(), rig.tables, 42);
    EXPECT_EQ(rig.Pixels_Of_Colour(42), 0);
}

TEST(Fill_Columns, Equal_Depths_Keep_The_First_And_Nearer_Ones_Win) {
    Fill_Rig rig;
    rig.Set_Column(20, 10, 19, Fx(300), Fx(300));
    Fill_Columns(rig.d(), rig.tables, 1);
    Fill_Columns(rig.d(), rig.tables, 2);  // the same depths: nothing changes
    EXPECT_EQ(rig.Pixels_Of_Colour(1), 10);
    EXPECT_EQ(rig.Pixels_Of_Colour(2), 0);
    rig.Set_Column(20, 15, 24, Fx(300) - 1, Fx(300) - 1);
    Fill_Columns(rig.d(), rig.tables, 3);  // nearer by 1/65536 over rows 15 to 19, first over 20 to 24
    EXPECT_EQ(rig.Pixels_Of_Colour(1), 5);
    EXPECT_EQ(rig.Pixels_Of_Colour(3), 10);
    rig.Set_Column(20, 0, 30, Fx(301), Fx(301));
    Fill_Columns(rig.d(), rig.tables, 4);  // farther over the drawn rows, first over the rest
    EXPECT_EQ(rig.Pixels_Of_Colour(4), 31 - 15);
}

TEST(Fill_Columns, Pixels_Land_In_The_Planes_Of_The_Back_Page) {
    Fill_Rig rig;
    rig.d().display.back_page = 38400;
    rig.Set_Column(0, 0, 0, Fx(5), Fx(5));
    rig.Set_Column(1, 3, 3, Fx(5), Fx(5));
    rig.Set_Column(318, 100, 100, Fx(5), Fx(5));
    rig.Set_Column(319, 239, 239, Fx(5), Fx(5));
    Fill_Columns(rig.d(), rig.tables, 42);
    const auto& planes = rig.show.pc->vga.planes;
    EXPECT_EQ(planes[0][38400], 42);
    EXPECT_EQ(planes[1][38400 + 80 * 3], 42);
    EXPECT_EQ(planes[2][38400 + 80 * 100 + 79], 42);
    EXPECT_EQ(planes[3][57599], 42);  // the last byte the pages use
    int written = 0;
    for (const auto& plane : planes)
        for (const auto byte : plane) written += byte == 42;
    EXPECT_EQ(written, 4);
    // Drawing leaves the Map Mask selecting plane 3.
    EXPECT_EQ(rig.show.pc->vga.seq_index, Seq_Map_Mask);
    EXPECT_EQ(rig.show.pc->vga.Map_Mask(), 0x08);
}

TEST(Fill_Columns, A_Back_Page_Past_The_Planes_Fills_Nothing) {
    // Flip_Page never leaves the back page elsewhere than 0, 19,200 or 38,400.
    Fill_Rig rig;
    rig.d().display.back_page = 60000;
    rig.Set_Column(0, 0, 239, Fx(5), Fx(5));
    Fill_Columns(rig.d(), rig.tables, 42);
    for (const auto& plane : rig.show.pc->vga.planes)
        for (const auto byte : plane) ASSERT_EQ(byte, 0);
    EXPECT_EQ(rig.Depth_At(0, 0), Farthest);
}


// ---------------------------------------------------------------- groups

// The polygon stage fills a polygon five or more columns wide in groups of
// columns that start wherever the polygon does; these strips of quads, one
// starting at each column near the screen's two sides (and some between),
// reach every place of a polygon's first column in a group, the groups that
// the right side of the screen cuts short, and runs clipped at the top and
// the bottom. Neighbouring strips overlap at depths that cross, so the depth
// test goes both ways. Every path must leave what the plain stage leaves.
struct Strip_Rows {
    const char* what;
    std::int16_t top;
    std::int16_t bottom;
};

constexpr Strip_Rows Strip_Row_Cases[] = {
    {"on the page", 20, 200},
    {"a few rows", 100, 104},
    {"clipped at the top", -30, 100},
    {"clipped at the bottom", 150, 300},
    {"clipped at both ends", -50, 290},
    {"the 16-bit extremes", -32768, 32767},
    {"ending on row 0", -20, 1},
    {"below the page", 240, 260},
};

constexpr int Strip_Widths[] = {5, 6, 7, 8, 9, 12, 15, 16, 17, 24, 31, 32, 33};

constexpr std::int16_t Strip_Pos_Z = 1000;

// Entry 0 of the point list shades every strip (brightness 8); entries 1 on
// are the strips' corners, four each.
void Place_Strips(Render_Rig& rig, int width, const Strip_Rows& rows) {
    std::vector<Test_Point> list{{0, 0, static_cast<std::int16_t>(Strip_Pos_Z - 10)}};
    Test_Model m;
    for (int x = -8; x < Screen_Width; x = x < 40 || x >= 277 ? x + 1 : std::min(x + 13, 277)) {
        const auto left = static_cast<std::int16_t>(x);
        const auto right = static_cast<std::int16_t>(x + width - 1);
        // Slanted tops and bottoms, one row at most, so that the rows differ
        // from column to column; depths crossing those of the neighbours,
        // some at the ends of their range.
        const auto top_left = static_cast<std::int16_t>(rows.top + (x & 1));
        const auto top_right = static_cast<std::int16_t>(rows.top + ((x >> 1) & 1));
        const auto bottom_left = static_cast<std::int16_t>(rows.bottom - ((x >> 2) & 1));
        const auto bottom_right = static_cast<std::int16_t>(rows.bottom - (x & 1));
        const bool extreme = x % 5 == 0;
        const auto z_left = static_cast<std::int16_t>(extreme ? 1 : 100 + (x * 37 + 500) % 900);
        const auto z_right = static_cast<std::int16_t>(extreme ? 32767 : 100 + (x * 53 + 500) % 900);
        const auto first = static_cast<std::uint16_t>(list.size());
        list.push_back({left, top_left, z_left});
        list.push_back({right, top_right, z_right});
        list.push_back({right, bottom_right, z_right});
        list.push_back({left, bottom_left, z_left});
        Test_Polygon p;
        p.vertex = {first, static_cast<std::uint16_t>(first + 1), static_cast<std::uint16_t>(first + 2),
                    static_cast<std::uint16_t>(first + 3)};
        p.shade_point = 0;
        p.base_colour = static_cast<std::uint8_t>(1 + (x + 8) % 200);
        m.polygons.push_back(p);
    }
    m.points.assign(list.size(), Test_Point{});
    rig.Place_Model(m);
    rig.Set_Object(Model_Data_Start, 0, 0, 0, 0, 0, Strip_Pos_Z);
    rig.Set_Point_List(list);
    // Something drawn already: nearer entries every few columns, and bytes
    // in every plane.
    auto& z = rig.d().Z_Buffer;
    for (std::size_t i = 0; i < z.size(); i += 3) z[i] = Fx(static_cast<int>(100 + (i * 7919) % 900));
    for (auto& plane : rig.show.pc->vga.planes)
        for (std::size_t i = 0; i < plane.size(); i += 7) plane[i] = static_cast<std::uint8_t>(i * 31);
}

TEST(Polygon_Groups, Strips_At_Every_Column_And_Width_Agree_With_The_Plain_Stage_By_Every_Path) {
    constexpr Vector_Path Paths[] = {Vector_Path::Scalar, Vector_Path::Avx2, Vector_Path::Avx512};
    int compared = 0;
    for (int width : Strip_Widths)
        for (const Strip_Rows& rows : Strip_Row_Cases) {
            const std::string what = std::to_string(width) + " columns wide, " + rows.what;
            Render_Rig plain;
            Place_Strips(plain, width, rows);
            Draw_Polygons_Plain(plain.d());
            const bool nothing_on_the_page = rows.top >= Screen_Height;
            // Every strip faces the viewer and is drawn, and they leave
            // something on the page unless they lie below it.
            const int strips = Get_U16(&plain.d().model_data[Model_Data_Start + 2]);
            ASSERT_EQ(strips, 48 + 19 + 43) << what;
            for (int j = 0; j < strips; ++j) ASSERT_NE(plain.Draw_Colour(Model_Data_Start, j), Unwritten_Draw_Colour) << what << ", strip " << j;
            for (Vector_Path path : Paths) {
                if (!Vector_Path_Available(path)) continue;
                Render_Rig fast;
                fast.d().path = path;
                Place_Strips(fast, width, rows);
                Draw_Polygons(fast.d());
                const std::string where = what + ", path " + std::to_string(static_cast<int>(path));
                for (std::size_t i = 0; i < 4; ++i)
                    ASSERT_TRUE(fast.show.pc->vga.planes[i] == plain.show.pc->vga.planes[i]) << where << ": plane " << i;
                ASSERT_TRUE(fast.d().Z_Buffer == plain.d().Z_Buffer) << where << ": Z_Buffer";
                ASSERT_TRUE(fast.d().model_data == plain.d().model_data) << where << ": model data";
                ++compared;
            }
            if (!nothing_on_the_page) {
                Render_Rig untouched;
                Place_Strips(untouched, width, rows);
                EXPECT_FALSE(untouched.d().Z_Buffer == plain.d().Z_Buffer) << what << ": the strips drew nothing";
            }
        }
    EXPECT_GT(compared, 0);
}

// ---------------------------------------------------------------- edges

#if ZDEMO_X86_VECTORS

// The vector paths record a polygon's edges into its columns and fill them
// in one step. Here they are held to the two steps taken apart: the columns
// recorded edge by edge in order, as columns.h defines them, then filled
// column by column. The planes and the Z_Buffer are sized to the page, so
// that a byte written outside it is caught.
struct Edge_Fill {
    std::array<std::vector<std::uint8_t>, 4> planes;
    std::vector<std::int32_t> z;

    // far: every entry of the Z_Buffer at the farthest depth.
    explicit Edge_Fill(bool far = false) : z(std::size_t{Screen_Width} * Screen_Height) {
        for (std::size_t p = 0; p < 4; ++p) {
            planes[p].resize(std::size_t{Row_Pitch} * Screen_Height);
            for (std::size_t i = 0; i < planes[p].size(); ++i) planes[p][i] = static_cast<std::uint8_t>(i * 13 + p);
        }
        // Far everywhere but for nearer entries here and there, some of them
        // at the ends of the 32-bit range.
        for (std::size_t i = 0; i < z.size(); ++i) {
            z[i] = Farthest;
            if (far) continue;
            if (i % 7 == 3) z[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(i * 2654435761u) >> 1) - (1 << 30);
            if (i % 97 == 5) z[i] = std::numeric_limits<std::int32_t>::min() + static_cast<std::int32_t>(i % 3);
        }
    }

    Fill_Target Target(std::uint8_t colour) {
        return {{planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data()}, z.data(), colour};
    }

    bool operator==(const Edge_Fill& o) const { return planes == o.planes && z == o.z; }
};

// The two steps: Scan_Edge's choice of top and bottom, column by column.
void Fill_Edges_In_Two_Steps(const std::vector<Edge_Run>& edges, int first, int last, const Fill_Target& t) {
    Polygon_Columns c;
    c.first = first;
    c.last = last;
    for (int x = first; x <= last; ++x) {
        const auto i = static_cast<std::size_t>(x - first);
        c.top[i] = Column_Untouched;
        c.bottom[i] = Column_Bottom_Reset;
        c.top_depth[i] = 0;
        c.bottom_depth[i] = 0;
    }
    for (const Edge_Run& e : edges)
        for (std::int32_t k = 0; k < e.n; ++k) {
            const auto i = static_cast<std::size_t>(e.x + k - first);
            const std::int32_t row = Fixed_Floor16(Add32(e.y, Mul32(k, e.y_step)));
            const Fixed depth = Add32(e.depth, Mul32(k, e.depth_step));
            if (row <= c.top[i]) {
                c.top[i] = row;
                c.top_depth[i] = depth;
            }
            if (row >= c.bottom[i]) {
                c.bottom[i] = row;
                c.bottom_depth[i] = depth;
            }
        }
    Fill_Polygon(c, t);
}

struct Edge_Path {
    const char* name;
    Vector_Path path;
    void (*draw)(const Edge_Run*, int, int, int, const Fill_Target&);
};
constexpr Edge_Path Edge_Paths[] = {{"AVX-512", Vector_Path::Avx512, Draw_Edges_Avx512}, {"AVX2", Vector_Path::Avx2, Draw_Edges_Avx2}};

// A polygon as its edges: the columns x to x + n - 1 with the rows from
// top_row to bottom_row (a straight top edge and a straight bottom edge) and
// the depths from near to far, in whole rows and depths.
std::vector<Edge_Run> Block(int x, int n, int top_row, int bottom_row, Fixed top_depth, Fixed bottom_depth) {
    return {{x, n, Fx(top_row), 0, top_depth, 0}, {x, n, Fx(bottom_row), 0, bottom_depth, 0}};
}

struct Edge_Case {
    const char* what;
    std::vector<Edge_Run> edges;
    int pixels;  // drawn by the two steps over the far parts of the Z_Buffer, or -1 when not counted
};

std::vector<Edge_Case> Edge_Cases() {
    constexpr std::int32_t Min32 = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t Max32 = std::numeric_limits<std::int32_t>::max();
    std::vector<Edge_Case> cases = {
        {"one row", Block(100, 16, 50, 50, Fx(10), Fx(20)), 16},
        {"all 240 rows", Block(40, 9, 0, 239, Fx(10), Fx(2000)), 240 * 9},
        {"clipped at the top", Block(20, 12, -100, 10, Fx(10), Fx(2000)), 11 * 12},
        {"clipped at the bottom", Block(60, 5, 230, 400, Fx(10), Fx(2000)), 10 * 5},
        {"clipped at both ends", Block(7, 20, -300, 900, Fx(10), Fx(2000)), 240 * 20},
        {"the 16-bit rows' extremes: 65,536 rows", Block(150, 16, -32768, 32767, Fx(10), Fx(30000)), 240 * 16},
        {"above the page", Block(150, 16, -50, -1, Fx(10), Fx(20)), 0},
        {"below the page", Block(150, 16, 240, 300, Fx(10), Fx(20)), 0},
        {"at column 304, to the right side", Block(304, 16, 30, 40, Fx(10), Fx(20)), 11 * 16},
        {"at column 312, to the right side", Block(312, 8, 30, 40, Fx(10), Fx(20)), 11 * 8},
        {"at column 300, over the last two groups", Block(300, 20, 30, 40, Fx(10), Fx(20)), 11 * 20},
        {"at column 309, five columns", Block(309, 5, 30, 40, Fx(10), Fx(20)), 11 * 5},
        {"the whole screen's width", Block(0, 320, 100, 103, Fx(10), Fx(20)), 4 * 320},
        // The depth difference wraps: from the greatest depth to the least
        // is 1 after the wrap, from the least to the greatest -1.
        {"depths from the greatest to the least", Block(30, 16, 0, 239, Max32, Min32), -1},
        {"depths from the least to the greatest", Block(50, 16, 0, 239, Min32, Max32), -1},
        {"depths stepping past the 32-bit ends", {{70, 16, Fx(5), Fx(1), Max32 - 40, 1 << 30}, {70, 16, Fx(200), -Fx(1), Min32 + 3, -(1 << 29)}}, -1},
        {"a 65,536-row run from the least depth to the greatest", Block(90, 16, -32768, 32767, Min32, Max32), -1},
        // Ties: the later edge's depth is taken at an equal row.
        {"four edges on the same rows",
         {{120, 16, Fx(20), 0, Fx(900), 0}, {120, 16, Fx(20), 0, Fx(5), 0}, {120, 16, Fx(60), 0, Fx(7), 0}, {120, 16, Fx(60), 0, Fx(800), 0}},
         41 * 16},
        {"six edges, the last two lowest and highest",
         {{200, 16, Fx(20), 0, Fx(900), 0},
          {200, 16, Fx(30), 0, Fx(5), 0},
          {200, 16, Fx(25), 0, Fx(7), 0},
          {200, 16, Fx(60), 0, Fx(800), 0},
          {200, 16, Fx(10), 0, Fx(300), 0},
          {200, 16, Fx(90), 0, Fx(100), 0}},
         81 * 16},
        {"one edge", {{10, 16, Fx(20), Fx(3), Fx(100), Fx(1)}}, 16},
        {"three edges of a triangle",
         {{100, 30, Fx(10), Fx(2), Fx(100), Fx(3)}, {100, 15, Fx(10), Fx(1) / 2, Fx(100), Fx(1)}, {114, 16, Fx(17), Fx(5), Fx(114), -Fx(1)}},
         -1},
        // Edges that reach only some of a group's columns, and a column that
        // a single edge reaches at one row.
        {"edges over parts of the groups",
         {{3, 5, Fx(10), Fx(1), Fx(50), Fx(1)}, {6, 20, Fx(100), -Fx(2), Fx(70), 0}, {25, 1, Fx(5), 0, Fx(9), 0}, {10, 4, Fx(200), 0, Fx(9), 0}},
         -1},
    };
    // Edges of any steps and places, several deep in the 32-bit ranges.
    std::uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state;
    };
    for (int i = 0; i < 400; ++i) {
        Edge_Case c{"varied edges", {}, -1};
        const int count = 1 + static_cast<int>(next() % 6);
        const int left = static_cast<int>(next() % Screen_Width);
        const int width = 1 + static_cast<int>(next() % 40);
        for (int e = 0; e < count; ++e) {
            const int x = std::min(left + static_cast<int>(next() % 8), Screen_Width - 1);
            const int n = std::min(1 + static_cast<int>(next() % static_cast<std::uint32_t>(width)), Screen_Width - x);
            const bool wide = next() % 4 == 0;
            const auto y = static_cast<Fixed>(wide ? next() : Fx(static_cast<int>(next() % 400) - 80) + static_cast<int>(next() % 65536));
            const auto y_step = static_cast<Fixed>(wide ? next() : static_cast<std::uint32_t>(Fx(static_cast<int>(next() % 21) - 10)));
            const auto depth = static_cast<Fixed>(next());
            const auto depth_step = static_cast<Fixed>(next() % 3 == 0 ? next() : next() % 200000);
            c.edges.push_back({x, n, y, y_step, depth, depth_step});
        }
        cases.push_back(c);
    }
    return cases;
}

TEST(Edge_Fill, Every_Path_Fills_Edges_As_The_Columns_Recorded_Then_Filled) {
    int compared = 0;
    int drawn = 0;
    for (const Edge_Path& p : Edge_Paths) {
        if (!Vector_Path_Available(p.path)) continue;
        // One target for all the cases, so that later cases meet the depths
        // of earlier ones.
        Edge_Fill expected;
        Edge_Fill filled;
        std::uint8_t colour = 1;
        for (const Edge_Case& c : Edge_Cases()) {
            int first = Screen_Width;
            int last = -1;
            for (const Edge_Run& e : c.edges) {
                first = std::min(first, e.x);
                last = std::max(last, e.x + e.n - 1);
            }
            const std::vector<std::int32_t> z_before = expected.z;
            Fill_Edges_In_Two_Steps(c.edges, first, last, expected.Target(colour));
            p.draw(c.edges.data(), static_cast<int>(c.edges.size()), first, last, filled.Target(colour));
            ASSERT_TRUE(filled == expected) << p.name << ": " << c.what << ", colour " << int{colour};
            drawn += z_before != expected.z;
            if (c.pixels >= 0) {
                // Over a Z_Buffer all at the farthest depth every pixel of
                // the runs is drawn (no case draws at that depth).
                Edge_Fill far(true);
                p.draw(c.edges.data(), static_cast<int>(c.edges.size()), first, last, far.Target(colour));
                int pixels = 0;
                for (const std::int32_t depth : far.z) pixels += depth != Farthest;
                EXPECT_EQ(pixels, c.pixels) << p.name << ": " << c.what;
            }
            colour = static_cast<std::uint8_t>(colour % 250 + 1);
            ++compared;
        }
    }
    EXPECT_GT(compared, 0);
    EXPECT_GT(drawn, compared / 2);
}

#endif

}  // namespace
}  // namespace zdemo::testing
