// --capture and --record on the real program under faults: a show that never
// ends, a disk that fills, symlinks where the files go, a signal while the
// recording is being finished. Every file is whole or absent, and the show's
// closing line is always there.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "fault_show.h"
#include "host/run/signals.h"
#include "support/png_decoder.h"
#include "support/program.h"
#include "support/terminal.h"

namespace zdemo::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string Closing(Closing_Line);

std::string Read_Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint32_t Le32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

std::vector<std::string> Lines_Of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A module whose one order lasts half a minute and then starts again: the
// music never reaches order 2, which scene 1 waits for, so the show runs on
// until it is asked to end.
Demo_Files Never_Ending_Show() { return Default_Files({30}); }

// What a capture directory holds, each file checked whole: every PNG reads
// back as 320x240, the WAV's header tells the bytes that follow it, every
// line of frames.csv is complete. Returns the number of frames; `absent`
// lists the files of the three kinds that are not there.
struct Capture_Check {
    std::size_t frames = 0;
    bool wav = false;
    bool csv = false;
    std::size_t wav_frames = 0;
    std::size_t csv_rows = 0;
};

Capture_Check Check_Whole(const fs::path& dir) {
    Capture_Check c;
    for (const auto& e : fs::directory_iterator(dir / "frames")) {
        const std::string name = e.path().filename().string();
        EXPECT_EQ(e.path().extension(), ".png") << "a half-written frame is left: " << name;
        EXPECT_TRUE(e.is_regular_file()) << name;
        Indexed_Png png;
        EXPECT_TRUE(Read_Indexed_Png(e.path().string(), &png)) << name << " does not read back";
        EXPECT_EQ(png.width, 320) << name;
        EXPECT_EQ(png.height, 240) << name;
        ++c.frames;
    }
    if (fs::exists(dir / "audio.wav")) {
        c.wav = true;
        const std::string wav = Read_Bytes(dir / "audio.wav");
        EXPECT_GE(wav.size(), 44u);
        if (wav.size() >= 44) {
            EXPECT_EQ(wav.compare(0, 4, "RIFF"), 0);
            EXPECT_EQ(Le32(wav, 4), wav.size() - 8);
            EXPECT_EQ(Le32(wav, 40), wav.size() - 44);
            EXPECT_EQ((wav.size() - 44) % 4, 0u);
            c.wav_frames = (wav.size() - 44) / 4;
        }
    }
    if (fs::exists(dir / "frames.csv")) {
        c.csv = true;
        const std::string csv = Read_Bytes(dir / "frames.csv");
        EXPECT_TRUE(!csv.empty() && csv.back() == '\n') << "frames.csv ends in the middle of a line";
        const auto lines = Lines_Of(csv);
        EXPECT_FALSE(lines.empty());
        for (std::size_t i = 1; i < lines.size(); ++i) {
            EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), ','), 6) << lines[i];
            EXPECT_TRUE(lines[i].starts_with(std::to_string(i - 1) + ",")) << lines[i];
        }
        c.csv_rows = lines.empty() ? 0 : lines.size() - 1;
    }
    return c;
}

TEST(CaptureProgram, ShowThatNeverEndsStopsAtTheLengthWithWholeFiles) {
    Scratch_Dir scratch;
    Write_Demo_Dir(scratch.Path() / "demo", Never_Ending_Show());
    const fs::path cap = scratch.Path() / "cap";
    Running_Program program({"--dir", (scratch.Path() / "demo").string(), "--capture", cap.string(), "--length", "2"}, {}, -1);
    const Program_Result r = program.Finish(120s);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.out.ends_with(Closing)) << r.out;
    EXPECT_EQ(r.err, "zdemo: --length reached after 2 s of show; ending\n");
    const Capture_Check c = Check_Whole(cap);
    // The show ends within a frame of the bound; every refresh until then
    // is a frame and a row, and the sound runs to the same moment.
    EXPECT_GE(c.frames, 120u);
    EXPECT_LE(c.frames, 122u);
    EXPECT_EQ(c.csv_rows, c.frames);
    EXPECT_GE(c.wav_frames, 2u * 48000u);
    EXPECT_LE(c.wav_frames, 2u * 48000u + 1600u);
}

