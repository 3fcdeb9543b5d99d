// The audio output: SDL's device pulling the mixer, the silent card keeping
// real time, and the hand-over when the device is lost. Never two pullers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <cstdlib>
#include <thread>

#include "host/sound/audio_output.h"
#include "support/refuse_threads.h"

namespace zdemo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class Counting_Source : public Audio_Source {
public:
    void Render(std::int16_t* stereo, int frames) override {
        if (inside_.fetch_add(1) != 0) overlapped_.store(true);
        if (std::this_thread::get_id() != made_on_) other_thread_calls_.fetch_add(1);
        for (int i = 0; i < frames * 2; ++i) stereo[i] = 0;
        if (frames <= 0 || frames > Audio_Device_Buffer_Frames) bad_run_.store(true);
        if (frames != Audio_Device_Buffer_Frames) short_calls_.fetch_add(1);
        frames_.fetch_add(frames);
        // A run: calls that follow one another within 5 ms.
        const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
        if (now - last_call_.exchange(now) > std::chrono::nanoseconds(5ms).count()) runs_.fetch_add(1);
        inside_.fetch_sub(1);
    }
    Sample_Time Next_Tick_Start() const override { return 0; }
    std::int64_t Frames() const { return frames_.load(); }
    bool Overlapped() const { return overlapped_.load(); }
    bool Bad_Run() const { return bad_run_.load(); }
    int Runs() const { return runs_.load(); }
    // Calls for less than a whole device buffer: the silent card's pulls
    // (a device always asks for whole buffers).
    int Short_Calls() const { return short_calls_.load(); }
    // Calls from a thread other than the one that made the source.
    int Other_Thread_Calls() const { return other_thread_calls_.load(); }

private:
    const std::thread::id made_on_ = std::this_thread::get_id();
    std::atomic<int> other_thread_calls_{0};
    std::atomic<int> runs_{0};
    std::atomic<int> short_calls_{0};
    std::atomic<std::int64_t> last_call_{0};
    std::atomic<int> inside_{0};
    std::atomic<bool> overlapped_{false};
    std::atomic<bool> bad_run_{false};
    std::atomic<std::int64_t> frames_{0};
};

bool Wait_Until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

double Seconds_Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A named pipe whose reading end is held open and never read. Its reading
// end is kept until the process ends: a device thread left waiting on it
// would otherwise be ended by the broken pipe.
class Scratch_Fifo {
public:
    Scratch_Fifo() {
        char name[] = "/tmp/zdemo-audio-fifo-XXXXXX";
        dir_ = mkdtemp(name) ? name : "";
        path_ = dir_ + "/audio.raw";
        if (!dir_.empty() && mkfifo(path_.c_str(), 0600) == 0) read_fd_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    }
    ~Scratch_Fifo() {
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }
    const std::string& Path() const { return path_; }
    bool Ready() const { return read_fd_ >= 0; }
    // Reads everything until the writer closes, so that a device that was
    // never let go of can be closed.
    std::thread Drain() const {
        const int fd = read_fd_;
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return std::thread([fd] {
            char buffer[4096];
            while (read(fd, buffer, sizeof buffer) > 0) {
            }
        });
    }

private:
    std::string dir_;
    std::string path_;
    int read_fd_ = -1;
};

TEST(Audio_Output, SilentCardPullsAtRealTimePaceAndStopsOnClose) {
    Counting_Source source;
    Audio_Output out;
    const auto start = Clock::now();
    ASSERT_TRUE(out.Open(source, true));
    EXPECT_TRUE(out.Is_Silent());
    std::this_thread::sleep_for(300ms);
    const double elapsed = Seconds_Since(start);
    const std::int64_t frames = source.Frames();
    // Never ahead of real time by more than one run (a loaded machine can
    // only hold the card back), and it gets on: a loaded machine may make it
    // late, so it is given a while.
    EXPECT_LE(frames, static_cast<std::int64_t>(elapsed * Audio_Rate_Hz) + Audio_Rate_Hz / 100);
    EXPECT_TRUE(Wait_Until([&] { return source.Frames() >= Audio_Rate_Hz / 4; }, 3000ms)) << source.Frames();
    out.Close();
    const std::int64_t closed_at = source.Frames();
    EXPECT_EQ(out.Frames_Rendered(), closed_at);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(source.Frames(), closed_at);
    EXPECT_FALSE(source.Overlapped());
    EXPECT_FALSE(source.Bad_Run());
}

