// Polygon set-up: the per-polygon tests (facing, depth, shading), and the
// outline turned into one vertical run per screen column.
#include <algorithm>

#include "driver/demo.h"
#include "pc/wrap.h"
#include "platform/platform.h"
#include "render/columns.h"
#include "render/render.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zdemo {

namespace {

#if defined(__x86_64__)

// The edge's columns x to last, eight at a time in aligned groups of the
// tables: column x + k has y + k y_step and depth + k depth_step, wrapping as
// the stepping does, and each column is met once, so the eight compare and
// take their rows and depths side by side. Columns of a group outside the
// edge are stored back as they were.
__attribute__((target("avx2"))) void Scan_Columns_Avx2(Render_State& r, std::int32_t x, std::int32_t last, Fixed y,
                                                       Fixed y_step, Fixed depth, Fixed depth_step) {
    static_assert(sizeof(Column_Entry) == 4 && sizeof(Column_Depth_Entry) == 8);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i before_first = _mm256_set1_epi32(x - 1);
    const __m256i after_last = _mm256_set1_epi32(last + 1);
    const __m256i low_half = _mm256_set1_epi32(0xFFFF);
    for (std::int32_t x0 = x & ~7; x0 <= last; x0 += 8) {
        const __m256i xs = _mm256_add_epi32(_mm256_set1_epi32(x0), lane);
        const __m256i on_edge = _mm256_and_si256(_mm256_cmpgt_epi32(xs, before_first), _mm256_cmpgt_epi32(after_last, xs));
        const __m256i k = _mm256_sub_epi32(xs, _mm256_set1_epi32(x));
        const __m256i ys = _mm256_add_epi32(_mm256_set1_epi32(y), _mm256_mullo_epi32(k, _mm256_set1_epi32(y_step)));
        const __m256i depths = _mm256_add_epi32(_mm256_set1_epi32(depth), _mm256_mullo_epi32(k, _mm256_set1_epi32(depth_step)));
        const __m256i row = _mm256_srai_epi32(ys, 16);

        __m256i* entries_at = reinterpret_cast<__m256i*>(r.Column_Table.data() + x0);
        __m256i* depths_at = reinterpret_cast<__m256i*>(r.Column_Depth_Table.data() + x0);
        const __m256i entries = _mm256_loadu_si256(entries_at);
        const __m256i top = _mm256_srai_epi32(_mm256_slli_epi32(entries, 16), 16);
        const __m256i bottom = _mm256_srai_epi32(entries, 16);
        const __m256 pairs_a = _mm256_castsi256_ps(_mm256_loadu_si256(depths_at));
        const __m256 pairs_b = _mm256_castsi256_ps(_mm256_loadu_si256(depths_at + 1));
        const __m256i top_depth = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(pairs_a, pairs_b, 0x88)), 0xD8);
        const __m256i bottom_depth = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(pairs_a, pairs_b, 0xDD)), 0xD8);

        const __m256i raises_top = _mm256_andnot_si256(_mm256_cmpgt_epi32(row, top), on_edge);
        const __m256i lowers_bottom = _mm256_andnot_si256(_mm256_cmpgt_epi32(bottom, row), on_edge);
        const __m256i new_top = _mm256_blendv_epi8(top, row, raises_top);
        const __m256i new_bottom = _mm256_blendv_epi8(bottom, row, lowers_bottom);
        const __m256i new_top_depth = _mm256_blendv_epi8(top_depth, depths, raises_top);
        const __m256i new_bottom_depth = _mm256_blendv_epi8(bottom_depth, depths, lowers_bottom);

        _mm256_storeu_si256(entries_at, _mm256_or_si256(_mm256_and_si256(new_top, low_half), _mm256_slli_epi32(new_bottom, 16)));
        const __m256i low = _mm256_unpacklo_epi32(new_top_depth, new_bottom_depth);   // columns 0, 1 and 4, 5
        const __m256i high = _mm256_unpackhi_epi32(new_top_depth, new_bottom_depth);  // columns 2, 3 and 6, 7
        _mm256_storeu_si256(depths_at, _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(depths_at + 1, _mm256_permute2x128_si256(low, high, 0x31));
    }
}

#endif

Screen_Point Read_Point(const std::uint8_t* entry) {
    return {Get_S16(entry + pt::Screen_X), Get_S16(entry + pt::Screen_Y), Get_S16(entry + pt::Depth)};
}

}  // namespace

