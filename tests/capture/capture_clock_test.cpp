// The capture host as the show's clock and console: console bytes at pumps,
// scripted keys at their times, signals, progress; and Run_Capture's whole
// runs of a small show of the test's own making.
#include "capture_rig.h"
#include "support/terminal.h"

#include <stdexcept>

namespace zdemo {
namespace {

using namespace capture_rig;

// ---------------------------------------------------------------- console, keys, signals

TEST(Capture, ConsoleBytesArePassedOnAtPumpsAndAtTheEnd) {
    Scratch_Dir scratch;
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    auto pc = std::make_unique<Pc>();
    Capture_Host host(scratch.Path() / "cap", {}, out);
    pc->host = &host;
    std::string error;
    ASSERT_TRUE(host.Open(&error));
    for (char c : std::string("S3M loaded\r\n")) pc->console.Write(static_cast<std::uint8_t>(c));
    pc->Key_Waiting();  // a pump
    EXPECT_EQ(pc->console.Unflushed(), "");
    pc->console.Write(0x07);
    pc->console.Write('\xDB');
    host.Pass_Console(*pc);
    std::fseek(out, 0, SEEK_SET);
    std::string written(64, '\0');
    written.resize(std::fread(written.data(), 1, written.size(), out));
    std::fclose(out);
    EXPECT_EQ(written, pc->console.transcript);
    EXPECT_EQ(written, "S3M loaded\r\n\x07\xDB");
}

TEST(Capture, ScriptedKeysArriveAtTheirTimesAndAKeyWaitRunsToTheNext) {
    Capture_Run run({Seconds(0.5), Seconds(1.0)});
    Pc& pc = *run.pc;
    run.host.Sleep_Until(pc, Seconds(0.5) - 1);
    EXPECT_FALSE(pc.Key_Waiting());
    run.host.Sleep_Until(pc, Seconds(0.5));
    EXPECT_TRUE(pc.Key_Waiting());
    EXPECT_NE(pc.Read_Key(), 0);
    EXPECT_EQ(pc.Now(), Seconds(0.5));
    // A key wait: time runs to the next scripted key, refreshes and all.
    EXPECT_NE(pc.Read_Key(), 0);
    EXPECT_EQ(pc.Now(), Seconds(1.0));
    EXPECT_EQ(run.host.Refreshes_Written(), 60);
    // None left: the wait returns at once.
    EXPECT_EQ(pc.Read_Key(), 0);
    EXPECT_EQ(pc.Now(), Seconds(1.0));
    run.Finish();
    EXPECT_EQ(run.Frame_Count(), 60u);
}

TEST(Capture, SignalAsksTheShowToEnd) {
    Capture_Run run;
    {
        End_Signal_Hold hold;
        run.host.Pump(*run.pc);
        EXPECT_FALSE(run.pc->end_requested);
        std::raise(SIGTERM);
        EXPECT_TRUE(End_Signal_Received());
        run.host.Pump(*run.pc);
        EXPECT_TRUE(run.pc->end_requested);
    }
    run.Finish();
}

TEST(Capture, SignalOfAnEarlierRunIsNotSeenByTheNext) {
    {
        End_Signal_Hold hold;
        std::raise(SIGTERM);
        EXPECT_EQ(End_Signal_Count(), 1);
    }
    Capture_Run run;
    EXPECT_FALSE(run.host.Signalled_After_Show());
    run.host.Pump(*run.pc);
    EXPECT_FALSE(run.pc->end_requested);
    run.Finish();
}

TEST(Capture, ProgressGoesToStandardErrorOnlyWhenAskedFor) {
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        Capture_Run run;
        ::testing::internal::CaptureStderr();
        run.host.Set_Progress(on, "capture");
        run.host.Sleep_Until(*run.pc, Seconds(1.0));
        run.host.End_Progress();
        const std::string err = ::testing::internal::GetCapturedStderr();
        run.Finish();
        if (!on) {
            EXPECT_EQ(err, "");
            continue;
        }
        // One line, redrawn in place, ending with the whole run's figures.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_TRUE(err.ends_with("x real time\n")) << err;
        EXPECT_NE(err.rfind("capture: 1.0 s of show, 60 frames, "), std::string::npos) << err;
    }
}

// ---------------------------------------------------------------- Run_Capture

TEST(RunCapture, WholeRunPassesTheShowsBytesToStandardOutput) {
    Scratch_Dir scratch;
    Options options;
    options.capture_dir = (scratch.Path() / "cap").string();
    ::testing::internal::CaptureStdout();
    const int code = Run_Capture(options, Run_Show);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(out.ends_with(testing::Closing_Line)) << out;
    EXPECT_NE(out.find("Card type: "), std::string::npos);
    EXPECT_TRUE(fs::exists(scratch.Path() / "cap" / "audio.wav"));
    EXPECT_TRUE(fs::exists(scratch.Path() / "cap" / "frames.csv"));
}

// A small show of the test's own making, for whole runs of the real scene
// script on the capture host: cubes for the four objects, a sky of bands, a
// splash of stripes, and a module of 21 one-row orders (0.06 s each), so the
// run is short and loops through the orders while scenes 3 to 5 take their
// frames.
std::vector<std::uint8_t> Small_Sky() {
    std::vector<std::uint8_t> sky(76800);
    for (int i = 0; i < 76800; ++i) sky[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(16 + i / 320 / 8);
    return sky;
}

std::vector<std::uint8_t> Small_Splash() {
    std::vector<std::uint8_t> splash(76800);
    for (int i = 0; i < 76800; ++i) splash[static_cast<std::size_t>(i)] = ((i % 320 + i / 320) / 8) % 2 ? 200 : 40;
    return splash;
}

void Write_Small_Show(const Scratch_Dir& dir) {
    tools::Data_File_Writer w;
    w.Add_Model("rpmodel", testing::Cube(40, 10));
    w.Add_Model("cube", testing::Cube(50, 20));
    w.Add_Object("rp", {0, 0, 0, 0, 0, 0, 300, 1}, "rpmodel");
    w.Add_Object("dship", {0, 0, 0, 0, 0, -40, 200, 0}, "cube");
    w.Add_Object("rpr", {0, 0, 0, 0, 0, 0, 800, 0}, "cube");
    w.Add_Object("rpp", {0, 0, 0, 0, 0, 0, 800, 0}, "cube");
    std::vector<std::uint8_t> record(768 + 64 * 256);
    for (int i = 0; i < 256; ++i) {
        record[static_cast<std::size_t>(i * 3)] = static_cast<std::uint8_t>(i % 64);
        record[static_cast<std::size_t>(i * 3 + 1)] = static_cast<std::uint8_t>((i / 4) % 64);
        record[static_cast<std::size_t>(i * 3 + 2)] = static_cast<std::uint8_t>(63 - i % 64);
    }
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 256; ++c) record[static_cast<std::size_t>(768 + r * 256 + c)] = static_cast<std::uint8_t>(c + r);
    w.Add_Palette_Record(record);
    dir.Write("scenes.dat", w.Bytes());
    dir.Write("datapath.prf", std::string_view("scenes.dat^"));
    dir.Write("sky.raw", Small_Sky());
    dir.Write("splash.raw", Small_Splash());

    tools::s3m::Song song;
    song.title = "capture test";
    song.channels = 2;
    song.initial_speed = 3;
    tools::s3m::Sample sine;
    sine.name = "sine";
    for (int i = 0; i < 2000; ++i)
        sine.data.push_back(static_cast<std::uint8_t>(128 + std::lround(100 * std::sin(i * 2 * 3.14159265 / 50))));
    sine.loop = true;
    sine.loop_end = 2000;
    song.samples.push_back(sine);
    tools::s3m::Pattern one_row;
    one_row.rows[0][0] = {tools::s3m::Note(4, 0), 1, 64, 0, 0};
    one_row.rows[0][1] = {tools::s3m::No_Note, 0, tools::s3m::No_Volume, tools::s3m::Command('C'), 0};
    song.patterns = {one_row};
    song.orders.assign(21, 0);
    dir.Write("sound.s3m", tools::s3m::Write_S3m(song));
}

struct Whole_Run {
    int code = -1;
    std::string out;
};

Whole_Run Capture_Small_Show(const fs::path& into) {
    Options options;
    options.capture_dir = into.string();
    Whole_Run run;
    ::testing::internal::CaptureStdout();
    run.code = Run_Capture(options, Run_Show);
    run.out = ::testing::internal::GetCapturedStdout();
    return run;
}

// A clock whose sound output throws once the music has played a while: an
// exception of a host, which the show takes as a fault.
class Throwing_Output_Clock : public Show_Clock {
public:
    explicit Throwing_Output_Clock(std::FILE* console = nullptr) : Show_Clock({}, console) {}

protected:
    void Write_Refresh(Pc&, const Refresh_Row&) override {}
    void Write_Audio(const std::int16_t*, int frames) override {
        heard_ += frames;
        if (heard_ > Seconds(1)) throw std::runtime_error("the test's output broke");
    }

private:
    Sample_Time heard_ = 0;
};

TEST(RunCapture, AFaultInTheShowIsToldOnStandardErrorAsInRealTime) {
    testing::Scrub_Sound_Card_Settings();
    Scratch_Dir scratch;
    Write_Small_Show(scratch);
    Throwing_Output_Clock clock;
    Options options;
    ::testing::internal::CaptureStderr();
    const int code = Run_Show_On(clock, options, Run_Show);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(err, "zdemo: the show was stopped: the test's output broke\n");
    EXPECT_LT(clock.Now(), Seconds(2));
}

// The same note with the console and standard error on one terminal: it
// begins below the console's open line ("Data file: ..."), and the closing
// line follows it.
TEST(RunCapture, AFaultNoteOnTheConsolesTerminalBeginsOnALineOfItsOwn) {
    testing::Scrub_Sound_Card_Settings();
    Scratch_Dir scratch;
    Write_Small_Show(scratch);
    testing::Pseudo_Terminal pty;
    ASSERT_TRUE(pty.Open() && pty.Raw_Output());
    std::FILE* console = ::fdopen(::dup(pty.Slave()), "w");
    ASSERT_NE(console, nullptr);
    const int saved_stderr = ::dup(STDERR_FILENO);
    ::dup2(pty.Slave(), STDERR_FILENO);
    int code = -1;
    {
        Throwing_Output_Clock clock(console);
        code = Run_Show_On(clock, Options{}, Run_Show);
    }
    ::dup2(saved_stderr, STDERR_FILENO);
    ::close(saved_stderr);
    std::fclose(console);
    const std::string shown = pty.Read_Until_Quiet();
    EXPECT_EQ(code, 0);
    const std::string note = "zdemo: the show was stopped: the test's output broke\n";
    const std::size_t at = shown.find(note);
    ASSERT_NE(at, std::string::npos) << shown;
    ASSERT_GT(at, 1u);
    EXPECT_EQ(shown[at - 1], '\n') << shown;
    EXPECT_NE(shown[at - 2], '\n') << "the console's line was open: " << shown;
    EXPECT_NE(shown.find(testing::Closing_Line, at), std::string::npos) << shown;
}

TEST(RunCapture, WholeSmallShowFromTheFirstFrameToTheSplash) {
    testing::Scrub_Sound_Card_Settings();
    Scratch_Dir scratch;
    Write_Small_Show(scratch);
    const Whole_Run first = Capture_Small_Show(scratch.Path() / "a");
    EXPECT_EQ(first.code, 0);
    EXPECT_TRUE(first.out.starts_with("Card type: ")) << first.out;
    EXPECT_TRUE(first.out.ends_with(testing::Closing_Line)) << first.out;

    const fs::path dir = scratch.Path() / "a";
    const std::uint64_t samples = (fs::file_size(dir / "audio.wav") - 44) / 4;
    const std::size_t frames = static_cast<std::size_t>((samples + Samples_Per_Refresh - 1) / Samples_Per_Refresh);
    ASSERT_GT(frames, 60u);
    std::size_t pngs = 0;
    for (const auto& entry : fs::directory_iterator(dir / "frames")) pngs += entry.path().extension() == ".png";
    EXPECT_EQ(pngs, frames);
    const auto rows = Read_Lines(dir / "frames.csv");
    ASSERT_EQ(rows.size(), frames + 1);
    // The ending waits for order 19, so the last refresh still hears 18.
    EXPECT_NE(rows.back().find(",planar,"), std::string::npos) << rows.back();
    EXPECT_TRUE(rows.back().find(",18,") != std::string::npos) << rows.back();

    // The first refresh shows scene 1's sky, the last one the splash.
    const auto sky = Small_Sky();
    const Png_Picture opening = Read_Png(dir / "frames" / Frame_Name(0));
    for (int y : {0, 120, 239}) EXPECT_EQ(opening.pixels[static_cast<std::size_t>(y * 320)], sky[static_cast<std::size_t>(y * 320)]);
    EXPECT_EQ(Read_Png(dir / "frames" / Frame_Name(static_cast<std::int64_t>(frames) - 1)).pixels, Small_Splash());

    // A second run gives the same bytes.
    const Whole_Run second = Capture_Small_Show(scratch.Path() / "b");
    EXPECT_EQ(second.out, first.out);
    EXPECT_TRUE(Files_Under(dir) == Files_Under(scratch.Path() / "b"));
}

Whole_Run Capture_Small_Show_From(const fs::path& into, double start, std::optional<double> length = std::nullopt) {
    Options options;
    options.capture_dir = into.string();
    options.start_seconds = start;
    options.length_seconds = length;
    Whole_Run run;
    ::testing::internal::CaptureStdout();
    run.code = Run_Capture(options, Run_Show);
    run.out = ::testing::internal::GetCapturedStdout();
    return run;
}

// A capture from a moment of the show is the whole capture from there on:
// the frames from the first refresh at or after it, renumbered from 000000,
// the same rows, and the samples from that one on.
TEST(RunCapture, FromAMomentIsTheWholeCaptureFromThereOn) {
    unsetenv("ULTRASND");
    unsetenv("BLASTER");
    Scratch_Dir scratch;
    Write_Small_Show(scratch);
    const Whole_Run whole = Capture_Small_Show(scratch.Path() / "whole");
    ASSERT_EQ(whole.code, 0);
    const fs::path w = scratch.Path() / "whole";
    const std::string whole_wav = Read_Bytes(w / "audio.wav");
    const auto whole_rows = Read_Lines(w / "frames.csv");
    const std::uint64_t whole_samples = (whole_wav.size() - 44) / 4;

    struct Case {
        double start;
        std::optional<double> length;
    };
    // On a refresh, between two (59,040 is 73.8 refreshes), in the music's
    // wait at the end, and a clip of a second and a half.
    for (const Case c : {Case{0.5, {}}, Case{1.23, {}}, Case{1.23, 1.5},
                         Case{static_cast<double>(whole_samples - 1000) / Audio_Rate_Hz, {}}}) {
        SCOPED_TRACE(c.start);
        const fs::path s = scratch.Path() / ("from" + std::to_string(c.start) + (c.length ? "clip" : ""));
        const Whole_Run part = Capture_Small_Show_From(s, c.start, c.length);
        EXPECT_EQ(part.code, 0);
        EXPECT_EQ(part.out, whole.out);  // the console lines as always

        const Sample_Time start = std::llround(c.start * Audio_Rate_Hz);
        const std::int64_t first = (start + Samples_Per_Refresh - 1) / Samples_Per_Refresh;
        const std::string wav = Read_Bytes(s / "audio.wav");
        ASSERT_GE(wav.size(), 44u);
        std::string expected_samples = whole_wav.substr(44 + static_cast<std::size_t>(start) * 4);
        Sample_Time seen_until = start + static_cast<Sample_Time>(expected_samples.size() / 4);
        if (c.length) {
            // The end asked for at the bound; the show leaves at its next
            // frame, still playing the music of the whole run.
            const Sample_Time bound = std::llround(*c.length * Audio_Rate_Hz);
            ASSERT_GE(wav.size(), 44 + static_cast<std::size_t>(bound) * 4);
            ASSERT_LT(wav.size(), 44 + static_cast<std::size_t>(bound + Audio_Rate_Hz / 10) * 4);
            expected_samples.resize(wav.size() - 44);
            seen_until = start + bound;
        }
        EXPECT_TRUE(wav.substr(44) == expected_samples) << wav.size() << " bytes";
        EXPECT_EQ(Le(wav, 40, 4), expected_samples.size());

        const auto rows = Read_Lines(s / "frames.csv");
        // The refreshes k with start <= k/60 < the end.
        const Sample_Time end = start + static_cast<Sample_Time>(expected_samples.size() / 4);
        const auto frames = static_cast<std::size_t>((end + Samples_Per_Refresh - 1) / Samples_Per_Refresh - first);
        ASSERT_EQ(rows.size(), frames + 1);
        EXPECT_EQ(rows[0], whole_rows[0]);
        for (std::size_t i = 0; i < frames && (first + static_cast<std::int64_t>(i)) * Samples_Per_Refresh < seen_until; ++i) {
            EXPECT_EQ(rows[i + 1], whole_rows[static_cast<std::size_t>(first) + i + 1]) << i;
            EXPECT_TRUE(Read_Bytes(s / "frames" / Frame_Name(static_cast<std::int64_t>(i))) ==
                        Read_Bytes(w / "frames" / Frame_Name(first + static_cast<std::int64_t>(i))))
                << "frame " << i;
        }
        EXPECT_FALSE(fs::exists(s / "frames" / Frame_Name(static_cast<std::int64_t>(frames))));
    }
}

TEST(RunCapture, FromAMomentAfterTheEndWritesNothingButTheConsoleLines) {
    unsetenv("ULTRASND");
    unsetenv("BLASTER");
    Scratch_Dir scratch;
    Write_Small_Show(scratch);
    const Whole_Run whole = Capture_Small_Show(scratch.Path() / "whole");
    const Whole_Run late = Capture_Small_Show_From(scratch.Path() / "late", 3600);
    EXPECT_EQ(late.code, 0);
    EXPECT_EQ(late.out, whole.out);
    EXPECT_EQ(fs::file_size(scratch.Path() / "late" / "audio.wav"), 44u);
    EXPECT_EQ(Read_Lines(scratch.Path() / "late" / "frames.csv").size(), 1u);
    EXPECT_TRUE(fs::is_empty(scratch.Path() / "late" / "frames"));
}

TEST(RunCapture, RefusedBeforeTheShowStarts) {
    Scratch_Dir scratch;
    std::ofstream(scratch.Path() / "plain") << "a file";
    struct Case {
        const char* dir;
        int fps;
    } cases[] = {{"plain", 60}, {"cap", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        Options options;
        options.capture_dir = (scratch.Path() / c.dir).string();
        options.fps = c.fps;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int code = Run_Capture(options, Run_Show);
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, 2);
        EXPECT_EQ(out, "");
        EXPECT_TRUE(err.starts_with("zdemo: ") && err.ends_with("\n")) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

}  // namespace
}  // namespace zdemo
