// The renderer's stages: Transform_Points in points per second, and the
// polygon stage (Draw_Polygons with Fill_Columns) in pixels per second, the
// fast path beside the plain whole-screen one.
//
// The pixel count of a scene is the number of depth-buffer entries that one
// draw into a cleared buffer covers; the buffer is cleared outside the timed
// part of every iteration, so every iteration draws the same picture.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "data/data.h"
#include "display/display.h"
#include "driver/demo.h"
#include "driver/driver.h"
#include "music/music.h"
#include "pc/pc.h"
#include "pc/wrap.h"
#include "platform/platform.h"
#include "render/plain.h"
#include "render/render.h"

namespace zdemo {
namespace {

constexpr std::int32_t Farthest = 0x7FFFFFFF;

struct Point3 {
    std::int16_t x, y, z;
};

struct Bench_Model {
    std::vector<Point3> points;
    std::vector<std::array<std::uint16_t, 6>> polygons;  // four corners, shading point, colour
};

Point3 Round(double x, double y, double z) {
    return {static_cast<std::int16_t>(std::lround(x)), static_cast<std::int16_t>(std::lround(y)),
            static_cast<std::int16_t>(std::lround(z))};
}

// A ball of quads between rings and triangles at the poles, every face
// clockwise seen from outside, one shading point per face.
Bench_Model Ball(double radius, int stacks, int slices) {
    const double pi = 3.14159265358979323846;
    Bench_Model m;
    auto at = [&](int i, int j) {
        if (i == 0) return std::uint16_t{0};
        if (i == stacks) return static_cast<std::uint16_t>(1 + (stacks - 1) * slices);
        return static_cast<std::uint16_t>(1 + (i - 1) * slices + j % slices);
    };
    m.points.push_back(Round(0, radius, 0));
    for (int i = 1; i < stacks; ++i)
        for (int j = 0; j < slices; ++j) {
            const double t = pi * i / stacks, p = 2 * pi * j / slices;
            m.points.push_back(Round(radius * std::sin(t) * std::cos(p), radius * std::cos(t), radius * std::sin(t) * std::sin(p)));
        }
    m.points.push_back(Round(0, -radius, 0));
    for (int i = 0; i < stacks; ++i)
        for (int j = 0; j < slices; ++j) {
            // Down the rings and round them: this order runs clockwise seen
            // from outside.
            std::array<std::uint16_t, 4> c = {at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i + 1, j)};
            if (i == 0) c = {c[0], c[2], c[3], c[0]};           // north cap: a triangle
            if (i == stacks - 1) c = {c[0], c[1], c[2], c[0]};  // south cap
            const double t = pi * (i + 0.5) / stacks, p = 2 * pi * (j + 0.5) / slices;
            m.points.push_back(Round(60 * std::sin(t) * std::cos(p), 60 * std::cos(t), 60 * std::sin(t) * std::sin(p)));
            m.polygons.push_back({c[0], c[1], c[2], c[3], static_cast<std::uint16_t>(m.points.size() - 1),
                                  static_cast<std::uint16_t>(16 + (i + j) % 8)});
        }
    return m;
}

std::vector<std::uint8_t> Encode(const Bench_Model& m) {
    std::vector<std::uint8_t> b(4 + 8 * m.points.size() + 12 * m.polygons.size(), 0);
    Put_U16(&b[0], static_cast<std::uint16_t>(m.points.size()));
    Put_U16(&b[2], static_cast<std::uint16_t>(m.polygons.size()));
    std::size_t at = 4;
    for (const auto& p : m.points) {
        Put_S16(&b[at], p.x);
        Put_S16(&b[at + 2], p.y);
        Put_S16(&b[at + 4], p.z);
        at += 8;
    }
    for (const auto& p : m.polygons) {
        for (int k = 0; k < 5; ++k) Put_U16(&b[at + 2 * static_cast<std::size_t>(k)], p[static_cast<std::size_t>(k)]);
        b[at + 10] = static_cast<std::uint8_t>(p[5]);
        at += 12;
    }
    return b;
}

// A machine and the show's areas with one model in place.
struct Bench_Rig {
    std::unique_ptr<Pc> pc = std::make_unique<Pc>();
    std::unique_ptr<Demo> d = std::make_unique<Demo>(*pc);

