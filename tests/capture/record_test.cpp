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
        // Copied into a string before setenv, because the pointer that getenv gives may not
        // outlive the change.
        if (const char* old = std::getenv("PATH")) old_ = old;
        setenv("PATH", path.c_str(), 1);
    }
    ~Path_Guard() { setenv("PATH", old_.c_str(), 1); }
    // A copy would put PATH back a second time, at the end of its own life.
    Path_Guard(const Path_Guard&) = delete;
    Path_Guard& operator=(const Path_Guard&) = delete;

private:
    std::string old_;
};

TEST(Record, FindsTheProgramOnThePath) {
    Scratch_Dir scratch;
    fs::create_directories(scratch.Path() / "a");
    fs::create_directories(scratch.Path() / "b");
    std::ofstream(scratch.Path() / "a" / "ffmpeg") << "not executable";
    std::ofstream(scratch.Path() / "b" / "ffmpeg") << "#!/bin/sh\n";
    fs::permissions(scratch.Path() / "b" / "ffmpeg", fs::perms::owner_all);
    fs::create_directories(scratch.Path() / "c" / "ffmpeg");  // a directory is no program
    {
        // The two false hits come first, the directory in c and the plain file in a, so the search
        // has to reject both and go on to b. The braces end the guard before the next PATH is set.
        Path_Guard path((scratch.Path() / "c").string() + ":" + (scratch.Path() / "a").string() + ":" +
                        (scratch.Path() / "b").string());
        EXPECT_EQ(Find_On_Path("ffmpeg"), (scratch.Path() / "b" / "ffmpeg").string());
    }
    {
        // With only the file that lacks execute permission on the path, the answer is an empty
        // string, which the tests below take to mean that the program is absent.
        Path_Guard path((scratch.Path() / "a").string());
        EXPECT_EQ(Find_On_Path("ffmpeg"), "");
    }
}

TEST(Record, WithoutFfmpegStopsBeforeTheShow) {
    Scratch_Dir scratch;
    // The scratch directory is empty, so no ffmpeg can be found even on a machine that has one.
    Path_Guard path(scratch.Path().string());
    Options options;
    options.record_file = (scratch.Path() / "show.mp4").string();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int code = Run_Record(options, Run_Show);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 2);
    // Nothing on standard output shows that the show did not get as far as its closing text; the
    // one line on standard error has to name ffmpeg.
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("ffmpeg"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_FALSE(fs::exists(scratch.Path() / "show.mp4"));
}

