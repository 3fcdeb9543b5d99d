// The show as the viewer runs it, on the virtual clock so that it is exact:
// from a moment of the show (the way there on a clock of its own, then the
// hand-over), and again and again with --loop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/window/monitor.h"
#include "host/run/options.h"
#include "host/run/show_end.h"
#include "host/run/viewer.h"
#include "host/virtual/virtual_clock.h"
#include "mini_show.h"
#include "support/hash.h"
#include "support/show_fixture.h"
#include "tools/s3m/s3m_writer.h"

namespace zdemo {
namespace {

using testing::Seconds;

// A picture's indices, then its palette.
std::uint64_t Hash(const Monitor_Picture& p) {
    const std::span<const std::uint8_t> pixels(p.pixels.data(), static_cast<std::size_t>(p.width * p.height));
    return testing::Fnv1a(p.palette, testing::Fnv1a(pixels));
}

struct Refresh {
    std::int64_t k;
    std::uint64_t picture;
    bool operator==(const Refresh&) const = default;
};

// The virtual clock, noting every refresh and every sample it passes, and
// each time the viewer asks it to keep the final screen.
class Watching_Clock : public Virtual_Clock {
public:
    using Virtual_Clock::Virtual_Clock;
    std::vector<Refresh> refreshes;
    std::vector<std::int16_t> samples;
    Sample_Time first_sample_at = -1;
    std::vector<std::string> holds;  // the screen's first row at each hold
    void Hold_Final_Screen(Pc& pc) override { holds.push_back(pc.console.Screen_Row(0)); }

protected:
    void On_Refresh(Pc& pc, std::int64_t k) override {
        Take_Monitor_Picture(pc, Cursor_Lit(k), &picture_);
        refreshes.push_back({k, Hash(picture_)});
    }
    void On_Audio(const std::int16_t* stereo, int frames) override {
        if (first_sample_at < 0) first_sample_at = Now();
        samples.insert(samples.end(), stereo, stereo + 2 * frames);
    }

private:
    Monitor_Picture picture_;
};

class Viewer : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("ULTRASND");
        unsetenv("BLASTER");
        testing::Write_Mini_Show(dir_.Path());
        // A short song: 21 orders of one row at speed 3, so that the whole
        // show lasts a few seconds.
        tools::s3m::Song song;
        song.title = "viewer test";
        song.channels = 2;
        song.initial_speed = 3;
        tools::s3m::Sample tone;
        tone.name = "tone";
        for (int i = 0; i < 2000; ++i) tone.data.push_back(static_cast<std::uint8_t>(128 + (i % 50 < 25 ? 60 : -60)));
        tone.loop = true;
        tone.loop_end = 2000;
        song.samples.push_back(tone);
        tools::s3m::Pattern one_row;
        one_row.rows[0][0] = {tools::s3m::Note(4, 0), 1, 64, 0, 0};
        one_row.rows[0][1] = {tools::s3m::No_Note, 0, tools::s3m::No_Volume, tools::s3m::Command('C'), 0};
        song.patterns = {one_row};
        song.orders.assign(21, 0);
        dir_.Write("sound.s3m", tools::s3m::Write_S3m(song));
    }
    testing::Scratch_Dir dir_;
};

struct Run_Notes {
    std::vector<std::string> transcripts;
    std::vector<std::vector<Refresh>> refreshes;
    std::vector<Sample_Time> ends;
    Watching_Clock* clock = nullptr;
    int end_asked_after_runs = -1;
};

void Note_Run(Pc& pc, void* context) {
    auto* notes = static_cast<Run_Notes*>(context);
    notes->transcripts.push_back(pc.console.transcript);
    notes->refreshes.push_back(std::move(notes->clock->refreshes));
    notes->clock->refreshes.clear();
    notes->ends.push_back(notes->clock->Now());
    // The next run is ended at once, as by a closed window at its start.
    if (static_cast<int>(notes->transcripts.size()) == notes->end_asked_after_runs) notes->clock->Request_End_At(0);
}

