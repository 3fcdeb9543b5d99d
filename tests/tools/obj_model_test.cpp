// The OBJ converter: which faces stay quads, how the others are cut, the
// winding the renderer's facing test reads, the shading points, the axes.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "tools/assets/model_rules.h"
#include "tools/assets/obj_model.h"
#include "tools/assets/preview.h"

namespace zdemo::tools::assets {
namespace {

using Vec = std::array<std::int64_t, 3>;

Convert_Result Convert(const std::string& obj, Convert_Options options = {}) {
    Obj_Mesh mesh;
    std::string error;
    EXPECT_TRUE(Parse_Obj(obj, &mesh, &error)) << error;
    if (options.materials.empty()) options.materials[""] = 9;
    return Convert_Obj(mesh, options);
}

bool Is_Triangle(const Model_Polygon& p) { return p.vertex[3] == p.vertex[0]; }

// Twice the area of a polygon's outline along a direction, summed over its
// fan of triangles (the same for any correct cut of one face).
double Area_Along(const Model& m, const Model_Polygon& p, const Vec& n) {
    const int corners = Is_Triangle(p) ? 3 : 4;
    double area = 0;
    for (int k = 1; k + 1 < corners; ++k) {
        const auto& a = m.points[p.vertex[0]];
        const auto& b = m.points[p.vertex[static_cast<std::size_t>(k)]];
        const auto& c = m.points[p.vertex[static_cast<std::size_t>(k + 1)]];
        const Vec u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
        const Vec x{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        area += double(x[0] * n[0] + x[1] * n[1] + x[2] * n[2]);
    }
    return area;
}

struct Face_Case {
    const char* what;
    const char* obj;      // one face, counter-clockwise seen from +z (toward the viewer)
    int quads;
    int triangles;
};

// Every face lies around z = 0 and faces the viewer once converted, so the
// converted polygons must all pass the renderer's facing test at angle 0 and
// cover the face's whole area without overlap.
class Faces : public ::testing::TestWithParam<Face_Case> {};

TEST_P(Faces, AreCutAsTheRulesSayAndFaceTheViewer) {
    const Face_Case& c = GetParam();
    const Convert_Result r = Convert(c.obj);
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    EXPECT_EQ(r.quads, c.quads);
    EXPECT_EQ(r.triangles, c.triangles);
    ASSERT_EQ(r.model.polygons.size(), static_cast<std::size_t>(c.quads + c.triangles));
    double total = 0;
    for (const Model_Polygon& p : r.model.polygons) {
        // Facing the viewer (toward -z), each polygon's own turn must say so.
        const double area = Area_Along(r.model, p, {0, 0, -1});
        EXPECT_GT(area, 0) << "a polygon faces away";
        total += area;
        // Drawn from the front at depth 400, culled from behind.
        Image image;
        std::vector<float> depth(320 * 240, 1e30f);
        Model one{r.model.points, {p}};
        EXPECT_EQ(Draw_Model(one, std::vector<std::uint8_t>(64 * 256, 1).data(), {0, 0, 0, 0, 0, 400}, &image, &depth).drawn, 1);
        EXPECT_EQ(Draw_Model(one, std::vector<std::uint8_t>(64 * 256, 1).data(), {0, 128, 0, 0, 0, 400}, &image, &depth).drawn, 0);
    }
    // The cut covers the face exactly: the areas add up to the outline's.
    Obj_Mesh mesh;
    std::string error;
    ASSERT_TRUE(Parse_Obj(c.obj, &mesh, &error));
    double outline = 0;
    const auto& f = mesh.faces[0].vertices;
    for (std::size_t i = 0; i < f.size(); ++i) {
        const auto& a = mesh.vertices[static_cast<std::size_t>(f[i])];
        const auto& b = mesh.vertices[static_cast<std::size_t>(f[(i + 1) % f.size()])];
        outline += a[0] * b[1] - b[0] * a[1];
    }
    EXPECT_NEAR(total, outline, 1e-6 + std::fabs(outline) * 0.02);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Faces,
    ::testing::Values(
        Face_Case{"triangle", "v 0 0 0\nv 40 0 0\nv 0 40 0\nf 1 2 3\n", 0, 1},
        Face_Case{"planar convex quad", "v 0 0 0\nv 40 0 0\nv 40 30 0\nv 0 30 0\nf 1 2 3 4\n", 1, 0},
        Face_Case{"quad with a straight corner", "v 0 0 0\nv 20 0 0\nv 40 0 0\nv 0 30 0\nf 1 2 3 4\n", 1, 0},
        Face_Case{"quad bent out of its plane", "v 0 0 0\nv 40 0 1\nv 40 30 0\nv 0 30 1\nf 1 2 3 4\n", 0, 2},
        Face_Case{"concave quad", "v 0 0 0\nv 40 0 0\nv 10 10 0\nv 0 40 0\nf 1 2 3 4\n", 0, 2},
        Face_Case{"convex hexagon", "v 10 0 0\nv 30 0 0\nv 40 20 0\nv 30 40 0\nv 10 40 0\nv 0 20 0\nf 1 2 3 4 5 6\n", 2, 0},
        Face_Case{"convex pentagon", "v 10 0 0\nv 30 0 0\nv 40 20 0\nv 20 40 0\nv 0 20 0\nf 1 2 3 4 5\n", 1, 1},
        Face_Case{"concave L", "v 0 0 0\nv 40 0 0\nv 40 10 0\nv 10 10 0\nv 10 40 0\nv 0 40 0\nf 1 2 3 4 5 6\n", 0, 4}),
    [](const ::testing::TestParamInfo<Face_Case>& p) {
        std::string name = p.param.what;
        for (char& ch : name)
            if (ch == ' ') ch = '_';
        return name;
    });

// A cube written the OBJ way: faces counter-clockwise seen from outside.
const char* Cube =
    "v -20 -20 -20\nv 20 -20 -20\nv 20 20 -20\nv -20 20 -20\n"
    "v -20 -20 20\nv 20 -20 20\nv 20 20 20\nv -20 20 20\n"
    "f 5 6 7 8\nf 2 1 4 3\nf 1 5 8 4\nf 6 2 3 7\nf 8 7 3 4\nf 1 2 6 5\n";

TEST(Obj_Winding, AClosedModelWindsClockwiseAndOnlyItsNearFaceIsDrawn) {
    const Convert_Result r = Convert(Cube);
    ASSERT_TRUE(r.errors.empty());
    ASSERT_EQ(r.model.polygons.size(), 6u);
    const Model_Report report = Check_Model(r.model);
    EXPECT_TRUE(report.errors.empty()) << report.errors[0];
    EXPECT_TRUE(report.closed);
    EXPECT_GT(report.signed_volume, 0);
    // Straight ahead at depth 400 the viewer sees one face, the OBJ's +z
    // side, at full brightness: its shading point comes 60 units forward.
    Image image;
    std::vector<float> depth(320 * 240, 1e30f);
    std::vector<std::uint8_t> shade(64 * 256);
    for (int row = 0; row < 64; ++row)
        for (int col = 0; col < 256; ++col) shade[static_cast<std::size_t>(row * 256 + col)] = static_cast<std::uint8_t>(row);
    const Preview_Stats stats = Draw_Model(r.model, shade.data(), {0, 0, 0, 0, 0, 400}, &image, &depth);
    EXPECT_EQ(stats.drawn, 1);
    EXPECT_EQ(stats.brightest, 58);
    EXPECT_EQ(image.At(160, 120), 58);
}

TEST(Obj_Winding, FacesWoundTheOtherWayAreReported) {
    std::string inverted;
    for (std::size_t start = 0; start < std::string(Cube).size();) {
        std::string line = std::string(Cube).substr(start, std::string(Cube).find('\n', start) - start);
        start += line.size() + 1;
        if (line[0] == 'f') line = "f " + std::string(1, line[8]) + " " + line[6] + " " + line[4] + " " + line[2];
        inverted += line + "\n";
    }
    const Model_Report report = Check_Model(Convert(inverted).model);
    ASSERT_FALSE(report.errors.empty());
    EXPECT_NE(report.errors[0].find("counter-clockwise"), std::string::npos) << report.errors[0];
    EXPECT_LT(report.signed_volume, 0);
}

TEST(Obj_Winding, AnOpenModelCannotBeProven) {
    const Model_Report report = Check_Model(Convert("v 0 0 0\nv 40 0 0\nv 40 30 0\nv 0 30 0\nf 1 2 3 4\n").model);
    ASSERT_EQ(report.errors.size(), 1u);
    EXPECT_NE(report.errors[0].find("not closed"), std::string::npos);
}

TEST(Obj_Shading, OnePointPerNormalAtTheGivenLength) {
    Convert_Options options;
    options.shade_length = 60;
    const Convert_Result r = Convert(Cube, options);
    // 8 corners, then one shading point for each of the six directions.
    ASSERT_EQ(r.model.points.size(), 14u);
    std::set<std::uint16_t> used;
    for (const Model_Polygon& p : r.model.polygons) {
        EXPECT_GE(p.shade_point, 8);
        used.insert(p.shade_point);
        const Model_Point& s = r.model.points[p.shade_point];
        EXPECT_EQ(std::abs(s.x) + std::abs(s.y) + std::abs(s.z), 60);
        // On the outer side of its face.
        const auto n = Face_Cross(r.model, p);
        EXPECT_GT(n[0] * s.x + n[1] * s.y + n[2] * s.z, 0);
    }
    EXPECT_EQ(used.size(), 6u);
}

TEST(Obj_Axes, TurnTheModelAndRefuseMirrors) {
    Convert_Options turned;
    turned.axes = {-1, 2, -3};  // half round about y
    const Convert_Result r = Convert("v 10 20 30\nv 40 20 30\nv 10 50 30\nf 1 2 3\n", turned);
    ASSERT_TRUE(r.errors.empty());
    // OBJ (10, 20, 30): mirrored to (10, 20, -30), then turned to (-10, 20, 30).
    bool found = false;
    for (const Model_Point& p : r.model.points) found = found || (p.x == -10 && p.y == 20 && p.z == 30);
    EXPECT_TRUE(found);
    Convert_Options mirror;
    mirror.axes = {-1, 2, 3};
    EXPECT_FALSE(Convert("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", mirror).errors.empty());
    Convert_Options twice;
    twice.axes = {1, 1, 3};
    EXPECT_FALSE(Convert("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", twice).errors.empty());
}

TEST(Obj_Parse, ReportsTheLineOfABadStatement) {
    struct Bad {
        const char* obj;
        const char* says;
    };
    for (const Bad& b : {Bad{"v 0 0 0\nv 1 0 0\nf 1 2 3\n", "line 3"}, Bad{"v 0 0\n", "line 1"},
                         Bad{"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2\n", "line 4"}, Bad{"p 1\n", "unknown"}}) {
        Obj_Mesh mesh;
        std::string error;
        EXPECT_FALSE(Parse_Obj(b.obj, &mesh, &error)) << b.obj;
        EXPECT_NE(error.find(b.says), std::string::npos) << error;
    }
    // Texture and normal indices and negative indices are accepted.
    Obj_Mesh mesh;
    std::string error;
    ASSERT_TRUE(Parse_Obj("v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2/1/1 -1\n", &mesh, &error)) << error;
    EXPECT_EQ(mesh.faces[0].vertices, (std::vector<int>{0, 1, 2}));
}

TEST(Obj_Parse, AMaterialWithoutAColourIsAnError) {
    Convert_Options options;
    options.materials["gold"] = 40;
    const Convert_Result r = Convert("v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl lead\nf 1 2 3\n", options);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_NE(r.errors[0].find("lead"), std::string::npos);
}

}  // namespace
}  // namespace zdemo::tools::assets
