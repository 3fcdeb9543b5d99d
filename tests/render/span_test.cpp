// The span fill: runs clipped to the page, depth stepping, the depth test,
// the planar layout and the Map Mask it leaves.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zdemo::testing