TEST_F(Viewer, FromAMomentTheSameFramesAndSamplesAsTheWholeShowFromThereOn) {
    Options options;
    Watching_Clock whole;
    Run_Notes whole_notes;
    whole_notes.clock = &whole;
    Run_Viewer(whole, options, -1, Note_Run, &whole_notes);
    ASSERT_EQ(whole_notes.ends.size(), 1u);
    const Sample_Time end = whole_notes.ends[0];
    ASSERT_GT(end, Seconds(2));
    ASSERT_EQ(whole.first_sample_at, 0);

    // On a refresh, between two, and just before the end.
    for (const Sample_Time start : {Seconds(1), Seconds(1.2345), end - 100}) {
        SCOPED_TRACE(start);
        options.start_seconds = static_cast<double>(start) / Audio_Rate_Hz;
        Watching_Clock target;
        Run_Notes notes;
        notes.clock = &target;
        Run_Viewer(target, options, -1, Note_Run, &notes);
        ASSERT_EQ(notes.ends.size(), 1u);
        EXPECT_EQ(notes.ends[0], end);
        EXPECT_EQ(notes.transcripts[0], whole_notes.transcripts[0]);

        // Nothing of the way there reached the chosen host.
        EXPECT_EQ(target.first_sample_at, start);
        const std::int64_t first = (start + Samples_Per_Refresh - 1) / Samples_Per_Refresh;
        if (!notes.refreshes[0].empty()) {
            EXPECT_EQ(notes.refreshes[0].front().k, first);
        }
        const std::vector<Refresh> tail(whole_notes.refreshes[0].begin() + first, whole_notes.refreshes[0].end());
        EXPECT_TRUE(notes.refreshes[0] == tail) << notes.refreshes[0].size() << " refreshes against " << tail.size();
        ASSERT_EQ(target.samples.size(), whole.samples.size() - static_cast<std::size_t>(start) * 2);
        EXPECT_TRUE(std::equal(target.samples.begin(), target.samples.end(), whole.samples.begin() + start * 2));
    }
}

TEST_F(Viewer, FromAMomentPastTheEndTheShowEndsWithItsLines) {
    Options options;
    Watching_Clock whole;
    Run_Notes whole_notes;
    whole_notes.clock = &whole;
    Run_Viewer(whole, options, -1, Note_Run, &whole_notes);

    options.start_seconds = 3600;
    Watching_Clock target;
    Run_Notes notes;
    notes.clock = &target;
    Run_Viewer(target, options, -1, Note_Run, &notes);
    EXPECT_EQ(notes.transcripts, whole_notes.transcripts);
    EXPECT_TRUE(notes.refreshes[0].empty());
    EXPECT_TRUE(target.samples.empty());
}

TEST_F(Viewer, ScriptedKeysAreShowTimesOnTheWayAndAfterIt) {
    // A key on the way ends the show there, before the chosen host sees
    // anything; a key after the moment comes at its own show time.
    for (const double key : {0.5, 1.5}) {
        SCOPED_TRACE(key);
        Options options;
        options.key_seconds = {key};
        Watching_Clock whole(Key_Sample_Times(options));
        Run_Notes whole_notes;
        whole_notes.clock = &whole;
        Run_Viewer(whole, options, -1, Note_Run, &whole_notes);
        ASSERT_LT(whole_notes.ends[0], Seconds(key + 0.2));
        options.start_seconds = 1;
        Watching_Clock target(Key_Sample_Times(options));
        Run_Notes notes;
        notes.clock = &target;
        Run_Viewer(target, options, -1, Note_Run, &notes);
        EXPECT_EQ(notes.transcripts, whole_notes.transcripts);
        if (key < options.start_seconds) {
            EXPECT_TRUE(notes.refreshes[0].empty());
            EXPECT_TRUE(target.samples.empty());
        } else {
            EXPECT_EQ(notes.ends, whole_notes.ends);
        }
    }
}

