// The display's page operations against the plain memory operations that
// bound them: Copy_Picture_To_Page against a memcpy of the page's bytes,
// Clear_Page against a memset. Also one star field step and one fade step.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "data/data.h"
#include "display/display.h"
#include "display/vector_paths.h"
#include "driver/demo.h"
#include "driver/driver.h"
#include "music/music.h"
#include "platform/platform.h"
#include "render/render.h"

namespace zdemo {
namespace {

// A machine in Mode-X with a background picture and a shade table, no host.
struct Bench_Show {
    std::unique_ptr<Pc> pc = std::make_unique<Pc>();
    std::unique_ptr<Demo> demo = std::make_unique<Demo>(*pc);

    Bench_Show() {
        Demo& d = *demo;
        d.background.resize(Picture_Bytes);
        for (std::size_t i = 0; i < Picture_Bytes; ++i) d.background[i] = static_cast<std::uint8_t>(i * 131 + i / 320);
        for (std::size_t i = Palette_Bytes; i < d.data.palette_record.size(); ++i)
            d.data.palette_record[i] = static_cast<std::uint8_t>(i | 1);
        Set_Mode_X(d);
    }
};

void BM_Copy_Picture_To_Page(benchmark::State& state) {
    Bench_Show s;
    std::size_t page = 0;
    for (auto _ : state) {
        s.demo->display.back_page = Page_Offsets[page];
        page = (page + 1) % 3;
        Copy_Picture_To_Page(*s.demo);
        benchmark::DoNotOptimize(s.pc->vga.planes[3][Page_Offsets[page]]);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(Picture_Bytes));
}
BENCHMARK(BM_Copy_Picture_To_Page);

void BM_Clear_Page(benchmark::State& state) {
    Bench_Show s;
    std::size_t page = 0;
    std::uint8_t colour = 0;
    for (auto _ : state) {
        s.demo->display.back_page = Page_Offsets[page];
        page = (page + 1) % 3;
        Clear_Page(*s.demo, colour++);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(Picture_Bytes));
}
BENCHMARK(BM_Clear_Page);

// The page copy's split of the buffer into planes, by each path this
// processor can take.
void BM_Split_Groups(benchmark::State& state) {
    const auto path = static_cast<Vector_Path>(state.range(0));
    if (!Vector_Path_Available(path)) {
        state.SkipWithError("not available on this processor");
        return;
    }
    Bench_Show s;
    auto& planes = s.pc->vga.planes;
    std::size_t page = 0;
    for (auto _ : state) {
        const std::uint32_t at = Page_Offsets[page];
        page = (page + 1) % 3;
        Split_Groups(path, {planes[0].data() + at, planes[1].data() + at, planes[2].data() + at, planes[3].data() + at},
                     s.demo->background.data(), Page_Bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(Picture_Bytes));
    const char* names[] = {"bytewise", "sse2", "avx2", "avx512"};
    state.SetLabel(names[state.range(0)]);
}
BENCHMARK(BM_Split_Groups)->DenseRange(0, 3);

// The floors: the same number of bytes moved or set as plain memory.
void BM_Floor_Memcpy_Page(benchmark::State& state) {
    std::vector<std::uint8_t> from(Picture_Bytes, 7), to(Picture_Bytes * 3);
    std::size_t page = 0;
    for (auto _ : state) {
        std::memcpy(to.data() + page * Picture_Bytes, from.data(), Picture_Bytes);
        page = (page + 1) % 3;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(Picture_Bytes));
}
BENCHMARK(BM_Floor_Memcpy_Page);

void BM_Floor_Memset_Page(benchmark::State& state) {
    std::vector<std::uint8_t> to(Picture_Bytes * 3);
    std::size_t page = 0;
    int colour = 0;
    for (auto _ : state) {
        std::memset(to.data() + page * Picture_Bytes, colour++ & 0xFF, Picture_Bytes);
        page = (page + 1) % 3;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(Picture_Bytes));
}
BENCHMARK(BM_Floor_Memset_Page);

// One step of a warmed-up field (about 130 to 150 stars).
void BM_Star_Field_Step(benchmark::State& state) {
    Bench_Show s;
    std::fill(s.demo->background.begin(), s.demo->background.end(), std::uint8_t{0});
    for (int i = 0; i < 350; ++i) Star_Field_Step(*s.demo);
    for (auto _ : state) {
        Star_Field_Step(*s.demo);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * Star_Slots);
}
BENCHMARK(BM_Star_Field_Step);

// One fade step over the whole palette, from black toward full, started
// afresh whenever it arrives.
void BM_Palette_Fade_Step(benchmark::State& state) {
    Bench_Show s;
    s.demo->display.Fade_Divisor = 30;
    Palette_Reset(*s.demo, Black_Palette.data());
    for (auto _ : state) {
        if (!Palette_Fade_Step(*s.demo, Full_Palette.data())) Palette_Reset(*s.demo, Black_Palette.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(Palette_Bytes));
}
BENCHMARK(BM_Palette_Fade_Step);

}  // namespace
}  // namespace zdemo