TEST(CaptureProgram, HeadlessShowStopsAtTheLengthInRealTime) {
    Scratch_Dir scratch;
    Write_Demo_Dir(scratch.Path() / "demo", Never_Ending_Show());
    Running_Program program({"--headless", "--dir", (scratch.Path() / "demo").string(), "--length", "1.5"}, {}, -1);
    const auto start = std::chrono::steady_clock::now();
    const Program_Result r = program.Finish(60s);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.out.ends_with(Closing)) << r.out;
    EXPECT_TRUE(r.err.starts_with("zdemo: --length reached after 1.5")) << r.err;
    EXPECT_TRUE(r.err.ends_with(" s of show; ending\n")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // The show's 30 s order would keep it going; the bound ended it.
    EXPECT_GE(seconds, 1.5);
    EXPECT_LT(seconds, 20.0);
}

// A tmpfs of 1 MiB mounted for one test, when the system lets us mount.
class Small_Disk {
public:
    Small_Disk(const fs::path& at, bool mount) : at_(at) {
        fs::create_directories(at);
        mounted_ = mount && ::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") == 0;
    }
    ~Small_Disk() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    Small_Disk(const Small_Disk&) = delete;
    Small_Disk& operator=(const Small_Disk&) = delete;
    bool Mounted() const { return mounted_; }

private:
    fs::path at_;
    bool mounted_ = false;
};

TEST(CaptureProgram, DiskThatFillsEndsTheRunWithWholeFilesAndExitOne) {
    struct Case {
        const char* what;
        bool tmpfs;
    } cases[] = {{"a file-size limit, its signal ignored", false}, {"a full disk", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch_Dir scratch;
        Write_Demo_Dir(scratch.Path() / "demo", Never_Ending_Show());
        const fs::path disk = scratch.Path() / "disk";
        Small_Disk small(disk, c.tmpfs);
        if (c.tmpfs && !small.Mounted()) {
            std::printf("note: cannot mount a tmpfs here; the full disk is tested through the file-size limit only\n");
            continue;
        }
        const fs::path cap = disk / "cap";
        const std::vector<std::string> zdemo_args = {"--dir", (scratch.Path() / "demo").string(), "--capture",
                                                     cap.string(), "--length", "30"};
        Program_Options o = Unattended({});
        if (c.tmpfs) {
            o.args = zdemo_args;
        } else {
            // 1024 blocks: 512 KiB in dash, 1 MiB in bash; the WAV passes
            // either within six seconds of show.
            o.program = "/bin/sh";
            o.args = {"-c", "ulimit -f 1024 && trap '' XFSZ && exec \"$0\" \"$@\"", Zdemo_Path()};
            o.args.insert(o.args.end(), zdemo_args.begin(), zdemo_args.end());
        }
        const Program_Result r = Run_Zdemo(o, 120s);
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_TRUE(r.out.ends_with(Closing)) << r.out;
        // One line, the reason; the bound of 30 s was not what ended it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(r.err.starts_with("zdemo: cannot write " + cap.string())) << r.err;
        EXPECT_TRUE(r.err.find(c.tmpfs ? "No space left on device" : "File too large") != std::string::npos) << r.err;
        const Capture_Check check = Check_Whole(cap);
        // The file that hit the limit is gone; here the WAV is the largest.
        EXPECT_FALSE(check.wav && !c.tmpfs) << "audio.wav was not finished and should be gone";
        EXPECT_GT(check.frames + check.csv_rows, 0u);
    }
}

TEST(CaptureProgram, SymlinksWhereTheFilesGoAreReplacedAndTheirTargetsUntouched) {
    Scratch_Dir scratch;
    Write_Demo_Dir(scratch.Path() / "demo", Never_Ending_Show());
    const fs::path cap = scratch.Path() / "cap";
    fs::create_directories(cap / "frames");
    const char* names[] = {"frames.csv", "audio.wav", "frames/000000.png"};
    for (const char* name : names) {
        const fs::path target = scratch.Path() / (std::string("precious-") + fs::path(name).filename().string());
        std::ofstream(target) << "mine";
        fs::create_symlink(target, cap / name);
    }
    Running_Program program({"--dir", (scratch.Path() / "demo").string(), "--capture", cap.string(), "--length", "0.5"}, {}, -1);
    const Program_Result r = program.Finish(120s);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Read_Bytes(scratch.Path() / (std::string("precious-") + fs::path(name).filename().string())), "mine");
        EXPECT_FALSE(fs::is_symlink(cap / name));
        EXPECT_TRUE(fs::is_regular_file(cap / name));
    }
    const Capture_Check c = Check_Whole(cap);
    EXPECT_TRUE(c.wav && c.csv);
    EXPECT_EQ(c.frames, 30u);
    EXPECT_EQ(c.csv_rows, 30u);
    EXPECT_EQ(c.wav_frames, 24000u);
}