void Reset_Column_Table(Demo& d) {
    auto& r = d.render;
    const int first = std::max<int>(r.Touched.first, 0);
    const int last = std::min<int>(r.Touched.last, Screen_Width - 1);
    for (int x = first; x <= last; ++x) r.Column_Table[static_cast<std::size_t>(x)] = Column_Entry{};
    r.Touched = No_Columns;
}

namespace {

// groups: the AVX2 steps may be taken (the caller has checked the path and
// the processor).
void Scan_Edge_In(Render_State& r, Screen_Point a, Screen_Point b, bool groups) {
    const Screen_Point& low = a.x > b.x ? b : a;
    const Screen_Point& high = a.x > b.x ? a : b;
    // The two ends are ordered, so the width is 0 to 65,535 columns.
    const std::int32_t dx = high.x - low.x;
    if (dx == 0) return;  // one column: its rows come from the neighbouring edges

    // The row step divides by the width, the depth step by the number of
    // columns; both differences are 16-bit.
    const Fixed y_step = Div_By_Positive(To_Fixed(Sub16(high.y, low.y)), dx);
    const Fixed depth_step = Div_By_Positive(To_Fixed(Sub16(high.z, low.z)), dx + 1);
    std::int32_t n = dx + 1;
    std::int32_t x = low.x;
    Fixed y = To_Fixed(low.y);
    Fixed depth = To_Fixed(low.z);

    if (x < 0) {
        // The columns left of the screen are stepped over in one go.
        const std::int32_t k = -x;
        n -= k;
        if (n <= 0) return;
        y = Add32(y, Mul32(k, y_step));
        depth = Add32(depth, Mul32(k, depth_step));
        x = 0;
    }
    if (x >= Screen_Width) return;
    const std::int32_t last = std::min<std::int32_t>(x + n - 1, Screen_Width - 1);

    r.Touched.first = static_cast<std::int16_t>(std::min<std::int32_t>(r.Touched.first, x));
    r.Touched.last = static_cast<std::int16_t>(std::max<std::int32_t>(r.Touched.last, last));

#if defined(__x86_64__)
    // An edge of a few columns costs less column by column.
    constexpr std::int32_t Shortest_For_Groups = 4;
    if (groups && last - x + 1 >= Shortest_For_Groups) {
        Scan_Columns_Avx2(r, x, last, y, y_step, depth, depth_step);
        return;
    }
#endif
    Column_Entry* column = r.Column_Table.data() + x;
    Column_Depth_Entry* column_depth = r.Column_Depth_Table.data() + x;
    for (std::int32_t i = x; i <= last; ++i, ++column, ++column_depth) {
        const std::int16_t row = Fixed_Floor16(y);
        if (row <= column->top) {
            column->top = row;
            column_depth->top_depth = depth;
        }
        if (row >= column->bottom) {
            column->bottom = row;
            column_depth->bottom_depth = depth;
        }
        y = Add32(y, y_step);
        depth = Add32(depth, depth_step);
    }
    (void)groups;
}

}  // namespace

void Note_Z_Written(Render_State& r, const Screen_Point (&corners)[4], Column_Span columns) {
    const std::int32_t left = std::max<std::int32_t>(columns.first, 0);
    const std::int32_t right = std::min<std::int32_t>(columns.last, Screen_Width - 1);
    if (left > right) return;
    std::int32_t top = corners[0].y;
    std::int32_t bottom = corners[0].y;
    for (const Screen_Point& c : corners) {
        top = std::min<std::int32_t>(top, c.y);
        bottom = std::max<std::int32_t>(bottom, c.y);
    }
    // An edge steps by the 16-bit difference of its ends' rows. While no two
    // corners lie more than 32,767 rows apart that difference is exact, the
    // steps never pass the far end, and every row reached lies between the
    // corners; beyond that the rows wrap and may land anywhere.
    if (bottom - top > 32767) {
        top = 0;
        bottom = Screen_Height - 1;
    }
    top = std::max<std::int32_t>(top, 0);
    bottom = std::min<std::int32_t>(bottom, Screen_Height - 1);
    if (top > bottom) return;
    Screen_Box& w = r.Z_Written;
    w.left = static_cast<std::int16_t>(std::min<std::int32_t>(w.left, left));
    w.right = static_cast<std::int16_t>(std::max<std::int32_t>(w.right, right));
    w.top = static_cast<std::int16_t>(std::min<std::int32_t>(w.top, top));
    w.bottom = static_cast<std::int16_t>(std::max<std::int32_t>(w.bottom, bottom));
}