// The silent card wakes the process seldom, yet the music is up to the
// moment whenever a pump looks: the pump pulls what real time has used up.
TEST(Audio_Output, SilentCardWakesSeldomAndPumpsBringItUpToTheMoment) {
    Counting_Source source;
    Audio_Output out;
    const auto before_open = Clock::now();
    ASSERT_TRUE(out.Open(source, true));
    const auto opened = Clock::now();
    // Left alone for half a second: a card that pulled every 10 ms would
    // have run 50 times; a loaded machine can only make it run fewer.
    std::this_thread::sleep_for(500ms);
    EXPECT_LE(source.Runs(), 15);
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(7ms);
        const auto looked = Clock::now();
        out.Check_Device();
        const auto after = Clock::now();
        // Everything up to the look (the card started before `opened`), and
        // nothing ahead of real time.
        const auto at_least = static_cast<std::int64_t>(std::chrono::duration<double>(looked - opened).count() * Audio_Rate_Hz);
        const auto at_most = static_cast<std::int64_t>(std::chrono::duration<double>(after - before_open).count() * Audio_Rate_Hz) + 1;
        EXPECT_GE(out.Frames_Rendered(), at_least) << "look " << i;
        EXPECT_LE(out.Frames_Rendered(), at_most) << "look " << i;
    }
    out.Close();
    EXPECT_EQ(out.Frames_Rendered(), source.Frames());
    EXPECT_FALSE(source.Overlapped());
    EXPECT_FALSE(source.Bad_Run());
}