// ---------------------------------------------------------------- record

// An ffmpeg that records as the real one does but takes half a minute to
// put the sound in: the moment at which a signal catches the last step.
fs::path Slow_Muxing_Ffmpeg(const fs::path& dir, const std::string& real) {
    fs::create_directories(dir);
    const fs::path path = dir / "ffmpeg";
    std::ofstream(path) << "#!/bin/sh\n"
                           "for a in \"$@\"; do [ \"$a\" = copy ] && exec sleep 30; done\n"
                           "exec '" << real << "' \"$@\"\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

TEST(RecordProgram, SignalWhileTheRecordingIsFinishedLeavesNoFileAndExitsOne) {
    const std::string ffmpeg = [] {
        for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
            if (::access((std::string(dir) + "/ffmpeg").c_str(), X_OK) == 0) return std::string(dir) + "/ffmpeg";
        return std::string();
    }();
    if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is not installed: recording not tested";
    Scratch_Dir scratch;
    Write_Demo_Dir(scratch.Path() / "demo", Never_Ending_Show());
    const fs::path bin = scratch.Path() / "bin";
    Slow_Muxing_Ffmpeg(bin, ffmpeg);
    const fs::path tmp = scratch.Path() / "tmp";
    const fs::path out = scratch.Path() / "out";
    fs::create_directories(tmp);
    fs::create_directories(out);
    const char* path = std::getenv("PATH");
    Running_Program program(
        {"--dir", (scratch.Path() / "demo").string(), "--record", (out / "show.mp4").string(), "--length", "1"},
        {{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}, {"TMPDIR", tmp.string()}}, -1);
    ASSERT_TRUE(program.Wait_For_Output(Closing, 120s)) << program.Out();
    // The show has ended; the pictures are being finished or the sound put
    // in, which here takes half a minute.
    std::this_thread::sleep_for(300ms);
    program.Send_Signal(SIGTERM);
    const Program_Result r = program.Finish(30s);
    ASSERT_FALSE(r.timed_out);
    EXPECT_LT(program.Seconds_After_Signal(), 5.0);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(r.out.ends_with(Closing)) << r.out;
    const auto err_lines = Lines_Of(r.err);
    ASSERT_FALSE(err_lines.empty());
    EXPECT_EQ(err_lines.back(), "zdemo: the recording " + (out / "show.mp4").string() +
                                    " was not finished: an end signal came while it was being written");
    EXPECT_TRUE(fs::is_empty(out)) << "a file is left beside the recording";
    EXPECT_TRUE(fs::is_empty(tmp)) << "a temporary file is left";
}

// The first signal ends the show; one that comes past the grace period,
// while the sound is being put in, finds the end honoured: it stops the
// recording, and the process still ends its own way.
TEST(RecordProgram, SignalPastTheGracePeriodWhileTheRecordingIsFinishedStillEndsItsOwnWay) {
    const std::string ffmpeg = "/usr/bin/ffmpeg";
    if (::access(ffmpeg.c_str(), X_OK) != 0) GTEST_SKIP() << "ffmpeg is not installed: recording not tested";
    Scratch_Dir scratch;
    Write_Demo_Dir(scratch.Path() / "demo", Never_Ending_Show());
    const fs::path bin = scratch.Path() / "bin";
    Slow_Muxing_Ffmpeg(bin, ffmpeg);
    const fs::path tmp = scratch.Path() / "tmp";
    const fs::path out = scratch.Path() / "out";
    fs::create_directories(tmp);
    fs::create_directories(out);
    const char* path = std::getenv("PATH");
    Running_Program program(
        {"--dir", (scratch.Path() / "demo").string(), "--record", (out / "show.mp4").string(), "--length", "60"},
        {{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}, {"TMPDIR", tmp.string()}}, -1);
    ASSERT_TRUE(program.Wait_For_Output("Data file: ", 120s)) << program.Out();
    const auto first = std::chrono::steady_clock::now();
    program.Send_Signal(SIGTERM);
    ASSERT_TRUE(program.Wait_For_Output(Closing, 60s)) << program.Out();
    std::this_thread::sleep_until(first + std::chrono::milliseconds(End_Grace_Ms) + 500ms);
    ASSERT_TRUE(program.Running()) << "the recording was finished before the second signal";
    program.Send_Signal(SIGTERM);
    const Program_Result r = program.Finish(30s);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0) << "the second signal ended the process";
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(r.out.ends_with(Closing)) << r.out;
    const auto err_lines = Lines_Of(r.err);
    ASSERT_FALSE(err_lines.empty());
    EXPECT_EQ(err_lines.back(), "zdemo: the recording " + (out / "show.mp4").string() +
                                    " was not finished: an end signal came while it was being written");
    EXPECT_TRUE(fs::is_empty(out)) << "a file is left beside the recording";
    EXPECT_TRUE(fs::is_empty(tmp)) << "a temporary file is left";
}

