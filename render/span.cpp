// Z-buffered span fill: the column runs of one polygon written into the back
// page, plane by plane, wherever they are nearer than the Z_Buffer.
#include <algorithm>

#include "driver/demo.h"
#include "pc/wrap.h"
#include "render/render.h"

namespace zdemo {

void Fill_Columns(Demo& d, std::uint8_t colour, Column_Span span) {
    const std::uint32_t page = d.display.back_page;
    // Flip_Page keeps the back page at 0, 19,200 or 38,400, and the start-up
    // takes a Z_Buffer of 76,800 entries; anything else would address past
    // the planes or the buffer, so nothing is filled.
    if (page > Vga_Plane_Bytes - Page_Bytes || d.Z_Buffer.size() != std::size_t{Screen_Width} * Screen_Height) return;
    const int first = std::max<int>(span.first, 0);
    const int last = std::min<int>(span.last, Screen_Width - 1);
    auto& r = d.render;
    std::int32_t* z_buffer = d.Z_Buffer.data();

    for (int p = 0; p < 4; ++p) {
        d.pc.vga.Out16(Port_Seq_Index, static_cast<std::uint16_t>((0x0100 << p) | Seq_Map_Mask));
        // The Map Mask now selects plane p alone: a byte written straight
        // into that plane is what the VGA makes of a write to the window.
        std::uint8_t* plane = d.pc.vga.planes[static_cast<std::size_t>(p)].data() + page;
        for (int x = first + ((p - first) & 3); x <= last; x += 4) {
            const Column_Entry column = r.Column_Table[static_cast<std::size_t>(x)];
            std::int32_t top = column.top;
            if (top == Column_Untouched || top >= Screen_Height || column.bottom < 0) continue;
            std::int32_t n = column.bottom - top + 1;
            // Scan_Edge never leaves a bottom above its top; a table that
            // does has no run to fill.
            if (n <= 0) continue;
            const Column_Depth_Entry& depths = r.Column_Depth_Table[static_cast<std::size_t>(x)];
            Fixed depth = depths.top_depth;
            // The step divides by the number of rows, so the last row stops
            // one step short of the bottom depth.
            const Fixed step = Div_By_Positive(Sub32(depths.bottom_depth, depth), n);
            if (top + n > Screen_Height) n = Screen_Height - top;
            if (top < 0) {
                const std::int32_t k = -top;
                n -= k;
                depth = Add32(depth, Mul32(k, step));
                top = 0;
            }
            std::uint8_t* pixel = plane + top * static_cast<int>(Row_Pitch) + (x >> 2);
            std::int32_t* z = z_buffer + top * Screen_Width + x;
            for (; n > 0; --n, pixel += Row_Pitch, z += Screen_Width) {
                if (depth < *z) {
                    *z = depth;
                    *pixel = colour;
                }
                depth = Add32(depth, step);
            }
        }
    }
}

}  // namespace zdemo