// While the show's pumps pull the music, the silent card's thread only
// watches them, about once a second; once they stop, it keeps real time
// again on its own.
TEST(Audio_Output, SilentCardLeavesThePullingToPumpsWhileTheyGoOn) {
    Counting_Source source;
    Audio_Output out;
    ASSERT_TRUE(out.Open(source, true));
    const auto opened = Clock::now();
    // Pumps every 10 ms for 1.5 s: a card pulling on its own every 100 ms
    // would run 15 times.
    while (Seconds_Since(opened) < 1.5) {
        out.Check_Device();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_LE(source.Other_Thread_Calls(), 4);
    // The pumps stop: the card catches up and keeps time without them.
    const double stopped_at = Seconds_Since(opened);
    EXPECT_TRUE(Wait_Until(
        [&] { return source.Frames() >= static_cast<std::int64_t>((stopped_at + 0.9) * Audio_Rate_Hz); }, 4000ms))
        << source.Frames();
    EXPECT_GT(source.Other_Thread_Calls(), 0);
    EXPECT_LE(out.Frames_Rendered(), static_cast<std::int64_t>(Seconds_Since(opened) * Audio_Rate_Hz) + Audio_Rate_Hz / 10);
    out.Close();
    EXPECT_FALSE(source.Overlapped());
    EXPECT_FALSE(source.Bad_Run());
}

// The notes the output wrote that start with `start`.
int Notes_Starting(const Audio_Output& out, const std::string& start) {
    int n = 0;
    for (const std::string& note : out.Notes()) n += note.rfind(start, 0) == 0 ? 1 : 0;
    return n;
}

TEST(Audio_Output, NoDeviceMeansTheSilentCardWithOneNoteSayingWhy) {
    struct Case {
        const char* what;
        const char* driver;
        const char* disk_file;  // for the disk driver
    };
    const Case cases[] = {
        {"a driver that does not exist", "no_such_driver", nullptr},
        {"a device that cannot be opened", "disk", "/no/such/directory/audio.raw"},
    };
    for (const Case& c : cases) {
        setenv("SDL_AUDIODRIVER", c.driver, 1);
        if (c.disk_file) setenv("SDL_DISKAUDIOFILE", c.disk_file, 1);
        Counting_Source source;
        Audio_Output out;
        out.Set_Note_Fd(-1);
        const auto start = Clock::now();
        ASSERT_TRUE(out.Open(source, false)) << c.what << ": " << out.Error();
        EXPECT_TRUE(out.Is_Silent()) << c.what;
        ASSERT_EQ(out.Notes().size(), 1u) << c.what;
        EXPECT_EQ(Notes_Starting(out, "zdemo: no audio device ("), 1) << out.Notes()[0];
        // SDL's own reason is in the parentheses.
        EXPECT_GT(out.Notes()[0].size(), std::string("zdemo: no audio device (); playing without sound").size())
            << out.Notes()[0];
        EXPECT_NE(out.Notes()[0].find("); playing without sound"), std::string::npos) << out.Notes()[0];
        // The card keeps real time without the device.
        EXPECT_TRUE(Wait_Until([&] { return source.Frames() >= Audio_Rate_Hz / 10; }, 3000ms)) << c.what;
        EXPECT_LE(source.Frames(), static_cast<std::int64_t>(Seconds_Since(start) * Audio_Rate_Hz) + Audio_Rate_Hz / 100);
        out.Close();
        unsetenv("SDL_DISKAUDIOFILE");
    }
    // --no-sound asks for the silent card: it says nothing.
    Counting_Source source;
    Audio_Output out;
    out.Set_Note_Fd(-1);
    ASSERT_TRUE(out.Open(source, true));
    EXPECT_TRUE(out.Notes().empty());
}

TEST(Audio_Output, WithoutAThreadForTheSilentCardThePumpsPullIt) {
    // A build without threads (the web's): the silent card is the show's
    // own pumps, on the card's real-time course.
    struct Case {
        const char* what;
        bool silent;
        const char* note_start;  // nullptr: no note
    };
    const Case cases[] = {
        {"asked for the silent card", true, nullptr},
        {"no device either", false, "zdemo: no audio device ("},
    };
    setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
    for (const Case& c : cases) {
        Counting_Source source;
        Audio_Output out;
        out.Set_Note_Fd(-1);
        testing::Refuse_Threads refuse;
        const auto opened = Clock::now();
        ASSERT_TRUE(out.Open(source, c.silent)) << c.what << ": " << out.Error();
        EXPECT_TRUE(out.Is_Open()) << c.what;
        EXPECT_TRUE(out.Is_Silent()) << c.what;
        EXPECT_TRUE(out.Pulled_By_Pumps()) << c.what;
        EXPECT_FALSE(out.Device_Lost()) << c.what;
        if (c.note_start) {
            ASSERT_EQ(out.Notes().size(), 1u) << c.what;
            EXPECT_EQ(Notes_Starting(out, c.note_start), 1) << out.Notes()[0];
        } else {
            EXPECT_TRUE(out.Notes().empty()) << c.what;
        }
        // Between pumps nothing pulls; each pump catches up with real time.
        const std::int64_t at_open = source.Frames();
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(source.Frames(), at_open) << c.what;
        out.Check_Device();
        const std::int64_t pulled = source.Frames();
        EXPECT_GE(pulled, Audio_Rate_Hz / 10) << c.what << ": 100 ms had passed";
        EXPECT_LE(pulled, static_cast<std::int64_t>(Seconds_Since(opened) * Audio_Rate_Hz) + 1)
            << c.what << ": never ahead of real time";
        out.Close();
        EXPECT_FALSE(out.Is_Open()) << c.what;
        std::this_thread::sleep_for(20ms);
        out.Check_Device();
        EXPECT_EQ(source.Frames(), pulled) << c.what << ": nothing pulls once closed";
        EXPECT_EQ(source.Other_Thread_Calls(), 0) << c.what;
        EXPECT_FALSE(source.Overlapped()) << c.what;
        EXPECT_FALSE(source.Bad_Run()) << c.what;
    }
}

TEST(Audio_Output, DevicePullsAndTheSilentCardTakesOverWhenItIsLost) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Counting_Source source;
    Audio_Output out;
    ASSERT_TRUE(out.Open(source, false)) << out.Error();
    EXPECT_FALSE(out.Is_Silent());
    ASSERT_TRUE(Wait_Until([&] { return source.Frames() > 0; }, 3000ms));
    out.Check_Device();
    EXPECT_FALSE(out.Is_Silent()) << "a working device is kept";
    out.Lose_Device("a test");
    EXPECT_TRUE(out.Is_Silent());
    const std::int64_t at_loss = source.Frames();
    ASSERT_TRUE(Wait_Until([&] { return source.Frames() > at_loss + Audio_Rate_Hz / 20; }, 3000ms));
    out.Close();
    EXPECT_FALSE(source.Overlapped());
    EXPECT_FALSE(source.Bad_Run());
}

