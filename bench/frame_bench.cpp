// Whole frames as the show runs them, against the plain memory operations
// that bound them, measured in the same run.
//
// The frames: a model of 512 polygons over a picture (the frame of scenes 1
// and 2: the object turned by name, Clear_Z_Buffer, Draw_Objects, Flip_Page,
// Copy_Picture_To_Page, Poll_Exit_Key), and the frame of scene 3 over the
// star field (besides those, Palette_Upload, Star_Field_Step,
// Palette_Fade_Step and Check_Pending_Message).
//
// The floor of a frame is what it must at least do to memory: set the
// 307,200 bytes of the Z_Buffer, write the 76,800 bytes of the page from the
// background buffer, and for every pixel the model covers, write its depth
// (4 bytes) and its colour (1 byte). The floor frame (bench/floor.h) does
// exactly that with the fastest plain stores and copies this processor has,
// on cache-line-aligned buffers of the same sizes, and each frame benchmark
// runs it interleaved with its frames: eight frames, then eight floor frames,
// each batch timed in the CPU time of the benchmark's thread (so that the
// preemptions of a loaded machine count in neither). The benchmark's time is
// the frame's; its counters floor_us and ratio give the floor beside it.
// At the end the program prints each frame's time as a multiple of its floor.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/data.h"
#include "display/display.h"
#include "driver/demo.h"
#include "driver/driver.h"
#include "bench/floor.h"
#include "music/music.h"
#include "pc/wrap.h"
#include "platform/platform.h"
#include "render/render.h"
#include "tools/datafile/datafile_writer.h"

namespace zdemo {
namespace {

constexpr std::int32_t Farthest = 0x7FFFFFFF;
constexpr std::size_t Z_Buffer_Bytes = std::size_t{Screen_Width} * Screen_Height * 4;
constexpr std::size_t Pixel_Floor_Bytes = 5;  // a depth and a colour per covered pixel

// The frame's object turns by 6 steps a frame, as in scene 2; 128 frames make
// the whole cycle of its orientations.
constexpr int Turn_Per_Frame = 6;
constexpr int Frames_Per_Cycle = 128;

// A ball of 16 rings of 32 faces (quads between rings, triangles at the
// poles), every face clockwise seen from outside, one shading point per face
// 60 units out along its middle.
tools::Model Ball_Model(double radius, int stacks, int slices) {
    const double pi = 3.14159265358979323846;
    auto round16 = [](double v) { return static_cast<std::int16_t>(std::lround(v)); };
    auto on_ball = [&](double r, double t, double p) {
        return tools::Model_Point{round16(r * std::sin(t) * std::cos(p)), round16(r * std::cos(t)),
                                  round16(r * std::sin(t) * std::sin(p))};
    };
    tools::Model m;
    auto at = [&](int i, int j) {
        if (i == 0) return std::uint16_t{0};
        if (i == stacks) return static_cast<std::uint16_t>(1 + (stacks - 1) * slices);
        return static_cast<std::uint16_t>(1 + (i - 1) * slices + j % slices);
    };
    m.points.push_back({0, round16(radius), 0});
    for (int i = 1; i < stacks; ++i)
        for (int j = 0; j < slices; ++j) m.points.push_back(on_ball(radius, pi * i / stacks, 2 * pi * j / slices));
    m.points.push_back({0, round16(-radius), 0});
    for (int i = 0; i < stacks; ++i)
        for (int j = 0; j < slices; ++j) {
            std::array<std::uint16_t, 4> c = {at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i + 1, j)};
            if (i == 0) c = {c[0], c[2], c[3], c[0]};
            if (i == stacks - 1) c = {c[0], c[1], c[2], c[0]};
            m.points.push_back(on_ball(60, pi * (i + 0.5) / stacks, 2 * pi * (j + 0.5) / slices));
            tools::Model_Polygon p;
            p.vertex = c;
            p.shade_point = static_cast<std::uint16_t>(m.points.size() - 1);
            p.base_colour = static_cast<std::uint8_t>(16 + (i + j) % 8);
            m.polygons.push_back(p);
        }
    return m;
}

std::vector<std::uint8_t> Bench_Palette_Record() {
    std::vector<std::uint8_t> record(Palette_Record_Bytes);
    for (std::size_t i = 0; i < Palette_Bytes; ++i) record[i] = static_cast<std::uint8_t>((i * 7) % 64);
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 256; ++c)
            record[Palette_Bytes + static_cast<std::size_t>(r * 256 + c)] = Wrap8u(c + 4 * r);
    return record;
}

