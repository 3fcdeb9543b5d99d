// The renderer: models drawn in place from the model-data area, points
// rotated and projected into the point list, polygons set up as per-column
// runs and filled through the Z_Buffer into the back page.
//
// render.h is the interface between the stages: transform (transform.cpp:
// Render_Object, Transform_Points), polygon set-up (polygon.cpp:
// Draw_Polygons) and span fill (span.cpp). Draw_Polygons works
// each polygon's columns out from its edges (columns.h) by the rules of the
// column tables and fills them, by the show's vector path. plain.h holds the
// same polygon stage written the long way over the column tables, for the
// tests and benchmarks only (it is not part of the show).
#pragma once

#include <array>
#include <cstdint>

#include "data/data.h"
#include "pc/wrap.h"
#include "render/render_state.h"

namespace zdemo {

struct Demo;

// Signed 32-bit division truncating toward zero, for a divisor of 1 or more:
// the quotient never overflows, so the 32-bit IDIV is exact. (Div32 of
// pc/wrap.h divides in 64 bits to cover -1; the renderer never divides by a
// negative value, and its divisions are the cost of every point and column.)
constexpr std::int32_t Div_By_Positive(std::int32_t a, std::int32_t b) { return a / b; }

constexpr int Sine_Entries = 320;
constexpr int Shade_Rows = 64;

// Field offsets inside a point-list entry.
namespace pt {
constexpr std::size_t Screen_X = 0;
constexpr std::size_t Screen_Y = 2;
constexpr std::size_t Depth = 4;
}  // namespace pt

// One point-list entry as the polygon stage reads it.
struct Screen_Point {
    std::int16_t x = 0;  // column, 0 at the left
    std::int16_t y = 0;  // row, 0 at the top
    std::int16_t z = 0;  // depth in front of the viewer
};

// 32768 * sin(2 pi k / 256), truncated and held within +-32767; entries 256
// to 319 repeat 0 to 63 so that the cosine of a is entry a + 64.
extern const std::array<std::int16_t, Sine_Entries> Sine_Table;

// ---------------------------------------------------------------- transform

// The sines and cosines of one object's three angles.
struct Rotation {
    std::int32_t sin_a = 0, cos_a = 0;  // about X
    std::int32_t sin_b = 0, cos_b = 0;  // about Y
    std::int32_t sin_c = 0, cos_c = 0;  // about Z
};
Rotation Make_Rotation(std::uint8_t angle_x, std::uint8_t angle_y, std::uint8_t angle_z);

// A point after the three rotations, before the object's position is added.
struct Rotated_Point {
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t z = 0;
};

// The rotation product: the exact 32-bit sum of two 16x16-bit products,
// shifted right by 15 with the sign; its low 16 bits are the coordinate.
constexpr std::int16_t Rotation_Product(std::int32_t sum) { return Wrap16(Sar32(sum, 15)); }

// About X, then Y, then Z; each step reads the coordinates of the step
// before it, never its own first result.
constexpr Rotated_Point Rotate_Point(const Rotation& r, std::int16_t x, std::int16_t y, std::int16_t z) {
    const std::int16_t y1 = Rotation_Product(Sub32(Mul32(y, r.cos_a), Mul32(z, r.sin_a)));
    const std::int16_t z1 = Rotation_Product(Add32(Mul32(z, r.cos_a), Mul32(y, r.sin_a)));
    const std::int16_t x2 = Rotation_Product(Sub32(Mul32(x, r.cos_b), Mul32(z1, r.sin_b)));
    const std::int16_t z2 = Rotation_Product(Add32(Mul32(z1, r.cos_b), Mul32(x, r.sin_b)));
    const std::int16_t x3 = Rotation_Product(Sub32(Mul32(x2, r.cos_c), Mul32(y1, r.sin_c)));
    const std::int16_t y3 = Rotation_Product(Add32(Mul32(y1, r.cos_c), Mul32(x2, r.sin_c)));
    return {x3, y3, z2};
}

// The screen position given to a point at depth 0 or behind the viewer. It
// is never drawn: every polygon with such a vertex is skipped whole.
constexpr std::int16_t Unprojected_X = 160;
constexpr std::int16_t Unprojected_Y = 120;

// The renderer's entry, for the object in Work_Record.
void Render_Object(Demo& d);
// Rotates, places and projects the model's points into the point list.
void Transform_Points(Demo& d);

// True when the model at offset lies wholly inside the models' part of the
// model-data area (header, points and polygons), and the show's areas have
// the sizes the renderer addresses.
bool Model_Fits(const Demo& d, std::uint32_t model_offset);

// ---------------------------------------------------------------- polygons

// Culls, shades, scans and fills every polygon of the object in Work_Record.
void Draw_Polygons(Demo& d);

// The parts of the fill that Draw_Polygons takes once per object: whether
// the back page and the Z_Buffer are what the fill addresses (when not,
// nothing is filled and the Map Mask is not written), and the Map Mask
// write after the last fill (each fill leaves it at plane 3).
bool Fill_Fits(const Demo& d);
void Select_Last_Plane(Demo& d);

}  // namespace zdemo
