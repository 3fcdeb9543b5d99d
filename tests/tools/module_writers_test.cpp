// The MOD, MTM, XM and IT writers: libxmp reads back what each wrote, and
// plays it as the song says.
#include <gtest/gtest.h>
#include <xmp.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/modules/module_writers.h"

namespace zdemo::tools::modules {
namespace {

constexpr int Channels = 4;

// Cells lie row by row, so row 5, channel 2 is cell 5 * 4 + 2 = 22. The first call gives the
// pattern its full size, with default cells; later calls leave the size alone. Set p.rows before
// the first call if it is to differ from the default.
Cell& At(Pattern& p, int row, int channel) {
    p.cells.resize(static_cast<std::size_t>(p.rows * Channels));
    return p.cells[static_cast<std::size_t>(row * Channels + channel)];
}

// Two samples, two patterns, three orders: notes a few semitones and an
// octave apart, a volume, a speed, a volume slide, a break to row 12 and a
// tempo on that row of the next pattern.
Song Test_Song() {
    Song s;
    s.title = "writer test";
    s.channels = Channels;
    Sample square;
    square.name = "square";
    for (int i = 0; i < 64; ++i) square.data.push_back(static_cast<std::int8_t>(i < 32 ? 60 : -60));
    // The loop covers bytes 16 to 47 of 64, so it ends before the sample does and a mix-up of loop
    // length, loop end and sample length shows.
    square.loop_start = 16;
    square.loop_length = 32;
    square.volume = 50;
    Sample ramp;
    ramp.name = "ramp";
    for (int i = 0; i < 100; ++i) ramp.data.push_back(static_cast<std::int8_t>(i * 2 - 100));
    ramp.volume = 40;
    s.samples = {square, ramp};
    Pattern p0;
    // Instruments count from 1: 1 is the square, 2 the ramp, and 0 in a cell names none.
    At(p0, 0, 0) = {Note(2, 0), 1, 32, 0, 0};
    At(p0, 0, 1) = {Note(2, 4), 2, No_Volume, effect::Speed, 4};
    // B-3, the highest note the MOD writer takes; the C-1 in the second pattern is the lowest. One
    // song can therefore go through all four writers.
    At(p0, 5, 2) = {Note(3, 11), 1, No_Volume, effect::Volume_Slide, 0x20};
    // The parameter's hex digits are read as a decimal row: 0x12 means row 12, not 18.
    At(p0, 9, 3) = {No_Note, 0, No_Volume, effect::Break, 0x12};
    Pattern p1;
    // The effect that set the speed with 4 sets the tempo here, 0x90 being 144 beats a minute.
    At(p1, 12, 0) = {Note(1, 0), 2, 64, effect::Speed, 0x90};
    s.patterns = {p0, p1};
    // Pattern 0 comes back as order 2, so an order's number and its pattern's number are not the
    // same thing throughout.
    s.orders = {0, 1, 0};
    return s;
}

struct Format {
    const char* name;
    std::function<Bytes(const Song&)> write;
    const char* type;   // a part of libxmp's name for the format
    bool names_samples;  // the sample's name, not only the instrument's
};

const Format Formats[] = {
    {"MOD", Write_Mod, "M.K.", false},
    {"MTM", Write_Mtm, "MultiTracker", false},
    {"XM", Write_Xm, "XM 1.04", true},
    {"IT", Write_It, "Impulse Tracker", false},
};

// GoogleTest finds this by the argument's namespace and prints the format's name for a parameter
// instead of its raw bytes.
void PrintTo(const Format& f, std::ostream* os) { *os << f.name; }

// Owns a libxmp context and the module loaded into it. Check Ok() before Mod() or Event(): after a
// failed load info_ stays zeroed and its mod pointer is null.
class Loaded {
public:
    explicit Loaded(const Bytes& bytes) : context_(xmp_create_context()) {
        ok_ = xmp_load_module_from_memory(context_, const_cast<std::uint8_t*>(bytes.data()),
                                          static_cast<long>(bytes.size())) == 0;
        if (ok_) xmp_get_module_info(context_, &info_);
    }
    // The module goes before the context that holds it, and only if one was loaded; the context is
    // freed either way.
    ~Loaded() {
        if (ok_) xmp_release_module(context_);
        xmp_free_context(context_);
    }
    // A copy would free the same context a second time.
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;
    bool Ok() const { return ok_; }
    const xmp_module& Mod() const { return *info_.mod; }
    // libxmp stores a pattern as one track number per channel, and the events in the tracks. The
    // indices are not checked, so they must lie within the loaded module.
    const xmp_event& Event(int pattern, int row, int channel) const {
        const xmp_module& m = Mod();
        return m.xxt[m.xxp[pattern]->index[channel]]->event[row];
    }
    xmp_context Context() const { return context_; }

private:
    xmp_context context_;
    xmp_module_info info_{};
    bool ok_ = false;
};

class Module_Writers : public ::testing::TestWithParam<Format> {};

TEST_P(Module_Writers, LibxmpReadsTheHeaderOrdersAndSamples) {
    const Format& f = GetParam();
    const Song song = Test_Song();
    // The written bytes are a temporary that ends with this statement; the checks below read what
    // libxmp loaded from them.
    Loaded m(f.write(song));
    ASSERT_TRUE(m.Ok());
    const xmp_module& mod = m.Mod();
    EXPECT_EQ(std::string(mod.name), song.title);
    EXPECT_NE(std::string(mod.type).find(f.type), std::string::npos) << mod.type;
    EXPECT_EQ(mod.chn, Channels);
    ASSERT_GE(mod.len, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(mod.xxo[i], song.orders[static_cast<std::size_t>(i)]) << i;
    }
    // At least 2, not exactly 2: a MOD has 31 sample slots however few the song fills.
    ASSERT_GE(mod.smp, 2);
    for (int i = 0; i < 2; ++i) {
        const Sample& s = song.samples[static_cast<std::size_t>(i)];
        const xmp_sample& x = mod.xxs[i];
        // Stops the test on a wrong length, as the byte loop below relies on it to stay inside
        // libxmp's data.
        ASSERT_EQ(x.len, static_cast<int>(s.data.size())) << i;
        // libxmp holds 8-bit samples signed, whether the file had them
        // signed, unsigned or as differences. Past a loop's end it writes
        // its own bytes for the mixer.
        const auto* data = reinterpret_cast<const std::int8_t*>(x.data);
        // 16 + 32 = 48 for the square; the ramp has no loop, so all its 100 bytes are compared.
        const std::size_t end = s.loop_length ? s.loop_start + s.loop_length : s.data.size();
        for (std::size_t k = 0; k < end; ++k) {
            ASSERT_EQ(data[k], s.data[k]) << "sample " << i << " byte " << k;
        }
        if (f.names_samples) {
            EXPECT_EQ(std::string(x.name), s.name);
        }
        EXPECT_EQ(std::string(mod.xxi[i].name), s.name);
    }
    EXPECT_TRUE(mod.xxs[0].flg & XMP_SAMPLE_LOOP);
    EXPECT_EQ(mod.xxs[0].lps, 16);
    // The end is exclusive: start 16 plus length 32.
    EXPECT_EQ(mod.xxs[0].lpe, 48);
}

TEST_P(Module_Writers, LibxmpReadsTheCells) {
    const Format& f = GetParam();
    Loaded m(f.write(Test_Song()));
    ASSERT_TRUE(m.Ok());
    // Notes are named differently in each format; what they are relative
    // to one another is the song's.
    const int base = m.Event(0, 0, 0).note;
    // 0 is libxmp's value for no note, so the differences below would mean nothing with it as
    // their base.
    ASSERT_GT(base, 0);
    EXPECT_EQ(m.Event(0, 0, 1).note - base, 4);
    // From C-2 to B-3 is one octave and 11 semitones: 12 + 11 = 23.
    EXPECT_EQ(m.Event(0, 5, 2).note - base, 23);
    EXPECT_EQ(m.Event(1, 12, 0).note - base, -12);
    EXPECT_EQ(m.Event(0, 0, 0).ins, 1);
    EXPECT_EQ(m.Event(0, 0, 1).ins, 2);
    EXPECT_EQ(m.Event(0, 5, 2).ins, 1);
    EXPECT_EQ(m.Event(1, 12, 0).ins, 2);
    // The cells between hold nothing.
    for (int row : {1, 4, 6, 8}) {
        const xmp_event& e = m.Event(0, row, 0);
        // The fields are unsigned, so the sum is 0 only when each of them is.
        EXPECT_EQ(e.note + e.ins + e.vol + e.fxt + e.fxp, 0) << row;
    }
    EXPECT_EQ(m.Event(0, 9, 3).note, 0);
}

// Plays the song tick by tick: the speed of row 0, the break into order 1
// at row 12, the tempo there, and then order 2.
TEST_P(Module_Writers, PlaysAsTheSongSays) {
    const Format& f = GetParam();
    Loaded m(f.write(Test_Song()));
    ASSERT_TRUE(m.Ok());
    // Format 0 gives 16-bit signed stereo, which the cast of the buffer below depends on.
    ASSERT_EQ(xmp_start_player(m.Context(), 22050, 0), 0);
    std::vector<int> positions;
    int first_row_of_order_1 = -1;
    int speed_on_row_0 = -1;
    int bpm_in_order_1 = -1;
    bool sound = false;
    // Ends on the first frame of order 2; the 2000 frames are a bound for a module that never gets
    // there.
    for (int frame = 0; frame < 2000 && (positions.empty() || positions.back() != 2); ++frame) {
        ASSERT_EQ(xmp_play_frame(m.Context()), 0);
        xmp_frame_info fi{};
        xmp_get_frame_info(m.Context(), &fi);
        // Records a position only when it changes, so an order that lasts many frames appears
        // once, and its first frame shows the row it was entered on.
        if (positions.empty() || positions.back() != fi.pos) {
            positions.push_back(fi.pos);
            if (fi.pos == 1) first_row_of_order_1 = fi.row;
        }
        if (fi.pos == 0 && fi.row == 0) speed_on_row_0 = fi.speed;
        // Row 20 lies well after row 12, where the tempo is set, so the new value is in force by
        // then.
        if (fi.pos == 1 && fi.row == 20) bpm_in_order_1 = fi.bpm;
        const auto* pcm = static_cast<const std::int16_t*>(fi.buffer);
        // buffer_size counts bytes; halved, it counts 16-bit values, left and right together.
        for (int i = 0; i < fi.buffer_size / 2; ++i) sound = sound || pcm[i] != 0;
    }
    xmp_end_player(m.Context());
    EXPECT_EQ(positions, (std::vector<int>{0, 1, 2})) << f.name;
    EXPECT_EQ(speed_on_row_0, 4);
    EXPECT_EQ(first_row_of_order_1, 12);
    EXPECT_EQ(bpm_in_order_1, 0x90);
    EXPECT_TRUE(sound);
}

// The format's name ends each test's name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Formats, Module_Writers, ::testing::ValuesIn(Formats),
                         [](const ::testing::TestParamInfo<Format>& i) { return std::string(i.param.name); });

// Only these two of the four formats have header fields for the starting speed and tempo. 3 and
// 140 differ from the 4 and 144 that the song's own effects set, so a value taken from a cell
// would show.
TEST(Module_Writers_Headers, XmAndItKeepTheSongsSpeedAndTempo) {
    Song song = Test_Song();
    song.speed = 3;
    song.tempo = 140;
    for (const auto& write : {Write_Xm, Write_It}) {
        Loaded m(write(song));
        ASSERT_TRUE(m.Ok());
        EXPECT_EQ(m.Mod().spd, 3);
        EXPECT_EQ(m.Mod().bpm, 140);
    }
}

TEST(Module_Writers_Headers, ModNamesItsChannelCount) {
    struct Case {
        int channels;
        const char* signature;
    };
    for (const Case c : {Case{4, "M.K."}, Case{6, "6CHN"}, Case{8, "8CHN"}, Case{12, "12CH"}}) {
        Song song = Test_Song();
        song.channels = c.channels;
        // The cells were laid out for four channels and would not fit another count; without them
        // the patterns are written blank but at full size.
        for (Pattern& p : song.patterns) p.cells.clear();
        const Bytes file = Write_Mod(song);
        // Makes sure the signature's bytes at 1080 to 1083 exist before they are read.
        ASSERT_GE(file.size(), 1084u + 64u * 4u * c.channels);
        EXPECT_EQ(std::string(file.begin() + 1080, file.begin() + 1084), c.signature);
        // A cell takes 4 bytes and a pattern 64 rows. With 4 channels that is 1084 + 2048 + 164 =
        // 3296 bytes.
        EXPECT_EQ(file.size(), 1084u + 2u * 64u * 4u * c.channels + 64u + 100u);  // two patterns, both samples
        Loaded m(file);
        ASSERT_TRUE(m.Ok()) << c.signature;
        EXPECT_EQ(m.Mod().chn, c.channels);
    }
}

TEST(Module_Writers_Headers, RefusesWhatAFormatCannotHold) {
    struct Case {
        const char* what;
        std::function<void(Song&)> change;
        std::function<Bytes(const Song&)> write;
    };
    // Each change breaks one rule and keeps clear of others. A loop length of 49 ends at 16 + 49 =
    // 65, one past the 64-byte sample, while a start of 15 ends at 47, inside it, and is wrong
    // only for being odd. The 32-row pattern gets 32 * 4 = 128 cells to match its rows.
    const Case cases[] = {
        {"an order naming no pattern", [](Song& s) { s.orders.push_back(7); }, Write_Xm},
        {"no orders", [](Song& s) { s.orders.clear(); }, Write_It},
        {"a note above B-3 in a MOD", [](Song& s) { s.patterns[0].cells[0].note = Note(4, 0); }, Write_Mod},
        {"a note below C-1 in a MOD", [](Song& s) { s.patterns[0].cells[0].note = Note(0, 11); }, Write_Mod},
        {"a note above B-7", [](Song& s) { s.patterns[0].cells[0].note = 97; }, Write_Xm},
        {"an instrument naming no sample", [](Song& s) { s.patterns[0].cells[0].instrument = 3; }, Write_Mtm},
        {"a loop past its sample", [](Song& s) { s.samples[0].loop_length = 49; }, Write_It},
        {"an odd loop in a MOD", [](Song& s) { s.samples[0].loop_start = 15; }, Write_Mod},
        {"33 channels", [](Song& s) { s.channels = 33; }, Write_Xm},
        {"a 32-row pattern in an MTM", [](Song& s) { s.patterns[1].rows = 32; s.patterns[1].cells.resize(128); }, Write_Mtm},
        {"a volume of 65", [](Song& s) { s.patterns[0].cells[0].volume = 65; }, Write_Mod},
        {"an effect IT has no letter for", [](Song& s) { s.patterns[0].cells[0].effect = effect::Extended; }, Write_It},
    };
    for (const Case& c : cases) {
        Song song = Test_Song();
        // The unchanged song must pass the same writer first, so that the exception below can only
        // come from the change.
        EXPECT_NO_THROW(c.write(song)) << c.what;
        c.change(song);
        EXPECT_THROW(c.write(song), std::invalid_argument) << c.what;
    }
}

}  // namespace
}  // namespace zdemo::tools::modules
