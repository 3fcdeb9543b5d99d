// The polygon stage written the long way: every polygon resets and sweeps
// all 320 columns, edges are read from the point list by offset, and every
// pixel is addressed by the planar rule and written through the Map Mask.
// Draw_Polygons does the same work on the columns a polygon reaches only;
// the tests hold the two to identical pages, depths and colours.
#include <algorithm>

#include "data/data.h"
#include "driver/demo.h"
#include "pc/wrap.h"
#include "platform/platform.h"
#include "render/plain.h"
#include "render/render.h"

namespace zdemo {

// Draws an object's polygons by way of one set of column tables, which Draw_Polygons_Plain owns
// and hands to the two routines before it. For each polygon that passes the tests, the edge walk
// widens every column's top and bottom row and notes the depth at each. The fill then steps the
// depth down each column and writes the pixels nearer than the Z_Buffer. The order is fixed:
// reset, edges in outline order, fill, since a later edge replaces the depth on an equal row. Rows
// and depths are stepped in 16.16 fixed point.
void Scan_Edge_Plain(Demo& d, Column_Tables& r, std::uint32_t a, std::uint32_t b) {
    // This walk may reach any column, and it does not keep count of which.
    r.Touched = Whole_Screen;
    const std::uint8_t* list = d.model_data.data();
    std::uint32_t low = a;
    std::uint32_t high = b;
    if (Get_S16(list + a + pt::Screen_X) > Get_S16(list + b + pt::Screen_X)) {
        low = b;
        high = a;
    }
    const std::int16_t low_x = Get_S16(list + low + pt::Screen_X);
    const std::int16_t low_y = Get_S16(list + low + pt::Screen_Y);
    const std::int16_t low_z = Get_S16(list + low + pt::Depth);
    const std::int16_t high_x = Get_S16(list + high + pt::Screen_X);
    const std::int16_t high_y = Get_S16(list + high + pt::Screen_Y);
    const std::int16_t high_z = Get_S16(list + high + pt::Depth);

    const std::int32_t dx = high_x - low_x;
    // An edge within one column records nothing, and the return also keeps the next line from
    // dividing by zero.
    if (dx == 0) return;
    // Rows divide by the column steps, depths by the column count. From column 10, row 20, depth
    // 100 to column 14, row 28, depth 110, both steps are 2.0: column 14 gets row 28 but depth
    // 108, one step short of its end.
    const Fixed y_step = Div32(Shl32(Sub16(high_y, low_y), 16), dx);
    const Fixed depth_step = Div32(Shl32(Sub16(high_z, low_z), 16), dx + 1);
    std::int32_t n = dx + 1;
    std::int32_t x = low_x;
    Fixed y = Shl32(low_y, 16);
    Fixed depth = Shl32(low_z, 16);
    // Columns left of the screen are skipped in one multiplication, which wraps just as repeated
    // adding would. From column -3 to 5, n falls from 9 to 6 and the walk starts at column 0,
    // three steps on.
    if (x < 0) {
        const std::int32_t k = -x;
        n = n - k;
        if (n <= 0) return;
        y = Add32(y, Mul32(k, y_step));
        depth = Add32(depth, Mul32(k, depth_step));
        x = 0;
    }
    while (n > 0 && x <= Screen_Width - 1) {
        // The arithmetic shift rounds down, so a row of -0.5 becomes -1, not 0.
        const std::int16_t row = Wrap16(Sar32(y, 16));
        const auto i = static_cast<std::size_t>(x);
        if (row <= r.Column_Table[i].top) {
            r.Column_Table[i].top = row;
            r.Column_Depth_Table[i].top_depth = depth;
        }
        if (row >= r.Column_Table[i].bottom) {
            r.Column_Table[i].bottom = row;
            r.Column_Depth_Table[i].bottom_depth = depth;
        }
        x = x + 1;
        y = Add32(y, y_step);
        depth = Add32(depth, depth_step);
        n = n - 1;
    }
}

void Fill_Columns_Plain(Demo& d, const Column_Tables& r, std::uint8_t colour) {
    const std::uint32_t page = d.display.back_page;
    // The whole page must lie inside a plane and the Z_Buffer must match the screen; otherwise
    // nothing is drawn and the Map Mask keeps its value.
    if (page > Vga_Plane_Bytes - Page_Bytes || d.Z_Buffer.size() != std::size_t{Screen_Width} * Screen_Height) return;
    for (int p = 0; p < 4; ++p) {
        // The low byte selects the register and the high byte is its value: plane 2 sends a mask
        // of 4. The last pass leaves plane 3 selected.
        d.pc.vga.Out16(Port_Seq_Index, static_cast<std::uint16_t>(((1 << p) << 8) | Seq_Map_Mask));
        for (int c = 0; c < 80; ++c) {
            const int x = 4 * c + p;
            const auto i = static_cast<std::size_t>(x);
            std::int32_t top = r.Column_Table[i].top;
            const std::int32_t bottom = r.Column_Table[i].bottom;
            if (top == Column_Untouched || top >= Screen_Height || bottom < 0) continue;
            std::int32_t n = bottom - top + 1;
            if (n <= 0) continue;  // not left by Scan_Edge; no run to fill
            Fixed depth = r.Column_Depth_Table[i].top_depth;
            // The step must come from the unclipped run. With top -2, bottom 3 and depths 10 and
            // 22, n is 6 and the step 2; clipping then leaves rows 0 to 3, starting at depth 14.
            const Fixed step = Div32(Sub32(r.Column_Depth_Table[i].bottom_depth, depth), n);
            // The bottom is clipped while top may still be negative; the rows above the screen
            // come off n afterwards.
            if (top + n > Screen_Height) n = Screen_Height - top;
            if (top < 0) {
                const std::int32_t k = -top;
                n = n - k;
                depth = Add32(depth, Mul32(k, step));
                top = 0;
            }
            for (std::int32_t y = top; y < top + n; ++y) {
                const std::size_t entry = std::size_t{Screen_Width} * static_cast<std::size_t>(y) + i;
                if (depth < d.Z_Buffer[entry]) {
                    d.Z_Buffer[entry] = depth;
                    // The next clear of the buffer must reach this entry.
                    Screen_Box& w = d.render.z_written;
                    w.left = static_cast<std::int16_t>(std::min(static_cast<int>(w.left), x));
                    w.right = static_cast<std::int16_t>(std::max(static_cast<int>(w.right), x));
                    w.top = static_cast<std::int16_t>(std::min(static_cast<int>(w.top), y));
                    w.bottom = static_cast<std::int16_t>(std::max(static_cast<int>(w.bottom), y));
                    d.pc.vga.Write(page + Row_Pitch * static_cast<std::uint32_t>(y) + static_cast<std::uint32_t>(x / 4), colour);
                }
                depth = Add32(depth, step);
            }
        }
    }
}

void Draw_Polygons_Plain(Demo& d) {
    // Only the rows are reset per polygon. Old depths may stay, because the fill skips columns
    // that no edge has reached.
    Column_Tables r;
    const auto& work = d.render.Work_Record;
    const std::uint32_t model_offset = Get_U32(&work[rec::Model_Offset]);
    if (!Model_Fits(d, model_offset)) return;
    const std::uint32_t point_count = Get_U16(&d.model_data[model_offset]);
    const std::uint32_t polygon_count = Get_U16(&d.model_data[model_offset + 2]);
    const std::uint32_t point_base = Get_U16(&work[rec::Point_Base]);
    // Summed in 64 bits so that the check cannot wrap.
    if (std::uint64_t{point_base} + std::uint64_t{point_count} * Point_Record_Bytes > d.model_data.size()) return;
    const std::int16_t pos_z = Get_S16(&work[rec::Pos_Z]);

    for (std::uint32_t j = 0; j < polygon_count; ++j) {
        // A 4-byte header, 8 bytes a point, then 12 a polygon: with 8 points, polygon 2 starts 92
        // bytes into the model.
        const std::uint32_t record = model_offset + 4 + 8 * point_count + 12 * j;
        std::uint32_t vertex[4];
        std::uint32_t entry[4];
        for (int v = 0; v < 4; ++v) {
            vertex[v] = Get_U16(&d.model_data[record + 2 * static_cast<std::uint32_t>(v)]);
            entry[v] = point_base + 8 * vertex[v];
        }
        const std::uint32_t shade_point = Get_U16(&d.model_data[record + 8]);
        // The indices are checked before any point is read through them; a bad one drops just this
        // polygon.
        if (vertex[0] >= point_count || vertex[1] >= point_count || vertex[2] >= point_count ||
            vertex[3] >= point_count || shade_point >= point_count)
            continue;
        auto sx = [&](int v) { return std::int32_t{Get_S16(&d.model_data[entry[v] + pt::Screen_X])}; };
        auto sy = [&](int v) { return std::int32_t{Get_S16(&d.model_data[entry[v] + pt::Screen_Y])}; };
        auto sz = [&](int v) { return Get_S16(&d.model_data[entry[v] + pt::Depth]); };

        // 1. Back-face test.
        const std::int32_t cross = Sub32(Mul32(sx(1) - sx(0), sy(2) - sy(0)), Mul32(sy(1) - sy(0), sx(2) - sx(0)));
        // With rows counted downward, (0,0), (10,0), (10,10) gives 100 and is drawn; the reverse
        // order gives a negative value. Zero, a flat corner, is dropped too.
        if (!(cross > 0)) continue;
        // 2. Near test.
        if (sz(0) < 1 || sz(1) < 1 || sz(2) < 1 || sz(3) < 1) continue;
        // 3. Shading.
        const std::int16_t dist = Sub16(pos_z, Get_S16(&d.model_data[point_base + 8 * shade_point + pt::Depth]));
        const std::int32_t brightness = dist >= 2 ? dist - 2 : 0;
        // A distance of 65 gives 63, the last row accepted; 66 prints 64 and ends the run, with
        // the earlier polygons already filled.
        if (brightness > 63) {
            Print_Decimal(d, static_cast<std::uint32_t>(brightness));
            Common_Exit(d);
        }
        const std::uint8_t colour = Shade_Table(d)[256 * brightness + d.model_data[record + 10]];
        d.model_data[record + 11] = colour;
        // 4. Reset every column.
        for (auto& column : r.Column_Table) column = Column_Entry{};
        // 5. The edges.
        Scan_Edge_Plain(d, r, entry[0], entry[1]);
        Scan_Edge_Plain(d, r, entry[1], entry[2]);
        Scan_Edge_Plain(d, r, entry[2], entry[3]);
        // When the last index repeats the first, the third edge has already closed the outline.
        if (vertex[3] != vertex[0]) Scan_Edge_Plain(d, r, entry[3], entry[0]);
        // 6. Fill.
        Fill_Columns_Plain(d, r, colour);
    }
}

}  // namespace zdemo