// A source that keeps what the output tells it of its listener.
class Listening_Source : public Counting_Source {
public:
    void Heard_Later(bool later) override {
        later_.store(later);
        later_calls_.fetch_add(1);
        heard_since_later_.store(-1);  // before the first frame
        frames_at_later_.store(Frames());
    }
    void Heard_Up_To(Sample_Time position) override {
        // The listener never runs ahead of what the device pulled since.
        if (position >= Frames() - frames_at_later_.load()) ahead_.store(true);
        if (position < heard_since_later_.load()) backwards_.store(true);
        heard_since_later_.store(position);
    }
    bool Later() const { return later_.load(); }
    int Later_Calls() const { return later_calls_.load(); }
    Sample_Time Heard() const { return heard_since_later_.load(); }
    bool Ahead() const { return ahead_.load(); }
    bool Backwards() const { return backwards_.load(); }

private:
    std::atomic<bool> later_{false};
    std::atomic<int> later_calls_{0};
    std::atomic<Sample_Time> heard_since_later_{-1};
    std::atomic<std::int64_t> frames_at_later_{0};
    std::atomic<bool> ahead_{false};
    std::atomic<bool> backwards_{false};
};

// With a device the source hears of its listener at every pump, from the
// device's pulls, never ahead of them; a loss and a close hand everything
// rendered back as heard. The silent card never holds anything back.
TEST(Audio_Output, TheDevicesListenerFollowsItsPullsAndIsLetGoOfWhenItIsLostOrClosed) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    {
        Listening_Source source;
        Audio_Output out;
        ASSERT_TRUE(out.Open(source, false)) << out.Error();
        EXPECT_TRUE(source.Later()) << "a device: the queries wait to be heard";
        ASSERT_TRUE(Wait_Until(
            [&] {
                out.Check_Device();
                return source.Heard() > Audio_Device_Buffer_Frames;
            },
            3000ms))
            << source.Heard();
        EXPECT_FALSE(source.Ahead());
        EXPECT_FALSE(source.Backwards());
        out.Lose_Device("a test");
        EXPECT_FALSE(source.Later()) << "lost: everything rendered counts as heard";
        out.Close();
        EXPECT_FALSE(source.Later());
    }
    {
        Listening_Source source;
        Audio_Output out;
        ASSERT_TRUE(out.Open(source, false)) << out.Error();
        std::this_thread::sleep_for(50ms);
        out.Check_Device();
        out.Close();
        EXPECT_FALSE(source.Later()) << "closed: everything rendered counts as heard";
    }
    {
        Listening_Source source;
        Audio_Output out;
        ASSERT_TRUE(out.Open(source, true));
        std::this_thread::sleep_for(30ms);
        out.Check_Device();
        out.Close();
        EXPECT_FALSE(source.Later());
        EXPECT_EQ(source.Heard(), -1) << "the silent card tells no listener";
    }
}

