/*
 * Builds the cube as six separate faces. Each face appends five points, its four corners and then
 * its shading point, and one polygon that names them by index from base. Corners are not shared
 * between faces, so the model ends with 30 points and 6 polygons.
 */
#include "support/cube_model.h"

namespace zdemo::testing {

// A cube of half-size s whose faces run clockwise seen from outside, each
// shaded by a point 30 units out along its normal.
tools::Model Cube(std::int16_t s, std::uint8_t colour) {
    tools::Model m;
    struct V {
        int x, y, z;
    };
    auto cross = [](V a, V b) { return V{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; };
    const V normals[6] = {{0, 0, -1}, {0, 0, 1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    for (const V& n : normals) {
        // The up vector must not be parallel to the normal, or the cross product below is zero and
        // the face collapses. For n = (0, 0, -1), up is (0, 1, 0) and right comes out as (1, 0,
        // 0).
        const V up = (n.y != 0) ? V{0, 0, n.y} : V{0, 1, 0};
        const V right = cross(up, V{-n.x, -n.y, -n.z});
        const auto base = static_cast<std::uint16_t>(m.points.size());
        const int corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
        for (const auto& c : corners) {
            m.points.push_back({static_cast<std::int16_t>(s * (n.x + c[0] * right.x + c[1] * up.x)),
                                static_cast<std::int16_t>(s * (n.y + c[0] * right.y + c[1] * up.y)),
                                static_cast<std::int16_t>(s * (n.z + c[0] * right.z + c[1] * up.z))});
        }
        m.points.push_back(
            {static_cast<std::int16_t>(30 * n.x), static_cast<std::int16_t>(30 * n.y), static_cast<std::int16_t>(30 * n.z)});
        m.polygons.push_back({{base, static_cast<std::uint16_t>(base + 1), static_cast<std::uint16_t>(base + 2),
                               static_cast<std::uint16_t>(base + 3)},
                              static_cast<std::uint16_t>(base + 4),
                              colour});
    }
    return m;
}

}  // namespace zdemo::testing
