// The per-state frame accounts behind ZDEMO_PROFILE.
//
// The file has one line per item, "key value ...":
//   clock_start_ns T        steady clock when the program's state was set up
//   first_flip_ns T         steady clock at the first page flip
//   exit_ns T               steady clock when the process ended
//   state NAME flips F steady_frames S steady_ns N entry_ns E
//         covered_pixels C coverage_samples K
// The steady clock is CLOCK_MONOTONIC, so a parent can set the times
// against its own. A state's steady frames are the flips whose previous flip
// came in the same state, steady_ns their time; entry_ns is the time up to
// the state's first flip from the last flip before it, which holds the
// transition and any wait on the music.
//
// Every eighth flip also counts the Z_Buffer entries that the frame drew
// (those not at the farthest depth): C is their sum over the K frames
// counted, so C / K is what a frame of the state covers on average. The
// count is taken outside the timed intervals, and the frame after it, which
// would find the Z_Buffer freshly read into the cache, is not timed either.
#include "driver/profile.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/demo.h"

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

constexpr std::int64_t Coverage_Interval = 8;
constexpr std::int32_t Farthest_Depth = 0x7FFFFFFF;

struct State_Account {
    std::int64_t flips = 0;
    std::int64_t steady_frames = 0;
    std::int64_t steady_ns = 0;
    std::int64_t entry_ns = 0;
    std::int64_t covered_pixels = 0;
    std::int64_t coverage_samples = 0;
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
    }
    ~Profile() {
        if (on_) Write();
    }
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;

    bool On() const { return on_; }

    void Flip(Script_State state, const Line_Aligned_Vector<std::int32_t>& z_buffer) {
        const std::int64_t now = Steady_Ns();
        const auto s = static_cast<std::size_t>(state);
        if (s >= State_Count) return;
        State_Account& a = accounts_[s];
        ++a.flips;
        if (first_flip_ns_ < 0) {
            first_flip_ns_ = now;
        } else if (s != last_state_) {
            a.entry_ns += now - last_flip_ns_;
        } else if (!skip_next_) {
            ++a.steady_frames;
            a.steady_ns += now - last_flip_ns_;
        }
        skip_next_ = false;
        last_state_ = s;
        last_flip_ns_ = now;
        if (++flips_since_count_ >= Coverage_Interval) {
            flips_since_count_ = 0;
            a.covered_pixels += std::count_if(z_buffer.begin(), z_buffer.end(), [](std::int32_t z) { return z != Farthest_Depth; });
            ++a.coverage_samples;
            skip_next_ = true;
            last_flip_ns_ = Steady_Ns();
        }
    }

private:
    void Write() const {
        std::FILE* f = std::fopen(path_.c_str(), "w");
        if (f == nullptr) return;
        std::fprintf(f, "clock_start_ns %lld\n", static_cast<long long>(clock_start_ns_));
        std::fprintf(f, "first_flip_ns %lld\n", static_cast<long long>(first_flip_ns_));
        std::fprintf(f, "exit_ns %lld\n", static_cast<long long>(Steady_Ns()));
        for (std::size_t s = 0; s < State_Count; ++s) {
            const State_Account& a = accounts_[s];
            if (a.flips == 0) continue;
            std::fprintf(f,
                         "state %s flips %lld steady_frames %lld steady_ns %lld entry_ns %lld covered_pixels %lld "
                         "coverage_samples %lld\n",
                         State_Names[s], static_cast<long long>(a.flips), static_cast<long long>(a.steady_frames),
                         static_cast<long long>(a.steady_ns), static_cast<long long>(a.entry_ns),
                         static_cast<long long>(a.covered_pixels), static_cast<long long>(a.coverage_samples));
        }
        std::fclose(f);
    }

    bool on_ = false;
    std::string path_;
    std::int64_t clock_start_ns_ = 0;
    std::int64_t first_flip_ns_ = -1;
    std::int64_t last_flip_ns_ = 0;
    std::size_t last_state_ = State_Count;
    std::int64_t flips_since_count_ = 0;
    bool skip_next_ = false;
    std::array<State_Account, State_Count> accounts_{};
};

// Set up with the program's other state, before main, so the start time and
// the file's name are those of the program's start.
Profile the_profile;

}  // namespace

Flip_Observer Profile_Flip_Observer() {
    if (!the_profile.On()) return nullptr;
    return [](const Demo& d) { the_profile.Flip(d.driver.state, d.Z_Buffer); };
}

}  // namespace zdemo