// Opened in the background: Open returns at once and the music waits for
// the device. A device that opens within the wait starts pulling on its
// own, with no pump, from the music's first sample: nothing else pulled
// before it. Past the wait (here none at all) the silent card plays from
// the start, the show's pumps hand the music over to the device once it is
// open, the music goes on from where the card had it, and nothing pulls
// twice.
TEST(Audio_Output, ADeviceOpenedInTheBackgroundWithinTheWaitTakesTheMusicFromItsStart) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Counting_Source source;
    Audio_Output out;
    out.Set_Note_Fd(-1);
    out.Set_Open_In_Background(true, 5000ms);
    ASSERT_TRUE(out.Open(source, false)) << out.Error();
    // No pump: only the device can pull within the wait.
    ASSERT_TRUE(Wait_Until([&] { return source.Frames() > Audio_Rate_Hz / 10; }, 3000ms));
    EXPECT_EQ(source.Short_Calls(), 0) << "the silent card pulled before the device";
    EXPECT_EQ(source.Other_Thread_Calls(), source.Frames() / Audio_Device_Buffer_Frames);
    EXPECT_TRUE(out.Device_Pending()) << "until a pump has looked";
    out.Check_Device();
    EXPECT_FALSE(out.Device_Pending());
    EXPECT_FALSE(out.Is_Silent()) << "the device has the music";
    EXPECT_TRUE(out.Notes().empty()) << out.Notes()[0];
    const std::int64_t at_pump = source.Frames();
    ASSERT_TRUE(Wait_Until([&] { return source.Frames() > at_pump + Audio_Rate_Hz / 10; }, 3000ms));
    out.Close();
    EXPECT_EQ(out.Frames_Rendered(), source.Frames());
    EXPECT_EQ(source.Short_Calls(), 0);
    EXPECT_FALSE(source.Overlapped());
}