    explicit Bench_Rig(const Bench_Model& model) {
        d->model_data.assign(Model_Data_Size, 0);
        d->Z_Buffer.assign(std::size_t{Screen_Width} * Screen_Height, Farthest);
        std::uint8_t* shade = d->data.palette_record.data() + Palette_Bytes;
        for (int r = 0; r < 64; ++r)
            for (int c = 0; c < 256; ++c) shade[256 * r + c] = static_cast<std::uint8_t>(c + 4 * r);
        const auto bytes = Encode(model);
        std::copy(bytes.begin(), bytes.end(), d->model_data.begin() + Model_Data_Start);
        Put_U32(&d->render.Work_Record[rec::Model_Offset], Model_Data_Start);
        d->render.Work_Record[rec::Visible] = 1;
    }
    void Place(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::int16_t z) {
        auto& w = d->render.Work_Record;
        w[rec::Angle_X] = a;
        w[rec::Angle_Y] = b;
        w[rec::Angle_Z] = c;
        Put_S16(&w[rec::Pos_Z], z);
        Put_U16(&w[rec::Point_Base], Point_List_Start);
    }
    void Clear() { std::fill(d->Z_Buffer.begin(), d->Z_Buffer.end(), Farthest); }
    std::int64_t Covered() const {
        return std::count_if(d->Z_Buffer.begin(), d->Z_Buffer.end(), [](std::int32_t z) { return z != Farthest; });
    }
};

void BM_Transform_Points(benchmark::State& state) {
    // 7000 points, the most an object may have.
    Bench_Model m;
    for (int i = 0; i < Point_List_Entries; ++i)
        m.points.push_back(Round(std::fmod(i * 37.0, 200) - 100, std::fmod(i * 53.0, 200) - 100, std::fmod(i * 71.0, 200) - 100));
    Bench_Rig rig(m);
    std::uint8_t angle = 0;
    for (auto _ : state) {
        rig.Place(angle, static_cast<std::uint8_t>(angle * 3), static_cast<std::uint8_t>(angle * 5), 400);
        Transform_Points(*rig.d);
        benchmark::DoNotOptimize(rig.d->model_data.data());
        ++angle;
    }
    state.SetItemsProcessed(state.iterations() * Point_List_Entries);
    state.SetLabel("points");
}
BENCHMARK(BM_Transform_Points);

// Scenes for the polygon stage: the ball's size on the screen and its facets.
struct Scene {
    double radius;
    int stacks, slices;
    std::int16_t depth;
};
constexpr Scene Scenes[] = {
    {100, 12, 16, 400},   // 0: a ship-sized object, 192 faces, about a fifth of the screen
    {100, 40, 60, 900},   // 1: 2,400 small faces
    {100, 8, 12, 130},    // 2: a ball larger than the screen
};

template <bool Fast>
void BM_Draw_Polygons(benchmark::State& state) {
    const Scene& s = Scenes[state.range(0)];
    Bench_Rig rig(Ball(s.radius, s.stacks, s.slices));
    rig.Place(20, 40, 10, s.depth);
    Transform_Points(*rig.d);
    Draw_Polygons(*rig.d);
    const std::int64_t pixels = rig.Covered();
    for (auto _ : state) {
        state.PauseTiming();
        rig.Clear();
        state.ResumeTiming();
        if constexpr (Fast) {
            Draw_Polygons(*rig.d);
        } else {
            Draw_Polygons_Plain(*rig.d);
        }
        benchmark::DoNotOptimize(rig.d->Z_Buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * pixels);
    state.counters["pixels"] = static_cast<double>(pixels);
    state.SetLabel(Fast ? "fast" : "plain");
}
double Min_Of(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

// The minimum over repetitions is the figure least disturbed by the other
// work of a shared machine.
BENCHMARK(BM_Draw_Polygons<true>)->DenseRange(0, 2)->ComputeStatistics("min", Min_Of);
BENCHMARK(BM_Draw_Polygons<false>)->DenseRange(0, 2)->ComputeStatistics("min", Min_Of);

// Narrow polygons, as the thin walls and bevels of the show's letters are:
// strips of quads range(0) columns wide and 12 rows tall, one every 6
// columns along 19 bands of the screen, each leaning one row from its left
// to its right. The point list is written directly (no transform), so the
// figure is the polygon stage's alone: about 1,000 polygons of a few dozen
// pixels each.
void BM_Draw_Polygons_Narrow(benchmark::State& state) {
    const auto width = static_cast<int>(state.range(0));
    Bench_Model m;
    std::vector<Point3> list;
    for (int band = 0; band < 19; ++band)
        for (int left = 0; left + width <= Screen_Width; left += 6) {
            const auto l = static_cast<std::int16_t>(left);
            const auto r = static_cast<std::int16_t>(left + width - 1);
            const auto top = static_cast<std::int16_t>(2 + 12 * band);
            const auto bottom = static_cast<std::int16_t>(top + 11);
            const auto z = static_cast<std::int16_t>(300 + (left * 7 + band * 13) % 500);
            const auto first = static_cast<std::uint16_t>(list.size());
            list.push_back({l, top, z});
            list.push_back({r, static_cast<std::int16_t>(top + 1), static_cast<std::int16_t>(z + 40)});
            list.push_back({r, bottom, static_cast<std::int16_t>(z + 40)});
            list.push_back({l, static_cast<std::int16_t>(bottom - 1), z});
            m.polygons.push_back({first, static_cast<std::uint16_t>(first + 1), static_cast<std::uint16_t>(first + 2),
                                  static_cast<std::uint16_t>(first + 3), 0, static_cast<std::uint16_t>(16 + band % 8)});
        }
    m.points.assign(list.size(), Point3{0, 0, 0});
    Bench_Rig rig(m);
    rig.Place(0, 0, 0, 400);
    // Entry 0 also shades every strip: 400 - 300 - 2 would pass the shade
    // table's rows, so its depth is set apart from the corners'.
    list[0].z = 390;
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::uint8_t* entry = &rig.d->model_data[Point_List_Start + 8 * i];
        Put_S16(entry + 0, list[i].x);
        Put_S16(entry + 2, list[i].y);
        Put_S16(entry + 4, list[i].z);
    }
    Draw_Polygons(*rig.d);
    const std::int64_t pixels = rig.Covered();
    for (auto _ : state) {
        state.PauseTiming();
        rig.Clear();
        state.ResumeTiming();
        Draw_Polygons(*rig.d);
        benchmark::DoNotOptimize(rig.d->Z_Buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * pixels);
    state.counters["pixels"] = static_cast<double>(pixels);
    state.counters["polygons"] = static_cast<double>(m.polygons.size());
}
BENCHMARK(BM_Draw_Polygons_Narrow)->Arg(2)->Arg(3)->Arg(4)->Arg(5)->Arg(8)->ComputeStatistics("min", Min_Of);

}  // namespace
}  // namespace zdemo

BENCHMARK_MAIN();
