// The renderer's paths against one another: the scalar path and each vector
// path this processor has must leave every pixel, depth and Draw_Colour the
// same (the fill over the column tables also every column entry), for column
// tables of any content, for point lists of any model at any place, and for
// whole models at random places.
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "render_rig.h"

namespace zdemo::testing {
namespace {

constexpr Vector_Path Vector_Paths[] = {Vector_Path::Sse2, Vector_Path::Avx2, Vector_Path::Avx512};

// tables: whether the column tables are compared too (where the routine under
// test is the fill over them; the polygon stage keeps its columns to itself).
void Expect_Same_State(const Render_Rig& a, const Render_Rig& b, const std::string& what, bool tables) {
    const Demo& x = *a.show.demo;
    const Demo& y = *b.show.demo;
    for (std::size_t i = 0; i < 4; ++i) ASSERT_TRUE(x.pc.vga.planes[i] == y.pc.vga.planes[i]) << what << ": plane " << i;
    ASSERT_TRUE(x.Z_Buffer == y.Z_Buffer) << what << ": Z_Buffer";
    ASSERT_TRUE(x.model_data == y.model_data) << what << ": model data";
    for (std::size_t c = 0; tables && c < 320; ++c) {
        ASSERT_EQ(x.render.Column_Table[c].top, y.render.Column_Table[c].top) << what << ": column " << c;
        ASSERT_EQ(x.render.Column_Table[c].bottom, y.render.Column_Table[c].bottom) << what << ": column " << c;
        ASSERT_EQ(x.render.Column_Depth_Table[c].top_depth, y.render.Column_Depth_Table[c].top_depth) << what << ": column " << c;
        ASSERT_EQ(x.render.Column_Depth_Table[c].bottom_depth, y.render.Column_Depth_Table[c].bottom_depth) << what << ": column " << c;
    }
    ASSERT_EQ(x.pc.vga.seq, y.pc.vga.seq) << what;
    ASSERT_EQ(x.pc.vga.seq_index, y.pc.vga.seq_index) << what;
}

// A page and a depth buffer with a picture in them already, the same in both.
void Same_Starting_State(Draws& r, Render_Rig& a, Render_Rig& b) {
    const std::uint32_t page = Page_Offsets[r.In(0, 2)];
    a.d().display.back_page = b.d().display.back_page = page;
    for (auto& plane : a.show.pc->vga.planes)
        for (std::size_t i = 0; i < plane.size(); i += 53) plane[i] = static_cast<std::uint8_t>(r.In(0, 255));
    for (std::size_t i = 0; i < a.d().Z_Buffer.size(); i += static_cast<std::size_t>(r.In(1, 40)))
        a.d().Z_Buffer[i] = r.In(-100, 3000) * 65536 + r.In(0, 65535);
    b.show.pc->vga.planes = a.show.pc->vga.planes;
    b.d().Z_Buffer = a.d().Z_Buffer;
}

std::int16_t Row(Draws& r) {
    switch (r.In(0, 7)) {
    case 0: return static_cast<std::int16_t>(r.In(-32768, 32767));
    case 1: {
        const std::int16_t edges[] = {-32768, -32000, -1, 0, 1, 238, 239, 240, 241, 32000, 32767};
        return edges[r.In(0, 10)];
    }
    case 2: return static_cast<std::int16_t>(r.In(-600, 800));
    default: return static_cast<std::int16_t>(r.In(-20, 260));
    }
}

Fixed Depth(Draws& r) {
    switch (r.In(0, 5)) {
    case 0: return r.In(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    case 1: return r.In(0, 32767) * 65536;
    default: return r.In(1, 3000) * 65536 + r.In(0, 65535);
    }
}

TEST(Render_Paths, Fill_Columns_Agrees_On_Any_Column_Table) {
    int compared = 0;
    for (Vector_Path path : Vector_Paths) {
        if (!Vector_Path_Available(path)) continue;
        Draws r(4242);
        for (int round = 0; round < 40; ++round) {
            Render_Rig scalar;
            Render_Rig vector;
            scalar.d().render.path = Vector_Path::Scalar;
            vector.d().render.path = path;
            Same_Starting_State(r, scalar, vector);
            for (int polygon = 0; polygon < 12; ++polygon) {
                // Any span, and in it columns untouched, reaching off the
                // page, or of any rows and depths at all.
                Column_Span span{static_cast<std::int16_t>(r.In(-10, 330)), static_cast<std::int16_t>(r.In(-10, 330))};
                if (r.In(0, 3) == 0) span = Whole_Screen;
                for (Render_Rig* rig : {&scalar, &vector}) rig->d().render.Touched = Whole_Screen;
                Reset_Column_Table(scalar.d());
                for (int x = 0; x < 320; ++x) {
                    if (r.In(0, 4) == 0) continue;
                    const std::int16_t top = Row(r);
                    const std::int16_t bottom = r.In(0, 9) == 0 ? Row(r) : static_cast<std::int16_t>(std::min(32767, top + r.In(0, 120)));
                    scalar.d().render.Column_Table[static_cast<std::size_t>(x)] = {top, bottom};
                    scalar.d().render.Column_Depth_Table[static_cast<std::size_t>(x)] = {Depth(r), Depth(r)};
                }
                vector.d().render.Column_Table = scalar.d().render.Column_Table;
                vector.d().render.Column_Depth_Table = scalar.d().render.Column_Depth_Table;
                const auto colour = static_cast<std::uint8_t>(r.In(0, 255));
                Fill_Columns(scalar.d(), colour, span);
                Fill_Columns(vector.d(), colour, span);
                Expect_Same_State(scalar, vector, "round " + std::to_string(round) + ", polygon " + std::to_string(polygon), true);
                ++compared;
            }
        }
    }
    if (compared == 0) GTEST_SKIP() << "this processor has no vector path of the renderer";
}

TEST(Render_Paths, Whole_Models_Agree_At_Random_Places) {
    int compared = 0;
    for (Vector_Path path : Vector_Paths) {
        if (!Vector_Path_Available(path)) continue;
        Draws r(99);
        for (int round = 0; round < 16; ++round) {
            Render_Rig scalar;
            Render_Rig vector;
            scalar.d().render.path = Vector_Path::Scalar;
            vector.d().render.path = path;
            Same_Starting_State(r, scalar, vector);
            const Test_Model models[] = {Sphere_Model(r.In(20, 200), 10, 14, 40), Box_Model(60, 40, 30, 20), Dart_Model(60)};
            for (int object = 0; object < 6; ++object) {
                const Test_Model& m = models[object % 3];
                const auto a = static_cast<std::uint8_t>(r.In(0, 255));
                const auto b = static_cast<std::uint8_t>(r.In(0, 255));
                const auto c = static_cast<std::uint8_t>(r.In(0, 255));
                const auto x = static_cast<std::int16_t>(r.In(-300, 300));
                const auto y = static_cast<std::int16_t>(r.In(-300, 300));
                const auto z = static_cast<std::int16_t>(r.In(0, 3) == 0 ? r.In(-50, 150) : r.In(150, 2000));
                for (Render_Rig* rig : {&scalar, &vector}) {
                    rig->Place_Model(m);
                    rig->Set_Object(Model_Data_Start, a, b, c, x, y, z);
                    rig->Render();
                }
                Expect_Same_State(scalar, vector, "round " + std::to_string(round) + ", object " + std::to_string(object), false);
                ++compared;
            }
        }
    }
    if (compared == 0) GTEST_SKIP() << "this processor has no vector path of the renderer";
}

TEST(Render_Paths, Transform_Points_Agrees_On_Any_Model_And_Place) {
    int compared = 0;
    for (Vector_Path path : Vector_Paths) {
        if (!Vector_Path_Available(path)) continue;
        Draws r(1234);
        const int counts[] = {0, 1, 7, 8, 9, 15, 16, 17, 100, 7000};
        for (int count : counts)
            for (int round = 0; round < (count == 7000 ? 2 : 6); ++round) {
                Test_Model m;
                const std::int32_t scale = round % 3 == 0 ? 32767 : r.In(10, 2000);
                for (int i = 0; i < count; ++i)
                    m.points.push_back({static_cast<std::int16_t>(r.In(-scale - 1, scale)), static_cast<std::int16_t>(r.In(-scale - 1, scale)),
                                        static_cast<std::int16_t>(r.In(-scale - 1, scale))});
                const auto a = static_cast<std::uint8_t>(r.In(0, 255));
                const auto b = static_cast<std::uint8_t>(r.In(0, 255));
                const auto c = static_cast<std::uint8_t>(r.In(0, 255));
                const bool anywhere = round % 2 == 1;
                const auto x = static_cast<std::int16_t>(anywhere ? r.In(-32768, 32767) : r.In(-300, 300));
                const auto y = static_cast<std::int16_t>(anywhere ? r.In(-32768, 32767) : r.In(-300, 300));
                const auto z = static_cast<std::int16_t>(anywhere ? r.In(-32768, 32767) : r.In(-100, 3000));
                Render_Rig scalar;
                Render_Rig vector;
                scalar.d().render.path = Vector_Path::Scalar;
                vector.d().render.path = path;
                // The list's unused bytes hold something, which must stay.
                for (std::size_t i = 0; i < Model_Data_Start; ++i) scalar.d().model_data[i] = static_cast<std::uint8_t>(i * 13 + 5);
                vector.d().model_data = scalar.d().model_data;
                for (Render_Rig* rig : {&scalar, &vector}) {
                    rig->Place_Model(m);
                    rig->Set_Object(Model_Data_Start, a, b, c, x, y, z);
                    Put_U16(&rig->d().render.Work_Record[rec::Point_Base], Point_List_Start);
                    Transform_Points(rig->d());
                }
                ASSERT_TRUE(scalar.d().model_data == vector.d().model_data)
                    << count << " points, round " << round << ": the point lists differ";
                ++compared;
            }
    }
    if (compared == 0) GTEST_SKIP() << "this processor has no vector path of the renderer";
}

}  // namespace
}  // namespace zdemo::testing
