/*
 * Applies the renderer's edge and fill rules to column tables that the caller owns. Both paths go
 * through a Polygon_Columns, whose arrays count from its first column and not from the screen's
 * left side. Scan_Edge loads the columns under an edge, lets Record_Edge change them and stores
 * them back; Fill_Columns loads a span and hands it to Fill_Polygon. Touched gathers the range
 * that edges have written, and Reset_Column_Table relies on it to know what to put back.
 */
#include "support/column_tables.h"

#include <algorithm>

#include "render/columns.h"

namespace zdemo::testing {

namespace {

// The columns first to last of the tables, as a polygon's columns.
void Load_Columns(const Column_Tables& t, int first, int last, Polygon_Columns& c) {
    // With first = 5, table column 7 lands at index 2. When first is past last, only the two
    // bounds are set.
    c.first = first;
    c.last = last;
    for (int x = first; x <= last; ++x) {
        const auto i = static_cast<std::size_t>(x - first);
        const auto column = static_cast<std::size_t>(x);
        c.top[i] = t.Column_Table[column].top;
        c.bottom[i] = t.Column_Table[column].bottom;
        c.top_depth[i] = t.Column_Depth_Table[column].top_depth;
        c.bottom_depth[i] = t.Column_Depth_Table[column].bottom_depth;
    }
}

}  // namespace

void Scan_Edge(Column_Tables& t, Screen_Point a, Screen_Point b) {
    Edge_Run e;
    if (!Set_Up_Edge(a, b, &e)) return;
    // A run of n = 4 columns from x = 10 ends at column 13.
    const int last = e.x + e.n - 1;
    t.Touched.first = static_cast<std::int16_t>(std::min<int>(t.Touched.first, e.x));
    t.Touched.last = static_cast<std::int16_t>(std::max<int>(t.Touched.last, last));
    Polygon_Columns c;
    // The whole run is stored back below, so the entries have to hold the table's present values
    // before Record_Edge works on them.
    Load_Columns(t, e.x, last, c);
    Record_Edge(c, e);
    for (int x = e.x; x <= last; ++x) {
        const auto i = static_cast<std::size_t>(x - e.x);
        const auto column = static_cast<std::size_t>(x);
        // Every row an edge records is a 16-bit floor.
        t.Column_Table[column] = {static_cast<std::int16_t>(c.top[i]), static_cast<std::int16_t>(c.bottom[i])};
        t.Column_Depth_Table[column] = {c.top_depth[i], c.bottom_depth[i]};
    }
}

void Reset_Column_Table(Column_Tables& t) {
    // Clamped because Touched is used as an index range; an empty range runs the loop zero times.
    const int first = std::max<int>(t.Touched.first, 0);
    const int last = std::min<int>(t.Touched.last, Screen_Width - 1);
    for (int x = first; x <= last; ++x) t.Column_Table[static_cast<std::size_t>(x)] = Column_Entry{};
    t.Touched = No_Columns;
}

void Fill_Columns(Demo& d, const Column_Tables& t, std::uint8_t colour, Column_Span span) {
    if (!Fill_Fits(d)) return;
    const int first = std::max<int>(span.first, 0);
    const int last = std::min<int>(span.last, Screen_Width - 1);
    if (first <= last) {
        // The tables may hold any rows: the runs may reach every row.
        Screen_Box& w = d.render.z_written;
        w.left = static_cast<std::int16_t>(std::min<int>(w.left, first));
        w.right = static_cast<std::int16_t>(std::max<int>(w.right, last));
        w.top = 0;
        w.bottom = Screen_Height - 1;
    }
    const std::uint32_t page = d.display.back_page;
    auto& planes = d.pc.vga.planes;
    const Fill_Target target{{planes[0].data() + page, planes[1].data() + page, planes[2].data() + page, planes[3].data() + page},
                             d.Z_Buffer.data(),
                             colour};
    Polygon_Columns c;
    // An empty span gets here too, with z_written left as it was.
    Load_Columns(t, first, last, c);
    Fill_Polygon(c, target);
    Select_Last_Plane(d);
}

}  // namespace zdemo::testing