TEST_F(Viewer, PauseHoldsFramesAndSamplesAndTakesTheKeyThatEndsIt) {
    Options options;
    Watching_Clock whole;
    Run_Notes whole_notes;
    whole_notes.clock = &whole;
    Run_Viewer(whole, options, -1, Note_Run, &whole_notes);

    // Paused at 1 s (and 1.7 s), each ended by the next key: the show sees
    // neither, and not one frame or sample more or less.
    Watching_Clock paused({Seconds(1.5), Seconds(1.8)});
    paused.Set_Pauses({Seconds(1), Seconds(1.7)});
    Run_Notes notes;
    notes.clock = &paused;
    Run_Viewer(paused, options, -1, Note_Run, &notes);
    EXPECT_EQ(notes.ends, whole_notes.ends);
    EXPECT_EQ(notes.transcripts, whole_notes.transcripts);
    EXPECT_TRUE(notes.refreshes == whole_notes.refreshes);
    EXPECT_TRUE(paused.samples == whole.samples);

    // A key after the pause's key is the show's: it ends the show then.
    Watching_Clock then_key({Seconds(1.5), Seconds(1.6)});
    then_key.Set_Pauses({Seconds(1)});
    Run_Notes key_notes;
    key_notes.clock = &then_key;
    Run_Viewer(then_key, options, -1, Note_Run, &key_notes);
    EXPECT_GE(key_notes.ends[0], Seconds(1.6));
    EXPECT_LT(key_notes.ends[0], Seconds(1.8));

    // With no key to come the pause would never end: the end is asked for.
    Watching_Clock for_ever;
    for_ever.Set_Pauses({Seconds(1)});
    Run_Notes ever_notes;
    ever_notes.clock = &for_ever;
    Run_Viewer(for_ever, options, -1, Note_Run, &ever_notes);
    EXPECT_GE(ever_notes.ends[0], Seconds(1));
    EXPECT_LT(ever_notes.ends[0], Seconds(1.2));
    EXPECT_TRUE(ever_notes.transcripts[0].ends_with(testing::Closing_Line));
}

TEST_F(Viewer, LoopRunsTheShowAgainOnAFreshMachineUntilAnEndIsAsked) {
    Options options;
    options.loop = true;
    Watching_Clock clock;
    Run_Notes notes;
    notes.clock = &clock;
    notes.end_asked_after_runs = 2;
    Run_Viewer(clock, options, -1, Note_Run, &notes);
    // Two whole runs, the same frame for frame; the third ended at once.
    ASSERT_EQ(notes.transcripts.size(), 3u);
    EXPECT_GT(notes.ends[0], Seconds(2));
    EXPECT_EQ(notes.ends[1], notes.ends[0]);
    EXPECT_EQ(notes.transcripts[1], notes.transcripts[0]);
    EXPECT_TRUE(notes.transcripts[0].ends_with(testing::Closing_Line));
    ASSERT_GT(notes.refreshes[0].size(), 60u);
    EXPECT_EQ(notes.refreshes[0].front().k, 0);
    EXPECT_TRUE(notes.refreshes[1] == notes.refreshes[0]);
    EXPECT_LT(notes.ends[2], Seconds(0.1));
    EXPECT_TRUE(notes.transcripts[2].ends_with(testing::Closing_Line));
}

TEST_F(Viewer, LoopEndsAfterARunThatAKeyOrAnEndRequestEnded) {
    struct Case {
        const char* what;
        std::vector<double> keys;
        bool loop;
        bool end_at_first;
    };
    for (const Case& c : {Case{"no loop", {}, false, false}, Case{"a key", {1.0}, true, false},
                          Case{"an end request", {}, true, true}}) {
        SCOPED_TRACE(c.what);
        Options options;
        options.loop = c.loop;
        options.key_seconds = c.keys;
        Watching_Clock clock(Key_Sample_Times(options));
        if (c.end_at_first) clock.Request_End_At(Seconds(1));
        Run_Notes notes;
        notes.clock = &clock;
        Run_Viewer(clock, options, -1, Note_Run, &notes);
        EXPECT_EQ(notes.transcripts.size(), 1u);
    }

    // A key in the ending's wait for the music ends the show where its end
    // would have come anyway: still a key, so no second run.
    Options once;
    Watching_Clock whole;
    Run_Notes whole_notes;
    whole_notes.clock = &whole;
    Run_Viewer(whole, once, -1, Note_Run, &whole_notes);
    Options options;
    options.loop = true;
    Watching_Clock clock({whole_notes.ends[0] - 1000});
    Run_Notes notes;
    notes.clock = &clock;
    notes.end_asked_after_runs = 2;  // should the key be missed
    Run_Viewer(clock, options, -1, Note_Run, &notes);
    EXPECT_EQ(notes.transcripts.size(), 1u);
    EXPECT_LT(notes.ends[0], whole_notes.ends[0]);
}


