// The renderer's paths against one another: the scalar path and each vector
// path this processor has must leave every pixel, depth and Draw_Colour the
// same, for point lists of any model at any place, and for whole models at
// random places.
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "render_rig.h"

namespace zdemo::testing {
namespace {

// The scalar path is not listed because both tests use it as the reference side. A path that is
// unavailable is passed over, and the tests count their comparisons so that a run without a single
// one is reported as skipped, not as passed.
constexpr Vector_Path Vector_Paths[] = {Vector_Path::Sse2, Vector_Path::Avx2, Vector_Path::Avx512};

// A failed ASSERT returns from this helper only, so the calling test goes on to its next object.
// The large buffers are compared with == inside ASSERT_TRUE, which keeps a failure from printing
// their whole contents.
void Expect_Same_State(const Render_Rig& a, const Render_Rig& b, const std::string& what) {
    const Demo& x = *a.show.demo;
    const Demo& y = *b.show.demo;
    for (std::size_t i = 0; i < 4; ++i) ASSERT_TRUE(x.pc.vga.planes[i] == y.pc.vga.planes[i]) << what << ": plane " << i;
    ASSERT_TRUE(x.Z_Buffer == y.Z_Buffer) << what << ": Z_Buffer";
    ASSERT_TRUE(x.model_data == y.model_data) << what << ": model data";
    // The sequencer registers must end the same too, whatever order a path writes the planes in.
    ASSERT_EQ(x.pc.vga.seq, y.pc.vga.seq) << what;
    ASSERT_EQ(x.pc.vga.seq_index, y.pc.vga.seq_index) << what;
}

// A page and a depth buffer with a picture in them already, the same in both.
void Same_Starting_State(Draws& r, Render_Rig& a, Render_Rig& b) {
    const std::uint32_t page = Page_Offsets[r.In(0, 2)];
    a.d().display.back_page = b.d().display.back_page = page;
    for (auto& plane : a.show.pc->vga.planes)
        for (std::size_t i = 0; i < plane.size(); i += 53) plane[i] = static_cast<std::uint8_t>(r.In(0, 255));
    // The stride is drawn anew at each step, so old depths lie at irregular gaps of 1 to 40
    // entries. They are 16.16 values from -100 up, so some are nearer than anything drawn and must
    // hide it.
    for (std::size_t i = 0; i < a.d().Z_Buffer.size(); i += static_cast<std::size_t>(r.In(1, 40)))
        a.d().Z_Buffer[i] = r.In(-100, 3000) * 65536 + r.In(0, 65535);
    // Copied, not drawn again: a second series of draws from r would give other values.
    b.show.pc->vga.planes = a.show.pc->vga.planes;
    b.d().Z_Buffer = a.d().Z_Buffer;
}

TEST(Render_Paths, Whole_Models_Agree_At_Random_Places) {
    int compared = 0;
    for (Vector_Path path : Vector_Paths) {
        if (!Vector_Path_Available(path)) continue;
        // Seeding inside the loop gives each path the same models and places.
        Draws r(99);
        for (int round = 0; round < 16; ++round) {
            Render_Rig scalar;
            Render_Rig vector;
            scalar.d().path = Vector_Path::Scalar;
            vector.d().path = path;
            Same_Starting_State(r, scalar, vector);
            const Test_Model models[] = {Sphere_Model(r.In(20, 200), 10, 14, 40), Box_Model(60, 40, 30, 20), Dart_Model(60)};
            // The six objects share one page and Z_Buffer, so later ones also meet the depths
            // earlier ones left.
            for (int object = 0; object < 6; ++object) {
                const Test_Model& m = models[object % 3];
                const auto a = static_cast<std::uint8_t>(r.In(0, 255));
                const auto b = static_cast<std::uint8_t>(r.In(0, 255));
                const auto c = static_cast<std::uint8_t>(r.In(0, 255));
                const auto x = static_cast<std::int16_t>(r.In(-300, 300));
                const auto y = static_cast<std::int16_t>(r.In(-300, 300));
                // About one object in four is put at -50 to 150, where parts of it can fall behind
                // the viewer.
                const auto z = static_cast<std::int16_t>(r.In(0, 3) == 0 ? r.In(-50, 150) : r.In(150, 2000));
                for (Render_Rig* rig : {&scalar, &vector}) {
                    rig->Place_Model(m);
                    rig->Set_Object(Model_Data_Start, a, b, c, x, y, z);
                    rig->Render();
                }
                // Comparing after each object names the first one at which the paths part.
                Expect_Same_State(scalar, vector, "round " + std::to_string(round) + ", object " + std::to_string(object));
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
        // The counts lie on both sides of 8 and 16, the 32-bit lanes of an AVX2 and an AVX-512
        // register, so full vectors occur with and without points left over.
        const int counts[] = {0, 1, 7, 8, 9, 15, 16, 17, 100, 7000};
        for (int count : counts)
            for (int round = 0; round < (count == 7000 ? 2 : 6); ++round) {
                Test_Model m;
                // A scale of 32767 gives coordinates from -32768 to 32767, the whole 16-bit range.
                const std::int32_t scale = round % 3 == 0 ? 32767 : r.In(10, 2000);
                for (int i = 0; i < count; ++i)
                    m.points.push_back({static_cast<std::int16_t>(r.In(-scale - 1, scale)), static_cast<std::int16_t>(r.In(-scale - 1, scale)),
                                        static_cast<std::int16_t>(r.In(-scale - 1, scale))});
                const auto a = static_cast<std::uint8_t>(r.In(0, 255));
                const auto b = static_cast<std::uint8_t>(r.In(0, 255));
                const auto c = static_cast<std::uint8_t>(r.In(0, 255));
                // Of six rounds, 0 has full-range points at a moderate place, 3 has them anywhere,
                // 1 and 5 have smaller models anywhere, and 2 and 4 have smaller models at a
                // moderate place.
                const bool anywhere = round % 2 == 1;
                const auto x = static_cast<std::int16_t>(anywhere ? r.In(-32768, 32767) : r.In(-300, 300));
                const auto y = static_cast<std::int16_t>(anywhere ? r.In(-32768, 32767) : r.In(-300, 300));
                const auto z = static_cast<std::int16_t>(anywhere ? r.In(-32768, 32767) : r.In(-100, 3000));
                Render_Rig scalar;
                Render_Rig vector;
                scalar.d().path = Vector_Path::Scalar;
                vector.d().path = path;
                // The list's unused bytes hold something, which must stay.
                for (std::size_t i = 0; i < Model_Data_Start; ++i) scalar.d().model_data[i] = static_cast<std::uint8_t>(i * 13 + 5);
                vector.d().model_data = scalar.d().model_data;
                for (Render_Rig* rig : {&scalar, &vector}) {
                    rig->Place_Model(m);
                    rig->Set_Object(Model_Data_Start, a, b, c, x, y, z);
                    // Transform_Points is called on its own here, so the test sets the start of
                    // the point list itself first.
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
