// The rules every model of the show obeys, checked on the model's own bytes:
// indices below the point count, at most 7000 points, planar convex quads,
// faces that wind clockwise seen from outside, coordinates that stay far from
// the 16-bit limits after rotation, and shading points that never come more
// than 65 units toward the viewer, whatever the angles.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/datafile/datafile_writer.h"

namespace zdemo::tools::assets {

// The renderer's sine table: 32768 sin(2 pi k / 256), truncated, held within
// +-32767, entries 256..319 repeating 0..63.
const std::array<std::int16_t, 320>& Sine();

struct Rotated {
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t z = 0;
};

// The renderer's rotation, step for step: about X, then Y, then Z, each
// coordinate the floor of a 32-bit sum of products over 32768, kept to 16 bits.
Rotated Rotate(std::int16_t x, std::int16_t y, std::int16_t z, std::uint8_t a, std::uint8_t b, std::uint8_t c);

// How far toward the viewer a shading point comes at the given angles: the
// renderer's d = Pos_Z - Z, which is the negated rotated z whatever Pos_Z is.
int Shade_Distance(const Model_Point& p, std::uint8_t a, std::uint8_t b, std::uint8_t c);

// The largest d over every orientation. The third rotation turns x and y
// only, so d depends on the first two angles alone and the 65,536 pairs
// cover all 16,777,216 triples.
int Max_Shade_Distance(const Model_Point& p);

constexpr int Fatal_Shade_Distance = 66;  // d - 2 above 63 ends the show
constexpr int Max_Points = 7000;
constexpr int Max_Point_Length = 8192;    // rotated coordinates stay far inside 16 bits

struct Model_Report {
    std::vector<std::string> errors;
    std::vector<std::string> notes;
    int max_shade_distance = 0;  // over every shading point used by a polygon
    bool closed = false;         // every edge met once in each direction
    double signed_volume = 0;    // positive when faces wind clockwise seen from outside
};

// Checks every rule above. exhaustive_shading: the 65,536-pair search for
// every shading point (otherwise a bound from the point's length).
Model_Report Check_Model(const Model& model, bool exhaustive_shading = true);

// The outward normal of a polygon as the renderer sees it: the cross product
// of its first two edges (positive toward the outside for clockwise faces).
std::array<std::int64_t, 3> Face_Cross(const Model& model, const Model_Polygon& polygon);

}  // namespace zdemo::tools::assets
