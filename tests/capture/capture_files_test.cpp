// The capture's files and directories: --length met at its sample, the WAV
// header while the file grows, frames that cannot be written, directories
// that are symlinks or cannot be made, and the ways a whole file is put
// under its name.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include "capture_rig.h"
#include "capture/file_way_seam.h"
#include "host/virtual/fresh_file.h"

namespace zdemo {
namespace {

using namespace capture_rig;

// RLIMIT_FSIZE held at `bytes` with SIGXFSZ ignored, as the program runs;
// both are put back by Lift (or on the way out of the test).
class File_Size_Limit {
public:
    explicit File_Size_Limit(rlim_t bytes) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        signal_set_ = ::sigaction(SIGXFSZ, &ignore, &previous_) == 0;
        limit_set_ = ::getrlimit(RLIMIT_FSIZE, &old_limit_) == 0;
        if (limit_set_) {
            rlimit small = old_limit_;
            small.rlim_cur = bytes;
            limit_set_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
        }
    }
    ~File_Size_Limit() { Lift(); }
    File_Size_Limit(const File_Size_Limit&) = delete;
    File_Size_Limit& operator=(const File_Size_Limit&) = delete;
    bool Held() const { return signal_set_ && limit_set_; }
    void Lift() {
        if (limit_set_) ::setrlimit(RLIMIT_FSIZE, &old_limit_);
        if (signal_set_) ::sigaction(SIGXFSZ, &previous_, nullptr);
        limit_set_ = signal_set_ = false;
    }

private:
    struct sigaction previous_ {};
    rlimit old_limit_{};
    bool signal_set_ = false;
    bool limit_set_ = false;
};

TEST(Capture, LengthEndsTheShowAtItsShowTimeWithOneNote) {
    Capture_Run run;
    run.host.Set_Length(Seconds(0.5));
    Pc& pc = *run.pc;
    ::testing::internal::CaptureStderr();
    // A key wait that no key can end still returns at once: the bound is no
    // key to wait for.
    EXPECT_EQ(pc.Read_Key(), 0);
    EXPECT_EQ(pc.Now(), 0);
    Sample_Time asked_at = -1;
    for (int i = 0; i < 100; ++i) {
        pc.Pay_Frame();
        if (pc.end_requested && asked_at < 0) asked_at = pc.Now();
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(asked_at, Seconds(0.5));
    EXPECT_TRUE(run.host.Length_Reached());
    EXPECT_EQ(err, "zdemo: --length reached after 0.5 s of show; ending\n");
    run.Finish();
}

TEST(Capture, LengthBetweenTwoFramesIsMetAtItsSampleAndNoteworthyOnlyOnce) {
    Capture_Run run;
    // 0.3 s and 100 samples: in the middle of a frame at 60 fps.
    run.host.Set_Length(Seconds(0.3) + 100);
    ::testing::internal::CaptureStderr();
    run.host.Sleep_Until(*run.pc, Seconds(0.3) + 99);
    EXPECT_FALSE(run.pc->end_requested);
    run.host.Sleep_Until(*run.pc, Seconds(0.3) + 100);
    EXPECT_TRUE(run.pc->end_requested);
    run.host.Sleep_Until(*run.pc, Seconds(1.0));
    run.host.Pump(*run.pc);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "zdemo: --length reached after 0.302 s of show; ending\n");
    run.Finish();
}

TEST(Capture, WavHeaderTellsTheSamplesOnDiscWhileTheFileGrows) {
    Scratch_Dir scratch;
    const fs::path path = scratch.Path() / "audio.wav";
    Wav_Writer wav;
    std::string error;
    ASSERT_TRUE(wav.Open(path, &error)) << error;
    Counting_Source source;
    std::vector<std::int16_t> chunk(2 * 1000);
    std::size_t checked = 0;
    // Ten seconds, looked at from outside as it is written, never finished.
    for (int i = 0; i < 480; ++i) {
        source.Render(chunk.data(), 1000);
        ASSERT_TRUE(wav.Write(chunk.data(), 1000));
        const std::string file = Read_Bytes(path);
        ASSERT_GE(file.size(), 44u);
        ASSERT_EQ(Le(file, 40, 4), file.size() - 44) << i;
        ASSERT_EQ(Le(file, 4, 4), file.size() - 8) << i;
        if (file.size() > 44 + checked) checked = file.size() - 44;
    }
    // Most of the samples are on disc before the end.
    EXPECT_GT(checked, 480u * 1000u * 4u / 2u);
    ASSERT_TRUE(wav.Finish(&error)) << error;
    const std::string file = Read_Bytes(path);
    EXPECT_EQ(file.size(), 44u + 480u * 1000u * 4u);
    EXPECT_EQ(Le(file, 40, 4), 480u * 1000u * 4u);
    for (std::size_t n = 0; n < 480u * 1000u; n += 4999) EXPECT_EQ(Le(file, 44 + 4 * n, 2), n & 0x7FFF) << n;
}

// Written behind (on the writer's thread) or on the caller's, the same file;
// and past a file-size limit the same end: Write says so before the last
// sample, Finish gives the reason and the file is gone.
TEST(Capture, WavWrittenBehindIsTheSameFileWithTheSameFailures) {
    constexpr int Chunk = 1000;
    constexpr int Chunks = 960;  // twenty seconds, almost four megabytes
    std::vector<std::string> files;
    for (const bool behind : {false, true}) {
        SCOPED_TRACE(behind ? "written behind" : "written on the caller's thread");
        Scratch_Dir scratch;
        const fs::path path = scratch.Path() / "audio.wav";
        Counting_Source source;
        std::vector<std::int16_t> chunk(2 * Chunk);
        std::string error;
        {
            Wav_Writer wav;
            ASSERT_TRUE(wav.Open(path, &error)) << error;
            if (behind) wav.Write_Behind();
            for (int i = 0; i < Chunks; ++i) {
                source.Render(chunk.data(), Chunk);
                ASSERT_TRUE(wav.Write(chunk.data(), Chunk)) << i;
            }
            ASSERT_TRUE(wav.Finish(&error)) << error;
        }
        files.push_back(Read_Bytes(path));
        const std::string& file = files.back();
        ASSERT_EQ(file.size(), 44u + Chunks * Chunk * 4u);
        EXPECT_EQ(Le(file, 40, 4), Chunks * Chunk * 4u);
        EXPECT_EQ(Le(file, 4, 4), 36u + Chunks * Chunk * 4u);
        for (std::uint32_t n = 0; n < Chunks * Chunk; n += 4999) {
            ASSERT_EQ(Le(file, 44 + 4 * n, 2), n & 0x7FFF) << n;
            ASSERT_EQ(Le(file, 46 + 4 * n, 2), (0x10000u - (n & 0x7FFF)) & 0xFFFF) << n;
        }

        // Past RLIMIT_FSIZE (1.5 MB, SIGXFSZ ignored as the program does).
        File_Size_Limit limit(3 << 19);
        ASSERT_TRUE(limit.Held());
        const fs::path limited = scratch.Path() / "limited.wav";
        int refused_at = -1;
        bool finished = true;
        {
            Wav_Writer wav;
            if (wav.Open(limited, &error)) {
                if (behind) wav.Write_Behind();
                for (int i = 0; i < Chunks && refused_at < 0; ++i) {
                    source.Render(chunk.data(), Chunk);
                    if (!wav.Write(chunk.data(), Chunk)) refused_at = i;
                }
                error.clear();
                finished = wav.Finish(&error);
            }
        }
        limit.Lift();
        EXPECT_GT(refused_at, 0);
        EXPECT_FALSE(finished);
        EXPECT_EQ(error, "cannot write " + limited.string() + ": " + std::strerror(EFBIG));
        EXPECT_FALSE(fs::exists(limited));
    }
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(files[0] == files[1]);
}

TEST(Capture, FramesDirectoryThatIsASymlinkIsRefusedAndHalfFramesAreRemoved) {
    Scratch_Dir scratch;
    fs::create_directories(scratch.Path() / "elsewhere");
    fs::create_directories(scratch.Path() / "a");
    fs::create_directory_symlink(scratch.Path() / "elsewhere", scratch.Path() / "a" / "frames");
    {
        Capture_Host host(scratch.Path() / "a", {}, nullptr);
        std::string error;
        EXPECT_FALSE(host.Open(&error));
        EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
    }
    EXPECT_TRUE(fs::is_empty(scratch.Path() / "elsewhere"));
    fs::create_directories(scratch.Path() / "b" / "frames");
    std::ofstream(scratch.Path() / "b" / "frames" / "000007.png.part") << "half";
    Capture_Host host(scratch.Path() / "b", {}, nullptr);
    std::string error;
    ASSERT_TRUE(host.Open(&error)) << error;
    EXPECT_FALSE(fs::exists(scratch.Path() / "b" / "frames" / "000007.png.part"));
}

TEST(Capture, FrameThatCannotBeWrittenEndsTheShowAndIsReported) {
    for (int workers : {0, 2}) {
        SCOPED_TRACE(workers);
        Capture_Run run({}, "cap", workers);
        Set_Planar_240(*run.pc);
        fs::remove_all(run.dir / "frames");
        // Workers report it a few frames later, at most a queue's length.
        for (int i = 0; i < 200 && !run.pc->end_requested; ++i) run.pc->Pay_Frame();
        EXPECT_TRUE(run.pc->end_requested);
        std::string error;
        EXPECT_FALSE(run.host.Finish(&error));
        EXPECT_NE(error.find("frames/000000.png"), std::string::npos) << error;
    }
}

TEST(Capture, FramesOfAnEarlierCaptureAreRemoved) {
    Scratch_Dir scratch;
    const fs::path dir = scratch.Path() / "cap";
    fs::create_directories(dir / "frames");
    std::ofstream(dir / "frames" / "000099.png") << "old";
    std::ofstream(dir / "frames" / "notes.txt") << "mine";
    Capture_Host host(dir, {}, nullptr);
    std::string error;
    ASSERT_TRUE(host.Open(&error)) << error;
    EXPECT_FALSE(fs::exists(dir / "frames" / "000099.png"));
    EXPECT_TRUE(fs::exists(dir / "frames" / "notes.txt"));
}

TEST(Capture, DirectoryThatCannotBeMadeIsRefused) {
    Scratch_Dir scratch;
    std::ofstream(scratch.Path() / "plain") << "a file";
    Capture_Host host(scratch.Path() / "plain", {}, nullptr);
    std::string error;
    EXPECT_FALSE(host.Open(&error));
    EXPECT_NE(error.find("plain"), std::string::npos) << error;
}

// ---------------------------------------------------------------- whole files

std::vector<std::string> Names_In(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool Has_Unnamed_Files(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Whether this process may link an unnamed file from its descriptor.
bool Links_From_Descriptors(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const fs::path probe = dir / "probe";
    const bool linked = ::linkat(fd, "", AT_FDCWD, probe.c_str(), AT_EMPTY_PATH) == 0;
    ::close(fd);
    if (linked) ::unlink(probe.c_str());
    return linked;
}

const char* Way_Name(Whole_File_Dir::Way way) {
    switch (way) {
    case Whole_File_Dir::Way::Unnamed_Then_Link:
        return "unnamed, then linked from its descriptor";
    case Whole_File_Dir::Way::Unnamed_Then_Link_Through_Proc:
        return "unnamed, then linked through /proc";
    case Whole_File_Dir::Way::Part_Then_Rename:
        return "as .part, then renamed";
    }
    return "?";
}

constexpr Whole_File_Dir::Way Every_Way[] = {Whole_File_Dir::Way::Unnamed_Then_Link,
                                             Whole_File_Dir::Way::Unnamed_Then_Link_Through_Proc,
                                             Whole_File_Dir::Way::Part_Then_Rename};

// Either way a file stands whole under its name, what stood there before
// (a file, a symlink) replaced and a symlink's target untouched; a file
// that cannot be written whole (past the file-size limit) leaves nothing.
TEST(Whole_File_Dir, EitherWayEachFileIsWholeUnderItsNameAndNothingElseIsLeft) {
    for (const auto way : Every_Way) {
        const bool unnamed = way != Whole_File_Dir::Way::Part_Then_Rename;
        SCOPED_TRACE(Way_Name(way));
        Scratch_Dir scratch;
        const fs::path dir = scratch.Path() / "out";
        fs::create_directories(dir);
        std::ofstream(scratch.Path() / "target") << "not to be touched";
        fs::create_symlink(scratch.Path() / "target", dir / "b.png");
        std::ofstream(dir / "c.png") << "an earlier run's";

        Whole_File_Dir files;
        ASSERT_TRUE(files.Open(dir.string()));
        files.Set_Way(way);
        const std::string big(100000, 'x');
        const struct {
            std::string name;
            std::string bytes;
        } writes[] = {{"a.png", "first"}, {"a.png", "second, longer than the first"}, {"b.png", big}, {"c.png", ""}};
        for (const auto& w : writes) {
            ASSERT_TRUE(files.Write_Whole(w.name, w.bytes.data(), w.bytes.size())) << w.name << ": " << std::strerror(errno);
            EXPECT_FALSE(fs::is_symlink(dir / w.name)) << w.name;
            EXPECT_EQ(Read_Bytes(dir / w.name), w.bytes) << w.name;
        }
        EXPECT_EQ(Read_Bytes(scratch.Path() / "target"), "not to be touched");
        EXPECT_EQ(Names_In(dir), (std::vector<std::string>{"a.png", "b.png", "c.png"}));
        // The way asked for is kept where the file system and the kernel
        // have it; a link from the descriptor refused goes through /proc.
        if (!unnamed || Has_Unnamed_Files(dir)) {
            const bool refused = way == Whole_File_Dir::Way::Unnamed_Then_Link && !Links_From_Descriptors(dir);
            EXPECT_EQ(files.Current_Way(), refused ? Whole_File_Dir::Way::Unnamed_Then_Link_Through_Proc : way);
        }

        // Past RLIMIT_FSIZE: EFBIG (with SIGXFSZ ignored, as the program does).
        File_Size_Limit limit(4096);
        ASSERT_TRUE(limit.Held());
        errno = 0;
        const bool written = files.Write_Whole("d.png", big.data(), big.size());
        const int error_number = errno;
        const bool replaced = files.Write_Whole("a.png", big.data(), big.size());
        limit.Lift();
        EXPECT_FALSE(written);
        EXPECT_EQ(error_number, EFBIG);
        EXPECT_FALSE(replaced);
        // The file that could not be replaced is still the earlier whole one.
        EXPECT_EQ(Read_Bytes(dir / "a.png"), "second, longer than the first");
        EXPECT_EQ(Names_In(dir), (std::vector<std::string>{"a.png", "b.png", "c.png"}));
    }
}

// The frames, from the show's thread or from workers, are the same bytes
// whichever way their files are made.
TEST(Capture, FramesAreTheSameWhicheverWayTheirFilesAreMade) {
    std::vector<std::map<std::string, std::string>> captures;
    // Each way as the capture comes to it: the first where the system has
    // it, the others where it refuses the one before.
    const struct {
        int workers;
        Whole_File_Dir::Way way;
    } runs[] = {{0, Whole_File_Dir::Way::Unnamed_Then_Link},
                {0, Whole_File_Dir::Way::Unnamed_Then_Link_Through_Proc},
                {0, Whole_File_Dir::Way::Part_Then_Rename},
                {2, Whole_File_Dir::Way::Unnamed_Then_Link},
                {2, Whole_File_Dir::Way::Unnamed_Then_Link_Through_Proc},
                {2, Whole_File_Dir::Way::Part_Then_Rename}};
    for (const auto& r : runs) {
        SCOPED_TRACE(Way_Name(r.way));
        SCOPED_TRACE(r.workers);
        std::optional<Refuse_File_Way> refuse;
        if (r.way == Whole_File_Dir::Way::Unnamed_Then_Link_Through_Proc) refuse.emplace(Refused::Links_From_Descriptors);
        if (r.way == Whole_File_Dir::Way::Part_Then_Rename) refuse.emplace(Refused::Unnamed_Files);
        Capture_Run run({}, "cap", r.workers);
        const bool unnamed_here = Has_Unnamed_Files(run.dir / "frames");
        Pc& pc = *run.pc;
        Set_Planar_240(pc);
        // Frames that change, frames that repeat, and a fade: the same
        // pixels under other colours.
        for (int k = 0; k < 12; ++k) {
            Set_Test_Dac(pc, k < 8 ? 0 : k);
            if (k < 4 || k == 6) Fill_Page(pc, 0, k);
            run.host.Sleep_Until(pc, (k + 1) * Samples_Per_Refresh);
        }
        run.Finish();
        // The way before was refused, and the files were made this way.
        if (refuse && (unnamed_here || r.way == Whole_File_Dir::Way::Part_Then_Rename)) {
            EXPECT_GT(refuse->Refusals(), 0);
        }
        if (r.way == Whole_File_Dir::Way::Part_Then_Rename) {
            EXPECT_EQ(refuse->Parts_Opened(), 12);
        } else if (refuse && unnamed_here) {
            EXPECT_EQ(refuse->Parts_Opened(), 0) << "linked through /proc, not written as .part";
        }
        EXPECT_EQ(run.Frame_Count(), 12u);
        captures.push_back(Files_Under(run.dir / "frames"));
        for (const auto& [name, bytes] : captures.back()) EXPECT_EQ(name.find(".part"), std::string::npos) << name;
    }
    for (std::size_t i = 1; i < captures.size(); ++i) EXPECT_TRUE(captures[i] == captures[0]) << "run " << i;
    // The fade's frames are their own colours over the same pixels.
    const testing::Strict_Png a = Read_Png_Bytes(captures[0].at("000008.png"));
    const testing::Strict_Png b = Read_Png_Bytes(captures[0].at("000010.png"));
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_NE(a.palette, b.palette);
}

}  // namespace
}  // namespace zdemo
