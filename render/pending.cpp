// Placeholder definitions until the renderer lands; delete with it.
#include "driver/demo.h"
namespace zdemo {
const std::array<std::int16_t, Sine_Entries> Sine_Table{};
void Render_Object(Demo&) {}
void Transform_Points(Demo&) {}
void Draw_Polygons(Demo&) {}
void Scan_Edge(Demo&, std::uint32_t, std::uint32_t) {}
void Fill_Columns(Demo&, std::uint8_t) {}
}  // namespace zdemo