TEST(Record, PicturesGoAsRgbThroughThePalette) {
    Monitor_Image image;
    // The cast keeps the low eight bits, so the indices run through the whole palette: i = 100
    // gives 3100 / 7 = 442, stored as 186.
    for (int i = 0; i < 76800; ++i) image.pixels[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 31 / 7);
    // The i % 3 term sets the three channels of an entry apart, so swapped channels would be
    // noticed: entry 0 is 255, 49 (305 - 256) and 99 (355 - 256).
    for (int i = 0; i < 768; ++i) image.palette[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(255 - i / 3 + i % 3 * 50);
    // Starts with five stray bytes, so the size check below fails if the pictures are appended to
    // what the vector held instead of replacing it.
    std::vector<std::uint8_t> rgb(5, 0xEE);
    Picture_To_Rgb(image, &rgb);
    ASSERT_EQ(rgb.size(), 320u * 240u * 3u);
    // ASSERT stops at the first wrong byte, where EXPECT could print up to 230400 failures.
    for (std::size_t p = 0; p < 76800; ++p)
        for (std::size_t c = 0; c < 3; ++c)
            ASSERT_EQ(rgb[p * 3 + c], image.palette[image.pixels[p] * 3u + c]) << "pixel " << p << " channel " << c;
}

TEST(Record, FileNamesAreOneArgumentEachAfterTheOptions) {
    const auto encode = Ffmpeg_Encode_Arguments("/usr/bin/ffmpeg", "/tmp/x/video.mp4");
    EXPECT_EQ(encode.front(), "/usr/bin/ffmpeg");
    EXPECT_EQ(encode.back(), "file:/tmp/x/video.mp4");
    EXPECT_EQ(std::count(encode.begin(), encode.end(), "pipe:0"), 1);
    // 320x240 pictures in, scaled by 3 with nearest neighbour, coded as RGB.
    EXPECT_EQ(std::count(encode.begin(), encode.end(), "320x240"), 1);
    EXPECT_EQ(std::count(encode.begin(), encode.end(), "scale=960:720:flags=neighbor"), 1);
    EXPECT_EQ(std::count(encode.begin(), encode.end(), "libx264rgb"), 1);
    // This name begins with a dash and holds a colon, so bare it could be read as an option or as
    // a protocol called "-odd name". The "file:" prefix rules out both, and the space stays inside
    // the one argument.
    const auto mux = Ffmpeg_Mux_Arguments("/usr/bin/ffmpeg", "/tmp/x/video.mp4", "/tmp/x/audio.wav", "-odd name:1.mp4");
    EXPECT_EQ(mux.front(), "/usr/bin/ffmpeg");
    EXPECT_EQ(mux.back(), "file:-odd name:1.mp4");
    EXPECT_EQ(std::count(mux.begin(), mux.end(), "file:/tmp/x/audio.wav"), 1);
}

TEST(Record, FileNameWithoutAnExtensionIsRefused) {
    Scratch_Dir scratch;
    Record_Host host((scratch.Path() / "show").string(), {}, nullptr);
    std::string error;
    // /bin/true stands in for ffmpeg: it starts and succeeds whatever its arguments, so the
    // refusal has to come from the file name.
    EXPECT_FALSE(host.Open("/bin/true", &error));
    EXPECT_NE(error.find("extension"), std::string::npos) << error;
}

// A second of pictures and sound to ffmpeg.
bool Record_One_Second(const std::string& ffmpeg, const fs::path& file, std::string* error, bool* end_requested) {
    auto pc = std::make_unique<Pc>();
    Record_Host host(file.string(), {}, nullptr);
    // The machine reaches the recorder only through this pointer, so it is set before anything is
    // drawn. The host is declared after the machine and is therefore destroyed first; nothing may
    // run on the machine after that.
    pc->host = &host;
    // On this early return end_requested is left untouched, so callers give it a value beforehand.
    if (!host.Open(ffmpeg, error)) return false;
    Counting_Source source;
    host.Open_Audio(source);
    Set_Planar_240(*pc);
    Set_Test_Dac(*pc, 1);
    // Sixty refreshes at 60 a second make the one second. Each is filled from its own i, so the
    // pictures change from one to the next.
    for (int i = 0; i < 60; ++i) {
        Fill_Page(*pc, 0, i);
        pc->Pay_Frame();
    }
    // The result is kept rather than returned at once, so that the caller also gets the machine's
    // end flag when finishing fails.
    const bool ok = host.Finish(error);
    *end_requested = pc->end_requested;
    return ok;
}

TEST(Record, DestinationThatCannotBeWrittenIsRefusedAtOpen) {
    Scratch_Dir scratch;
    // A directory that already has the output's name cannot be opened as a file for writing, even
    // by a user with every permission.
    fs::create_directories(scratch.Path() / "taken.mp4");
    const std::pair<std::string, std::string> cases[] = {
        {"/no/such/dir/a.mp4", "cannot write /no/such/dir/a.mp4: No such file or directory"},
        {(scratch.Path() / "taken.mp4").string(), "Is a directory"},
    };
    for (const auto& [file, says] : cases) {
        SCOPED_TRACE(file);
        Record_Host host(file, {}, nullptr);
        std::string error;
        EXPECT_FALSE(host.Open("/bin/true", &error));
        // The first case checks the whole message; the second only the system's reason, as its
        // path differs from run to run.
        EXPECT_NE(error.find(says), std::string::npos) << error;
    }
}

TEST(Record, FfmpegIsAskedBeforeTheShowWhetherItKnowsTheFormat) {
    const std::string ffmpeg = Find_On_Path("ffmpeg");
    if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is not on the PATH: recording not tested";
    // GIF is a format ffmpeg can write, but it holds neither H.264 nor sound, so it has to be
    // refused just like the made-up extension.
    const std::pair<const char*, bool> cases[] = {
        {"show.mp4", true}, {"show.mkv", true}, {"show.gif", false}, {"show.no-such-format", false}};
    for (const auto& [name, known] : cases) {
        SCOPED_TRACE(name);
        std::string error;
        // The directory /somewhere need not exist: the answer has to depend on the format that the
        // name asks for, not on whether the file can be made.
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
    // The space in the name checks that the path reaches ffmpeg whole, as one argument.
    ASSERT_TRUE(Record_One_Second(ffmpeg, scratch.Path() / "one second.mp4", &error, &end_requested)) << error;
    EXPECT_FALSE(end_requested);
    const std::string probe = testing::Output_Of(
        {ffprobe, "-v", "error", "-show_entries", "stream=codec_type,codec_name,width,height,pix_fmt:format=duration",
         "-of", "default=noprint_wrappers=1", (scratch.Path() / "one second.mp4").string()});
    EXPECT_NE(probe.find("codec_name=h264"), std::string::npos) << probe;
    EXPECT_NE(probe.find("width=960"), std::string::npos) << probe;
    EXPECT_NE(probe.find("height=720"), std::string::npos) << probe;
    EXPECT_NE(probe.find("pix_fmt=gbrp"), std::string::npos) << probe;
    EXPECT_NE(probe.find("codec_type=audio"), std::string::npos) << probe;
    EXPECT_NE(probe.find("codec_name=aac"), std::string::npos) << probe;
    // Only the format's duration is asked for, so the first match is the length of the whole file.
    // The 9 added below skips the nine characters of "duration=".
    const std::size_t at = probe.find("duration=");
    ASSERT_NE(at, std::string::npos) << probe;
    EXPECT_NEAR(std::atof(probe.c_str() + at + 9), 1.0, 0.05) << probe;
}

TEST(Record, FfmpegThatFailsEndsTheShowWithAnError) {
    const std::string ffmpeg = Find_On_Path("ffmpeg");
    if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is not on the PATH: recording not tested";
    Scratch_Dir scratch;
    std::string error;
    bool end_requested = false;
    ::testing::internal::CaptureStderr();  // ffmpeg's own complaint
    // The name has an extension, so it passes the check for one, but ffmpeg knows no such format.
    // Whether Open or Finish is the step that fails, the helper returns false and the reason is in
    // error.
    EXPECT_FALSE(Record_One_Second(ffmpeg, scratch.Path() / "show.no-such-format", &error, &end_requested));
    ::testing::internal::GetCapturedStderr();
    EXPECT_NE(error.find("ffmpeg"), std::string::npos) << error;
}

// ---------------------------------------------------------------- the real program

std::string Read_File_Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The value of `key=` in ffprobe's "key=value" lines, or empty.
std::string Probed(const std::string& probe, const std::string& key) {
    // The "=" is part of the prefix, so a key that is only the beginning of a longer one does not
    // match. The first match wins: "pix_fmt=gbrp" gives "gbrp". A missing duration becomes 0
    // through atof and fails the length checks.
    std::istringstream in(probe);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
    return {};
}

struct Clip {
    // Start and length stay text, so the program gets them exactly as written here; the test
    // converts start to a number only for its own sums.
    const char* start;
    const char* length;
    // Refresh k falls at k / 60 seconds. For start 10.01 and length 0.5 the bounds are 600.6 and
    // 630.6 refreshes, so 601 to 630 count, which makes 30.
    std::size_t frames;  // refreshes in [start, start + length)
};

// GoogleTest finds this by its argument's type and prints the clip as command line options when a
// case fails, instead of the struct's raw bytes.
void PrintTo(const Clip& c, std::ostream* os) { *os << "--start " << c.start << " --length " << c.length; }

class Record_Program : public ::testing::TestWithParam<Clip> {};

// zdemo --record and zdemo --capture of one clip of the built show: ffmpeg
// decodes every frame of the recording to exactly the capture's picture
// scaled by 3 (so no player's guess of a YUV matrix can change a colour),
// the tags say RGB, and the sound lasts as long as the pictures.
TEST_P(Record_Program, EveryFrameDecodesToTheCapturesColoursAndTheSoundIsAsLong) {
    const std::string ffmpeg = Find_On_Path("ffmpeg");
    const std::string ffprobe = Find_On_Path("ffprobe");
    if (ffmpeg.empty() || ffprobe.empty()) GTEST_SKIP() << "ffmpeg or ffprobe is not on the PATH: recording not tested";
    const Clip clip = GetParam();
    Scratch_Dir scratch;
    const fs::path video = scratch.Path() / "clip.mp4";
    const fs::path capture = scratch.Path() / "capture";
    // The same clip goes through the program twice, once into a video and once into PNG frames and
    // a WAV; the second is the reference for every comparison below.
    for (const auto& how : {std::vector<std::string>{"--record", video.string()},
                            std::vector<std::string>{"--capture", capture.string()}}) {
        std::vector<std::string> args = {"--dir", ZDEMO_DEMO_DIR, "--start", clip.start, "--length", clip.length};
        args.insert(args.end(), how.begin(), how.end());
        const testing::Program_Result r = testing::Run_Zdemo(testing::Unattended(args), std::chrono::minutes(3));
        ASSERT_EQ(r.exit_code, 0) << how[0] << ": " << r.err;
    }

    const std::string probe = testing::Output_Of(
        {ffprobe, "-v", "error", "-show_entries",
         "stream=codec_type,pix_fmt,color_space,color_range,color_primaries,color_transfer,nb_frames,duration", "-of",
         "default=noprint_wrappers=1", "-select_streams", "v", video.string()});
    // gbrp stores the green, blue and red planes directly, so no colour is rounded on the way
    // through YUV. The tags that follow tell a player to treat them as full-range RGB with the
    // sRGB transfer curve.
    EXPECT_EQ(Probed(probe, "pix_fmt"), "gbrp") << probe;
    EXPECT_EQ(Probed(probe, "color_space"), "gbr") << probe;
    EXPECT_EQ(Probed(probe, "color_range"), "pc") << probe;
    EXPECT_EQ(Probed(probe, "color_primaries"), "bt709") << probe;
    EXPECT_EQ(Probed(probe, "color_transfer"), "iec61966-2-1") << probe;
    EXPECT_EQ(Probed(probe, "nb_frames"), std::to_string(clip.frames)) << probe;
    const double seconds = static_cast<double>(clip.frames) / 60;
    // ffprobe prints six decimals, so the tolerance allows only for the last digit.
    EXPECT_NEAR(std::atof(Probed(probe, "duration").c_str()), seconds, 1e-6) << probe;
    const std::string sound = testing::Output_Of({ffprobe, "-v", "error", "-show_entries", "stream=duration", "-of",
                                                  "default=noprint_wrappers=1", "-select_streams", "a", video.string()});
    // AAC's own frames are 1024 samples; the edit list keeps the length exact.
    EXPECT_NEAR(std::atof(Probed(sound, "duration").c_str()), seconds, 1e-6) << sound;

    // The recording's sound begins with its first picture, at the first
    // refresh at or after --start, where the capture's begins at --start:
    // AAC keeps no sample exact, so the place where the two match best
    // tells where the one begins in the other.
    const fs::path pcm = scratch.Path() / "decoded.pcm";
    // Decoded to the layout in which the WAV is read below, 16-bit little-endian stereo at 48000 a
    // second, so that samples can be compared one to one.
    testing::Output_Of({ffmpeg, "-v", "error", "-nostdin", "-i", video.string(), "-f", "s16le", "-ac", "2", "-ar", "48000",
                        "file:" + pcm.string()});
    const std::string decoded_sound = Read_File_Bytes(pcm);
    const std::string wav = Read_File_Bytes(capture / "audio.wav");
    // A chunk's name is followed by a four-byte size, so the samples begin eight bytes after this
    // position.
    const std::size_t data = wav.find("data");
    ASSERT_NE(data, std::string::npos);
    // Puts the low byte and the high byte together, then goes through int16_t to get the sign
    // back: FF FF is 65535 and becomes -1.
    const auto sample = [](const std::string& bytes, std::size_t at) {
        return static_cast<double>(static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                                             static_cast<std::uint8_t>(bytes[at + 1]) << 8));
    };
    const double start_samples = std::atof(clip.start) * 48000;
    // One refresh is 48000 / 60 = 800 samples. Start 10.01 is sample 480480, or 600.6 refreshes;
    // the next refresh begins at 601 * 800 = 480800, so 320 samples lie between. A start of 20
    // falls on a refresh and gives 0.
    const long expected_offset = std::lround(std::ceil(start_samples / 800) * 800 - start_samples);
    constexpr std::size_t Compared = 4800;  // stereo frames from the recording's 2400th on
    long best_offset = -1;
    double best = 0;
    // The first refresh at or after the start is always less than 800 samples away, so these
    // offsets cover every possible gap.
    for (long offset = 0; offset < 800; ++offset) {
        double squares = 0;
        // Here i counts single samples, left and right in turn, so an offset in stereo frames
        // counts twice, and every sample is two bytes. With i = 4800 and offset 320 the place in
        // the WAV is data + 8 + (4800 + 640) * 2. The furthest frame used, 2400 + 4800 + 799,
        // still lies within the shortest clip's 12000.
        for (std::size_t i = 2400 * 2; i < (2400 + Compared) * 2; ++i) {
            const std::size_t in_wav = data + 8 + (i + static_cast<std::size_t>(offset) * 2) * 2;
            if (i * 2 + 1 >= decoded_sound.size() || in_wav + 1 >= wav.size()) break;
            const double d = sample(decoded_sound, i * 2) - sample(wav, in_wav);
            squares += d * d;
        }
        // The negative start value makes the first offset the best so far. On a tie the smaller
        // offset stays.
        if (best_offset < 0 || squares < best) {
            best = squares;
            best_offset = offset;
        }
    }
    EXPECT_EQ(best_offset, expected_offset) << "sound samples between --start and the recording's first picture";

    std::vector<fs::path> frames;
    for (const auto& e : fs::directory_iterator(capture / "frames")) frames.push_back(e.path());
    // A directory is listed in no particular order; the names are numbers padded with zeros, so
    // sorting them as text puts the frames in time order.
    std::sort(frames.begin(), frames.end());
    // The capture also holds the refresh at the --length moment when the
    // show reaches it before it ends; the recording ends before it.
    ASSERT_GE(frames.size(), clip.frames);
    ASSERT_LE(frames.size(), clip.frames + 1);
    // Drops the extra refresh if there is one. The check above has made sure that this never
    // lengthens the list with empty paths.
    frames.resize(clip.frames);

    // Decoded as any player that reads the tags would: to RGB.
    const fs::path raw = scratch.Path() / "decoded.rgb";
    testing::Output_Of({ffmpeg, "-v", "error", "-nostdin", "-i", video.string(), "-f", "rawvideo", "-pix_fmt", "rgb24",
                        "file:" + raw.string()});
    std::ifstream decoded(raw, std::ios::binary);
    constexpr std::size_t Frame_Bytes = 960u * 720u * 3u;
    std::vector<char> got(Frame_Bytes);
    for (std::size_t f = 0; f < frames.size(); ++f) {
        SCOPED_TRACE(frames[f].filename().string());
        testing::Indexed_Png png;
        ASSERT_TRUE(testing::Read_Indexed_Png(frames[f].string(), &png));
        // Raw video has no headers between pictures, so each read of 2073600 bytes takes exactly
        // the next frame, in step with the sorted list.
        ASSERT_TRUE(decoded.read(got.data(), static_cast<std::streamsize>(Frame_Bytes))) << "the recording ends early";
        std::size_t differing = 0;
        for (std::size_t y = 0; y < 720; ++y)
            for (std::size_t x = 0; x < 960; ++x) {
                // Integer division maps each 3x3 block back to its source pixel: x = 7, y = 4
                // gives row 1, column 2, index 322.
                const std::uint8_t index = png.pixels[y / 3 * 320 + x / 3];
                for (std::size_t c = 0; c < 3; ++c)
                    if (static_cast<std::uint8_t>(got[(y * 960 + x) * 3 + c]) != png.palette[index * 3u + c]) {
                        ++differing;
                        // Leaves the channel loop, so a pixel counts once however many of its
                        // channels differ.
                        break;
                    }
            }
        ASSERT_EQ(differing, 0u) << "pixels of 691200 that differ";
    }
    // The loop stops right after the last expected byte, so one more byte could only come from a
    // surplus frame.
    EXPECT_FALSE(decoded.read(got.data(), 1)) << "the recording holds more frames than the capture";
}

// The capture's frames of a clip of the built show, each scaled by 3 as
// 960x720 rgb24, and the recording of the same clip, into `scratch`.
std::vector<std::vector<std::uint8_t>> Record_And_Capture(const fs::path& scratch, const fs::path& video,
                                                          const char* start, const char* length, std::size_t frames) {
    std::vector<std::vector<std::uint8_t>> scaled;
    const fs::path capture = scratch / "capture";
    for (const auto& how : {std::vector<std::string>{"--record", video.string()},
                            std::vector<std::string>{"--capture", capture.string()}}) {
        std::vector<std::string> args = {"--dir", ZDEMO_DEMO_DIR, "--start", start, "--length", length};
        args.insert(args.end(), how.begin(), how.end());
        const testing::Program_Result r = testing::Run_Zdemo(testing::Unattended(args), std::chrono::minutes(3));
        // EXPECT, because ASSERT returns without a value and cannot be used in a function that
        // returns one.
        EXPECT_EQ(r.exit_code, 0) << how[0] << ": " << r.err;
    }
    for (std::size_t f = 0; f < frames; ++f) {
        char name[32];
        // The capture numbers its files from 0 at the clip's first refresh, not by the refresh's
        // place in the show.
        std::snprintf(name, sizeof name, "%06zu.png", f);
        testing::Indexed_Png png;
        if (!testing::Read_Indexed_Png((capture / "frames" / name).string(), &png)) {
            ADD_FAILURE() << "no capture frame " << name;
            // An empty result is the sign of failure; the caller checks the number of frames
            // before it uses them.
            return {};
        }
        std::vector<std::uint8_t> rgb(960u * 720u * 3u);
        for (std::size_t y = 0; y < 720; ++y)
            for (std::size_t x = 0; x < 960; ++x)
                for (std::size_t c = 0; c < 3; ++c)
                    rgb[(y * 960 + x) * 3 + c] = png.palette[png.pixels[y / 3 * 320 + x / 3] * 3u + c];
        scaled.push_back(std::move(rgb));
    }
    return scaled;
}

// A player that draws through its own conversion, mpv (its image output,
// which writes each frame it would show as a PNG): it takes the tags and
// shows the capture's colours exactly.
TEST(Record_Players, MpvShowsTheCapturesColours) {
    const std::string mpv = Find_On_Path("mpv");
    if (mpv.empty() || Find_On_Path("ffmpeg").empty()) GTEST_SKIP() << "mpv or ffmpeg is not on the PATH";
    Scratch_Dir scratch;
    const fs::path video = scratch.Path() / "clip.mp4";
    // 0.1 seconds from 20 is refreshes 1200 to 1205.
    constexpr std::size_t Frames = 6;
    const auto expected = Record_And_Capture(scratch.Path(), video, "20", "0.1", Frames);
    ASSERT_EQ(expected.size(), Frames);
    const fs::path shown = scratch.Path() / "shown";
    fs::create_directories(shown);
    // --no-config keeps the user's own mpv settings from changing the colours, and the null audio
    // output lets the test run without a sound device.
    testing::Output_Of({mpv, "--no-config", "--really-quiet", "--ao=null", "--vo=image", "--vo-image-format=png",
                        "--vo-image-outdir=" + shown.string(), video.string()});
    for (std::size_t f = 0; f < Frames; ++f) {
        char name[32];
        // mpv numbers its images from 1 with eight digits, where the capture counts from 0 with
        // six.
        std::snprintf(name, sizeof name, "%08zu.png", f + 1);
        SCOPED_TRACE(name);
        const fs::path raw = scratch.Path() / "shown.rgb";
        // Every frame is decoded into the same file, so -y is needed: ffmpeg would otherwise
        // refuse to overwrite it from the second frame on.
        testing::Output_Of({Find_On_Path("ffmpeg"), "-v", "error", "-nostdin", "-y", "-i", (shown / name).string(), "-f",
                            "rawvideo", "-pix_fmt", "rgb24", "file:" + raw.string()});
        const std::string got = Read_File_Bytes(raw);
        ASSERT_EQ(got.size(), expected[f].size()) << "mpv showed no such frame";
        std::size_t differing = 0;
        // Steps a pixel at a time; the comparison adds 1 for a pixel with any channel wrong. The
        // sizes were checked equal, so both reads stay in range.
        for (std::size_t i = 0; i < got.size(); i += 3)
            differing += std::memcmp(got.data() + i, expected[f].data() + i, 3) != 0;
        EXPECT_EQ(differing, 0u) << "pixels of 691200 that differ";
    }
}

// A clip that starts on a refresh, one that starts between two (the sound
// then begins with the first picture, not before it), and one from the start.
INSTANTIATE_TEST_SUITE_P(Clips, Record_Program,
                         ::testing::Values(Clip{"20", "1", 60}, Clip{"10.01", "0.5", 30}, Clip{"0", "0.25", 15}));

}  // namespace
}  // namespace zdemo
