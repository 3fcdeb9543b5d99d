// One kernel written twice, to weigh Google Highway against our own vector
// code at the same speed: the narrow fill (Draw_Edges_Avx2, render/span.cpp),
// which for up to three columns works their rows and depths out from a
// polygon's edges side by side, divides their depth steps at once and fills
// their runs (four columns take the AVX2 path's column groups). Here it is
// written once in Highway's portable operations, compiled by Highway for
// every x86 target it attains (SSE4, AVX2, AVX-512) and, on other
// processors, for NEON or wasm SIMD128 alike. The benchmark runs both on the
// same polygons, after checking that they leave the same pixels and depths.
//
// Built only where Highway's headers are installed (libhwy-dev); nothing of
// the show uses it.
#include <cstdint>

#include "pc/vector_path.h"
#include "render/columns.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "bench/highway_bench.cpp"
#include <hwy/foreach_target.h>  // re-includes this file once per target
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace zdemo {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Highway's one-lane target (the baseline of a plain x86-64 build) has no
// vector of four lanes: the kernel is written for the others.
#if HWY_TARGET != HWY_SCALAR

// Highway 1.0.3 compares integers by < and > only.
template <class V>
HWY_INLINE auto At_Least(V a, V b) {
    return hn::Not(hn::Lt(a, b));
}
template <class V>
HWY_INLINE auto At_Most(V a, V b) {
    return hn::Not(hn::Gt(a, b));
}

// The truncated quotients of four 32-bit lanes, in double precision two
// lanes at a time (every target has two doubles a vector).
template <class D, class V>
HWY_INLINE V Quotient(D d, V dividend, V divisor) {
    const hn::Half<D> half;
    const hn::Rebind<double, decltype(half)> doubles;
    auto part = [&](auto a, auto b) { return hn::DemoteTo(half, hn::Div(hn::PromoteTo(doubles, a), hn::PromoteTo(doubles, b))); };
    return hn::Combine(d, part(hn::UpperHalf(half, dividend), hn::UpperHalf(half, divisor)),
                       part(hn::LowerHalf(half, dividend), hn::LowerHalf(half, divisor)));
}

void Draw_Narrow(const Edge_Run* edges, int count, int first, int last, const Fill_Target& t) {
    const hn::FixedTag<std::int32_t, 4> d;
    const auto lane = hn::Iota(d, 0);
    const auto columns = hn::Add(hn::Set(d, first), lane);
    const auto zero = hn::Zero(d);
    auto top = hn::Set(d, Column_Untouched);
    auto bottom = hn::Set(d, Column_Bottom_Reset);
    auto top_depth = zero;
    auto bottom_depth = zero;
    // The edges in their order, by the rule of the column tables.
    for (int e = 0; e < count; ++e) {
        const Edge_Run& edge = edges[e];
        const auto k = hn::Sub(columns, hn::Set(d, edge.x));
        const auto on_edge = hn::And(At_Least(k, zero), hn::Lt(k, hn::Set(d, edge.n)));
        const auto row = hn::ShiftRight<16>(hn::Add(hn::Set(d, edge.y), hn::Mul(k, hn::Set(d, edge.y_step))));
        const auto depth = hn::Add(hn::Set(d, edge.depth), hn::Mul(k, hn::Set(d, edge.depth_step)));
        const auto raises_top = hn::And(on_edge, At_Most(row, top));
        const auto lowers_bottom = hn::And(on_edge, At_Least(row, bottom));
        top = hn::IfThenElse(raises_top, row, top);
        top_depth = hn::IfThenElse(raises_top, depth, top_depth);
        bottom = hn::IfThenElse(lowers_bottom, row, bottom);
        bottom_depth = hn::IfThenElse(lowers_bottom, depth, bottom_depth);
    }
    // Each column's run, as Run_Of works it out.
    const auto height = hn::Set(d, Screen_Height);
    const auto n = hn::Add(hn::Sub(bottom, top), hn::Set(d, 1));
    const auto has_run = hn::And(hn::And(hn::Lt(lane, hn::Set(d, last - first + 1)), hn::Lt(top, height)),
                                 hn::And(At_Least(bottom, zero), hn::Gt(n, zero)));
    const auto step = Quotient(d, hn::Sub(bottom_depth, top_depth), hn::Max(n, hn::Set(d, 1)));
    const auto skipped = hn::Max(hn::Neg(top), zero);
    const auto rows = hn::Sub(hn::Min(n, hn::Sub(height, top)), skipped);
    const auto depth = hn::Add(top_depth, hn::Mul(skipped, step));

    alignas(16) std::int32_t run_row[4], run_rows[4], run_depth[4], run_step[4];
    hn::Store(hn::Max(top, zero), d, run_row);
    hn::Store(rows, d, run_rows);
    hn::Store(depth, d, run_depth);
    hn::Store(step, d, run_step);
    std::uint8_t bits[8] = {};
    hn::StoreMaskBits(d, has_run, bits);
    for (unsigned runs = bits[0]; runs != 0; runs &= runs - 1) {
        const int i = __builtin_ctz(runs);
        Fill_Run(t, first + i, {run_row[i], run_rows[i], run_depth[i], run_step[i]});
    }
}

#endif

}  // namespace HWY_NAMESPACE
}  // namespace zdemo
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace zdemo {
namespace {

constexpr std::int32_t Farthest = 0x7FFFFFFF;

// Narrow polygons of one to four columns as a small model's faces give
// them: two to four edges across the columns, rows on and around the page,
// depths a few hundred units deep.
struct Narrow_Polygon {
    Edge_Run edges[4];
    int count, first, last;
};

std::vector<Narrow_Polygon> Polygons() {
    std::mt19937 engine(2027);
    auto in = [&](int lo, int hi) { return lo + static_cast<int>(engine() % static_cast<unsigned>(hi - lo + 1)); };
    std::vector<Narrow_Polygon> polygons(4096);
    for (Narrow_Polygon& p : polygons) {
        const int width = in(1, 4);
        p.first = in(0, Screen_Width - width);
        p.last = p.first + width - 1;
        p.count = in(2, 4);
        for (int e = 0; e < p.count; ++e) {
            const int x = in(p.first, p.last);
            p.edges[e] = {x, in(1, p.last - x + 1), in(-10, 250) * 65536 + in(0, 65535), in(-8, 8) * 65536 + in(0, 65535),
                          in(200, 900) * 65536 + in(0, 65535), in(-3, 3) * 65536 + in(0, 65535)};
        }
    }
    return polygons;
}

struct Area {
    std::vector<std::uint8_t> planes[4];
    std::vector<std::int32_t> z;
    Area() : z(std::size_t{Screen_Width} * Screen_Height, Farthest) {
        for (auto& p : planes) p.assign(Page_Bytes, 0);
    }
    Fill_Target Target(std::uint8_t colour) { return {{planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data()}, z.data(), colour}; }
    bool operator==(const Area& o) const {
        for (int p = 0; p < 4; ++p)
            if (planes[p] != o.planes[p]) return false;
        return z == o.z;
    }
};

using Narrow_Fill = void (*)(const Edge_Run*, int, int, int, const Fill_Target&);

// Every polygon once into a fresh area; a pass over a buffer the polygons
// already fill draws nothing, so each pass starts from a farthest buffer.
void Draw_All(Narrow_Fill fill, const std::vector<Narrow_Polygon>& polygons, Area& area) {
    std::uint8_t colour = 1;
    for (const Narrow_Polygon& p : polygons) {
        fill(p.edges, p.count, p.first, p.last, area.Target(colour));
        colour = static_cast<std::uint8_t>(colour % 250 + 1);
    }
}

void Run(benchmark::State& state, Narrow_Fill fill, Vector_Path needs) {
    if (!Vector_Path_Available(needs)) {
        state.SkipWithError("this processor lacks the path");
        return;
    }
    const std::vector<Narrow_Polygon> polygons = Polygons();
    Area expected;
    Area got;
    Draw_All(Draw_Edges_Avx2, polygons, expected);
    Draw_All(fill, polygons, got);
    if (!(got == expected)) {
        state.SkipWithError("not the same pixels and depths as Draw_Edges_Avx2");
        return;
    }
    Area fresh;
    for (auto _ : state) {
        state.PauseTiming();
        got = fresh;
        state.ResumeTiming();
        Draw_All(fill, polygons, got);
        benchmark::DoNotOptimize(got.z.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(polygons.size()));
}

void BM_Narrow_Ours_Avx2(benchmark::State& state) { Run(state, Draw_Edges_Avx2, Vector_Path::Avx2); }
BENCHMARK(BM_Narrow_Ours_Avx2);

#if HWY_TARGETS & HWY_SSE4
void BM_Narrow_Highway_Sse4(benchmark::State& state) { Run(state, N_SSE4::Draw_Narrow, Vector_Path::Avx2); }
BENCHMARK(BM_Narrow_Highway_Sse4);
#endif
#if HWY_TARGETS & HWY_AVX2
void BM_Narrow_Highway_Avx2(benchmark::State& state) { Run(state, N_AVX2::Draw_Narrow, Vector_Path::Avx2); }
BENCHMARK(BM_Narrow_Highway_Avx2);
#endif
#if HWY_TARGETS & HWY_AVX3
void BM_Narrow_Highway_Avx512(benchmark::State& state) { Run(state, N_AVX3::Draw_Narrow, Vector_Path::Avx512); }
BENCHMARK(BM_Narrow_Highway_Avx512);
#endif

}  // namespace
}  // namespace zdemo

BENCHMARK_MAIN();

#endif
