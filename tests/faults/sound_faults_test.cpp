// The sound card of the real program when the host's sound fails: no device
// at all, a device that stalls, no thread for the silent card (a process
// limit). The show plays on, or the card fails as a card does, with one line
// on standard error (none for --no-sound); and a real-time run shows the same frames per scene as
// a capture of the same files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "moments.h"

namespace zdemo::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string Closing(Closing_Line);
const std::string Path_Line = "Data file: FAULTS.DAT";

// A whole show of about five seconds at any speed: orders 0 to 15 pass
// quickly, order 16 gives scenes 3 to 6 their time (unpaced, they take well
// under it), 17 ends scene 7, the ending waits for 19.
Demo_Files Quick_Show() {
    std::vector<double> orders(20, 0.06);
    orders[16] = 3;
    orders[17] = 0.3;
    orders[18] = 0.3;
    return Default_Files(orders);
}

std::string Whole_Show_Out(const Demo_Files& files) {
    return Start_Up_Lines(files.module, "faults") + Path_Line + Closing;
}

// The lines of standard error.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool Starts_With(const std::string& s, const std::string& start) { return s.rfind(start, 0) == 0; }

class Sound_Faults : public ::testing::Test {
protected:
    void SetUp() override {
        demo_ = scratch_.Path() / "demo";
        // Other users (the process-limit runs) may pass through and read.
        fs::permissions(scratch_.Path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
        files_ = Quick_Show();
        Write_Demo_Dir(demo_, files_);
        fs::permissions(demo_, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        for (const auto& e : fs::directory_iterator(demo_))
            fs::permissions(e.path(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    }
    std::vector<std::string> Args(std::vector<std::string> extra) const {
        std::vector<std::string> args = {"--headless", "--fps", "0", "--dir", demo_.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    Scratch_Dir scratch_;
    fs::path demo_;
    Demo_Files files_;
};

TEST_F(Sound_Faults, WithoutAnAudioDeviceTheWholeShowPlaysOnTheSilentCard) {
    struct Case {
        const char* what;
        std::map<std::string, std::optional<std::string>> env;
        std::vector<std::string> extra;
        const char* note;  // the start of the one line on standard error; none when empty
    };
    const Case cases[] = {
        {"an audio driver that does not exist", {{"SDL_AUDIODRIVER", "nosuchdriver"}}, {}, "zdemo: no audio device ("},
        {"a device that cannot be opened",
         {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", "/no/such/directory/audio.raw"}},
         {},
         "zdemo: no audio device ("},
        {"a device that fails at its first write",
         {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", "/dev/full"}},
         {},
         "zdemo: audio device lost ("},
        {"--no-sound", {{"SDL_AUDIODRIVER", "nosuchdriver"}}, {"--no-sound"}, ""},
    };
    // The runs go side by side; each is its own process.
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<Running_Program>> programs;
    for (const Case& c : cases) programs.push_back(std::make_unique<Running_Program>(Args(c.extra), c.env, -1));
    for (std::size_t i = 0; i < programs.size(); ++i) {
        const Case& c = cases[i];
        const Program_Result r = programs[i]->Finish(60s);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_FALSE(r.timed_out) << c.what;
        EXPECT_EQ(r.exit_code, 0) << c.what << ": " << r.err;
        // The card's lines are those of the host's output, as with a device.
        EXPECT_EQ(r.out, Whole_Show_Out(files_)) << c.what;
        // The show waited for its music, which kept real time: orders 0 to
        // 18 last about 4.6 s.
        EXPECT_GE(seconds, 4.0) << c.what;
        std::vector<std::string> notes;
        for (const std::string& line : Lines(r.err))
            if (Starts_With(line, "zdemo:")) notes.push_back(line);
        if (*c.note == '\0') {
            EXPECT_TRUE(notes.empty()) << c.what << ": " << r.err;
            continue;
        }
        ASSERT_EQ(notes.size(), 1u) << c.what << ": " << r.err;
        EXPECT_TRUE(Starts_With(notes[0], c.note)) << notes[0];
        EXPECT_NE(notes[0].find("); playing without sound"), std::string::npos) << notes[0];
    }
}

// A named pipe that the test holds open for reading and does not read
// until it is told to drain it: SDL's disk driver writing into it stalls
// once the pipe is full, while SDL reports the device playing.
class Stalling_Pipe {
public:
    explicit Stalling_Pipe(const fs::path& path) : path_(path) {
        if (mkfifo(path_.c_str(), 0600) == 0) fd_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    }
    ~Stalling_Pipe() {
        if (fd_ >= 0) close(fd_);
        unlink(path_.c_str());
    }
    bool Ready() const { return fd_ >= 0; }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
    int fd_ = -1;
};

TEST_F(Sound_Faults, ADeviceThatStopsTakingSoundDoesNotHoldTheShow) {
    Stalling_Pipe pipe(scratch_.Path() / "sink");
    ASSERT_TRUE(pipe.Ready());
    Running_Program program(Args({}), {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", pipe.Path().string()}}, -1);
    // The pipe holds a third of a second of sound; the show then waits for
    // music that only the silent card can move on.
    const Program_Result r = program.Finish(60s);
    EXPECT_FALSE(r.timed_out) << "the show froze with the device";
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, Whole_Show_Out(files_));
    std::vector<std::string> notes;
    for (const std::string& line : Lines(r.err))
        if (Starts_With(line, "zdemo:")) notes.push_back(line);
    ASSERT_EQ(notes.size(), 1u) << r.err;
    EXPECT_TRUE(Starts_With(notes[0], "zdemo: audio device lost (it took no sound")) << notes[0];
}

// Threads counted against a user of the test's own (a process limit holds
// for every user but root): the run is as that user, with at most `tasks`
// threads, the main one included.
class Process_Limit {
public:
    explicit Process_Limit(rlim_t tasks) {
        getrlimit(RLIMIT_NPROC, &saved_);
        // The soft limit only: the hard one could not be raised again.
        const rlimit limit{tasks, saved_.rlim_max};
        set_ = setrlimit(RLIMIT_NPROC, &limit) == 0;
    }
    ~Process_Limit() {
        if (set_) setrlimit(RLIMIT_NPROC, &saved_);
    }
    bool Set() const { return set_; }
    // A user that nothing else on the machine runs as, so that the count is
    // this run's alone.
    static std::pair<uid_t, gid_t> User(std::size_t run) {
        const uid_t uid = 61000 + static_cast<uid_t>(getpid() % 1000) * 4 + static_cast<uid_t>(run);
        return {uid, uid};
    }

private:
    rlimit saved_{};
    bool set_ = false;
};

TEST_F(Sound_Faults, AProcessLimitLeavesTheShowToPullItsMusic) {
    if (geteuid() != 0) GTEST_SKIP() << "a run as another user needs root";
    // With no thread for the silent card, at the start or once the device
    // is lost, the show's own pumps pull the music, and the whole show plays.
    struct Case {
        const char* what;
        rlim_t tasks;
        std::map<std::string, std::optional<std::string>> env;
        std::vector<std::string> extra;
        const char* note;  // the start of the one line on standard error, or none
    };
    const std::pair<std::string, std::optional<std::string>> no_leak_check = {
        "ASAN_OPTIONS", std::string(std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "") +
                            ":detect_leaks=0"};  // the leak check's own thread would not start either
    const Case cases[] = {
        {"the silent card asked for, no thread", 1, {no_leak_check}, {"--no-sound"}, nullptr},
        {"no thread for the device or the silent card", 1, {no_leak_check}, {}, "zdemo: no audio device ("},
        {"the device lost, no thread for the silent card",
         2,
         {no_leak_check, {"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", "/dev/full"}},
         {},
         "zdemo: audio device lost ("},
    };
    // The runs go side by side, each as a user of its own.
    std::vector<std::unique_ptr<Running_Program>> programs;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        Process_Limit limit(c.tasks);
        ASSERT_TRUE(limit.Set());
        programs.push_back(std::make_unique<Running_Program>(Args(c.extra), c.env, -1, Process_Limit::User(i)));
    }
    for (std::size_t i = 0; i < programs.size(); ++i) {
        const Case& c = cases[i];
        const Program_Result r = programs[i]->Finish(60s);
        ASSERT_NE(r.exit_code, 126) << "could not run as another user";
        EXPECT_FALSE(r.timed_out) << c.what;
        EXPECT_EQ(r.exit_code, 0) << c.what << ": " << r.err;
        EXPECT_EQ(r.out, Whole_Show_Out(files_)) << c.what;
        std::vector<std::string> notes;
        for (const std::string& line : Lines(r.err))
            if (Starts_With(line, "zdemo:")) notes.push_back(line);
        ASSERT_EQ(notes.size(), c.note ? 1u : 0u) << c.what << ": " << r.err;
        if (c.note) {
            EXPECT_TRUE(Starts_With(notes[0], c.note)) << notes[0];
        }
    }
}

}  // namespace
}  // namespace zdemo::testing

namespace zdemo::testing {
namespace {

// Flips per script state, from the profile file a run wrote.
std::map<std::string, long long> Flips_Per_State(const fs::path& profile) {
    std::map<std::string, long long> flips;
    std::ifstream in(profile);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string key, name, flips_word;
        long long n = 0;
        if (words >> key >> name >> flips_word >> n && key == "state" && flips_word == "flips") flips[name] = n;
    }
    return flips;
}

std::int64_t Profile_Value(const fs::path& profile, const std::string& key) {
    std::ifstream in(profile);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string k;
        long long v = 0;
        if (words >> k >> v && k == key) return v;
    }
    return -1;
}

TEST_F(Sound_Faults, ARealTimeRunShowsTheFramesOfACapture) {
    // At 60 frames a second: scenes 1 and 2 pass in their orders; orders 3
    // and 4 (3 s) hold scenes 3 and 4 (171 frames, 2.85 s) and then the wait
    // for order 5, about 0.15 s, shorter than the lateness after which a
    // late frame starts a new run; scene 5's fade (48 frames) and scene 6
    // fill orders 5 to 8; orders 9 to 16 are scene 7's, 17 and 18 the
    // ending's.
    const std::vector<double> orders = {0.3, 0.3, 0.3, 1.86, 1.14, 0.3, 0.3, 0.3, 0.3, 0.1,
                                        0.1, 0.1, 0.1, 0.1,  0.1,  0.1, 0.1, 0.1, 0.1, 0.1};
    const Demo_Files files = Default_Files(orders);
    fs::remove_all(demo_);
    Write_Demo_Dir(demo_, files);
    const fs::path capture_profile = scratch_.Path() / "capture.profile";
    const fs::path realtime_profile = scratch_.Path() / "realtime.profile";
    Running_Program capture({"--dir", demo_.string(), "--capture", (scratch_.Path() / "capture").string()},
                          {{"ZDEMO_PROFILE", capture_profile.string()}}, -1, std::nullopt, ZDEMO_PROFILED_PROGRAM);
    Running_Program realtime({"--headless", "--no-sound", "--dir", demo_.string()},
                           {{"ZDEMO_PROFILE", realtime_profile.string()}}, -1, std::nullopt, ZDEMO_PROFILED_PROGRAM);
    const Program_Result captured = capture.Finish(60s);
    const Program_Result played = realtime.Finish(60s);
    ASSERT_EQ(captured.exit_code, 0) << captured.err;
    ASSERT_EQ(played.exit_code, 0) << played.err;
    ASSERT_EQ(played.out, Whole_Show_Out(files));
    const std::map<std::string, long long> want = Flips_Per_State(capture_profile);
    const std::map<std::string, long long> got = Flips_Per_State(realtime_profile);
    ASSERT_EQ(want.size(), 9u) << "every state of the show flipped in the capture";
    ASSERT_GE(want.at("scene_6"), 20) << "scene 6 has frames to count";
    // In real time the start-up (files, areas, before the first flip) takes
    // time while the music plays; on the virtual clock it costs nothing.
    // Scene 1 loses up to that many frames.
    const std::int64_t start_up_ns =
        Profile_Value(realtime_profile, "first_flip_ns") - Profile_Value(realtime_profile, "clock_start_ns");
    ASSERT_GT(start_up_ns, 0);
    const long long start_up_frames = start_up_ns * 60 / 1000000000 + 1;
    for (const auto& [state, flips] : want) {
        ASSERT_TRUE(got.count(state)) << state;
        // Scenes 3, 4 and 5 end on their frames alone. The others end at the
        // first flip once the music has reached an order: the real-time card
        // moves the music in runs of 10 ms, so against a frame of 16.7 ms its
        // start and its end may each fall one frame to either side.
        const bool counted = state == "scene_3" || state == "scene_4" || state == "scene_5";
        const long long slack = counted ? 0 : 2;
        const long long lost_to_start_up = state == "scene_1" ? start_up_frames : 0;
        EXPECT_LE(got.at(state), flips + slack) << state;
        EXPECT_GE(got.at(state), flips - slack - lost_to_start_up) << state;
    }
}

// The fields of each state line of a profile file, by state.
std::map<std::string, std::map<std::string, long long>> States(const fs::path& profile) {
    std::map<std::string, std::map<std::string, long long>> states;
    std::ifstream in(profile);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string key, name;
        if (!(words >> key >> name) || key != "state") continue;
        std::string field;
        long long value = 0;
        while (words >> field >> value) states[name][field] = value;
    }
    return states;
}

// The profile of a capture: every state's entry on the steady clock, in the
// show's order between the program's start and its end, and at the show time
// the capture gives it; every frame of a state but its first counted.
TEST_F(Sound_Faults, TheProfileTellsEachStatesEntryAndCountsEveryFrame) {
    const Demo_Files files = Default_Files({0.3, 0.3, 0.3, 1.86, 1.14, 0.3, 0.3, 0.3, 0.3, 0.1,
                                            0.1, 0.1, 0.1, 0.1,  0.1,  0.1, 0.1, 0.1, 0.1, 0.1});
    fs::remove_all(demo_);
    Write_Demo_Dir(demo_, files);
    const fs::path profile = scratch_.Path() / "capture.profile";
    const fs::path out = scratch_.Path() / "capture";
    Running_Program capture({"--dir", demo_.string(), "--capture", out.string()},
                            {{"ZDEMO_PROFILE", profile.string()}}, -1, std::nullopt, ZDEMO_PROFILED_PROGRAM);
    const Program_Result captured = capture.Finish(60s);
    ASSERT_EQ(captured.exit_code, 0) << captured.err;
    const auto states = States(profile);
    const char* order[] = {"set_up", "scene_1", "scene_2", "scene_3", "scene_4", "scene_5", "scene_6",
                           "scene_7", "ending"};
    long long previous_ns = Profile_Value(profile, "clock_start_ns");
    long long previous_at = -1;
    long long flips = 0;
    for (const char* state : order) {
        ASSERT_TRUE(states.count(state)) << state;
        const auto& s = states.at(state);
        EXPECT_GT(s.at("entered_ns"), previous_ns) << state;
        EXPECT_GT(s.at("entered_at"), previous_at) << state;
        EXPECT_EQ(s.at("steady_frames"), s.at("flips") - 1) << state;
        previous_ns = s.at("entered_ns");
        previous_at = s.at("entered_at");
        flips += s.at("flips");
    }
    EXPECT_EQ(states.at("set_up").at("entered_ns"), Profile_Value(profile, "first_flip_ns"));
    EXPECT_LT(previous_ns, Profile_Value(profile, "exit_ns"));
    EXPECT_GT(flips, 100);
}

}  // namespace
}  // namespace zdemo::testing