// A device slower to open than the wait (SDL's disk driver opening a named
// pipe that nobody reads yet): the music waits no longer than that, the
// silent card plays it from the end of the wait in real time, and a pump
// hands it to the device once that is open.
TEST(Audio_Output, ADeviceSlowerThanTheWaitGetsTheMusicAtAPumpAfterTheSilentCard) {
    char name[] = "/tmp/zdemo-slow-device-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string dir = name;
    const std::string path = dir + "/audio.raw";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    // The reader comes when told, or after ten seconds whatever happens, so
    // that the device's opening always ends; it reads until the device is
    // closed.
    std::atomic<bool> let_read{false};
    std::thread reader([&] {
        const auto give_up = Clock::now() + 10s;
        while (!let_read.load() && Clock::now() < give_up) std::this_thread::sleep_for(2ms);
        const int fd = open(path.c_str(), O_RDONLY);
        char buffer[4096];
        while (fd >= 0 && read(fd, buffer, sizeof buffer) > 0) {
        }
        if (fd >= 0) close(fd);
    });
    {
        Counting_Source source;
        Audio_Output out;
        out.Set_Note_Fd(-1);
        const std::chrono::milliseconds wait = 50ms;
        out.Set_Open_In_Background(true, wait);
        const auto start = Clock::now();
        ASSERT_TRUE(out.Open(source, false)) << out.Error();
        // The silent card, on its own, once the wait is over.
        EXPECT_TRUE(Wait_Until([&] { return source.Frames() >= Audio_Rate_Hz / 20; }, 3000ms));
        const double waited = Seconds_Since(start) - std::chrono::duration<double>(wait).count();
        EXPECT_LE(source.Frames(), static_cast<std::int64_t>(waited * Audio_Rate_Hz) + 1)
            << "the music began before the end of the wait";
        EXPECT_GT(source.Short_Calls(), 0);
        EXPECT_TRUE(out.Device_Pending());
        EXPECT_TRUE(out.Is_Silent());
        let_read.store(true);
        EXPECT_TRUE(Wait_Until(
            [&] {
                out.Check_Device();
                return !out.Device_Pending();
            },
            5000ms));
        EXPECT_FALSE(out.Is_Silent()) << "the device took over";
        EXPECT_TRUE(out.Notes().empty()) << out.Notes()[0];
        const std::int64_t at_hand_over = source.Frames();
        EXPECT_TRUE(Wait_Until([&] { return source.Frames() > at_hand_over + Audio_Rate_Hz / 10; }, 3000ms));
        out.Close();
        EXPECT_EQ(out.Frames_Rendered(), source.Frames());
        EXPECT_FALSE(source.Overlapped());
        EXPECT_FALSE(source.Bad_Run());
    }
    let_read.store(true);
    reader.join();
    unlink(path.c_str());
    rmdir(dir.c_str());
    unsetenv("SDL_DISKAUDIOFILE");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

TEST(Audio_Output, ADeviceOpenedInTheBackgroundTakesOverAtAPump) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Counting_Source source;
    Audio_Output out;
    out.Set_Note_Fd(-1);
    // No wait: the device is still being opened when Open returns.
    out.Set_Open_In_Background(true, 0ms);
    const auto start = Clock::now();
    ASSERT_TRUE(out.Open(source, false)) << out.Error();
    // Until a pump has taken the device, the silent card carries the music.
    EXPECT_TRUE(out.Is_Silent());
    EXPECT_TRUE(out.Device_Pending());
    ASSERT_TRUE(Wait_Until(
        [&] {
            out.Check_Device();
            return !out.Device_Pending();
        },
        5000ms));
    EXPECT_FALSE(out.Is_Silent()) << "the device took over";
    EXPECT_TRUE(out.Notes().empty()) << out.Notes()[0];
    // Up to the hand-over in real time, then the device's buffers: the
    // music never went back, and it goes on.
    const std::int64_t at_hand_over = out.Frames_Rendered();
    EXPECT_LE(at_hand_over, static_cast<std::int64_t>(Seconds_Since(start) * Audio_Rate_Hz) + Audio_Device_Buffer_Frames + 1);
    ASSERT_TRUE(Wait_Until([&] { return source.Frames() > at_hand_over + Audio_Rate_Hz / 10; }, 3000ms));
    out.Check_Device();
    EXPECT_FALSE(out.Is_Silent()) << "a working device is kept";
    out.Close();
    EXPECT_EQ(out.Frames_Rendered(), source.Frames());
    EXPECT_FALSE(source.Overlapped());
    EXPECT_FALSE(source.Bad_Run());
}

