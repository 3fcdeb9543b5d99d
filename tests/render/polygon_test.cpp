// Polygon set-up: facing, the depth test, shading and its fatal case, edges
// into the column tables, and triangles stored both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "pc/wrap.h"
#include "render_rig.h"
#include "support/vector_paths.h"

namespace zdemo::testing {
namespace {

constexpr std::uint8_t Base = 10;

// One polygon drawn from point-list entries written directly: entries 0 to 3
// are its corners (vertex 3 names entry vertex_3), entry 4 its shading point
// at depth shade_z, the object at depth pos_z.
void Draw_One(Render_Rig& rig, const std::array<Test_Point, 4>& corners, std::uint16_t vertex_3 = 3,
              std::int16_t pos_z = 1000, std::int16_t shade_z = 970) {
    Test_Model m;
    m.points.assign(5, Test_Point{});
    m.polygons.push_back({{0, 1, 2, vertex_3}, 4, Base});
    rig.Set_Object(rig.Place_Model(m), 0, 0, 0, 0, 0, pos_z);
    rig.Set_Point_List({corners[0], corners[1], corners[2], corners[3], {0, 0, shade_z}});
    Draw_Polygons(rig.d());
}

bool Drawn(const Render_Rig& rig) { return rig.Draw_Colour(Model_Data_Start, 0) != Unwritten_Draw_Colour; }

struct Facing_Case {
    const char* what;
    std::array<Test_Point, 4> corners;
    bool drawn;
};

TEST(Draw_Polygons, Draws_Only_What_Runs_Clockwise_On_The_Screen) {
    const Facing_Case cases[] = {
        {"clockwise", {{{0, 0, 100}, {10, 0, 100}, {0, 10, 100}, {0, 0, 100}}}, true},
        {"anticlockwise", {{{0, 0, 100}, {0, 10, 100}, {10, 0, 100}, {0, 0, 100}}}, false},
        {"collinear, vertex 3 off the line", {{{0, 0, 100}, {5, 5, 100}, {10, 10, 100}, {0, 10, 100}}}, false},
        {"coincident", {{{50, 50, 100}, {50, 50, 100}, {60, 70, 100}, {50, 50, 100}}}, false},
        {"300 by 200, clockwise", {{{10, 20, 100}, {310, 20, 100}, {310, 220, 100}, {10, 220, 100}}}, true},
        {"300 by 200, anticlockwise", {{{10, 20, 100}, {10, 220, 100}, {310, 220, 100}, {310, 20, 100}}}, false},
        // The products are 32-bit: 65,535 squared wraps to a negative cross.
        {"wrapped cross product", {{{-32768, -32768, 100}, {32767, -32768, 100}, {32767, 32767, 100}, {-32768, 32767, 100}}}, false},
        {"just inside the wrap", {{{-16000, -16000, 100}, {16000, -16000, 100}, {16000, 16000, 100}, {-16000, 16000, 100}}}, true},
    };
    for (const auto& t : cases) {
        Render_Rig rig;
        Draw_One(rig, t.corners);
        EXPECT_EQ(Drawn(rig), t.drawn) << t.what;
        EXPECT_EQ(rig.Pixels_Of_Colour(Rig_Shade(28, Base)) > 0, t.drawn) << t.what;
    }
}

TEST(Draw_Polygons, A_Vertex_At_Or_Behind_The_Viewer_Drops_The_Whole_Polygon) {
    const std::array<std::int16_t, 4> depths[] = {{0, 500, 500, 500}, {500, -1, 500, 500}, {500, 500, -32768, 500},
                                                  {500, 500, 500, 0}, {500, 500, 500, 1}};
    for (const auto& z : depths) {
        Render_Rig rig;
        Draw_One(rig, {{{20, 20, z[0]}, {200, 20, z[1]}, {200, 200, z[2]}, {20, 200, z[3]}}});
        const bool in_front = z[0] >= 1 && z[1] >= 1 && z[2] >= 1 && z[3] >= 1;
        EXPECT_EQ(Drawn(rig), in_front) << z[0] << " " << z[1] << " " << z[2] << " " << z[3];
        EXPECT_EQ(rig.Depth_At(100, 100) != 0x7FFFFFFF, in_front);
    }
}

struct Shading_Case {
    std::int16_t pos_z;
    std::int16_t shade_z;
    int row;
};

TEST(Draw_Polygons, Brightness_Is_The_Distance_Toward_The_Viewer_Less_2) {
    const Shading_Case cases[] = {
        {1000, 935, 63},  // 65 toward the viewer
        {1000, 936, 62},  {1000, 997, 1}, {1000, 998, 0}, {1000, 999, 0}, {1000, 1000, 0}, {1000, 1001, 0},
        {1000, 30000, 0},
        // 32767 - (-32768) is -1 in 16 bits: behind the origin, not 65,535 toward.
        {32767, -32768, 0},
        // -32768 - 32767 is 1 in 16 bits.
        {-32768, 32767, 0},
        {-32766, 32767, 1},
    };
    for (const auto& t : cases) {
        Render_Rig rig;
        Draw_One(rig, {{{20, 20, 500}, {200, 20, 500}, {200, 200, 500}, {20, 200, 500}}}, 3, t.pos_z, t.shade_z);
        EXPECT_EQ(rig.Draw_Colour(Model_Data_Start, 0), Rig_Shade(t.row, Base)) << t.pos_z << " - " << t.shade_z;
        EXPECT_EQ(rig.Pixel(100, 100), Rig_Shade(t.row, Base)) << t.pos_z << " - " << t.shade_z;
    }
}

struct Fatal_Case {
    std::int16_t pos_z;
    std::int16_t shade_z;
    const char* printed;
};

TEST(Draw_Polygons, Brightness_Above_63_Prints_It_And_Leaves) {
    const Fatal_Case cases[] = {
        {1000, 934, "           64"},
        {1000, -30000, "       30,998"},
        // -32000 - 1000 wraps to 32,536 toward the viewer.
        {-32000, 1000, "       32,534"},
    };
    for (const auto& t : cases) {
        Render_Rig rig;
        // Three polygons: the first is drawn, the second is fatal, the third is never reached.
        Test_Model m;
        m.points.assign(6, Test_Point{});
        m.polygons.push_back({{0, 1, 2, 3}, 5, Base});
        m.polygons.push_back({{0, 1, 2, 3}, 4, Base});
        m.polygons.push_back({{0, 1, 2, 3}, 5, Base});
        rig.Set_Object(rig.Place_Model(m), 0, 0, 0, 0, 0, t.pos_z);
        rig.Set_Point_List({{20, 20, 500}, {200, 20, 500}, {200, 200, 500}, {20, 200, 500}, {0, 0, t.shade_z}, {0, 0, t.pos_z}});
        const std::string before = rig.show.Transcript();
        EXPECT_TRUE(Exits([&] { Draw_Polygons(rig.d()); })) << t.printed;
        EXPECT_EQ(rig.show.Transcript(), before + t.printed);
        EXPECT_EQ(rig.Draw_Colour(Model_Data_Start, 0), Rig_Shade(0, Base));
        EXPECT_EQ(rig.Draw_Colour(Model_Data_Start, 1), Unwritten_Draw_Colour);
        EXPECT_EQ(rig.Draw_Colour(Model_Data_Start, 2), Unwritten_Draw_Colour);
        // No message, so no wait for a key and no mode change.
        EXPECT_EQ(rig.d().platform.Pending_Message, Message::None);
    }
}

// Forty small quads side by side on the screen, every fifth one turned away
// from the viewer, one of them (at any place, up to the last) shaded past
// row 63: every quad before it must be filled, with its Draw_Colour written
// and its depths within what the next clear stores, and the Map Mask where
// the fills leave it; no quad after it may be filled or take a colour. The
// same when nothing is filled (a back page the fill does not address): the
// colours still stop at the fatal one. A quad turned away is not shaded, so
// its shading point is never fatal.
TEST(Draw_Polygons, A_Fatal_Brightness_Ends_The_Object_Exactly_At_Its_Polygon) {
    constexpr int Quads = 40;
    constexpr std::int16_t Pos_Z = 1000;
    auto culled = [](int j) { return j % 5 == 3; };
    auto corner = [](int j) { return Test_Point{static_cast<std::int16_t>(8 + (j % 8) * 39), static_cast<std::int16_t>(8 + (j / 8) * 46), 500}; };
    for (Vector_Path path : Every_Path) {
        if (!Vector_Path_Available(path)) continue;
        for (const bool fits : {true, false})
            for (const int fatal : {0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 24, 39}) {
                const std::string what = std::string(Vector_Path_Name(path)) + (fits ? "" : ", not filled") + ", fatal quad " + std::to_string(fatal);
                Render_Rig rig;
                rig.d().path = path;
                if (!fits) rig.d().display.back_page = Vga_Plane_Bytes;
                Clear_Z_Buffer(rig.d());
                // Entry 0 shades 10 units toward the viewer (row 8), entry 1
                // 70 units (fatal, 68); then each quad's four corners.
                std::vector<Test_Point> list = {{0, 0, Pos_Z - 10}, {0, 0, Pos_Z - 70}};
                Test_Model m;
                for (int j = 0; j < Quads; ++j) {
                    const Test_Point c = corner(j);
                    const auto at = static_cast<std::uint16_t>(list.size());
                    list.push_back(c);
                    list.push_back({static_cast<std::int16_t>(c.x + 20), c.y, c.z});
                    list.push_back({static_cast<std::int16_t>(c.x + 20), static_cast<std::int16_t>(c.y + 20), c.z});
                    list.push_back({c.x, static_cast<std::int16_t>(c.y + 20), c.z});
                    Test_Polygon q;
                    q.vertex = culled(j) ? std::array<std::uint16_t, 4>{at, static_cast<std::uint16_t>(at + 3), static_cast<std::uint16_t>(at + 2),
                                                                         static_cast<std::uint16_t>(at + 1)}
                                         : std::array<std::uint16_t, 4>{at, static_cast<std::uint16_t>(at + 1), static_cast<std::uint16_t>(at + 2),
                                                                         static_cast<std::uint16_t>(at + 3)};
                    q.shade_point = j == fatal ? 1 : 0;
                    q.base_colour = static_cast<std::uint8_t>(j + 1);
                    m.polygons.push_back(q);
                }
                m.points.assign(list.size(), Test_Point{});
                rig.Set_Object(rig.Place_Model(m), 0, 0, 0, 0, 0, Pos_Z);
                rig.Set_Point_List(list);
                const std::string before = rig.show.Transcript();
                const std::uint8_t mask_before = rig.d().pc.vga.Map_Mask();
                const bool exits = !culled(fatal);
                ASSERT_EQ(Exits([&] { Draw_Polygons(rig.d()); }), exits) << what;
                EXPECT_EQ(rig.show.Transcript(), exits ? before + "           68" : before) << what;
                bool any_filled = false;
                for (int j = 0; j < Quads; ++j) {
                    const bool drawn = (j < fatal || !exits) && !culled(j);
                    const Test_Point c = corner(j);
                    const std::uint8_t colour = Rig_Shade(8, j + 1);
                    EXPECT_EQ(rig.Draw_Colour(Model_Data_Start, j), drawn ? colour : Unwritten_Draw_Colour) << what << ", quad " << j;
                    const bool filled = drawn && fits;
                    any_filled = any_filled || filled;
                    EXPECT_EQ(rig.Pixel(c.x + 10, c.y + 10), filled ? colour : 0) << what << ", quad " << j;
                    EXPECT_EQ(rig.Depth_At(c.x + 10, c.y + 10) == 500 * 65536, filled) << what << ", quad " << j;
                }
                ASSERT_NE(mask_before, 0x08);
                EXPECT_EQ(rig.d().pc.vga.Map_Mask(), any_filled ? 0x08 : mask_before) << what;
                // z_written holds every depth the fills before the way out wrote.
                Clear_Z_Buffer(rig.d());
                EXPECT_TRUE(std::all_of(rig.d().Z_Buffer.begin(), rig.d().Z_Buffer.end(), [](std::int32_t z) { return z == 0x7FFFFFFF; }))
                    << what;
            }
    }
}

TEST(Draw_Polygons, Draw_Colour_Follows_The_Last_Frame_That_Drew_The_Polygon) {
    Render_Rig rig;
    Test_Model m = Box_Model(40, 40, 40, Base, 60);
    const std::uint32_t model = rig.Place_Model(m);
    // Face 0 looks at the viewer: its shading point is 60 units toward it
    // (the rotation steps round toward minus infinity and keep -60).
    rig.Set_Object(model, 0, 0, 0, 0, 0, 400);
    rig.Render();
    EXPECT_EQ(rig.Draw_Colour(model, 0), Rig_Shade(58, Base));
    EXPECT_EQ(rig.Draw_Colour(model, 1), Unwritten_Draw_Colour);
    // Turned half round about Y: face 0 looks away and keeps its colour; the
    // back face now looks at the viewer.
    rig.Set_Object(model, 0, 128, 0, 0, 0, 400);
    rig.Render();
    EXPECT_EQ(rig.Draw_Colour(model, 0), Rig_Shade(58, Base));
    // 60 units away becomes 59 toward the viewer after the two steps.
    EXPECT_EQ(rig.Draw_Colour(model, 1), Rig_Shade(57, Base + 1));
    // A quarter turn about Y: face 0 faces the side and is culled again; the
    // face turned toward the viewer is drawn.
    rig.Set_Object(model, 0, 64, 0, 0, 0, 400);
    rig.Render();
    EXPECT_EQ(rig.Draw_Colour(model, 0), Rig_Shade(58, Base));
    EXPECT_EQ(rig.Draw_Colour(model, 1), Rig_Shade(57, Base + 1));
}

TEST(Draw_Polygons, A_Polygon_With_An_Index_Past_The_Points_Is_Skipped) {
    for (const std::array<std::uint16_t, 5>& index : {std::array<std::uint16_t, 5>{0, 1, 5, 3, 4}, {0, 1, 2, 3, 5}, {0, 1, 2, 65535, 4}}) {
        Render_Rig rig;
        Test_Model m;
        m.points.assign(5, Test_Point{});
        m.polygons.push_back({{index[0], index[1], index[2], index[3]}, index[4], Base});
        rig.Set_Object(rig.Place_Model(m), 0, 0, 0, 0, 0, 1000);
        rig.Set_Point_List({{20, 20, 500}, {200, 20, 500}, {200, 200, 500}, {20, 200, 500}, {0, 0, 990}, {100, 250, 500}});
        Draw_Polygons(rig.d());
        EXPECT_FALSE(Drawn(rig));
        EXPECT_EQ(rig.Pixels_Of_Colour(0), 320 * 240);
    }
}

// ---------------------------------------------------------------- Scan_Edge

struct Column {
    int x;
    std::int16_t top, bottom;
    Fixed top_depth, bottom_depth;
};

void Expect_Column(const Render_Rig& rig, const Column& c, const char* what) {
    const Column_Tables& r = rig.tables;
    const auto i = static_cast<std::size_t>(c.x);
    EXPECT_EQ(r.Column_Table[i].top, c.top) << what << ", column " << c.x;
    EXPECT_EQ(r.Column_Table[i].bottom, c.bottom) << what << ", column " << c.x;
    if (c.top == Column_Untouched) return;
    EXPECT_EQ(r.Column_Depth_Table[i].top_depth, c.top_depth) << what << ", column " << c.x;
    EXPECT_EQ(r.Column_Depth_Table[i].bottom_depth, c.bottom_depth) << what << ", column " << c.x;
}

struct Edge_Case {
    const char* what;
    Screen_Point a, b;
    Column_Span touched;
    std::vector<Column> columns;  // entries to check
};

constexpr Fixed Fx(int v) { return v * 65536; }

TEST(Scan_Edge, Records_One_Row_And_Depth_Per_Column) {
    // From x = -10 to 5: y step 30 * 65536 / 15 (two rows a column), depth
    // step 150 * 65536 / 16; the edge is advanced by ten steps before column 0.
    const Fixed depth_step = 614400;
    const Fixed depth_0 = Fx(100) + 10 * depth_step;
    const Edge_Case cases[] = {
        {"from x = -10 to 5",
         {-10, 0, 100},
         {5, 30, 250},
         {0, 5},
         {{0, 20, 20, depth_0, depth_0},
          {1, 22, 22, depth_0 + depth_step, depth_0 + depth_step},
          {5, 30, 30, depth_0 + 5 * depth_step, depth_0 + 5 * depth_step},
          {6, Column_Untouched, Column_Bottom_Reset, 0, 0}}},
        {"the same edge given the other way round",
         {5, 30, 250},
         {-10, 0, 100},
         {0, 5},
         {{0, 20, 20, depth_0, depth_0}, {5, 30, 30, depth_0 + 5 * depth_step, depth_0 + 5 * depth_step}}},
        {"past column 319",
         {300, 10, 50},
         {400, 10, 50},
         {300, 319},
         {{299, Column_Untouched, Column_Bottom_Reset, 0, 0}, {300, 10, 10, Fx(50), Fx(50)}, {319, 10, 10, Fx(50), Fx(50)}}},
        {"one column wide records nothing", {40, 10, 50}, {40, 90, 60}, No_Columns, {{40, Column_Untouched, Column_Bottom_Reset, 0, 0}}},
        // y step 10 * 65536 / 3 = 218,453 truncated: the last column gets row 9, not 10.
        {"the last row can fall one short",
         {0, 0, 10},
         {3, 10, 10},
         {0, 3},
         {{1, 3, 3, Fx(10), Fx(10)}, {2, 6, 6, Fx(10), Fx(10)}, {3, 9, 9, Fx(10), Fx(10)}}},
        {"wholly left of the screen", {-20, 0, 10}, {-5, 40, 10}, No_Columns, {{0, Column_Untouched, Column_Bottom_Reset, 0, 0}}},
        {"ending in column 0", {-20, 0, 10}, {0, 40, 10}, {0, 0}, {{0, 40, 40, Fx(10), Fx(10)}, {1, Column_Untouched, Column_Bottom_Reset, 0, 0}}},
        {"wrapped ends span the whole screen",
         {-30000, 7, 100},
         {30000, 7, 100},
         {0, 319},
         {{0, 7, 7, Fx(100), Fx(100)}, {319, 7, 7, Fx(100), Fx(100)}}},
        // Rows are not limited here; 16.16 holds them in 16 bits.
        {"rows beyond the screen", {0, -500, 10}, {10, 1500, 10}, {0, 10}, {{0, -500, -500, Fx(10), Fx(10)}, {10, 1500, 1500, Fx(10), Fx(10)}}},
    };
    for (const auto& t : cases) {
        Render_Rig rig;
        Reset_Column_Table(rig.tables);
        Scan_Edge(rig.tables, t.a, t.b);
        EXPECT_EQ(rig.tables.Touched.first, t.touched.first) << t.what;
        EXPECT_EQ(rig.tables.Touched.last, t.touched.last) << t.what;
        for (const auto& c : t.columns) Expect_Column(rig, c, t.what);
    }
}

TEST(Scan_Edge, On_Equal_Rows_The_Later_Edge_Gives_The_Depth) {
    Render_Rig rig;
    Reset_Column_Table(rig.tables);
    Scan_Edge(rig.tables, {0, 5, 10}, {10, 5, 10});
    Scan_Edge(rig.tables, {10, 5, 20}, {0, 5, 20});
    Scan_Edge(rig.tables, {0, 6, 30}, {10, 2, 30});  // column 0 at row 6: a new bottom only
    Expect_Column(rig, {0, 5, 6, Fx(20), Fx(30)}, "column 0");
    Expect_Column(rig, {10, 2, 5, Fx(30), Fx(20)}, "column 10");
}

TEST(Draw_Polygons, A_Column_Met_By_One_Corner_Gets_Top_Equal_To_Bottom) {
    Render_Rig rig;
    Draw_One(rig, {{{0, 50, 100}, {100, 0, 100}, {100, 100, 300}, {0, 50, 100}}}, 0);
    // Column 0 holds the one pixel at the corner's row and depth, and
    // nothing else of the column is drawn.
    for (int y = 0; y < 240; ++y) {
        EXPECT_EQ(rig.Pixel(0, y), y == 50 ? Rig_Shade(28, Base) : 0) << "row " << y;
        EXPECT_EQ(rig.Depth_At(0, y), y == 50 ? Fx(100) : 0x7FFFFFFF) << "row " << y;
    }
    EXPECT_EQ(rig.Pixel(1, 50), Rig_Shade(28, Base));
}

TEST(Draw_Polygons, A_Triangle_Stored_Either_Way_Covers_The_Same_Pixels_At_The_Same_Depths) {
    const std::array<Test_Point, 4> triangles[] = {
        {{{30, 40, 200}, {250, 10, 900}, {120, 220, 50}, {0, 0, 0}}},
        {{{-40, 260, 300}, {160, -30, 300}, {400, 250, 2000}, {0, 0, 0}}},
        {{{5, 5, 10}, {300, 100, 12}, {6, 200, 7000}, {0, 0, 0}}},
    };
    for (const auto& corners : triangles) {
        Render_Rig closed_at_0;
        auto c0 = corners;
        c0[3] = corners[0];
        Draw_One(closed_at_0, c0, 0);
        Render_Rig closed_at_2;
        auto c2 = corners;
        c2[3] = corners[2];
        Draw_One(closed_at_2, c2, 2);
        EXPECT_GT(closed_at_0.Pixels_Of_Colour(Rig_Shade(28, Base)), 1000);
        EXPECT_EQ(Page_Hash(closed_at_0.d(), 0), Page_Hash(closed_at_2.d(), 0));
        EXPECT_EQ(closed_at_0.d().Z_Buffer, closed_at_2.d().Z_Buffer);
    }
}

}  // namespace
}  // namespace zdemo::testing