TEST_F(Viewer, TheFinalScreenIsHeldOnlyAfterTheShowsOwnEnd) {
    struct Case {
        const char* what;
        std::vector<double> keys;
        bool loop;
        std::optional<double> length;
        bool broken_module;
        std::size_t runs;
        bool held;
    };
    const Case cases[] = {
        {"the natural end", {}, false, std::nullopt, false, 1, true},
        {"a key", {1.0}, false, std::nullopt, false, 1, false},
        {"--length", {}, false, 1.0, false, 1, false},
        {"--loop, then an end asked for in the second run", {}, true, std::nullopt, false, 2, false},
        {"S3M did not load.", {}, false, std::nullopt, true, 1, true},  // the module stays broken
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.broken_module) dir_.Write("sound.s3m", std::string("not a module"));
        Options options;
        options.loop = c.loop;
        options.key_seconds = c.keys;
        options.length_seconds = c.length;
        std::vector<Sample_Time> keys = Key_Sample_Times(options);
        Watching_Clock clock(keys);
        if (c.length) clock.Request_End_At(Seconds(*c.length));
        Run_Notes notes;
        notes.clock = &clock;
        if (c.loop) notes.end_asked_after_runs = 1;
        Run_Viewer(clock, options, -1, Note_Run, &notes);
        EXPECT_EQ(notes.transcripts.size(), c.runs);
        // Once, after the last run, on the closing line's screen; never
        // between runs.
        if (c.held) {
            ASSERT_EQ(clock.holds.size(), 1u);
            EXPECT_TRUE(clock.holds[0].starts_with(testing::Closing_Line)) << clock.holds[0];
        } else {
            EXPECT_TRUE(clock.holds.empty());
        }
    }
}

TEST(Show_End, TheEndingMessageIsTheShowsFatalTextJustBeforeTheClosingLine) {
    const std::string closing(testing::Closing_Line);
    const std::pair<std::string, std::string> cases[] = {
        {"Data file: MINI.DAT\r\nError opening the file." + closing, "Error opening the file."},
        {"mini show" + std::string(19, '\0') + " S3M did not load.\r\n" + closing, "S3M did not load."},
        {"Starplayer failed to init.\r\n" + closing, "Starplayer failed to init."},
        {"Data file path too long.\r\n" + closing, "Data file path too long."},
        {"  1234567Out of memory. What the heck? When do we use *this*?" + closing,
         "Out of memory. What the heck? When do we use *this*?"},
        {"Holy purple emu, Batman! Those pesky programmers did not make enough elements!\r\n" + closing,
         "Holy purple emu, Batman! Those pesky programmers did not make enough elements!"},
        {"Out of points." + closing, "Out of points."},
        {"I refuse to work just because." + closing, "I refuse to work just because."},
        // Not fatal: the show went on after it and ended otherwise.
        {"Unexpected EOF. Write your local congressperson." + closing, ""},
        // A start-up text ends its line; the same words without it are not it.
        {"S3M did not load." + closing, ""},
        {"Data file: MINI.DAT\r\n" + closing, ""},
        {"Error opening the file.", ""},  // no closing line: the run has not ended
        {"", ""},
    };
    for (const auto& [transcript, message] : cases) EXPECT_EQ(Ending_Message(transcript), message) << transcript;
}

}  // namespace
}  // namespace zdemo
