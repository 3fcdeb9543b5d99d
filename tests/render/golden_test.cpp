// Whole pictures: three models at several orientations and places, drawn as
// Draw_Objects draws them, compared by hash of the back page and of the
// Z_Buffer. A change of any pixel or depth shows here; update the hashes
// only on purpose, saying why in the commit.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>

#include "render_rig.h"

namespace zdemo::testing {
namespace {

struct Placement {
    std::uint8_t a, b, c;
    std::int16_t x, y, z;
};

struct Golden_Frame {
    std::uint32_t page;
    Placement box, sphere, dart;
    std::uint64_t page_hash;
    std::uint64_t z_hash;
};

std::string Hex(std::uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016" PRIx64, v);
    return text;
}

TEST(Golden_Frames, Pages_And_Depths_Match_Their_Hashes) {
    const Golden_Frame frames[] = {
        {0, {0, 0, 0, -90, 40, 400}, {0, 0, 0, 80, -10, 500}, {0, 0, 0, 0, -60, 300}, 0x9a2b6adf0bcdf858ull, 0xf29de7398e4880ecull},
        {19200, {20, 40, 60, -60, 30, 350}, {10, 100, 5, 50, 0, 420}, {200, 30, 250, 20, -30, 260}, 0xd835b10bd0cdd4ddull, 0xd4ac912fb32b2cb0ull},
        {38400, {128, 64, 32, 0, 0, 240}, {90, 180, 45, 0, 0, 260}, {64, 192, 128, -30, 10, 150}, 0x2d44b91ef82d22d8ull, 0xe4a908eb9496456aull},
        // Close enough that the models reach past every edge of the screen
        // and some corners fall behind the viewer.
        {0, {17, 213, 99, 10, -20, 120}, {33, 77, 199, -40, 30, 110}, {250, 5, 61, 5, 0, 135}, 0xc617a32000b0adc8ull, 0x75856c15b05e4e3aull},
    };
    Render_Rig fast;
    Render_Rig plain;
    const Test_Model models[3] = {Box_Model(60, 40, 30, 20), Sphere_Model(70, 8, 12, 40), Dart_Model(60)};
    const std::uint32_t offsets[3] = {Model_Data_Start, Model_Data_Start + 4000, Model_Data_Start + 12000};
    int frame = 0;
    for (const auto& f : frames) {
        for (Render_Rig* rig : {&fast, &plain}) {
            Demo& d = rig->d();
            // Fresh models: every Draw_Colour unwritten.
            for (int i = 0; i < 3; ++i) rig->Place_Model(models[i], offsets[i]);
            d.display.back_page = f.page;
            for (auto& plane : d.pc.vga.planes) std::fill_n(plane.begin() + f.page, Page_Bytes, std::uint8_t{0});
            Clear_Z_Buffer(d);
            const Placement* placements[3] = {&f.box, &f.sphere, &f.dart};
            for (int i = 0; i < 3; ++i) {
                const Placement& p = *placements[i];
                rig->Set_Object(offsets[i], p.a, p.b, p.c, p.x, p.y, p.z);
                d.render.Point_Budget = Point_List_Entries;
                if (rig == &fast) {
                    Render_Object(d);
                } else {
                    Put_U16(&d.render.Work_Record[rec::Point_Base], Point_List_Start);
                    Transform_Points(d);
                    Draw_Polygons_Plain(d);
                }
            }
        }
        const std::uint64_t page_hash = Page_Hash(fast.d(), f.page);
        const std::uint64_t z_hash = Z_Buffer_Hash(fast.d());
        EXPECT_EQ(Hex(page_hash), Hex(f.page_hash)) << "frame " << frame;
        EXPECT_EQ(Hex(z_hash), Hex(f.z_hash)) << "frame " << frame;
        EXPECT_EQ(page_hash, Page_Hash(plain.d(), f.page)) << "frame " << frame;
        EXPECT_TRUE(fast.d().Z_Buffer == plain.d().Z_Buffer) << "frame " << frame;
        // Each model has polygons on the picture.
        for (int i = 0; i < 3; ++i) {
            int drawn = 0;
            for (std::size_t j = 0; j < models[i].polygons.size(); ++j)
                drawn += fast.Draw_Colour(offsets[i], static_cast<int>(j)) != Unwritten_Draw_Colour;
            EXPECT_GT(drawn, 0) << "frame " << frame << ", model " << i;
        }
        ++frame;
    }
}

}  // namespace
}  // namespace zdemo::testing