// The show's state after its start-up, with one object: "dship", the ball,
// 400 units in front of the viewer, where it covers about a fifth of the
// screen. The data file goes through the show's own loader.
struct Frame_Rig {
    std::unique_ptr<Pc> pc = std::make_unique<Pc>();
    std::unique_ptr<Demo> demo = std::make_unique<Demo>(*pc);

    Frame_Rig() : Frame_Rig(Ball_File()) {}

    static std::vector<std::uint8_t> Ball_File() {
        tools::Data_File_Writer w;
        w.Add_Model("ball", Ball_Model(100, 16, 32));
        tools::Object_Start ship;
        ship.angle_x = 20;
        ship.pos_z = 400;
        w.Add_Object("dship", ship, "ball");
        w.Add_Palette_Record(Bench_Palette_Record());
        return w.Bytes();
    }

    explicit Frame_Rig(const std::vector<std::uint8_t>& data_file) {
        Demo& d = *demo;
        Load(data_file);

        Set_Mode_X(d);
        for (std::uint32_t page : Page_Offsets) {
            d.display.back_page = page;
            Clear_Page(d, 0);
        }
        Clear_Z_Buffer(d);
        d.display.Fade_Divisor = 20;
        Palette_Reset(d, Black_Palette.data());
    }

    void Load(const std::vector<std::uint8_t>& file) {
        Demo& d = *demo;
        d.background.assign(Picture_Bytes, 0);
        d.Z_Buffer.assign(std::size_t{Screen_Width} * Screen_Height, Farthest);
        d.model_data.assign(Model_Data_Size, 0);
        d.driver.Heap_Size = 65535;
        d.heap.assign(d.driver.Heap_Size, 0);
        d.data.slot_area = d.driver.Heap_Size - Slot_Area_Bytes;
        Heap_Init(d);
        Init_Object_Slots(d);

        const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("zdemo-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        const std::filesystem::path previous = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        std::ofstream(dir / "bench.dat", std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                                static_cast<std::streamsize>(file.size()));
        const bool failed = Exits([&] { Load_Data_File(d, "bench.dat"); });
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(dir);
        if (failed) throw std::runtime_error("the benchmark's data file did not load");
    }

    static bool Exits(const std::function<void()>& f) {
        try {
            f();
        } catch (const Exit_Unwind&) {
            return true;
        }
        return false;
    }

    std::uint8_t* Ship() { return &demo->heap[Objreftable_Find_Object(*demo, Make_Name("dship"))]; }

    // A sky-like picture: bands of colour with some texture.
    void Sky_Picture() {
        for (std::size_t i = 0; i < Picture_Bytes; ++i)
            demo->background[i] = static_cast<std::uint8_t>(32 + (i / 320) / 8 + (i * 131 % 7));
    }
    // The star field as the transition into scene 3 leaves it.
    void Star_Field() {
        std::fill(demo->background.begin(), demo->background.end(), std::uint8_t{0});
        for (int i = 0; i < 350; ++i) Star_Field_Step(*demo);
    }

    void Turn() {
        std::uint8_t* ship = Ship();
        ship[rec::Angle_Y] = Add8u(ship[rec::Angle_Y], Turn_Per_Frame);
    }

    // The frame of scene 2.
    void Model_Frame() {
        Demo& d = *demo;
        Turn();
        Clear_Z_Buffer(d);
        Draw_Objects(d);
        Flip_Page(d);
        Copy_Picture_To_Page(d);
        Poll_Exit_Key(d);
    }

    // The frame of scene 3, with the object turning as above instead of
    // flying off, so it covers the same pixels as Model_Frame. The fade
    // starts again from black whenever it arrives.
    void Scene_3_Frame() {
        Demo& d = *demo;
        Palette_Upload(d, d.display.Current_Palette.data());
        Turn();
        Star_Field_Step(d);
        Clear_Z_Buffer(d);
        Draw_Objects(d);
        Flip_Page(d);
        Copy_Picture_To_Page(d);
        if (!Palette_Fade_Step(d, Data_Palette(d))) Palette_Reset(d, Black_Palette.data());
        Check_Pending_Message(d);
        Poll_Exit_Key(d);
    }

    std::int64_t Covered() const {
        return std::count_if(demo->Z_Buffer.begin(), demo->Z_Buffer.end(), [](std::int32_t z) { return z != Farthest; });
    }
};

// The pixels the model covers, on average over its cycle of orientations.
double Covered_Pixels() {
    static const double pixels = [] {
        Frame_Rig rig;
        std::int64_t total = 0;
        for (int i = 0; i < Frames_Per_Cycle; ++i) {
            rig.Turn();
            Clear_Z_Buffer(*rig.demo);
            Draw_Objects(*rig.demo);
            total += rig.Covered();
        }
        return static_cast<double>(total) / Frames_Per_Cycle;
    }();
    return pixels;
}

double Floor_Bytes(double pixels) { return Z_Buffer_Bytes + Picture_Bytes + Pixel_Floor_Bytes * pixels; }


// ---------------------------------------------------------------- frames

std::int64_t Thread_Cpu_Ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

constexpr int Batch = 8;

double Min_Of(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

// Frames and their floor, interleaved batch by batch; the iteration's time
// is one frame's.
template <typename Frame>
void Frames_Beside_Floor(benchmark::State& state, Frame frame, double pixels) {
    Frame_Floor floor(static_cast<std::size_t>(pixels) + 1);
    std::int64_t frames_ns = 0;
    std::int64_t floors_ns = 0;
    for (auto _ : state) {
        const std::int64_t start = Thread_Cpu_Ns();
        for (int i = 0; i < Batch; ++i) frame();
        benchmark::ClobberMemory();
        const std::int64_t middle = Thread_Cpu_Ns();
        for (int i = 0; i < Batch; ++i) floor.Frame(static_cast<std::size_t>(pixels));
        benchmark::ClobberMemory();
        const std::int64_t end = Thread_Cpu_Ns();
        frames_ns += middle - start;
        floors_ns += end - middle;
        state.SetIterationTime(static_cast<double>(middle - start) / Batch * 1e-9);
    }
    const double floors = static_cast<double>(state.iterations()) * Batch;
    // Rates of the frames alone, from their own time.
    const double frame_s = floors > 0 ? static_cast<double>(frames_ns) / floors * 1e-9 : 0.0;
    if (frame_s > 0) {
        state.counters["frames/s"] = 1 / frame_s;
        state.counters["pixels/s"] = pixels / frame_s;
        state.counters["floor_bytes/s"] = Floor_Bytes(pixels) / frame_s;
    }
    state.counters["floor_us"] = floors > 0 ? static_cast<double>(floors_ns) / floors / 1000 : 0.0;
    state.counters["ratio"] = floors_ns > 0 ? static_cast<double>(frames_ns) / static_cast<double>(floors_ns) : 0.0;
}

void BM_Frame_Model_Over_Picture(benchmark::State& state) {
    Frame_Rig rig;
    rig.Sky_Picture();
    Frames_Beside_Floor(state, [&] { rig.Model_Frame(); }, Covered_Pixels());
}
BENCHMARK(BM_Frame_Model_Over_Picture)->UseManualTime()->ComputeStatistics("min", Min_Of);

// The same frame by each of the renderer's paths that this processor has
// (the argument is the Vector_Path), for choosing between them.
void BM_Frame_Model_By_Path(benchmark::State& state) {
    const auto path = static_cast<Vector_Path>(state.range(0));
    if (!Vector_Path_Available(path)) {
        state.SkipWithError("this processor does not have the path");
        return;
    }
    Frame_Rig rig;
    rig.Sky_Picture();
    rig.demo->path = path;
    Frames_Beside_Floor(state, [&] { rig.Model_Frame(); }, Covered_Pixels());
}
BENCHMARK(BM_Frame_Model_By_Path)
    ->Arg(static_cast<int>(Vector_Path::Scalar))
    ->Arg(static_cast<int>(Vector_Path::Avx2))
    ->Arg(static_cast<int>(Vector_Path::Avx512))
    ->UseManualTime()
    ->ComputeStatistics("min", Min_Of);

void BM_Frame_Scene_3(benchmark::State& state) {
    Frame_Rig rig;
    rig.Star_Field();
    Frames_Beside_Floor(state, [&] { rig.Scene_3_Frame(); }, Covered_Pixels());
}
BENCHMARK(BM_Frame_Scene_3)->UseManualTime()->ComputeStatistics("min", Min_Of);

// The show's own scene 3, from its own data file when the build has made
// it: the ship flying off from the set-up's place over the star field, every
// frame of the scene in turn (the scene starts again when it ends), with the
// scene's steps in the scene's order.
struct Show_Scene_3 {
    std::unique_ptr<Frame_Rig> rig;
    std::array<std::uint8_t, Object_Record_Bytes> ship_start{};
    std::int16_t ship_speed = 0;
    std::int32_t sway_count = 0;
    int frames_per_scene = 0;
    double covered_pixels = 0;
    bool ended = false;  // the last frame run was the scene's last

    static std::vector<std::uint8_t> Show_Data_File() {
#if defined(ZDEMO_BENCH_DEMO_DIR)
        std::ifstream in(std::filesystem::path(ZDEMO_BENCH_DEMO_DIR) / "zdemo.dat", std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
#else
        return {};
#endif
    }

    Show_Scene_3() {
        const std::vector<std::uint8_t> file = Show_Data_File();
        if (file.empty()) return;
        rig = std::make_unique<Frame_Rig>(file);
        // The set-up and the transition into scene 3, as far as the objects,
        // the palette and the star field go.
        std::uint8_t* rp = Find("rp");
        rp[rec::Angle_Y] = 128;
        Put_S16(rp + rec::Pos_Z, Add16(Get_S16(rp + rec::Pos_Z), 400));
        rp[rec::Visible] = 0;
        Find("rpr")[rec::Visible] = 0;
        Find("rpp")[rec::Visible] = 0;
        std::uint8_t* ship = Find("dship");
        ship[rec::Angle_Y] = 64;
        ship[rec::Angle_Z] = 192;
        ship[rec::Visible] = 1;
        std::copy_n(ship, Object_Record_Bytes, ship_start.begin());
        rig->Star_Field();
        Start();
        // One pass through the scene: its frames and the pixels they cover.
        std::int64_t covered = 0;
        do {
            ++frames_per_scene;
            covered += Frame_Covering();
        } while (!ended);
        covered_pixels = static_cast<double>(covered) / frames_per_scene;
        Start();
    }

    std::uint8_t* Find(const char* name) { return &rig->demo->heap[Objreftable_Find_Object(*rig->demo, Make_Name(name))]; }

    void Start() {
        Demo& d = *rig->demo;
        std::copy(ship_start.begin(), ship_start.end(), Find("dship"));
        ship_speed = 0;
        sway_count = 0;
        d.display.Fade_Divisor = 20;
        Palette_Reset(d, Black_Palette.data());
        ended = false;
    }

    // One frame of the scene; the scene starts again after its last frame.
    void Frame() {
        if (ended) Start();
        Scene_Frame(false);
    }

    std::int64_t Frame_Covering() { return Scene_Frame(true); }

    std::int64_t Scene_Frame(bool count_pixels) {
        Demo& d = *rig->demo;
        Palette_Upload(d, d.display.Current_Palette.data());
        std::uint8_t* ship = Find("dship");
        if (ship[rec::Angle_X] != 0) {
            ship[rec::Angle_X] = Add8u(ship[rec::Angle_X], 2);
            ship_speed = Add16(ship_speed, 1);
        }
        const std::int16_t pos_z = Add16(Get_S16(ship + rec::Pos_Z), ship_speed);
        Put_S16(ship + rec::Pos_Z, pos_z);
        ship_speed = Add16(ship_speed, 1);
        if (sway_count <= 5) {
            ship[rec::Angle_Y] = Add8u(ship[rec::Angle_Y], 1);
        } else {
            if (sway_count >= 10) sway_count = 0;
            ship[rec::Angle_Y] = Add8u(ship[rec::Angle_Y], -1);
        }
        ++sway_count;
        Star_Field_Step(d);
        Clear_Z_Buffer(d);
        Draw_Objects(d);
        const std::int64_t covered = count_pixels ? rig->Covered() : 0;
        Flip_Page(d);
        Copy_Picture_To_Page(d);
        Palette_Fade_Step(d, Data_Palette(d));
        Check_Pending_Message(d);
        Poll_Exit_Key(d);
        ended = pos_z > 6000;
        return covered;
    }
};

Show_Scene_3& The_Show_Scene_3() {
    static Show_Scene_3 scene;
    return scene;
}

void BM_Frame_Show_Scene_3(benchmark::State& state) {
    Show_Scene_3& scene = The_Show_Scene_3();
    if (!scene.rig) {
        state.SkipWithError("the show's data file is not built");
        return;
    }
    Frames_Beside_Floor(state, [&] { scene.Frame(); }, scene.covered_pixels);
    state.counters["frames_per_scene"] = scene.frames_per_scene;
}
BENCHMARK(BM_Frame_Show_Scene_3)->UseManualTime()->ComputeStatistics("min", Min_Of);

// The show's two letters as scene 6 places them (side by side, 2,000 units
// out, half turned), from the show's own data file: the frame of scene 6
// (Clear_Z_Buffer, Draw_Objects, Flip_Page, a cleared page), the letters
// still (Arg 0) or spinning about Z by 4 steps a frame as they do in scene 7
// (Arg 1), where their many thin faces cost more in set-up than in pixels.
struct Show_Letters {
    std::unique_ptr<Frame_Rig> rig;
    double covered_pixels = 0;

    explicit Show_Letters(bool spin) {
        const std::vector<std::uint8_t> file = Show_Scene_3::Show_Data_File();
        if (file.empty()) return;
        rig = std::make_unique<Frame_Rig>(file);
        for (const char* name : {"rp", "dship"}) Find(name)[rec::Visible] = 0;
        for (const char* name : {"rpr", "rpp"}) {
            std::uint8_t* r = Find(name);
            r[rec::Angle_Y] = 128;
            Put_S16(r + rec::Pos_Z, Add16(Get_S16(r + rec::Pos_Z), 1200));
            Put_S16(r + rec::Pos_X, name[2] == 'r' ? -500 : 500);
            Put_S16(r + rec::Pos_Y, 500);
            r[rec::Visible] = 1;
        }
        spin_ = spin;
        std::int64_t covered = 0;
        for (int i = 0; i < 64; ++i) {
            Frame();
            covered += rig->Covered();
        }
        covered_pixels = static_cast<double>(covered) / 64;
    }

    std::uint8_t* Find(const char* name) { return &rig->demo->heap[Objreftable_Find_Object(*rig->demo, Make_Name(name))]; }

    void Frame() {
        Demo& d = *rig->demo;
        if (spin_)
            for (const char* name : {"rpr", "rpp"}) Find(name)[rec::Angle_Z] = Add8u(Find(name)[rec::Angle_Z], 4);
        Clear_Z_Buffer(d);
        Draw_Objects(d);
        Flip_Page(d);
        Clear_Page(d, 0);
    }

private:
    bool spin_ = false;
};

void BM_Frame_Show_Letters(benchmark::State& state) {
    Show_Letters letters(state.range(0) != 0);
    if (!letters.rig) {
        state.SkipWithError("the show's data file is not built");
        return;
    }
    // Covered() counts the depths of the frame before the flip; the frame
    // ends on a cleared Z_Buffer only at its next start.
    Frames_Beside_Floor(state, [&] { letters.Frame(); }, letters.covered_pixels);
}
BENCHMARK(BM_Frame_Show_Letters)->Arg(0)->Arg(1)->UseManualTime()->ComputeStatistics("min", Min_Of);

// ---------------------------------------------------------------- floor

// The floor's parts on their own, for the stages below.
void BM_Floor_Store_Z_Buffer(benchmark::State& state) {
    Frame_Floor floor(0);
    for (auto _ : state) {
        floor.Store_Z();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Z_Buffer_Bytes));
    state.SetLabel(floor.Store_Kernel());
}
BENCHMARK(BM_Floor_Store_Z_Buffer);

void BM_Floor_Copy_Page(benchmark::State& state) {
    Frame_Floor floor(0);
    for (auto _ : state) {
        floor.Copy_Page();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Picture_Bytes));
    state.SetLabel(floor.Copy_Kernel());
}
BENCHMARK(BM_Floor_Copy_Page);

// The floor of a page that is cleared rather than copied (scenes 6 and 7).
void BM_Floor_Store_Page(benchmark::State& state) {
    Frame_Floor floor(0);
    for (auto _ : state) {
        floor.Store_Page();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Picture_Bytes));
    state.SetLabel(floor.Store_Kernel());
}
BENCHMARK(BM_Floor_Store_Page);

