// The polygon stage's two steps over the column tables, one edge and one
// polygon at a time: Scan_Edge records one edge into the
// tables, Fill_Columns fills them. The show works each polygon's columns out
// from its edges instead (render/columns.h); these take the show's own edge
// rule and fill (Set_Up_Edge, Record_Edge, Fill_Polygon) to the tables, so
// that the tests can give the show's rules any table at all.
#pragma once

#include <cstdint>

#include "driver/demo.h"
#include "render/plain.h"

namespace zdemo::testing {

// Records the edge from a to b into both column tables and widens Touched.
void Scan_Edge(Column_Tables& t, Screen_Point a, Screen_Point b);
// Sets the columns in Touched back to the reset values; Touched becomes empty.
void Reset_Column_Table(Column_Tables& t);
// Fills the column runs of the columns in span into the back page through
// the Z_Buffer, widens z_written by the span's columns at every row, and
// leaves the Map Mask selecting plane 3. Nothing is filled (and the Map Mask
// is not written) where the back page or the Z_Buffer is not what the fill
// addresses.
void Fill_Columns(Demo& d, const Column_Tables& t, std::uint8_t colour, Column_Span span = Whole_Screen);

}  // namespace zdemo::testing
