// An end signal ends the show within a second whatever the program is
// blocked on: a data file that is a named pipe whose writer never writes, a
// standard output that nobody reads, an ffmpeg that stopped taking the
// pictures, an audio device whose opening never returns. The closing line
// comes when standard output can take it, the temporary files go and no
// child is left.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "moments.h"

namespace zdemo::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string Closing(Closing_Line);

// A named pipe at `path` with a writer that never writes (read and write,
// so that opening it never waits), for the test's life.
class Silent_Fifo {
public:
    explicit Silent_Fifo(const fs::path& path) {
        fs::remove(path);
        if (::mkfifo(path.c_str(), 0644) == 0) fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    }
    ~Silent_Fifo() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Made() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Sends SIGTERM once the program sleeps where it is held, and gives what
// it left; the seconds from the signal to the end are the program's.
Program_Result End_Where_Held(Running_Program& program) {
    EXPECT_TRUE(program.Wait_Until_Asleep(300ms, 0ms, 30s)) << "the program was never held";
    program.Send_Signal(SIGTERM);
    return program.Finish(30s);
}

TEST(Blocked_End, ADataFileThatIsAPipeNobodyWritesIntoEndsAtTheSignal) {
    Scratch_Dir dir;
    Write_Demo_Dir(dir.Path(), Default_Files({30, 30, 30}));
    Silent_Fifo fifo(dir.Path() / "FAULTS.DAT");
    ASSERT_TRUE(fifo.Made());
    // The console's lines are passed on at the show's next look at the
    // keyboard: the program sleeps in the read with them still unwritten.
    Running_Program program({"--headless", "--no-sound", "--dir", dir.Path().string()}, {}, -1);
    const Program_Result r = End_Where_Held(program);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0) << strsignal(r.signal);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_LT(program.Seconds_After_Signal(), 1.0);
    // Straight from the read to the way out: no message of the read.
    EXPECT_TRUE(r.out.ends_with("Data file: FAULTS.DAT" + Closing)) << r.out;
}

TEST(Blocked_End, AStandardOutputNobodyReadsEndsAtTheSignal) {
    // The start-up moment prints far more than a pipe holds.
    const Moment m = Start_Up_Moment();
    for (const char* how : {"--headless", "--capture"}) {
        SCOPED_TRACE(how);
        Scratch_Dir dir;
        Write_Demo_Dir(dir.Path(), m.files);
        int out[2] = {-1, -1};
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        std::vector<std::string> args = {"--dir", dir.Path().string(), how};
        if (std::string(how) == "--capture") args.push_back((dir.Path() / "cap").string());
        Program_Options options = Unattended(args);
        options.stdout_fd = out[1];
        Running_Program program(options);
        ::close(out[1]);
        const Program_Result r = End_Where_Held(program);
        ::close(out[0]);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.signal, 0) << strsignal(r.signal);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_LT(program.Seconds_After_Signal(), 1.0);
    }
}

