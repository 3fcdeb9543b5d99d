// The column-group fill, written once for every vector path: span.cpp
// includes this file inside each path's namespace, under that path's
// processor target, where Lanes16 and Lanes8 are the path's lane types of
// sixteen and eight columns (so it has no include guard, and nothing else
// includes it). A lane type L gives:
//
//   V, M            a vector of 32-bit lanes and a mask of lanes
//   Width           its lanes; All() the mask of every lane
//   Set1, Lane      a value in every lane; 0, 1, ... lane by lane
//   Add, Sub, Mul   wrapping 32-bit lane arithmetic; Min, Max signed
//   Floor16         each lane shifted right by 16 with the sign
//   Below_Unsigned(k, a, b), Less_Equal, Greater, Greater_Equal
//                   the lanes of k where a < b unsigned, a <= b, ...
//   Select(a, k, b) b in the lanes of k, a elsewhere; None(k): no lane
//   Quotient        lane by lane, truncated toward zero (divisors of 1 or
//                   more)
//   Min_Of, Max_Of  the least or greatest lane of k (k not empty)
//   Load, Store_Where(p, k, v, old)
//                   a row of the Z_Buffer; the store leaves the lanes
//                   outside k as old holds them
//   Store_Colours(k, slot, at, colours)
//                   the colour into the bytes of the lanes of k, of one
//                   page row (below)
//
// A group holds its columns in order, lane j being column x0 + j for a
// group that starts at any column x0. Lanes s, s + 4, s + 8, s + 12 share
// one plane (that of column x0 + s) and are consecutive bytes of it from
// byte column (x0 + s) / 4: call them slot s. Slot_Rows holds each slot's
// first byte of row 0; at is the row's offset from it.

// An edge's rows and depths in a group's lanes, k being the column's place
// along the edge.
template <typename L>
struct Edge_Lanes {
    typename L::M on;
    typename L::V row;
    typename L::V depth;
    static Edge_Lanes Of(const Edge_Run& edge, int x0, typename L::V lane) {
        const typename L::V k = L::Add(L::Set1(x0 - edge.x), lane);
        return {L::Below_Unsigned(L::All(), k, L::Set1(edge.n)), L::Floor16(L::Add(L::Set1(edge.y), L::Mul(k, L::Set1(edge.y_step)))),
                L::Add(L::Set1(edge.depth), L::Mul(k, L::Set1(edge.depth_step)))};
    }
};

