// The capture host's frames, sound, frames.csv and determinism: each refresh
// a PNG of the shown page through the DAC, the WAV exactly the samples of the
// time passed, the same bytes from every run.
#include "capture_rig.h"
#include "support/refuse_threads.h"

namespace zdemo {
namespace {

using namespace capture_rig;

// ---------------------------------------------------------------- frames

TEST(Capture, EachRefreshIsAPngOfTheShownPageThroughTheDac) {
    Capture_Run run;
    Pc& pc = *run.pc;
    Set_Planar_240(pc);
    Set_Test_Dac(pc, 0);
    Fill_Page(pc, 0, 0);
    Fill_Page(pc, 19200, 1);
    Show_Page(pc, 0);
    // Samples_Per_Refresh is 800, so the refreshes before sample 1600 are those at 0 and 800. The
    // one due at 1600 itself waits for the next sleep, which is why changes made after this call
    // still reach it.
    run.host.Sleep_Until(pc, 2 * Samples_Per_Refresh);  // refreshes 0 and 1
    // Between refreshes the page and the colours change; refresh 2 shows both.
    Show_Page(pc, 19200);
    Set_Test_Dac(pc, 17);
    run.host.Sleep_Until(pc, 3 * Samples_Per_Refresh);
    run.Finish();

    // The last sleep ended at sample 2400, where refresh 3 would fall. Finish must not add it.
    ASSERT_EQ(run.Frame_Count(), 3u);
    const struct {
        std::int64_t k;
        int salt;
        int dac_salt;
    } expected[] = {{0, 0, 0}, {1, 0, 0}, {2, 1, 17}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.k);
        const Png_Picture picture = Read_Png(run.Frame(e.k));
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x)
                ASSERT_EQ(picture.pixels[static_cast<std::size_t>(y * 320 + x)], Pattern(x, y, e.salt)) << x << "," << y;
        // The DAC holds six bits a component, hence the mask. With salt 17, entry 20 is (100 + 17)
        // & 63 = 53 before Scaled widens it to the PNG's eight bits.
        for (int i = 0; i < 768; ++i)
            ASSERT_EQ(picture.palette[static_cast<std::size_t>(i)], Scaled(static_cast<std::uint8_t>((i * 5 + e.dac_salt) & 63)))
                << i;
    }
    // Nothing in a file depends on when it was made.
    EXPECT_EQ(Png_Chunks(Read_Bytes(run.Frame(2))), (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
}

TEST(Capture, TextModeRefreshesAreBlackAroundAMessage) {
    // A message from the planar mode: text mode for a while, then back.
    Capture_Run run;
    Pc& pc = *run.pc;
    Set_Planar_240(pc);
    Set_Test_Dac(pc, 5);
    Fill_Page_With(pc, 0, 200);
    run.host.Sleep_Until(pc, 1 * Samples_Per_Refresh);
    // Refresh 0 is already written in the planar mode. The two refreshes slept through below, at
    // samples 800 and 1600, fall in text mode.
    pc.vga.Set_Mode(3);
    for (char c : std::string("Out of points.")) pc.console.Write(static_cast<std::uint8_t>(c));
    run.host.Sleep_Until(pc, 3 * Samples_Per_Refresh);
    Set_Planar_240(pc);
    Set_Test_Dac(pc, 5);
    // A fill of 201 instead of 200 tells a frame drawn after the return from a stale copy of the
    // first one.
    Fill_Page_With(pc, 0, 201);
    run.host.Sleep_Until(pc, 4 * Samples_Per_Refresh);
    run.Finish();

    const std::uint8_t kinds_pixel[] = {200, 0, 0, 201};
    for (std::int64_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const Png_Picture picture = Read_Png(run.Frame(k));
        const bool text = k == 1 || k == 2;
        // Each planar page is filled with one value, so one pixel from the middle (row 38, column
        // 185) stands for the whole picture.
        EXPECT_EQ(picture.pixels[12345], kinds_pixel[k]);
        if (text) {
            EXPECT_EQ(picture.pixels, std::vector<std::uint8_t>(76800, 0));
            EXPECT_EQ(picture.palette, std::vector<std::uint8_t>(768, 0));
        } else {
            // The first component of colour 200 is entry 600: (3000 + 5) & 63 = 61, then scaled.
            EXPECT_EQ(picture.palette[200 * 3], Scaled(static_cast<std::uint8_t>((200 * 3 * 5 + 5) & 63)));
        }
    }
    const auto rows = Read_Lines(run.dir / "frames.csv");
    ASSERT_EQ(rows.size(), 5u);
    // The cuts at 17 and 15 characters end right after the mode, leaving the page and music
    // columns out of this test.
    EXPECT_EQ(rows[1].substr(0, 17), "0,0.000000,planar");
    EXPECT_EQ(rows[2].substr(0, 15), "1,0.016667,text");
    EXPECT_EQ(rows[3].substr(0, 15), "2,0.033333,text");
    EXPECT_EQ(rows[4].substr(0, 17), "3,0.050000,planar");
}

// Frame i is drawn into a page of its own colour, flipped to and paid for.
// Refresh k then shows the frame that was on screen at k/60.
TEST(Capture, FrameRateDecidesWhichFrameEachRefreshShows) {
    for (int fps : {30, 60, 120}) {
        SCOPED_TRACE(fps);
        // The 120 fps case also runs with two workers, so the order of frames is checked when
        // encoding is spread over threads.
        Capture_Run run({}, "cap", fps == 120 ? 2 : 0);
        Pc& pc = *run.pc;
        pc.fps = fps;
        Set_Planar_240(pc);
        Set_Test_Dac(pc, 0);
        // A 320x240 page takes 76800 / 4 = 19200 addresses in each plane, so the three pages lie
        // end to end.
        constexpr std::uint32_t Pages[3] = {0, 19200, 38400};
        const int frames = fps / 2;  // half a second
        for (int i = 0; i < frames; ++i) {
            const std::uint32_t page = Pages[i % 3];
            // Colours start at 1, so a page left at 0 cannot pass for a drawn frame. The highest,
            // 60 at 120 fps, fits the byte.
            Fill_Page_With(pc, page, static_cast<std::uint8_t>(i + 1));
            Show_Page(pc, static_cast<std::uint16_t>(page));
            // Time passes only here, after the flip, so refreshes falling within this frame's time
            // show the page just drawn. At 30 fps that is 1600 samples, or two refreshes.
            pc.Pay_Frame();
        }
        run.Finish();
        ASSERT_EQ(pc.Now(), Seconds(0.5));
        ASSERT_EQ(run.Frame_Count(), 30u);
        const auto rows = Read_Lines(run.dir / "frames.csv");
        ASSERT_EQ(rows.size(), 31u);
        for (std::int64_t k = 0; k < 30; ++k) {
            SCOPED_TRACE(k);
            // Refresh 7 shows frame 3 at 30 fps (210 / 60, rounded down), on page 0, and frame 14
            // at 120 fps, on page 38400.
            const int shown = static_cast<int>(k * fps / 60);  // at 30 each twice, at 120 every other
            const Png_Picture picture = Read_Png(run.Frame(k));
            EXPECT_EQ(picture.pixels[0], shown + 1);
            EXPECT_EQ(picture.pixels[76799], shown + 1);
            const std::string page = std::to_string(Pages[shown % 3]);
            // The commas on both sides make the page match as a whole field; a bare 0 would also
            // be found inside 19200. Row k + 1 skips the heading.
            EXPECT_NE(rows[static_cast<std::size_t>(k + 1)].find(",planar," + page + ","), std::string::npos)
                << rows[static_cast<std::size_t>(k + 1)];
        }
    }
}

// ---------------------------------------------------------------- sound

TEST(Capture, WavHoldsExactlyTheSamplesOfTheTimePassed) {
    Capture_Run run;
    Counting_Source source;
    ASSERT_TRUE(run.host.Open_Audio(source));
    // A time that is not a whole refresh: frames at 0, 1/60, ..., 15/60.
    constexpr Sample_Time End = 12345;
    run.host.Sleep_Until(*run.pc, 5000);
    // Sleeping until a time already reached must add nothing. A repeated or lost sample would
    // break both the file size and the running count checked below.
    run.host.Sleep_Until(*run.pc, 5000);
    run.host.Sleep_Until(*run.pc, End);
    run.Finish();

    const std::string wav = Read_Bytes(run.dir / "audio.wav");
    ASSERT_EQ(wav.size(), 44u + End * 4);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus 4 bytes for each stereo
    // sample pair.
    EXPECT_EQ(Le(wav, 4, 4), 36u + End * 4);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(Le(wav, 16, 4), 16u);
    EXPECT_EQ(Le(wav, 20, 2), 1u);       // PCM
    EXPECT_EQ(Le(wav, 22, 2), 2u);       // stereo
    EXPECT_EQ(Le(wav, 24, 4), 48000u);   // frames per second
    EXPECT_EQ(Le(wav, 28, 4), 192000u);  // bytes per second
    EXPECT_EQ(Le(wav, 32, 2), 4u);
    EXPECT_EQ(Le(wav, 34, 2), 16u);
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(Le(wav, 40, 4), End * 4u);
    for (std::uint32_t n = 0; n < End; ++n) {
        ASSERT_EQ(Le(wav, 44 + 4 * n, 2), n & 0x7FFF) << n;
        // Le gives an unsigned value, so the cast to 16 bits brings back the sign of the right
        // channel, which mirrors the left.
        ASSERT_EQ(static_cast<std::int16_t>(Le(wav, 46 + 4 * n, 2)), -static_cast<int>(n & 0x7FFF)) << n;
    }
    // The refreshes before the end, and not the one after it.
    EXPECT_EQ(run.Frame_Count(), 16u);
    EXPECT_TRUE(fs::exists(run.Frame(15)));
    EXPECT_EQ(Read_Lines(run.dir / "frames.csv").size(), 17u);
}

TEST(Capture, SilentCardWritesSilenceButTheMusicStillRuns) {
    Capture_Run run;
    Counting_Source source;
    ASSERT_TRUE(run.host.Open_Audio(source));
    run.host.Set_Silent(true);
    run.host.Sleep_Until(*run.pc, 2000);
    run.Finish();
    // The source is still asked for all 2000 samples; silence replaces only what goes into the
    // file.
    EXPECT_EQ(source.n, 2000);
    EXPECT_EQ(Read_Bytes(run.dir / "audio.wav").substr(44), std::string(2000 * 4, '\0'));
}

// No time passes, so not even refresh 0 at sample 0 is written. The WAV is just its header, and
// frames.csv just its heading line.
TEST(Capture, ShowThatExitsAtTimeZeroLeavesEmptyFiles) {
    Capture_Run run;
    run.Finish();
    EXPECT_EQ(run.Frame_Count(), 0u);
    const std::string wav = Read_Bytes(run.dir / "audio.wav");
    ASSERT_EQ(wav.size(), 44u);
    EXPECT_EQ(Le(wav, 4, 4), 36u);
    EXPECT_EQ(Le(wav, 40, 4), 0u);
    EXPECT_EQ(Read_Lines(run.dir / "frames.csv"),
              std::vector<std::string>{"k,time_s,mode,page,sounding_order,advanced_order,channel_level"});
}

// ---------------------------------------------------------------- frames.csv

TEST(Capture, CsvRowsCarryTheQueriesAtEachRefresh) {
    Capture_Run run;
    Pc& pc = *run.pc;
    // The sound card's values before the music starts.
    run.host.Sleep_Until(pc, 1);
    // A reference into the card: values set through it between sleeps are what the next refresh's
    // row reports.
    Music_Queries& queries = pc.sound_card.queries;
    Set_Planar_240(pc);
    Show_Page(pc, 38400);
    queries.Sounding_Order = 254;
    // Refresh 1 falls at sample 800, so 801 is the first target that includes it. The + 1 in the
    // last sleep likewise takes in refresh 60 at sample 48000.
    run.host.Sleep_Until(pc, 801);
    queries.Sounding_Order = 19;
    queries.Advanced_Order = 20;
    queries.Channel_Level = 64;
    run.host.Sleep_Until(pc, 60 * 800 + 1);
    run.Finish();

    const auto rows = Read_Lines(run.dir / "frames.csv");
    ASSERT_EQ(rows.size(), 62u);
    EXPECT_EQ(rows[0], "k,time_s,mode,page,sounding_order,advanced_order,channel_level");
    EXPECT_EQ(rows[1], "0,0.000000,text,0,0,254,0");
    // Only the sounding order was changed before this refresh; the advanced order still has its
    // starting value of 254.
    EXPECT_EQ(rows[2], "1,0.016667,planar,38400,254,254,0");
    EXPECT_EQ(rows[3], "2,0.033333,planar,38400,19,20,64");
    EXPECT_EQ(rows[61], "60,1.000000,planar,38400,19,20,64");
}

// ---------------------------------------------------------------- determinism

void Scripted_Capture(Capture_Run& run) {
    Pc& pc = *run.pc;
    Counting_Source source;
    Music_Queries& queries = pc.sound_card.queries;
    // A failed ASSERT here leaves only this helper; the calling test goes on to its own checks.
    ASSERT_TRUE(run.host.Open_Audio(source));
    run.host.Sleep_Until(pc, 1000);
    Set_Planar_240(pc);
    for (int i = 0; i < 20; ++i) {
        Set_Test_Dac(pc, i);
        Fill_Page(pc, static_cast<std::uint32_t>(i % 3) * 19200, i);
        Show_Page(pc, static_cast<std::uint16_t>((i % 3) * 19200));
        queries.Channel_Level = static_cast<std::uint8_t>(i);
        pc.Pay_Frame();
    }
    // 777 samples are less than one refresh, so the capture ends away from where its last frame
    // ended.
    run.host.Sleep_Until(pc, pc.Now() + 777);
    // Finish has to come before the local source goes out of scope.
    run.Finish();
}

TEST(Capture, TwoRunsGiveIdenticalBytesWithOrWithoutWorkers) {
    Capture_Run a({}, "a");
    Scripted_Capture(a);
    Capture_Run b({}, "b", 3);
    Scripted_Capture(b);
    const auto files_a = Files_Under(a.dir);
    // The two files beside the frames are audio.wav and frames.csv.
    ASSERT_EQ(files_a.size(), 2u + a.Frame_Count());
    // Guards against two nearly empty captures passing as equal.
    ASSERT_GT(a.Frame_Count(), 20u);
    EXPECT_TRUE(files_a == Files_Under(b.dir));
}

TEST(Capture, ThreadsThatCannotStartLeaveTheEncodingToThoseThatDid) {
    Capture_Run a({}, "a");
    Scripted_Capture(a);
    const auto expected = Files_Under(a.dir);
    ASSERT_GT(a.Frame_Count(), 20u);
    // As the system refuses threads at the process limit, after `allowed`
    // of them: the sound's writer asks first, then the three workers, and
    // the first refusal of a worker stops the asking.
    const struct {
        int allowed;
        int asked;
        bool said;  // no worker at all: the run says so, in one line
    } cases[] = {{0, 2, true}, {1, 2, true}, {2, 3, false}, {3, 4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.allowed);
        ::testing::internal::CaptureStderr();
        std::string err;
        {
            testing::Refuse_Threads refuse(c.allowed);
            Capture_Run b({}, "b", 3);
            EXPECT_EQ(refuse.Asked(), c.asked);
            Scripted_Capture(b);
            err = ::testing::internal::GetCapturedStderr();
            EXPECT_TRUE(expected == Files_Under(b.dir));
        }
        if (c.said) {
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        } else {
            EXPECT_EQ(err, "");
        }
    }
}

// ---------------------------------------------------------------- repeats

// Refreshes that repeat the picture before, that show its pixels under other
// colours, and that return to pixels seen a while ago: each file is its own
// refresh's picture, with or without workers, and with workers that start
// late, so that the show's thread finds the queue full and waits while
// pictures that share a stream are still to be encoded.
TEST(Capture, RepeatedAndRecolouredPicturesEachGiveTheirRefreshsOwnFile) {
    // Refresh k shows picture k / 2: pixels of salt (j / 3) % 4, the DAC of
    // salt j % 5, so that a picture keeps the pixels of the one before
    // under new colours twice in three, and the pixels come back.
    constexpr std::int64_t Refreshes = 150;
    const auto pixel_salt = [](std::int64_t k) { return static_cast<int>((k / 2 / 3) % 4); };
    const auto dac_salt = [](std::int64_t k) { return static_cast<int>((k / 2) % 5); };
    const struct {
        int workers;
        bool late;
    } ways[] = {{0, false}, {3, false}, {2, true}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.workers);
        std::optional<testing::Late_Threads> late;
        if (way.late) late.emplace(std::chrono::milliseconds(30));
        Capture_Run run({}, "cap", way.workers);
        Pc& pc = *run.pc;
        Set_Planar_240(pc);
        Show_Page(pc, 0);
        for (std::int64_t k = 0; k < Refreshes; ++k) {
            if (k == 0 || pixel_salt(k) != pixel_salt(k - 1)) Fill_Page(pc, 0, pixel_salt(k));
            Set_Test_Dac(pc, dac_salt(k));
            run.host.Sleep_Until(pc, (k + 1) * Samples_Per_Refresh);
        }
        run.Finish();
        ASSERT_EQ(run.Frame_Count(), static_cast<std::size_t>(Refreshes));
        for (std::int64_t k = 0; k < Refreshes; ++k) {
            SCOPED_TRACE(k);
            const Png_Picture picture = Read_Png(run.Frame(k));
            std::vector<std::uint8_t> pixels(76800);
            for (int y = 0; y < 240; ++y)
                for (int x = 0; x < 320; ++x) pixels[static_cast<std::size_t>(y * 320 + x)] = Pattern(x, y, pixel_salt(k));
            std::vector<std::uint8_t> palette(768);
            for (int i = 0; i < 768; ++i)
                palette[static_cast<std::size_t>(i)] = Scaled(static_cast<std::uint8_t>((i * 5 + dac_salt(k)) & 63));
            ASSERT_TRUE(picture.pixels == pixels);
            ASSERT_TRUE(picture.palette == palette);
        }
    }
}

}  // namespace
}  // namespace zdemo