void Scan_Edge(Demo& d, Screen_Point a, Screen_Point b) { Scan_Edge_In(d.render, a, b, Fill_Uses_Groups(d.render)); }

namespace {

bool Prepare_Edge(Screen_Point a, Screen_Point b, Edge_Run* e) {
    const Screen_Point& low = a.x > b.x ? b : a;
    const Screen_Point& high = a.x > b.x ? a : b;
    const std::int32_t dx = high.x - low.x;
    if (dx == 0 || high.x < 0 || low.x >= Screen_Width) return false;
    const Fixed y_step = Div_By_Positive(To_Fixed(Sub16(high.y, low.y)), dx);
    const Fixed depth_step = Div_By_Positive(To_Fixed(Sub16(high.z, low.z)), dx + 1);
    Fixed y = To_Fixed(low.y);
    Fixed depth = To_Fixed(low.z);
    std::int32_t x = low.x;
    if (x < 0) {
        const std::int32_t k = -x;
        y = Add32(y, Mul32(k, y_step));
        depth = Add32(depth, Mul32(k, depth_step));
        x = 0;
    }
    *e = {x, std::min<std::int32_t>(high.x, Screen_Width - 1) - x + 1, y, y_step, depth, depth_step};
    return true;
}

void Scan_Local_Scalar(Polygon_Columns& c, const Edge_Run& e) {
    const std::size_t at = static_cast<std::size_t>(e.x - c.first);
    std::int32_t* top = c.top.data() + at;
    std::int32_t* bottom = c.bottom.data() + at;
    Fixed* top_depth = c.top_depth.data() + at;
    Fixed* bottom_depth = c.bottom_depth.data() + at;
    Fixed y = e.y;
    Fixed depth = e.depth;
    for (std::int32_t k = 0; k < e.n; ++k) {
        const std::int32_t row = Fixed_Floor16(y);
        if (row <= top[k]) {
            top[k] = row;
            top_depth[k] = depth;
        }
        if (row >= bottom[k]) {
            bottom[k] = row;
            bottom_depth[k] = depth;
        }
        y = Add32(y, e.y_step);
        depth = Add32(depth, e.depth_step);
    }
}

// Entries 0 to end - 1 at the reset values (the depths at 0).
void Reset_Entries(Polygon_Columns& c, std::int32_t end) {
    const auto n = static_cast<std::size_t>(end);
    std::fill_n(c.top.begin(), n, std::int32_t{Column_Untouched});
    std::fill_n(c.bottom.begin(), n, std::int32_t{Column_Bottom_Reset});
    std::fill_n(c.top_depth.begin(), n, Fixed{0});
    std::fill_n(c.bottom_depth.begin(), n, Fixed{0});
}

}  // namespace

