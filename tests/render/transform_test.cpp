// The sine table, the three rotations, placement and projection, and the
// point budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "pc/wrap.h"
#include "render_rig.h"
#include "support/vector_paths.h"

namespace zdemo::testing {
namespace {

TEST(Sine_Table, Named_Entries) {
    // A turn has 256 steps, so entry 64 is a quarter turn and entry 319 repeats entry 63.
    const std::pair<int, std::int16_t> cases[] = {{0, 0},       {1, 804},   {2, 1607},  {32, 23170}, {64, 32767},
                                                  {128, 0},     {192, -32767}, {255, -804}, {319, 32758}};
    for (const auto& [k, value] : cases) EXPECT_EQ(Sine_Table[static_cast<std::size_t>(k)], value) << "entry " << k;
}

TEST(Sine_Table, Every_Entry_Is_The_Truncated_Sine_Held_Within_32767) {
    const long double pi = 3.141592653589793238462643383279502884L;
    for (int k = 0; k < Sine_Entries; ++k) {
        const long double exact = 32768.0L * std::sin(2.0L * pi * (k % 256) / 256.0L);
        long double truncated = std::trunc(exact);
        // sin(pi) in floating point is a hair off 0; the true value truncates to 0.
        if (k % 128 == 0) truncated = 0;
        // Entry 64 would be 32768, which does not fit 16 bits, and is held at 32767. Entry 192 is
        // held at -32767 rather than -32768, so the table stays symmetric about zero.
        const long double held = std::fmax(-32767.0L, std::fmin(32767.0L, truncated));
        EXPECT_EQ(Sine_Table[static_cast<std::size_t>(k)], static_cast<std::int16_t>(held)) << "entry " << k;
    }
}

struct Rotation_Case {
    Test_Point in;
    std::uint8_t a, b, c;
    Test_Point out;
};

TEST(Rotate_Point, Worked_Examples_And_Wrapping_Products) {
    // The results fix the order of the steps as a, b, c, turning about x, y and z. A product is
    // shifted down by 15 bits and rounds toward minus infinity, so 100 * 32767 becomes 99 and then
    // 98, while -100 stays -100. With b = 64 the x of 100 is cut once, on its way into z, which
    // the c step leaves alone; hence 99 and not 98.
    const Rotation_Case cases[] = {
        // Angles 0 are not quite the identity: each step loses a little.
        {{100, 100, 100}, 0, 0, 0, {98, 98, 98}},
        {{-100, -100, -100}, 0, 0, 0, {-100, -100, -100}},
        // Quarter turns.
        {{100, 0, 0}, 0, 0, 64, {0, 98, 0}},
        {{100, 0, 0}, 0, 64, 0, {0, 0, 99}},
        {{0, 100, 0}, 64, 0, 0, {0, 0, 98}},
        // The first product sum is 46,339 after the shift and wraps to -19,197.
        {{32767, 32767, -32768}, 32, 32, 32, {29957, 2809, 23168}},
        {{-32768, 12345, -777}, 200, 17, 99, {17846, -17569, -24486}},
        {{1234, -4321, 2222}, 1, 255, 128, {-1285, 4374, 2084}},
    };
    for (const auto& t : cases) {
        const Rotated_Point p = Rotate_Point(Make_Rotation(t.a, t.b, t.c), t.in.x, t.in.y, t.in.z);
        EXPECT_EQ(p.x, t.out.x) << t.in.x << "," << t.in.y << "," << t.in.z << " at " << int(t.a) << "," << int(t.b) << "," << int(t.c);
        EXPECT_EQ(p.y, t.out.y) << t.in.x << "," << t.in.y << "," << t.in.z;
        EXPECT_EQ(p.z, t.out.z) << t.in.x << "," << t.in.y << "," << t.in.z;
    }
}

struct Projection_Case {
    const char* what;
    Test_Point point;
    std::uint8_t a, b, c;
    Test_Point position;
    Test_Point screen;  // column, row, depth
};

TEST(Transform_Points, Projects_Into_The_Point_List) {
    // The column is 160 + 256 * x / z and the row 120 - 256 * y / z, after rotation and placement.
    // In the worked example x goes from 64 to 62 by rotation and to 42 by placement, and 42 * 256
    // / 512 = 21 gives column 181; y = 30 gives row 105. A depth of 1 is still projected. Below
    // that the column and row take the Unprojected values, but the depth is stored as it came out,
    // as with 32700 + 98 wrapping to -32738.
    const Projection_Case cases[] = {
        {"worked example", {64, 0, 0}, 0, 0, 0, {-20, 30, 512}, {181, 105, 512}},
        {"origin straight ahead", {0, 0, 0}, 0, 0, 0, {0, 0, 256}, {160, 120, 256}},
        {"rotated and placed", {300, -200, 50}, 10, 20, 30, {-100, 40, 600}, {241, 98, 740}},
        {"quotients past 16 bits wrap", {1000, -1000, 0}, 0, 0, 0, {0, 0, 1}, {-6496, -6024, 1}},
        {"position sum wraps", {100, 0, 0}, 0, 0, 0, {32767, 0, 256}, {-32511, 120, 256}},
        {"depth sum wraps below 1", {0, 0, 100}, 0, 0, 0, {0, 0, 32700}, {Unprojected_X, Unprojected_Y, -32738}},
        {"at the viewer", {0, 0, 0}, 0, 0, 0, {0, 0, 0}, {Unprojected_X, Unprojected_Y, 0}},
        {"behind the viewer", {0, 0, 0}, 0, 0, 0, {5, 5, -5}, {Unprojected_X, Unprojected_Y, -5}},
    };
    for (const auto& t : cases) {
        Render_Rig rig;
        Test_Model m;
        // The point under test comes second, so reading entry 1 also checks the 8-byte spacing of
        // both the model's points and the list.
        m.points = {{7, 7, 7}, t.point};
        rig.Set_Object(rig.Place_Model(m), t.a, t.b, t.c, t.position.x, t.position.y, t.position.z);
        Transform_Points(rig.d());
        const Test_Point got = rig.Point_List_Entry(1);
        EXPECT_EQ(got.x, t.screen.x) << t.what;
        EXPECT_EQ(got.y, t.screen.y) << t.what;
        EXPECT_EQ(got.z, t.screen.z) << t.what;
        // The entries' last two bytes are not written.
        EXPECT_EQ(rig.d().model_data[Point_List_Start + 8 + 6], 0) << t.what;
        // The scratch words hold the last point as rotated, before placement.
        const Rotated_Point r = Rotate_Point(Make_Rotation(t.a, t.b, t.c), t.point.x, t.point.y, t.point.z);
        EXPECT_EQ(Get_S16(&rig.d().model_data[0]), r.x) << t.what;
        EXPECT_EQ(Get_S16(&rig.d().model_data[2]), r.y) << t.what;
        EXPECT_EQ(Get_S16(&rig.d().model_data[4]), r.z) << t.what;
    }
}

// A model of n points at the origin, and one polygon that would cover most
// of the screen if it were drawn from points put in the list beforehand.
Test_Model Budget_Model(int n) {
    Test_Model m;
    m.points.assign(static_cast<std::size_t>(n), Test_Point{0, 0, 0});
    // The points coincide, so a polygon drawn from freshly transformed points would shrink to a
    // single spot; a large shape can come only from old entries.
    m.polygons.push_back({{0, 1, 2, 3}, 0, 9});
    return m;
}

TEST(Render_Object, Transforms_A_Model_Of_Exactly_7000_Points) {
    Render_Rig rig;
    rig.Set_Object(rig.Place_Model(Budget_Model(7000)), 0, 0, 0, 3, 0, 256);
    rig.Render();
    EXPECT_EQ(Get_U16(&rig.d().render.Work_Record[rec::Point_Base]), Point_List_Start);
    // Spending the budget down to exactly 0 is allowed; the message comes when a model needs more
    // than is left.
    EXPECT_EQ(rig.d().render.Point_Budget, 0);
    EXPECT_EQ(rig.d().platform.Pending_Message, Message::None);
    // The last entry shows that the loop reached the end: x = 3 at depth 256 gives column 160 + 3.
    const Test_Point last = rig.Point_List_Entry(6999);
    EXPECT_EQ(last.x, 163);
    EXPECT_EQ(last.y, 120);
    EXPECT_EQ(last.z, 256);
}

TEST(Render_Object, A_Model_Of_7001_Points_Is_Out_Of_Points_And_Not_Drawn) {
    Render_Rig rig;
    // What a previous object left in the list: a large clockwise quad.
    rig.Set_Point_List({{10, 10, 100}, {300, 10, 100}, {300, 230, 100}, {10, 230, 100}});
    // This must follow Set_Point_List, which stores its own Point_Base. The value 0x1234 then
    // shows below that the refused model never had its base replaced.
    rig.Set_Object(rig.Place_Model(Budget_Model(7001)), 0, 0, 0, 0, 0, 256, 0x1234);
    rig.Render();
    EXPECT_EQ(rig.d().platform.Pending_Message, Message::Out_Of_Points);
    EXPECT_EQ(Get_U16(&rig.d().render.Work_Record[rec::Point_Base]), 0x1234);
    EXPECT_EQ(rig.d().render.Point_Budget, 0xFFFF);  // 7000 - 7001 in 16 bits
    const Test_Point first = rig.Point_List_Entry(0);
    EXPECT_EQ(first.x, 10);  // not transformed
    EXPECT_EQ(first.z, 100);
    EXPECT_EQ(rig.Draw_Colour(Model_Data_Start, 0), Unwritten_Draw_Colour);
    EXPECT_EQ(rig.Pixels_Of_Colour(0), 320 * 240);
}

TEST(Render_Object, The_Budget_Counts_Down_From_What_Is_Left) {
    Render_Rig rig;
    rig.Set_Object(rig.Place_Model(Budget_Model(100)), 0, 0, 0, 0, 0, 256);
    // Render would refill the budget, so the test sets it and calls Render_Object itself. The
    // first call uses up the 100 points, and the second finds 0 left for the same model.
    rig.d().render.Point_Budget = 100;
    Render_Object(rig.d());
    EXPECT_EQ(rig.d().platform.Pending_Message, Message::None);
    EXPECT_EQ(rig.d().render.Point_Budget, 0);
    Render_Object(rig.d());
    EXPECT_EQ(rig.d().platform.Pending_Message, Message::Out_Of_Points);
}

TEST(Render_Object, A_Model_Without_Points_Transforms_And_Draws_Nothing) {
    Render_Rig rig;
    // The polygon's vertices 0, 1 and 2 match these old entries, a large triangle in view. It
    // would appear if the polygon stage ran for a model whose point count is 0.
    rig.Set_Point_List({{10, 10, 100}, {300, 10, 100}, {300, 230, 100}});
    Test_Model m;
    m.polygons.push_back({{0, 1, 2, 0}, 0, 9});
    rig.Set_Object(rig.Place_Model(m), 0, 0, 0, 0, 0, 256);
    rig.Render();
    EXPECT_EQ(rig.Point_List_Entry(0).x, 10);
    EXPECT_EQ(rig.Draw_Colour(Model_Data_Start, 0), Unwritten_Draw_Colour);
    EXPECT_EQ(rig.Pixels_Of_Colour(0), 320 * 240);
    EXPECT_EQ(rig.d().platform.Pending_Message, Message::None);
}

// Transforms the model on the path into a list whose unused bytes hold
// something, and returns the whole model area.
std::vector<std::uint8_t> Transformed(Vector_Path path, const Test_Model& m, std::uint8_t a, std::uint8_t b, std::uint8_t c,
                                      std::int16_t x, std::int16_t y, std::int16_t z) {
    Render_Rig rig;
    rig.d().path = path;
    for (std::size_t i = 0; i < Model_Data_Start; ++i) rig.d().model_data[i] = static_cast<std::uint8_t>(i * 29 + 3);
    rig.Set_Object(rig.Place_Model(m), a, b, c, x, y, z);
    Transform_Points(rig.d());
    return rig.d().model_data;
}

// Every coordinate at and next to the limits of 16 bits, in every lane of
// every step width, under turns and places that wrap the sums: the lists of
// every path are the scalar one's, byte for byte. The counts leave a part
// step of every width at the end.
TEST(Transform_Points, Every_Path_Gives_The_Scalar_List_At_The_Limits_Of_16_Bits) {
    const std::int16_t values[] = {-32768, -32767, -256, -1, 0, 1, 255, 32767};
    std::vector<Test_Point> combinations;
    for (std::int16_t x : values)
        for (std::int16_t y : values)
            for (std::int16_t z : values) combinations.push_back({x, y, z});
    struct Place {
        std::uint8_t a, b, c;
        std::int16_t x, y, z;
    };
    const Place places[] = {{0, 0, 0, 0, 0, 256},          {32, 32, 32, 32767, -32768, 1},   {64, 192, 128, -32768, 32767, 32767},
                            {96, 160, 224, 100, -100, -32768}, {200, 17, 99, 0, 0, 0},         {16, 48, 80, -5, 7, 9000}};
    for (std::size_t count : {std::size_t{512}, std::size_t{512 + 8 + 3}, std::size_t{512 + 16 + 15}}) {
        Test_Model m;
        for (std::size_t i = 0; i < count; ++i) m.points.push_back(combinations[(i * 37) % combinations.size()]);
        for (const Place& p : places) {
            const auto scalar = Transformed(Vector_Path::Scalar, m, p.a, p.b, p.c, p.x, p.y, p.z);
            for (Vector_Path path : Every_Path) {
                if (path == Vector_Path::Scalar || !Vector_Path_Available(path)) continue;
                const auto vector = Transformed(path, m, p.a, p.b, p.c, p.x, p.y, p.z);
                for (std::size_t i = 0; i < count; ++i) {
                    const std::size_t at = Point_List_Start + i * Point_Record_Bytes;
                    ASSERT_TRUE(std::equal(scalar.begin() + static_cast<std::ptrdiff_t>(at),
                                           scalar.begin() + static_cast<std::ptrdiff_t>(at + Point_Record_Bytes),
                                           vector.begin() + static_cast<std::ptrdiff_t>(at)))
                        << "path " << static_cast<int>(path) << ", " << count << " points, turn " << int(p.a) << ","
                        << int(p.b) << "," << int(p.c) << ": entry " << i;
                }
                ASSERT_TRUE(scalar == vector) << "path " << static_cast<int>(path) << ": bytes outside the list differ";
            }
        }
    }
}

// Placed coordinates that are whole multiples of the depth, and one either
// side of them: the division by the depth is exact, truncated toward 0 on
// both sides of it, on every path and in every lane.
TEST(Transform_Points, Quotients_At_And_Beside_Whole_Numbers_Are_Exact_On_Every_Path) {
    const Test_Point point{1234, -4321, 2222};
    const Rotation turn = Make_Rotation(1, 255, 128);
    const Rotated_Point rotated = Rotate_Point(turn, point.x, point.y, point.z);
    const std::int32_t depths[] = {1, 2, 3, 7, 255, 256, 257, 1000, 32767};
    const std::int32_t multiples[] = {-128, -3, -1, 0, 1, 2, 127};
    Test_Model m;
    m.points.assign(16 + 8 + 3, point);  // a step of each width and a part step
    int checked = 0;
    for (std::int32_t depth : depths)
        for (std::int32_t multiple : multiples)
            for (std::int32_t beside : {-1, 0, 1}) {
                const std::int32_t xw = multiple * depth + beside;
                const std::int32_t yw = -xw;
                if (xw < -32768 || xw > 32767 || yw < -32768 || yw > 32767) continue;
                const auto px = Wrap16(xw - rotated.x), py = Wrap16(yw - rotated.y), pz = Wrap16(depth - rotated.z);
                const std::int32_t quotient = (xw * 256) / depth;  // C++ division truncates toward 0
                for (Vector_Path path : Every_Path) {
                    if (!Vector_Path_Available(path)) continue;
                    Render_Rig rig;
                    rig.d().path = path;
                    rig.Set_Object(rig.Place_Model(m), 1, 255, 128, px, py, pz);
                    Transform_Points(rig.d());
                    for (int i = 0; i < static_cast<int>(m.points.size()); ++i) {
                        const Test_Point got = rig.Point_List_Entry(i);
                        ASSERT_EQ(got.x, Wrap16(160 + quotient)) << "path " << static_cast<int>(path) << ", x " << xw << " at depth " << depth << ", entry " << i;
                        ASSERT_EQ(got.y, Wrap16(120 + quotient)) << "path " << static_cast<int>(path) << ", y " << yw << " at depth " << depth << ", entry " << i;
                        ASSERT_EQ(got.z, depth) << "path " << static_cast<int>(path);
                    }
                    ++checked;
                }
            }
    EXPECT_GT(checked, 100);
}

}  // namespace
}  // namespace zdemo::testing
