// --record: ffmpeg found on the path and asked before the show, pictures
// scaled by three, the files it makes and the ways it fails.
#include "capture_rig.h"
#include "support/program.h"

namespace zdemo {
namespace {

using namespace capture_rig;

// ---------------------------------------------------------------- record

// PATH changed for one test.
class Path_Guard {
public:
    explicit Path_Guard(const std::string& path) {
        // The value is copied into a string at once, because the setenv below may overwrite the
        // storage getenv points to.
        if (const char* old = std::getenv("PATH")) old_ = old;
        setenv("PATH", path.c_str(), 1);
    }
    ~Path_Guard() { setenv("PATH", old_.c_str(), 1); }
    // A copied guard would put the old PATH back a second time when it dies, perhaps in the middle
    // of a later test.
    Path_Guard(const Path_Guard&) = delete;
    Path_Guard& operator=(const Path_Guard&) = delete;

private:
    std::string old_;
};

TEST(Record, FindsTheProgramOnThePath) {
    Scratch_Dir scratch;
    fs::create_directories(scratch.Path() / "a");
    fs::create_directories(scratch.Path() / "b");
    // Each unnamed stream closes at its semicolon, so the file is complete before the permissions
    // are changed or the search runs.
    std::ofstream(scratch.Path() / "a" / "ffmpeg") << "not executable";
    std::ofstream(scratch.Path() / "b" / "ffmpeg") << "#!/bin/sh\n";
    fs::permissions(scratch.Path() / "b" / "ffmpeg", fs::perms::owner_all);
    fs::create_directories(scratch.Path() / "c" / "ffmpeg");  // a directory is no program
    {
        // The order matters: the directory in c and the plain file in a must both be passed over
        // before the executable in b is reached. With b first, neither would be tried.
        Path_Guard path((scratch.Path() / "c").string() + ":" + (scratch.Path() / "a").string() + ":" +
                        (scratch.Path() / "b").string());
        EXPECT_EQ(Find_On_Path("ffmpeg"), (scratch.Path() / "b" / "ffmpeg").string());
    }
    {
        // Only the non-executable file can be found here, and the answer is the empty string,
        // which the tests below take to mean that the program is absent.
        Path_Guard path((scratch.Path() / "a").string());
        EXPECT_EQ(Find_On_Path("ffmpeg"), "");
    }
}

TEST(Record, WithoutFfmpegStopsBeforeTheShow) {
    Scratch_Dir scratch;
    // The scratch directory is empty and becomes the whole PATH, so ffmpeg is not found even on a
    // machine that has it.
    Path_Guard path(scratch.Path().string());
    Options options;
    options.record_file = (scratch.Path() / "show.mp4").string();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int code = Run_Record(options, Run_Show);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 2);
    // The show would print on standard output, so an empty capture is the sign that it never
    // started.
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("ffmpeg"), std::string::npos) << err;
    // One newline means the complaint is a single line.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_FALSE(fs::exists(scratch.Path() / "show.mp4"));
}