TEST(RecordProgram, SymlinkUnderTheFileNameIsReplacedAndItsTargetUntouched) {
    if (::access("/usr/bin/ffmpeg", X_OK) != 0) GTEST_SKIP() << "ffmpeg is not installed: recording not tested";
    Scratch_Dir scratch;
    Write_Demo_Dir(scratch.Path() / "demo", Never_Ending_Show());
    std::ofstream(scratch.Path() / "precious") << "mine";
    fs::create_symlink(scratch.Path() / "precious", scratch.Path() / "show.mkv");
    Running_Program program(
        {"--dir", (scratch.Path() / "demo").string(), "--record", (scratch.Path() / "show.mkv").string(), "--length", "0.5"},
        {{"PATH", "/usr/bin:/bin"}}, -1);
    const Program_Result r = program.Finish(120s);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(Read_Bytes(scratch.Path() / "precious"), "mine");
    EXPECT_FALSE(fs::is_symlink(scratch.Path() / "show.mkv"));
    EXPECT_GT(fs::file_size(scratch.Path() / "show.mkv"), 1000u);
    for (const auto& e : fs::directory_iterator(scratch.Path()))
        EXPECT_FALSE(e.path().filename().string().starts_with(".zdemo-")) << e.path();
}

#ifdef ZDEMO_DEMO_DIR
// The recording is the capture's picture scaled by 3, pixel-sharp: in a frame
// full of edges every pixel of each 3x3 block holds the colour of the
// captured pixel it stands for, within what the encoding into YUV rounds
// away. Colours bled across an edge (chroma at half size, a smoothing scale)
// are off by far more.
TEST(RecordProgram, RecordingIsTheCaptureScaledByThreeSharply) {
    if (::access("/usr/bin/ffmpeg", X_OK) != 0) GTEST_SKIP() << "ffmpeg is not installed: recording not tested";
    Scratch_Dir scratch;
    const std::string length = "3";
    for (const auto& [option, where] : {std::pair<std::string, fs::path>{"--capture", scratch.Path() / "cap"},
                                        {"--record", scratch.Path() / "show.mkv"}}) {
        Running_Program program({"--dir", ZDEMO_DEMO_DIR, option, where.string(), "--length", length},
                                {{"PATH", "/usr/bin:/bin"}}, -1);
        const Program_Result r = program.Finish(120s);
        ASSERT_FALSE(r.timed_out) << option;
        ASSERT_EQ(r.exit_code, 0) << option << ": " << r.err;
    }
    // The captured frame with the most edges between colours.
    int best_k = -1;
    int best_edges = 0;
    Indexed_Png best;
    for (int k = 0; k < 180; k += 7) {
        char name[32];
        std::snprintf(name, sizeof name, "%06d.png", k);
        Indexed_Png png;
        ASSERT_TRUE(Read_Indexed_Png((scratch.Path() / "cap" / "frames" / name).string(), &png)) << name;
        int edges = 0;
        for (std::size_t i = 1; i < png.pixels.size(); ++i) {
            const std::uint8_t* a = &png.palette[png.pixels[i - 1] * 3u];
            const std::uint8_t* b = &png.palette[png.pixels[i] * 3u];
            edges += std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 96;
        }
        if (edges > best_edges) {
            best_edges = edges;
            best_k = k;
            best = png;
        }
    }
    ASSERT_GT(best_edges, 200) << "no frame with edges to look at";
    const fs::path decoded = scratch.Path() / "frame.rgb";
    const std::string command = "/usr/bin/ffmpeg -nostdin -v error -y -i '" + (scratch.Path() / "show.mkv").string() +
                                "' -vf 'select=eq(n\\," + std::to_string(best_k) +
                                ")' -vsync 0 -frames:v 1 -f rawvideo -pix_fmt rgb24 '" + decoded.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string rgb = Read_Bytes(decoded);
    ASSERT_EQ(rgb.size(), 960u * 720u * 3u) << "refresh " << best_k;
    int worst = 0;
    std::size_t far_off = 0;
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 960; ++x) {
            const std::uint8_t* want = &best.palette[best.pixels[static_cast<std::size_t>(y / 3 * 320 + x / 3)] * 3u];
            for (int c = 0; c < 3; ++c) {
                const int got = static_cast<std::uint8_t>(rgb[static_cast<std::size_t>((y * 960 + x) * 3 + c)]);
                const int off = std::abs(got - want[c]);
                worst = std::max(worst, off);
                far_off += off > 24;
            }
        }
    EXPECT_EQ(far_off, 0u) << "refresh " << best_k << ": worst channel off by " << worst;
    EXPECT_LE(worst, 24) << "refresh " << best_k;
}
#endif