void Draw_Polygons(Demo& d) {
    const auto& work = d.render.Work_Record;
    const std::uint32_t model_offset = Get_U32(&work[rec::Model_Offset]);
    if (!Model_Fits(d, model_offset)) return;
    std::uint8_t* model = d.model_data.data() + model_offset;
    const std::uint16_t point_count = Get_U16(model);
    const std::uint16_t polygon_count = Get_U16(model + 2);
    const std::uint32_t point_base = Get_U16(&work[rec::Point_Base]);
    // Render_Object always sets Point_Base to 6; any other value must still
    // keep every entry of the model's points inside the area.
    if (std::uint64_t{point_base} + std::uint64_t{point_count} * Point_Record_Bytes > d.model_data.size()) return;
    const std::uint8_t* point_list = d.model_data.data() + point_base;
    const std::int16_t pos_z = Get_S16(&work[rec::Pos_Z]);
    const std::uint8_t* shade = Shade_Table(d);
    // The path and the fill's bounds are the same for every polygon of the
    // object, and the Map Mask each fill leaves at plane 3 is written once,
    // after the last fill (or before the way out, so that it stands as the
    // fills before have left it).
    const bool fits = Fill_Fits(d);
    const Vector_Path path = Fill_Path(d.render);
    bool filled = false;
    Fill_Target target;
    if (fits) {
        const std::uint32_t page = d.display.back_page;
        auto& planes = d.pc.vga.planes;
        target = {{planes[0].data() + page, planes[1].data() + page, planes[2].data() + page, planes[3].data() + page},
                  d.Z_Buffer.data(),
                  0};
    }
    Polygon_Columns columns;

    std::uint8_t* polygon = model + Model_Header_Bytes + std::size_t{point_count} * Point_Record_Bytes;
    for (std::uint16_t j = 0; j < polygon_count; ++j, polygon += Polygon_Record_Bytes) {
        const std::uint16_t v0 = Get_U16(polygon + poly::Vertex);
        const std::uint16_t v1 = Get_U16(polygon + poly::Vertex + 2);
        const std::uint16_t v2 = Get_U16(polygon + poly::Vertex + 4);
        const std::uint16_t v3 = Get_U16(polygon + poly::Vertex + 6);
        const std::uint16_t shade_point = Get_U16(polygon + poly::Shade_Point);
        // The loader refuses models with an index past their points; a
        // polygon with one is skipped rather than drawn from another
        // object's points.
        if (v0 >= point_count || v1 >= point_count || v2 >= point_count || v3 >= point_count || shade_point >= point_count) continue;

        const Screen_Point p0 = Read_Point(point_list + std::size_t{v0} * Point_Record_Bytes);
        const Screen_Point p1 = Read_Point(point_list + std::size_t{v1} * Point_Record_Bytes);
        const Screen_Point p2 = Read_Point(point_list + std::size_t{v2} * Point_Record_Bytes);
        const Screen_Point p3 = Read_Point(point_list + std::size_t{v3} * Point_Record_Bytes);

        // Facing: drawn only when P0, P1, P2 run clockwise on the screen.
        const std::int32_t cross = Sub32(Mul32(p1.x - p0.x, p2.y - p0.y), Mul32(p1.y - p0.y, p2.x - p0.x));
        if (cross <= 0) continue;
        // No near clipping: a vertex at or behind the viewer drops the polygon.
        if (p0.z < 1 || p1.z < 1 || p2.z < 1 || p3.z < 1) continue;

        // Shading: how far the shading point lies toward the viewer.
        const std::int16_t toward = Sub16(pos_z, Get_S16(point_list + std::size_t{shade_point} * Point_Record_Bytes + pt::Depth));
        const std::int32_t brightness = toward >= 2 ? toward - 2 : 0;
        if (brightness >= Shade_Rows) {
            if (filled) Select_Last_Plane(d);
            Print_Decimal(d, static_cast<std::uint32_t>(brightness));
            Common_Exit(d);
        }
        const std::uint8_t colour = shade[brightness * 256 + polygon[poly::Base_Colour]];
        polygon[poly::Draw_Colour] = colour;

        // The edges as Scan_Edge would record them, into the polygon's own
        // columns: first the columns they reach, then each edge in turn.
        if (!fits) continue;
        filled = true;
        Edge_Run edges[4];  // the first count are set
        int count = 0;
        count += Prepare_Edge(p0, p1, &edges[count]);
        count += Prepare_Edge(p1, p2, &edges[count]);
        count += Prepare_Edge(p2, p3, &edges[count]);
        if (v3 != v0) count += Prepare_Edge(p3, p0, &edges[count]);
        if (count == 0) continue;
        std::int32_t first = Screen_Width;
        std::int32_t last = -1;
        for (int e = 0; e < count; ++e) {
            first = std::min(first, edges[e].x);
            last = std::max(last, edges[e].x + edges[e].n - 1);
        }
        Note_Z_Written(d.render, {p0, p1, p2, p3},
                       Column_Span{static_cast<std::int16_t>(first), static_cast<std::int16_t>(std::min(last, Screen_Width - 1))});
        // The vector steps cost less than column by column from a few
        // columns on (measured by BM_Frame_Model_By_Path, BM_Frame_Show_Letters
        // and BM_Draw_Polygons).
        constexpr std::int32_t Narrowest_For_Groups = 5;
        target.colour = colour;
#if defined(__x86_64__)
        if (last - first + 1 >= Narrowest_For_Groups) {
            if (path == Vector_Path::Avx512) {
                Draw_Edges_Avx512(edges, count, first, last, target);
                continue;
            }
            if (path == Vector_Path::Avx2) {
                Draw_Edges_Avx2(edges, count, first, last, target);
                continue;
            }
        }
#endif
        columns.first = first;
        columns.last = last;
        Reset_Entries(columns, last - first + 1);
        for (int e = 0; e < count; ++e) Scan_Local_Scalar(columns, edges[e]);
        Fill_Polygon(columns, target);
    }
    if (filled) Select_Last_Plane(d);
}

}  // namespace zdemo