TEST(Record, PicturesGoAsRgbThroughThePalette) {
    Monitor_Image image;
    // Seven pixels on, the value has grown by 31, which is odd, so the pixels at multiples of 7
    // run through all 256 indices within the first 1792. The largest product, 76799 * 31, still
    // fits an int.
    for (int i = 0; i < 76800; ++i) image.pixels[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 31 / 7);
    // i / 3 is the palette entry and i % 3 the channel. Entry 10 becomes 245, 295 and 345, stored
    // as 245, 39 and 89, so swapped channels or a wrong entry would show.
    for (int i = 0; i < 768; ++i) image.palette[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(255 - i / 3 + i % 3 * 50);
    // The vector starts with five foreign bytes: the picture must replace them, giving 230400
    // bytes, not follow them, giving 230405.
    std::vector<std::uint8_t> rgb(5, 0xEE);
    Picture_To_Rgb(image, &rgb);
    // This is an assertion because the loop below reads up to the last byte of that size.
    ASSERT_EQ(rgb.size(), 320u * 240u * 3u);
    for (std::size_t p = 0; p < 76800; ++p)
        for (std::size_t c = 0; c < 3; ++c)
            ASSERT_EQ(rgb[p * 3 + c], image.palette[image.pixels[p] * 3u + c]) << "pixel " << p << " channel " << c;
}

TEST(Record, FileNamesAreOneArgumentEachAfterTheOptions) {
    const auto encode = Ffmpeg_Encode_Arguments("/usr/bin/ffmpeg", "/tmp/x/video.mp4");
    EXPECT_EQ(encode.front(), "/usr/bin/ffmpeg");
    // ffmpeg applies options to the file that follows them, so the output comes last.
    EXPECT_EQ(encode.back(), "file:/tmp/x/video.mp4");
    EXPECT_EQ(std::count(encode.begin(), encode.end(), "pipe:0"), 1);
    // 320x240 pictures in, scaled by 3 with nearest neighbour, full chroma.
    EXPECT_EQ(std::count(encode.begin(), encode.end(), "320x240"), 1);
    EXPECT_EQ(std::count(encode.begin(), encode.end(), "scale=960:720:flags=neighbor"), 1);
    EXPECT_EQ(std::count(encode.begin(), encode.end(), "yuv444p"), 1);
    const auto mux = Ffmpeg_Mux_Arguments("/usr/bin/ffmpeg", "/tmp/x/video.mp4", "/tmp/x/audio.wav", "-odd name:1.mp4");
    EXPECT_EQ(mux.front(), "/usr/bin/ffmpeg");
    // Without the "file:" in front, ffmpeg would take the leading dash for an option and could
    // read the part before the colon as a protocol.
    EXPECT_EQ(mux.back(), "file:-odd name:1.mp4");
    EXPECT_EQ(std::count(mux.begin(), mux.end(), "file:/tmp/x/audio.wav"), 1);
}

TEST(Record, FileNameWithoutAnExtensionIsRefused) {
    Scratch_Dir scratch;
    Record_Host host((scratch.Path() / "show").string(), {}, nullptr);
    std::string error;
    // /bin/true is a program that exists and succeeds, so the refusal has to come from the file
    // name.
    EXPECT_FALSE(host.Open("/bin/true", &error));
    EXPECT_NE(error.find("extension"), std::string::npos) << error;
}

// A second of pictures and sound to ffmpeg.
bool Record_One_Second(const std::string& ffmpeg, const fs::path& file, std::string* error, bool* end_requested) {
    auto pc = std::make_unique<Pc>();
    Record_Host host(file.string(), {}, nullptr);
    pc->host = &host;
    // A failed Open returns before end_requested is written, so callers must set it beforehand;
    // both start it at false.
    if (!host.Open(ffmpeg, error)) return false;
    Counting_Source source;
    host.Open_Audio(source);
    Set_Planar_240(*pc);
    Set_Test_Dac(*pc, 1);
    for (int i = 0; i < 60; ++i) {
        Fill_Page(*pc, 0, i);
        pc->Pay_Frame();
    }
    // Finish runs while the source is still alive, and before end_requested is read, so a request
    // raised during Finish is reported too.
    const bool ok = host.Finish(error);
    *end_requested = pc->end_requested;
    return ok;
}

TEST(Record, DestinationThatCannotBeWrittenIsRefusedAtOpen) {
    Scratch_Dir scratch;
    // A directory already holds the output's name, so it cannot be opened for writing as a file.
    fs::create_directories(scratch.Path() / "taken.mp4");
    // The first case fixes the whole message, path included; the second only its reason, since the
    // scratch path differs between runs.
    const std::pair<std::string, std::string> cases[] = {
        {"/no/such/dir/a.mp4", "cannot write /no/such/dir/a.mp4: No such file or directory"},
        {(scratch.Path() / "taken.mp4").string(), "Is a directory"},
    };
    for (const auto& [file, says] : cases) {
        SCOPED_TRACE(file);
        Record_Host host(file, {}, nullptr);
        std::string error;
        EXPECT_FALSE(host.Open("/bin/true", &error));
        EXPECT_NE(error.find(says), std::string::npos) << error;
    }
}

TEST(Record, FfmpegIsAskedBeforeTheShowWhetherItKnowsTheFormat) {
    const std::string ffmpeg = Find_On_Path("ffmpeg");
    if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is not on the PATH: recording not tested";
    // ffmpeg can write gif, yet show.gif must be refused: a gif has no room for a sound stream, so
    // a recognised extension is not enough.
    const std::pair<const char*, bool> cases[] = {
        {"show.mp4", true}, {"show.mkv", true}, {"show.gif", false}, {"show.no-such-format", false}};
    for (const auto& [name, known] : cases) {
        SCOPED_TRACE(name);
        std::string error;
        EXPECT_EQ(Check_Ffmpeg_Format(ffmpeg, std::string("/somewhere/") + name, &error), known) << error;
        if (!known) {
            EXPECT_NE(error.find(name), std::string::npos) << error;
        }
    }
}

TEST(Record, ShortMp4HasTheSizeTheLengthAndASoundStream) {
    const std::string ffmpeg = Find_On_Path("ffmpeg");
    const std::string ffprobe = Find_On_Path("ffprobe");
    if (ffmpeg.empty() || ffprobe.empty()) GTEST_SKIP() << "ffmpeg or ffprobe is not on the PATH: recording not tested";
    Scratch_Dir scratch;
    std::string error;
    bool end_requested = false;
    // The blank in the name shows that it reaches ffmpeg as one argument. Without a finished file
    // the probe below would have nothing to read, hence the assertion.
    ASSERT_TRUE(Record_One_Second(ffmpeg, scratch.Path() / "one second.mp4", &error, &end_requested)) << error;
    EXPECT_FALSE(end_requested);
    // With the wrappers off, ffprobe prints plain key=value lines, so the checks can search for
    // text whatever the order of the streams.
    const std::string probe = testing::Output_Of(
        {ffprobe, "-v", "error", "-show_entries", "stream=codec_type,codec_name,width,height,pix_fmt:format=duration",
         "-of", "default=noprint_wrappers=1", (scratch.Path() / "one second.mp4").string()});
    EXPECT_NE(probe.find("codec_name=h264"), std::string::npos) << probe;
    EXPECT_NE(probe.find("width=960"), std::string::npos) << probe;
    EXPECT_NE(probe.find("height=720"), std::string::npos) << probe;
    EXPECT_NE(probe.find("pix_fmt=yuv444p"), std::string::npos) << probe;
    EXPECT_NE(probe.find("codec_type=audio"), std::string::npos) << probe;
    EXPECT_NE(probe.find("codec_name=aac"), std::string::npos) << probe;
    const std::size_t at = probe.find("duration=");
    ASSERT_NE(at, std::string::npos) << probe;
    // The 9 skips "duration=", and atof stops at the line end. The tolerance of 0.05 is about
    // three of the sixty frames.
    EXPECT_NEAR(std::atof(probe.c_str() + at + 9), 1.0, 0.05) << probe;
}

TEST(Record, FfmpegThatFailsEndsTheShowWithAnError) {
    const std::string ffmpeg = Find_On_Path("ffmpeg");
    if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is not on the PATH: recording not tested";
    Scratch_Dir scratch;
    std::string error;
    bool end_requested = false;
    ::testing::internal::CaptureStderr();  // ffmpeg's own complaint
    // The false may come from Open or from Finish; either way the error has to mention ffmpeg.
    EXPECT_FALSE(Record_One_Second(ffmpeg, scratch.Path() / "show.no-such-format", &error, &end_requested));
    ::testing::internal::GetCapturedStderr();
    EXPECT_NE(error.find("ffmpeg"), std::string::npos) << error;
}

}  // namespace
}  // namespace zdemo