// An ffmpeg that probes as the real one does and then, asked to encode,
// takes nothing and never ends; it leaves its process id in `pid_file`.
fs::path Stalled_Ffmpeg(const fs::path& dir, const fs::path& pid_file) {
    fs::create_directories(dir);
    const fs::path path = dir / "ffmpeg";
    std::ofstream(path) << "#!/bin/sh\n"
                           "for a in \"$@\"; do [ \"$a\" = pipe:0 ] && echo $$ > '" << pid_file.string()
                        << "' && exec sleep 600; done\n"
                           "exec /usr/bin/ffmpeg \"$@\"\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

TEST(Blocked_End, AnFfmpegThatStoppedTakingThePicturesIsEndedAndLeavesNoFile) {
    if (::access("/usr/bin/ffmpeg", X_OK) != 0) GTEST_SKIP() << "ffmpeg is not installed: recording not tested";
    Scratch_Dir scratch;
    Write_Demo_Dir(scratch.Path() / "demo", Default_Files({30, 30, 30}));
    const fs::path pid_file = scratch.Path() / "ffmpeg.pid";
    const fs::path bin = scratch.Path() / "bin";
    Stalled_Ffmpeg(bin, pid_file);
    const fs::path tmp = scratch.Path() / "tmp";
    const fs::path out = scratch.Path() / "out";
    fs::create_directories(tmp);
    fs::create_directories(out);
    Running_Program program(
        {"--dir", (scratch.Path() / "demo").string(), "--record", (out / "show.mp4").string(), "--length", "60"},
        {{"PATH", bin.string() + ":/usr/bin:/bin"}, {"TMPDIR", tmp.string()}}, -1);
    ASSERT_TRUE(program.Wait_For_Output("Data file: FAULTS.DAT", 120s)) << program.Out();
    const Program_Result r = End_Where_Held(program);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0) << strsignal(r.signal);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_LT(program.Seconds_After_Signal(), 1.0);
    EXPECT_TRUE(r.out.ends_with(Closing)) << r.out;
    EXPECT_EQ(r.err, "zdemo: ffmpeg stopped taking the pictures for " + (out / "show.mp4").string() + "\n");
    EXPECT_TRUE(fs::is_empty(out)) << "a file is left beside the recording";
    EXPECT_TRUE(fs::is_empty(tmp)) << "a temporary file is left";
    std::ifstream pid_in(pid_file);
    pid_t ffmpeg = 0;
    ASSERT_TRUE(pid_in >> ffmpeg) << "the stalled ffmpeg never ran";
    EXPECT_NE(::kill(ffmpeg, 0), 0) << "ffmpeg is left running";
}

TEST(Blocked_End, AnFfmpegProbeThatNeverEndsIsStoppedAndTheShowEndsAtOnce) {
    if (::access("/usr/bin/ffmpeg", X_OK) != 0) GTEST_SKIP() << "ffmpeg is not installed: recording not tested";
    Scratch_Dir scratch;
    Write_Demo_Dir(scratch.Path() / "demo", Default_Files({30, 30, 30}));
    // The probe (the call on files of a "zdemo-probe-" directory) never
    // ends; the recording's own calls are the real ffmpeg's.
    const fs::path bin = scratch.Path() / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "ffmpeg") << "#!/bin/sh\n"
                                     "case \"$*\" in *zdemo-probe-*) exec sleep 600;; esac\n"
                                     "exec /usr/bin/ffmpeg \"$@\"\n";
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    const fs::path tmp = scratch.Path() / "tmp";
    fs::create_directories(tmp);
    const fs::path file = scratch.Path() / "show.mkv";
    Running_Program program({"--dir", (scratch.Path() / "demo").string(), "--record", file.string()},
                            {{"PATH", bin.string() + ":/usr/bin:/bin"}, {"TMPDIR", tmp.string()}}, -1);
    const Program_Result r = End_Where_Held(program);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0) << strsignal(r.signal);
    // The show that follows ends at its first look at the keyboard: a
    // recording of its first moment.
    EXPECT_LT(program.Seconds_After_Signal(), 5.0);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.out.ends_with(Closing)) << r.out;
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(fs::is_empty(tmp)) << "a temporary file is left";
}

TEST(Blocked_End, AnAudioDeviceWhoseOpeningNeverReturnsIsAbandoned) {
    // SDL's disk driver opens its file for writing, which for a named pipe
    // with no reader never returns. A key at one second ends the show.
    Scratch_Dir dir;
    Write_Demo_Dir(dir.Path(), Default_Files({30, 30, 30}));
    const fs::path fifo = dir.Path() / "audio.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    Running_Program program({"--headless", "--dir", dir.Path().string(), "--keys", "1"},
                            {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", fifo.string()}}, -1);
    const auto start = std::chrono::steady_clock::now();
    const Program_Result r = program.Finish(30s);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(r.timed_out) << "the process waited for the device";
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.out.ends_with(Closing)) << r.out;
    EXPECT_LT(seconds, 4.0);
}

}  // namespace
}  // namespace zdemo::testing
