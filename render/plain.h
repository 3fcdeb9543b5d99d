// The polygon stage as the text of the algorithm reads: all 320 columns reset
// and swept per polygon, every pixel addressed by the planar rule and written
// through the Map Mask. Same results as the show's path, pixel for pixel;
// kept as its reference by the tests and the benchmarks, in a library of its
// own that the show does not link.
#pragma once

#include <cstdint>

#include "render/render.h"

namespace zdemo {

void Draw_Polygons_Plain(Demo& d);
// a and b are byte offsets of point-list entries in the model-data area.
void Scan_Edge_Plain(Demo& d, std::uint32_t a, std::uint32_t b);
void Fill_Columns_Plain(Demo& d, std::uint8_t colour);

}  // namespace zdemo