// A device that cannot be opened in the background leaves the silent card
// playing, with the one note, written by a pump or at the latest on Close.
TEST(Audio_Output, ADeviceThatCannotBeOpenedInTheBackgroundIsNotedOnce) {
    setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
    for (const bool pumped : {true, false}) {
        Counting_Source source;
        Audio_Output out;
        out.Set_Note_Fd(-1);
        // The failure is found within the wait or after it, by a pump or at
        // the latest on Close: told once each way.
        out.Set_Open_In_Background(true, pumped ? 0ms : Background_Open_Wait);
        ASSERT_TRUE(out.Open(source, false)) << out.Error();
        if (pumped) {
            ASSERT_TRUE(Wait_Until(
                [&] {
                    out.Check_Device();
                    return !out.Device_Pending();
                },
                5000ms));
            EXPECT_TRUE(out.Is_Silent());
            ASSERT_TRUE(Wait_Until([&] { return source.Frames() >= Audio_Rate_Hz / 20; }, 3000ms));
        }
        out.Close();
        ASSERT_EQ(out.Notes().size(), 1u) << pumped;
        EXPECT_EQ(Notes_Starting(out, "zdemo: no audio device ("), 1) << out.Notes()[0];
        EXPECT_NE(out.Notes()[0].find("); playing without sound"), std::string::npos) << out.Notes()[0];
        EXPECT_FALSE(source.Overlapped());
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

TEST(Audio_Output, ADeviceThatFailsIsNoticedAndReplaced) {
    // SDL's disk driver treats a failed write as the device going away.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/full", 1);
    Counting_Source source;
    Audio_Output out;
    ASSERT_TRUE(out.Open(source, false)) << out.Error();
    EXPECT_TRUE(Wait_Until(
        [&] {
            out.Check_Device();
            return out.Is_Silent();
        },
        3000ms));
    ASSERT_EQ(out.Notes().size(), 1u);
    EXPECT_EQ(Notes_Starting(out, "zdemo: audio device lost ("), 1) << out.Notes()[0];
    const std::int64_t at_loss = source.Frames();
    EXPECT_TRUE(Wait_Until([&] { return source.Frames() > at_loss + Audio_Rate_Hz / 20; }, 3000ms));
    out.Check_Device();
    EXPECT_EQ(out.Notes().size(), 1u) << "the loss is told once";
    out.Close();
    EXPECT_FALSE(source.Overlapped());
    unsetenv("SDL_DISKAUDIOFILE");
}

TEST(Audio_Output, ALostDeviceWithoutAThreadIsPulledByTheShowsOwnPumps) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/full", 1);
    Counting_Source source;
    Audio_Output out;
    out.Set_Note_Fd(-1);
    ASSERT_TRUE(out.Open(source, false)) << out.Error();
    testing::Refuse_Threads refuse;
    ASSERT_TRUE(Wait_Until(
        [&] {
            out.Check_Device();
            return out.Is_Silent();
        },
        3000ms));
    EXPECT_TRUE(out.Pulled_By_Pumps());
    EXPECT_EQ(Notes_Starting(out, "zdemo: audio device lost ("), 1);
    // Between pumps nothing pulls; each pump catches up with real time.
    const std::int64_t after_loss = source.Frames();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(source.Frames(), after_loss);
    const auto before_pump = Clock::now();
    out.Check_Device();
    const std::int64_t pulled = source.Frames() - after_loss;
    // The device had taken up to one buffer ahead of real time.
    EXPECT_GE(pulled, Audio_Rate_Hz / 10 - Audio_Device_Buffer_Frames) << "100 ms had passed since the last pull";
    EXPECT_LE(pulled, static_cast<std::int64_t>((Seconds_Since(before_pump) + 0.1) * Audio_Rate_Hz) + Audio_Rate_Hz)
        << "never ahead of real time";
    out.Close();
    EXPECT_FALSE(source.Overlapped());
    EXPECT_FALSE(source.Bad_Run());
    unsetenv("SDL_DISKAUDIOFILE");
}

TEST(Audio_Output, ADeviceThatPullsAgainOnceTheShowGoesOnIsKept) {
    // As after a stopped process is continued: the show's first look finds
    // the device's last pull long past, but the device takes sound again
    // at once.
    Scratch_Fifo fifo;
    ASSERT_TRUE(fifo.Ready());
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", fifo.Path().c_str(), 1);
    Counting_Source source;
    Audio_Output out;
    out.Set_Note_Fd(-1);
    std::thread drain;
    ASSERT_TRUE(out.Open(source, false)) << out.Error();
    // The pipe fills in a third of a second; then nothing is pulled.
    std::this_thread::sleep_for(Audio_Stall_Limit + 500ms);
    const std::int64_t stalled_at = source.Frames();
    out.Check_Device();
    EXPECT_FALSE(out.Device_Lost()) << "lost at the first look";
    drain = fifo.Drain();
    EXPECT_TRUE(Wait_Until([&] { return source.Frames() > stalled_at; }, 3000ms)) << "the device did not go on";
    std::this_thread::sleep_for(Audio_Stall_Confirm + 50ms);
    out.Check_Device();
    EXPECT_FALSE(out.Device_Lost());
    EXPECT_FALSE(out.Is_Silent());
    EXPECT_TRUE(out.Notes().empty());
    out.Close();
    drain.join();
    EXPECT_FALSE(source.Overlapped());
    unsetenv("SDL_DISKAUDIOFILE");
}

// SDL's disk driver writing into a pipe that nobody reads: once the pipe is
// full the device's thread waits in its write, while SDL still reports the
// device playing (as with a suspended sound server sink).
void Stalled_Device_Is_Lost_After_Half_A_Second() {
    Scratch_Fifo fifo;
    ASSERT_TRUE(fifo.Ready());
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", fifo.Path().c_str(), 1);
    Counting_Source source;
    Audio_Output out;
    out.Set_Note_Fd(-1);
    // Should the output keep the device, closing it waits for the pipe to be
    // read.
    struct Close_Kept_Device {
        Audio_Output& out;
        const Scratch_Fifo& fifo;
        ~Close_Kept_Device() {
            if (out.Device_Lost()) return;
            std::thread drain = fifo.Drain();
            out.Close();
            drain.join();
        }
    } close_kept{out, fifo};
    const auto opened = Clock::now();
    ASSERT_TRUE(out.Open(source, false)) << out.Error();
    ASSERT_FALSE(out.Is_Silent());
    ASSERT_TRUE(Wait_Until(
        [&] {
            out.Check_Device();
            return out.Is_Silent();
        },
        5000ms));
    const auto lost = Clock::now();
    // The pipe holds a few tenths of a second; the loss comes half a second
    // after the last pull.
    EXPECT_GE(lost - opened, Audio_Stall_Limit);
    ASSERT_EQ(out.Notes().size(), 1u);
    EXPECT_EQ(Notes_Starting(out, "zdemo: audio device lost ("), 1) << out.Notes()[0];
    // The silent card carries on from the device's last pull, in real time:
    // it catches up the time the device stood still, so at some moment the
    // music is within a quarter second of the time since the opening (a
    // card that started afresh at the loss would stay half a second behind).
    EXPECT_TRUE(Wait_Until(
        [&] {
            const std::int64_t frames = source.Frames();
            return frames >= static_cast<std::int64_t>((Seconds_Since(opened) - 0.25) * Audio_Rate_Hz);
        },
        3000ms))
        << source.Frames() << " frames after " << Seconds_Since(opened) << " s";
    out.Close();  // the stalled device is left to the end of the process
    EXPECT_FALSE(source.Overlapped());
    EXPECT_FALSE(source.Bad_Run());
}

TEST(Audio_Output, ADeviceThatStopsTakingSoundIsLostAfterHalfASecond) {
    // The stalled device stays open to the end of its process, and SDL's
    // audio with it, set up for the disk driver: the case runs in a process
    // of its own, so that the cases after it (in a repeated run too) find
    // SDL's audio as it was. The child's failures are on its standard error.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Stalled_Device_Is_Lost_After_Half_A_Second();
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A device whose opening does not return within the close's wait is
// abandoned; should it return later, it returns into its output, which its
// owner has parked (Park_Abandoned) rather than freed.
void Abandoned_Opening_Returns_Into_Its_Parked_Output() {
    char name[] = "/tmp/zdemo-abandoned-device-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string path = std::string(name) + "/audio.raw";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    Counting_Source source;
    auto out = std::make_unique<Audio_Output>();
    out->Set_Note_Fd(-1);
    out->Set_Open_In_Background(true, 50ms);
    ASSERT_TRUE(out->Open(source, false)) << out->Error();
    out->Close();  // nobody reads the pipe: the opening never returns
    ASSERT_TRUE(out->Opening_Abandoned());
    Audio_Output* parked = out.get();
    Park_Abandoned(std::move(out));
    // Now a reader comes, and the opening returns into the output.
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::thread([fd] {
        char buffer[4096];
        while (read(fd, buffer, sizeof buffer) > 0) {
        }
    }).detach();
    EXPECT_TRUE(Wait_Until([&] { return parked->Opening_Returned(); }, 5000ms));
}

TEST(Audio_Output, AnAbandonedOpeningThatReturnsFindsItsOutputParked) {
    // SDL's audio is the abandoned opening's to the end of the process: a
    // process of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Abandoned_Opening_Returns_Into_Its_Parked_Output();
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zdemo