// zdemo with its standard error on a terminal (standard output and input on
// /dev/null): what the terminal received, and the exit code.
std::pair<std::string, int> Run_With_Terminal_Stderr(const std::vector<std::string>& args) {
    Pseudo_Terminal terminal;
    if (!terminal.Open()) return {"no terminal", -1};
    Program_Options options = Unattended(args);
    options.stderr_fd = terminal.Slave();
    Running_Program program(options);
    terminal.Close_Slave();
    const std::string seen = terminal.Read_Until_Hung_Up();
    const Program_Result r = program.Finish(std::chrono::minutes(2));
    return {seen, r.exit_code};
}

TEST(RecordProgram, ProgressLineOnATerminalAsACaptureShowsIt) {
    const bool have_ffmpeg = ::access("/usr/bin/ffmpeg", X_OK) == 0;
    Scratch_Dir scratch;
    Write_Demo_Dir(scratch.Path() / "demo", Never_Ending_Show());
    const std::pair<std::string, std::string> cases[] = {
        {"capture", (scratch.Path() / "cap").string()}, {"record", (scratch.Path() / "show.mp4").string()}};
    for (const auto& [what, where] : cases) {
        SCOPED_TRACE(what);
        if (what == "record" && !have_ffmpeg) continue;
        const auto [seen, code] =
            Run_With_Terminal_Stderr({"--dir", (scratch.Path() / "demo").string(), "--" + what, where, "--length", "1"});
        EXPECT_EQ(code, 0) << seen;
        // The last figures: the whole second of show and its 60 frames.
        EXPECT_NE(seen.find(what + ": 1.0 s of show, 60 frames, "), std::string::npos) << seen;
        EXPECT_NE(seen.find("x real time"), std::string::npos) << seen;
    }
}

}  // namespace
}  // namespace zdemo::testing
