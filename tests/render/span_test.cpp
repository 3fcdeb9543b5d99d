// The span fill: runs clipped to the page, depth stepping, the depth test,
// the planar layout and the Map Mask it leaves; and the polygon stage's
// groups of columns against the plain stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "render_rig.h"

namespace zdemo::testing {
namespace {

constexpr Fixed Fx(int v) { return v * 65536; }
constexpr std::int32_t Farthest = 0x7FFFFFFF;

void Set_Column(Demo& d, int x, std::int16_t top, std::int16_t bottom, Fixed top_depth, Fixed bottom_depth) {
    const auto i = static_cast<std::size_t>(x);
    d.render.Column_Table[i] = {top, bottom};
    d.render.Column_Depth_Table[i] = {top_depth, bottom_depth};
}

struct Fill_Rig : Render_Rig {
    Fill_Rig() { Reset_Column_Table(d()); }
};

TEST(Fill_Columns, A_Column_With_Top_Equal_To_Bottom_Draws_One_Pixel_At_The_Top_Depth) {
    Fill_Rig rig;
    Set_Column(rig.d(), 7, 100, 100, Fx(5), Fx(900));
    Fill_Columns(rig.d(), 42);
    EXPECT_EQ(rig.Pixel(7, 100), 42);
    EXPECT_EQ(rig.Depth_At(7, 100), Fx(5));
    EXPECT_EQ(rig.Pixels_Of_Colour(42), 1);
    EXPECT_EQ(rig.Depth_At(7, 101), Farthest);
}

TEST(Fill_Columns, A_Run_From_Row_Minus_5_To_300_Is_Clipped_To_The_Page) {
    Fill_Rig rig;
    const Fixed top_depth = Fx(1000);
    const Fixed bottom_depth = Fx(4060) + 12345;
    Set_Column(rig.d(), 10, -5, 300, top_depth, bottom_depth);
    Fill_Columns(rig.d(), 42);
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
    Set_Column(rig.d(), 0, 10, 12, Fx(100) + 7, Fx(100));
    Fill_Columns(rig.d(), 1);
    EXPECT_EQ(rig.Depth_At(0, 10), Fx(100) + 7);
    EXPECT_EQ(rig.Depth_At(0, 11), Fx(100) + 5);
    EXPECT_EQ(rig.Depth_At(0, 12), Fx(100) + 3);
}

TEST(Fill_Columns, Columns_Off_The_Page_Or_Untouched_Draw_Nothing) {
    Fill_Rig rig;
    Set_Column(rig.d(), 1, 240, 250, Fx(5), Fx(5));
    Set_Column(rig.d(), 2, 500, 600, Fx(5), Fx(5));
    Set_Column(rig.d(), 3, -20, -1, Fx(5), Fx(5));
    Set_Column(rig.d(), 4, Column_Untouched, 100, Fx(5), Fx(5));
    Set_Column(rig.d(), 5, 239, 239, Fx(5), Fx(5));  // the last row is on the page
    Set_Column(rig.d(), 6, 0, 0, Fx(5), Fx(5));
    Fill_Columns(rig.d(), 42);
    EXPECT_EQ(rig.Pixels_Of_Colour(42), 2);
    EXPECT_EQ(rig.Pixel(5, 239), 42);
    EXPECT_EQ(rig.Pixel(6, 0), 42);
}

TEST(Fill_Columns, A_Column_With_Bottom_Above_Top_Is_Not_Divided_By) {
    // Scan_Edge never leaves such a column; the fill refuses it instead of
    // dividing by a row count of 0.
    Fill_Rig rig;
    Set_Column(rig.d(), 8, 50, 49, Fx(5), Fx(6));
    Set_Column(rig.d(), 9, 50, 40, Fx(5), Fx(6));
    Fill_Columns(rig.d(), 42);
    EXPECT_EQ(rig.Pixels_Of_Colour(42), 0);
}

TEST(Fill_Columns, Equal_Depths_Keep_The_First_And_Nearer_Ones_Win) {
    Fill_Rig rig;
    Set_Column(rig.d(), 20, 10, 19, Fx(300), Fx(300));
    Fill_Columns(rig.d(), 1);
    Fill_Columns(rig.d(), 2);  // the same depths: nothing changes
    EXPECT_EQ(rig.Pixels_Of_Colour(1), 10);
    EXPECT_EQ(rig.Pixels_Of_Colour(2), 0);
    Set_Column(rig.d(), 20, 15, 24, Fx(300) - 1, Fx(300) - 1);
    Fill_Columns(rig.d(), 3);  // nearer by 1/65536 over rows 15 to 19, first over 20 to 24
    EXPECT_EQ(rig.Pixels_Of_Colour(1), 5);
    EXPECT_EQ(rig.Pixels_Of_Colour(3), 10);
    Set_Column(rig.d(), 20, 0, 30, Fx(301), Fx(301));
    Fill_Columns(rig.d(), 4);  // farther over the drawn rows, first over the rest
    EXPECT_EQ(rig.Pixels_Of_Colour(4), 31 - 15);
}

TEST(Fill_Columns, Pixels_Land_In_The_Planes_Of_The_Back_Page) {
    Fill_Rig rig;
    rig.d().display.back_page = 38400;
    Set_Column(rig.d(), 0, 0, 0, Fx(5), Fx(5));
    Set_Column(rig.d(), 1, 3, 3, Fx(5), Fx(5));
    Set_Column(rig.d(), 318, 100, 100, Fx(5), Fx(5));
    Set_Column(rig.d(), 319, 239, 239, Fx(5), Fx(5));
    Fill_Columns(rig.d(), 42);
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
    Set_Column(rig.d(), 0, 0, 239, Fx(5), Fx(5));
    Fill_Columns(rig.d(), 42);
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
                fast.d().render.path = path;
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

}  // namespace
}  // namespace zdemo::testing