// One group: columns x0 to x0 + Width - 1 of which those from to last are
// the polygon's and not yet filled. The group's columns are first recorded
// as the column tables would hold them after the edges, edge by edge in
// their order, then filled row by row.
template <typename L>
inline void Draw_Group(const Edge_Run* edges, int count, int x0, int from, int last, std::int32_t* z_buffer, const Slot_Planes& planes) {
    using V = typename L::V;
    using M = typename L::M;
    const V lane = L::Lane();
    const V zero = L::Set1(0);
    const V one = L::Set1(1);
    const V height = L::Set1(Screen_Height);
    using Lanes_Of_Edge = Edge_Lanes<L>;
    // Edge by edge in order, a column's top is taken by a row at or above
    // it and its bottom by one at or below it: the top ends as the highest
    // row of the edges on the column, with the depth of the last edge that
    // reaches that row, the bottom likewise. That choice is the same made
    // in pairs, the later of two taking a tie, so the first four edges are
    // met in a tree: each pair, then the two pairs. A polygon of fewer edges
    // meets its first edge more than once, which changes nothing. A column
    // that no edge reaches ends with a top of 32,768 and a bottom of
    // -32,769, just outside the 16-bit rows: like an untouched column, it
    // has no run, and its depths are never used.
    const V above_all = L::Set1(32768);   // greater than every row
    const V below_all = L::Set1(-32769);  // less than every row
    const int skipped = count < 4 ? 4 - count : 0;
    const Lanes_Of_Edge e0 = Lanes_Of_Edge::Of(edges[0], x0, lane);
    const Lanes_Of_Edge e1 = Lanes_Of_Edge::Of(edges[std::max(1 - skipped, 0)], x0, lane);
    const Lanes_Of_Edge e2 = Lanes_Of_Edge::Of(edges[std::max(2 - skipped, 0)], x0, lane);
    const Lanes_Of_Edge e3 = Lanes_Of_Edge::Of(edges[3 - skipped], x0, lane);
    const V top_0 = L::Select(above_all, e0.on, e0.row);
    const V top_2 = L::Select(above_all, e2.on, e2.row);
    const V bottom_0 = L::Select(below_all, e0.on, e0.row);
    const V bottom_2 = L::Select(below_all, e2.on, e2.row);
    const M top_1 = L::Less_Equal(e1.on, e1.row, top_0);
    const M top_3 = L::Less_Equal(e3.on, e3.row, top_2);
    const M bottom_1 = L::Greater_Equal(e1.on, e1.row, bottom_0);
    const M bottom_3 = L::Greater_Equal(e3.on, e3.row, bottom_2);
    const V top_01 = L::Select(top_0, top_1, e1.row);
    const V top_23 = L::Select(top_2, top_3, e3.row);
    const V bottom_01 = L::Select(bottom_0, bottom_1, e1.row);
    const V bottom_23 = L::Select(bottom_2, bottom_3, e3.row);
    const M top_from_23 = L::Less_Equal(L::All(), top_23, top_01);
    const M bottom_from_23 = L::Greater_Equal(L::All(), bottom_23, bottom_01);
    V top = L::Select(top_01, top_from_23, top_23);
    V bottom = L::Select(bottom_01, bottom_from_23, bottom_23);
    V top_depth = L::Select(L::Select(e0.depth, top_1, e1.depth), top_from_23, L::Select(e2.depth, top_3, e3.depth));
    V bottom_depth = L::Select(L::Select(e0.depth, bottom_1, e1.depth), bottom_from_23, L::Select(e2.depth, bottom_3, e3.depth));
    // Any edges after the fourth, in order.
    for (int e = 4; e < count; ++e) {
        const Lanes_Of_Edge edge = Lanes_Of_Edge::Of(edges[e], x0, lane);
        const M raises_top = L::Less_Equal(edge.on, edge.row, top);
        const M lowers_bottom = L::Greater_Equal(edge.on, edge.row, bottom);
        top = L::Select(top, raises_top, edge.row);
        top_depth = L::Select(top_depth, raises_top, edge.depth);
        bottom = L::Select(bottom, lowers_bottom, edge.row);
        bottom_depth = L::Select(bottom_depth, lowers_bottom, edge.depth);
    }
    // The columns from, ..., last of the group, as offsets from x0.
    const M in_span = L::Less_Equal(L::Greater_Equal(L::All(), lane, L::Set1(from - x0)), lane, L::Set1(last - x0));

    // A column has a run when its top is on the page (which an untouched
    // top of 32,000 is not), its bottom too, and its bottom is not above its
    // top: just when the rows drawn, from the top clipped to row 0 to the
    // bottom clipped to row 239, are not empty. The rows are 16-bit, so
    // bottom + 1 and the row count do not wrap.
    const V begin = L::Max(top, zero);
    const V end = L::Min(L::Add(bottom, one), height);
    const M drawn = L::Greater(in_span, end, begin);
    if (L::None(drawn)) return;
    // The step divides by the rows from top to bottom, not only those drawn.
    const V n = L::Add(L::Sub(bottom, top), one);
    // A lane not drawn divides by 1 or more as well (its step is not used),
    // so the division need not wait for the drawn lanes.
    const V step = L::Quotient(L::Sub(bottom_depth, top_depth), L::Max(n, one));
    const int y_begin = L::Min_Of(drawn, begin);
    const int y_end = L::Max_Of(drawn, end);

    // Lane by lane, a row y is drawn when y - begin, unsigned, is below the
    // number of rows drawn. The depth at row y is the top depth plus one
    // step per row from the top, wrapping as the stepping does.
    const V rows = L::Sub(end, begin);
    V from_begin = L::Sub(L::Set1(y_begin), begin);
    V depth = L::Add(top_depth, L::Mul(L::Sub(L::Set1(y_begin), top), step));
    // The Z_Buffer row is found from y each time: a pointer stepped on after
    // the last row would point past the end of the buffer.
    std::int32_t* const z_group = z_buffer + x0;
    // The slots' rows are found from one offset, the same for all four.
    std::uint8_t* const* const start = planes.start + (x0 & 3);
    const Slot_Rows slot{start[0], start[1], start[2], start[3]};
    const __m128i colours = _mm_set1_epi8(static_cast<char>(planes.colour));
    std::size_t at = static_cast<std::size_t>(y_begin) * Row_Pitch + static_cast<std::size_t>(x0 >> 2);
    for (int y = y_begin; y < y_end; ++y, at += Row_Pitch) {
        std::int32_t* const z = z_group + y * Screen_Width;
        const M on_row = L::Below_Unsigned(drawn, from_begin, rows);
        const V old = L::Load(z);
        // An equal depth does not draw: the polygon drawn first keeps it.
        const M nearer = L::Greater(on_row, old, depth);
        // The stores are never skipped: the rows of a group are drawn or not
        // in no order a branch would predict.
        L::Store_Where(z, nearer, depth, old);
        L::Store_Colours(nearer, slot, at, colours);
        depth = L::Add(depth, step);
        from_begin = L::Add(from_begin, one);
    }
}