// ---------------------------------------------------------------- stages

void BM_Clear_Z_Buffer(benchmark::State& state) {
    Frame_Rig rig;
    for (auto _ : state) {
        // The whole buffer, as after a frame that drew everywhere.
        rig.demo->render.z_written = Whole_Box;
        Clear_Z_Buffer(*rig.demo);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Z_Buffer_Bytes));
}
BENCHMARK(BM_Clear_Z_Buffer);

// A box of what the fills wrote, as the objects of scenes 6 and 7 leave it:
// its left column and width (arguments), rows 40 to 199.
void BM_Clear_Z_Buffer_Box(benchmark::State& state) {
    Frame_Rig rig;
    const auto left = static_cast<std::int16_t>(state.range(0));
    const auto right = static_cast<std::int16_t>(state.range(0) + state.range(1) - 1);
    for (auto _ : state) {
        rig.demo->render.z_written = {left, right, 40, 199};
        Clear_Z_Buffer(*rig.demo);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (right - left + 1) * 160 * static_cast<std::int64_t>(sizeof(std::int32_t)));
}
BENCHMARK(BM_Clear_Z_Buffer_Box)->Args({13, 61})->Args({101, 150})->Args({37, 203});

void BM_Copy_Picture_To_Page(benchmark::State& state) {
    Frame_Rig rig;
    rig.Sky_Picture();
    std::size_t page = 0;
    for (auto _ : state) {
        rig.demo->display.back_page = Page_Offsets[page];
        page = (page + 1) % 3;
        Copy_Picture_To_Page(*rig.demo);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Picture_Bytes));
}
BENCHMARK(BM_Copy_Picture_To_Page);

