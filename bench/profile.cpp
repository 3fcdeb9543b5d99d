// The per-state frame accounts behind ZDEMO_PROFILE, in the profiled
// program that bench/ makes for itself (bench/profiled.cmake): the show's
// own program with every call of Flip_Page passed through here first (the
// linker's --wrap), so the shipped program holds none of it. With the
// environment variable ZDEMO_PROFILE naming a file, every page flip reads a
// steady clock and adds the time since the previous flip to the account of
// the script state that the flip happens in, and now and then counts the
// pixels the frame drew; when the process ends, the file receives one line
// per state. Nothing of it reaches the show's output. Without the variable
// a flip costs one test.
//
// The file has one line per item, "key value ...":
//   clock_start_ns T        steady clock when the program's state was set up
//   first_flip_ns T         steady clock at the first page flip: as
//                           Flip_Page is called, just before its start
//                           address is written and the frame's time paid
//   exit_ns T               steady clock when the process ended
//   floor_kernels STORE COPY  the floor's kernels (see bench/floor.h), once
//                           a coverage count has made the floor
//   vector_path P           the show's vector path (pc/vector_path.h)
//   state NAME flips F entered_ns T entered_at W steady_frames S steady_ns N
//         steady_cpu_ns U entry_ns E covered_pixels C coverage_samples K
//         floor_copy_ns FC floor_clear_ns FS floor_copy_cpu_ns GC
//         floor_clear_cpu_ns GS
// The steady clock is CLOCK_MONOTONIC, so a parent can set the times
// against its own. entered_ns is the steady clock at the state's first flip
// (as for first_flip_ns), entered_at the show's time then (the host's, in
// frames of 48,000 Hz: on the virtual clock, the capture's own). A state's
// steady frames are the flips whose previous flip came in the same state,
// every one of them;
// steady_ns is their time; entry_ns is the time up to the state's first
// flip from the last flip before it, which holds the transition and any
// wait on the music. steady_cpu_ns is the CPU time of the show's thread in
// the same frames (a loaded machine's preemptions do not count in it).
//
// Every eighth flip also counts the Z_Buffer entries that the frame drew
// (those not at the farthest depth): C is their sum over the K frames
// counted, so C / K is what a frame of the state covers on average. The
// count and the floor's runs beside it are taken out of the frame's
// interval (the next frame is timed from the end of them; it finds the
// Z_Buffer freshly read into the cache, which a frame of the show never
// misses much of).
// Beside each count the floor of a frame that drew those pixels is run once
// with a page copy and once with a page clear (bench/floor.h), in wall and
// in CPU time (each the fastest of a few runs in a row, with the floor's
// buffers in the cache as the frame's are): FC, FS, GC and GS are their
// sums over the K samples, so the floor is measured in the same process,
// interleaved with the frames.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/data.h"
#include "display/display.h"
#include "driver/demo.h"
#include "driver/driver.h"
#include "bench/floor.h"
#include "music/music.h"
#include "platform/platform.h"
#include "render/render.h"

namespace zdemo {

namespace {

constexpr std::size_t State_Count = static_cast<std::size_t>(Script_State::Ending) + 1;

constexpr std::array<const char*, State_Count> State_Names = {
    "start_up",          "set_up",   "scene_1", "scene_2",           "transition_2_to_3", "scene_3", "scene_4",
    "transition_4_to_5", "scene_5",  "transition_5_to_6", "scene_6", "scene_7",           "ending",
};

std::int64_t Steady_Ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t Thread_Cpu_Ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

constexpr std::int64_t Coverage_Interval = 8;
constexpr std::int32_t Farthest_Depth = 0x7FFFFFFF;
constexpr int Floor_Runs = 4;

struct State_Account {
    std::int64_t flips = 0;
    std::int64_t entered_ns = 0;
    Sample_Time entered_at = 0;
    std::int64_t steady_frames = 0;
    std::int64_t steady_ns = 0;
    std::int64_t steady_cpu_ns = 0;
    std::int64_t entry_ns = 0;
    std::int64_t covered_pixels = 0;
    std::int64_t coverage_samples = 0;
    std::int64_t floor_copy_ns = 0;
    std::int64_t floor_clear_ns = 0;
    std::int64_t floor_copy_cpu_ns = 0;
    std::int64_t floor_clear_cpu_ns = 0;
};

class Profile {
public:
    Profile() {
        const char* path = std::getenv("ZDEMO_PROFILE");
        if (path == nullptr || *path == '\0') return;
        // The program changes into the demo directory later; the file is
        // named from where it started.
        std::error_code ec;
        path_ = std::filesystem::absolute(path, ec).string();
        if (ec) path_ = path;
        on_ = true;
        clock_start_ns_ = Steady_Ns();
        // The floor (whose set-up times its kernels, a millisecond or two)
        // is made at the first coverage count, outside every timed interval,
        // so that it is not counted in the program's start.
    }
    ~Profile() {
        if (on_) Write();
    }
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;

    bool On() const { return on_; }