// Polygons of one to four columns (from four on the groups cost less:
// BM_Draw_Polygons_Narrow): a group's rows cost as much for one column as
// for all of its own. The four columns' rows and depths are worked out from the edges in four lanes, a column a
// lane, the runs' depth steps divided all four at once, and each column's
// run then filled row by row.
inline void Draw_Narrow(const Edge_Run* edges, int count, int first, int last, const Fill_Target& t) {
    const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
    const __m128i columns = _mm_add_epi32(_mm_set1_epi32(first), lane);
    const __m128i zero = _mm_setzero_si128();
    const __m128i minus_one = _mm_set1_epi32(-1);
    __m128i top = _mm_set1_epi32(Column_Untouched);
    __m128i bottom = _mm_set1_epi32(Column_Bottom_Reset);
    __m128i top_depth = zero;
    __m128i bottom_depth = zero;

    // The edges in their order, as Scan_Edge records them: column x + k of
    // an edge has row and depth y + k y_step and depth + k depth_step (the
    // lanes' products and sums wrap as the stepping does); a row at or above
    // the top so far takes the top and its depth, one at or below the bottom
    // the bottom and its depth.
    for (int e = 0; e < count; ++e) {
        const Edge_Run& edge = edges[e];
        const __m128i k = _mm_sub_epi32(columns, _mm_set1_epi32(edge.x));
        const __m128i on_edge = _mm_and_si128(_mm_cmpgt_epi32(k, minus_one), _mm_cmpgt_epi32(_mm_set1_epi32(edge.n), k));
        const __m128i ys = _mm_add_epi32(_mm_set1_epi32(edge.y), _mm_mullo_epi32(k, _mm_set1_epi32(edge.y_step)));
        const __m128i depths = _mm_add_epi32(_mm_set1_epi32(edge.depth), _mm_mullo_epi32(k, _mm_set1_epi32(edge.depth_step)));
        const __m128i row = _mm_srai_epi32(ys, 16);
        const __m128i raises_top = _mm_andnot_si128(_mm_cmpgt_epi32(row, top), on_edge);
        const __m128i lowers_bottom = _mm_andnot_si128(_mm_cmpgt_epi32(bottom, row), on_edge);
        top = _mm_blendv_epi8(top, row, raises_top);
        top_depth = _mm_blendv_epi8(top_depth, depths, raises_top);
        bottom = _mm_blendv_epi8(bottom, row, lowers_bottom);
        bottom_depth = _mm_blendv_epi8(bottom_depth, depths, lowers_bottom);
    }

    // Each column's run as Fill_Polygon works it out: none for a column no
    // edge reached (its top of Column_Untouched lies below the screen), one
    // whose run lies off the screen's rows, or one with its bottom above its
    // top; the step divides the depth difference (wrapping in 32 bits) by
    // the number of rows, exact in double precision (columns.h).
    const __m128i n = _mm_sub_epi32(_mm_sub_epi32(bottom, top), minus_one);
    __m128i has_run = _mm_cmpgt_epi32(_mm_set1_epi32(last - first + 1), lane);
    has_run = _mm_and_si128(has_run, _mm_cmpgt_epi32(_mm_set1_epi32(Screen_Height), top));
    has_run = _mm_and_si128(has_run, _mm_cmpgt_epi32(bottom, minus_one));
    has_run = _mm_and_si128(has_run, _mm_cmpgt_epi32(n, zero));
    const __m128i divisor = _mm_max_epi32(n, _mm_set1_epi32(1));
    const __m128i step = _mm256_cvttpd_epi32(
        _mm256_div_pd(_mm256_cvtepi32_pd(_mm_sub_epi32(bottom_depth, top_depth)), _mm256_cvtepi32_pd(divisor)));
    // Clipped at the last row, then the rows above the screen stepped over.
    const __m128i skipped = _mm_max_epi32(_mm_sub_epi32(zero, top), zero);
    const __m128i rows = _mm_sub_epi32(_mm_min_epi32(n, _mm_sub_epi32(_mm_set1_epi32(Screen_Height), top)), skipped);
    const __m128i depth = _mm_add_epi32(top_depth, _mm_mullo_epi32(skipped, step));
    const __m128i first_row = _mm_max_epi32(top, zero);

    alignas(16) std::int32_t run_row[4];
    alignas(16) std::int32_t run_rows[4];
    alignas(16) Fixed run_depth[4];
    alignas(16) Fixed run_step[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(run_row), first_row);
    _mm_store_si128(reinterpret_cast<__m128i*>(run_rows), rows);
    _mm_store_si128(reinterpret_cast<__m128i*>(run_depth), depth);
    _mm_store_si128(reinterpret_cast<__m128i*>(run_step), step);
    for (unsigned runs = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(has_run))); runs != 0; runs &= runs - 1) {
        const int i = __builtin_ctz(runs);
        Fill_Run(t, first + i, {run_row[i], run_rows[i], run_depth[i], run_step[i]});
    }
}

// Up to three columns as Draw_Narrow fills them; more sixteen columns at a
// time, the last group of a polygon eight where at most eight columns
// remain. A group starts at the first column not yet filled, so that a
// polygon up to sixteen columns wide takes one group wherever it lies; near the right of the screen it starts at column 304 (or 312) at the
// latest and takes only the columns that the group before it has not.
inline void Draw_Edges(const Edge_Run* edges, int count, int first, int last, const Fill_Target& t) {
    if (count <= 0) return;
    first = std::max(first, 0);
    last = std::min(last, Screen_Width - 1);
    if (last - first < 3) {
        Draw_Narrow(edges, count, first, last, t);
        return;
    }
    const Slot_Planes planes(t);
    for (int next = first; next <= last;) {
        if (last - next < Lanes8::Width) {
            Draw_Group<Lanes8>(edges, count, std::min(next, Screen_Width - Lanes8::Width), next, last, t.z_buffer, planes);
            return;
        }
        const int x0 = std::min(next, Screen_Width - Lanes16::Width);
        Draw_Group<Lanes16>(edges, count, x0, next, last, t.z_buffer, planes);
        next = x0 + Lanes16::Width;
    }
}
