// The capture's files and directories: --length met at its sample, the WAV
// header while the file grows, frames that cannot be written, directories
// that are symlinks or cannot be made.
#include "capture_rig.h"

namespace zdemo {
namespace {

using namespace capture_rig;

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

}  // namespace
}  // namespace zdemo