    void Flip(Script_State state, const Line_Aligned_Vector<std::int32_t>& z_buffer, Sample_Time show_time) {
        const std::int64_t now = Steady_Ns();
        const std::int64_t now_cpu = Thread_Cpu_Ns();
        const auto s = static_cast<std::size_t>(state);
        if (s >= State_Count) return;
        State_Account& a = accounts_[s];
        if (a.flips++ == 0) {
            a.entered_ns = now;
            a.entered_at = show_time;
        }
        if (first_flip_ns_ < 0) {
            first_flip_ns_ = now;
        } else if (s != last_state_) {
            a.entry_ns += now - last_flip_ns_;
        } else {
            ++a.steady_frames;
            a.steady_ns += now - last_flip_ns_;
            a.steady_cpu_ns += now_cpu - last_flip_cpu_ns_;
        }
        last_state_ = s;
        last_flip_ns_ = now;
        if (++flips_since_count_ >= Coverage_Interval) {
            flips_since_count_ = 0;
            const auto covered = static_cast<std::size_t>(
                std::count_if(z_buffer.begin(), z_buffer.end(), [](std::int32_t z) { return z != Farthest_Depth; }));
            a.covered_pixels += static_cast<std::int64_t>(covered);
            ++a.coverage_samples;
            if (!floor_) {
                try {
                    floor_ = std::make_unique<Frame_Floor>();
                } catch (const std::exception&) {
                    // No memory for the floor: the accounts go on without it.
                }
            }
            if (floor_) {
                Time_Floor(covered, true, &a.floor_copy_ns, &a.floor_copy_cpu_ns);
                Time_Floor(covered, false, &a.floor_clear_ns, &a.floor_clear_cpu_ns);
            }
            // The next interval starts after the count and the floor.
            last_flip_ns_ = Steady_Ns();
        }
        last_flip_cpu_ns_ = Thread_Cpu_Ns();
    }

private:
    // The floor's buffers are out of the cache after a frame of the show,
    // whose own buffers stay in it from frame to frame; the floor is run a
    // few times in a row and its fastest run taken, as the show's frames
    // find their buffers.
    void Time_Floor(std::size_t pixels, bool page_by_copy, std::int64_t* wall_ns, std::int64_t* cpu_ns) {
        std::int64_t best_wall = INT64_MAX;
        std::int64_t best_cpu = INT64_MAX;
        for (int run = 0; run < Floor_Runs; ++run) {
            const std::int64_t start = Steady_Ns();
            const std::int64_t start_cpu = Thread_Cpu_Ns();
            floor_->Frame(pixels, page_by_copy);
            best_cpu = std::min(best_cpu, Thread_Cpu_Ns() - start_cpu);
            best_wall = std::min(best_wall, Steady_Ns() - start);
        }
        *cpu_ns += best_cpu;
        *wall_ns += best_wall;
    }

    void Write() const {
        std::FILE* f = std::fopen(path_.c_str(), "w");
        if (f == nullptr) return;
        std::fprintf(f, "clock_start_ns %lld\n", static_cast<long long>(clock_start_ns_));
        std::fprintf(f, "first_flip_ns %lld\n", static_cast<long long>(first_flip_ns_));
        std::fprintf(f, "exit_ns %lld\n", static_cast<long long>(Steady_Ns()));
        if (floor_) std::fprintf(f, "floor_kernels %s %s\n", floor_->Store_Kernel(), floor_->Copy_Kernel());
        std::fprintf(f, "vector_path %s\n", Vector_Path_Name(Chosen_Vector_Path()));
        for (std::size_t s = 0; s < State_Count; ++s) {
            const State_Account& a = accounts_[s];
            if (a.flips == 0) continue;
            std::fprintf(f,
                         "state %s flips %lld entered_ns %lld entered_at %lld steady_frames %lld steady_ns %lld "
                         "steady_cpu_ns %lld entry_ns %lld covered_pixels %lld coverage_samples %lld floor_copy_ns %lld "
                         "floor_clear_ns %lld floor_copy_cpu_ns %lld floor_clear_cpu_ns %lld\n",
                         State_Names[s], static_cast<long long>(a.flips), static_cast<long long>(a.entered_ns),
                         static_cast<long long>(a.entered_at),
                         static_cast<long long>(a.steady_frames),
                         static_cast<long long>(a.steady_ns), static_cast<long long>(a.steady_cpu_ns),
                         static_cast<long long>(a.entry_ns), static_cast<long long>(a.covered_pixels),
                         static_cast<long long>(a.coverage_samples), static_cast<long long>(a.floor_copy_ns),
                         static_cast<long long>(a.floor_clear_ns), static_cast<long long>(a.floor_copy_cpu_ns),
                         static_cast<long long>(a.floor_clear_cpu_ns));
        }
        std::fclose(f);
    }

    bool on_ = false;
    std::string path_;
    std::int64_t clock_start_ns_ = 0;
    std::int64_t first_flip_ns_ = -1;
    std::int64_t last_flip_ns_ = 0;
    std::int64_t last_flip_cpu_ns_ = 0;
    std::unique_ptr<Frame_Floor> floor_;
    std::size_t last_state_ = State_Count;
    std::int64_t flips_since_count_ = 0;
    std::array<State_Account, State_Count> accounts_{};
};

// Set up with the program's other state, before main, so the start time and
// the file's name are those of the program's start.
Profile the_profile;

}  // namespace
}  // namespace zdemo

// Flip_Page as the show's layers call it: the accounts first (the time is
// taken as the flip is asked for, the counts before the start address is
// written), then the flip itself.
extern "C" void __real__ZN5zdemo9Flip_PageERNS_4DemoE(zdemo::Demo& d);
extern "C" void __wrap__ZN5zdemo9Flip_PageERNS_4DemoE(zdemo::Demo& d);
extern "C" void __wrap__ZN5zdemo9Flip_PageERNS_4DemoE(zdemo::Demo& d) {
    if (zdemo::the_profile.On()) zdemo::the_profile.Flip(d.driver.state, d.Z_Buffer, d.pc.Now());
    __real__ZN5zdemo9Flip_PageERNS_4DemoE(d);
}