// Clear_Z_Buffer and Draw_Objects: the depth buffer must be clear for the
// model to be drawn, so the two are timed together.
void BM_Clear_And_Draw_Objects(benchmark::State& state) {
    Frame_Rig rig;
    for (auto _ : state) {
        rig.Turn();
        Clear_Z_Buffer(*rig.demo);
        Draw_Objects(*rig.demo);
        benchmark::ClobberMemory();
    }
    state.counters["pixels/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * Covered_Pixels(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Clear_And_Draw_Objects);

void BM_Star_Field_Step(benchmark::State& state) {
    Frame_Rig rig;
    rig.Star_Field();
    for (auto _ : state) {
        Star_Field_Step(*rig.demo);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Star_Slots);
}
BENCHMARK(BM_Star_Field_Step);

void BM_Palette_Upload(benchmark::State& state) {
    Frame_Rig rig;
    for (auto _ : state) {
        Palette_Upload(*rig.demo, rig.demo->display.Current_Palette.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Palette_Bytes));
}
BENCHMARK(BM_Palette_Upload);

void BM_Palette_Fade_Step(benchmark::State& state) {
    Frame_Rig rig;
    for (auto _ : state) {
        if (!Palette_Fade_Step(*rig.demo, Data_Palette(*rig.demo))) Palette_Reset(*rig.demo, Black_Palette.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(Palette_Bytes));
}
BENCHMARK(BM_Palette_Fade_Step);

// ---------------------------------------------------------------- ratios

// The console report, keeping each benchmark's time (the median when
// repetitions are asked for) for the ratios printed at the end.
class Ratio_Reporter : public benchmark::ConsoleReporter {
public:
    Ratio_Reporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") median_[name] = run.GetAdjustedRealTime();
                if (run.aggregate_name == "median" || run.aggregate_name == "min") {
                    auto& kept = run.aggregate_name == "min" ? min_ : median_counters_;
                    kept[name] = {run.GetAdjustedRealTime(), Counter(run, "floor_us"), Counter(run, "ratio")};
                }
            } else {
                median_counters_.try_emplace(name, Frame_Figures{run.GetAdjustedRealTime(), Counter(run, "floor_us"), Counter(run, "ratio")});
                last_[name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Print_Ratios() const {
        struct Pair {
            const char* what;
            const char* measured;
            const char* floor;
        };
        const Pair pairs[] = {
            {"Clear_Z_Buffer", "BM_Clear_Z_Buffer", "BM_Floor_Store_Z_Buffer"},
            {"Copy_Picture_To_Page", "BM_Copy_Picture_To_Page", "BM_Floor_Copy_Page"},
        };
        const Frame_Floor kernels(0);
        std::printf("\nCost against the floor: stores of the Z_Buffer's %zu bytes and of %zu bytes per pixel covered,\n"
                    "a copy of the page's %zu bytes (stores by %s, the copy by %s; the 512-polygon model covers %.0f\n"
                    "pixels, the show's ship %.0f on average over the %d frames of its scene 3), in CPU time, the floor\n"
                    "interleaved with the frames; min and median over the repetitions:\n",
                    Z_Buffer_Bytes, Pixel_Floor_Bytes, Picture_Bytes, kernels.Store_Kernel(), kernels.Copy_Kernel(),
                    Covered_Pixels(), The_Show_Scene_3().covered_pixels, The_Show_Scene_3().frames_per_scene);
        const std::pair<const char*, const char*> frames[] = {
            {"frame, model over a picture", "BM_Frame_Model_Over_Picture/manual_time"},
            {"frame of scene 3", "BM_Frame_Scene_3/manual_time"},
            {"the show's scene 3", "BM_Frame_Show_Scene_3/manual_time"},
        };
        for (const auto& [what, name] : frames) {
            const auto median = median_counters_.find(name);
            if (median == median_counters_.end()) continue;
            const auto min = min_.find(name);
            const Frame_Figures m = min != min_.end() ? min->second : median->second;
            std::printf("  %-30s %8.2f us (min %8.2f)  floor %6.2f us (min %6.2f)  ratio %5.2f (min %5.2f)\n", what,
                        median->second.time_ns / 1000, m.time_ns / 1000, median->second.floor_us, m.floor_us,
                        median->second.ratio, m.ratio);
        }
        for (const Pair& p : pairs) {
            const double measured = Time(p.measured);
            const double floor = Time(p.floor);
            if (measured <= 0 || floor <= 0) continue;
            std::printf("  %-30s %10.0f ns  floor %8.0f ns  ratio %5.2f\n", p.what, measured, floor, measured / floor);
        }
    }

private:
    double Time(const std::string& name) const {
        if (auto m = median_.find(name); m != median_.end()) return m->second;
        if (auto l = last_.find(name); l != last_.end()) return l->second;
        return 0;
    }
    struct Frame_Figures {
        double time_ns = 0;
        double floor_us = 0;
        double ratio = 0;
    };
    static double Counter(const Run& run, const char* name) {
        const auto c = run.counters.find(name);
        return c == run.counters.end() ? 0.0 : c->second.value;
    }
    std::map<std::string, double> median_;
    std::map<std::string, double> last_;
    std::map<std::string, Frame_Figures> median_counters_;
    std::map<std::string, Frame_Figures> min_;
};

}  // namespace
}  // namespace zdemo

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    zdemo::Ratio_Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Print_Ratios();
    benchmark::Shutdown();
    return 0;
}
