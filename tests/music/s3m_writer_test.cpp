// The S3M writer: the bytes it lays down, and libxmp reading them back.
#include <gtest/gtest.h>
#include <xmp.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "music/tick_queries.h"
#include "music_rig.h"
#include "pc/wrap.h"

namespace zdemo {
namespace {

namespace s3m = tools::s3m;
using testing::Effect;
using testing::Play;
using testing::Square_Sample;

// The song is uneven on purpose: orders out of sequence, an odd channel count, one looped and one
// unlooped sample of different lengths, and cells in different channels and rows. Mixed-up indices
// then show as wrong values.
s3m::Song Two_Samples_Song() {
    s3m::Song song;
    song.title = "writer";
    song.channels = 3;
    song.orders = {1, 0, s3m::Order_Marker};
    song.samples.push_back(Square_Sample(40));
    s3m::Sample ramp;
    ramp.name = "ramp";
    // The largest value is 36 * 7 = 252, so no value wraps and all 37 bytes differ. A shifted or
    // shortened copy cannot pass as equal.
    for (int i = 0; i < 37; ++i) ramp.data.push_back(static_cast<std::uint8_t>(i * 7));
    ramp.c2spd = 22050;
    song.samples.push_back(ramp);
    song.patterns.resize(2);
    song.patterns[0].rows[0][0] = Play(12);
    // The fields are note, instrument, volume, command and parameter: B in octave 5 with
    // instrument 2, no volume given, and A03.
    song.patterns[0].rows[5][2] = {s3m::Note(5, 11), 2, s3m::No_Volume, s3m::Command('A'), 3};
    song.patterns[1].rows[63][1] = Effect('D', 0x0F);
    return song;
}

// File positions are stored in units of 16 bytes, so a stored 8 means byte 128. Whatever is
// pointed at must therefore start on a multiple of 16.
std::size_t Parapointer(const std::vector<std::uint8_t>& f, std::size_t at) { return Get_U16(&f[at]) * 16u; }

TEST(S3m_Writer, LaysOutTheHeaderAsScreamTracker320) {
    const std::vector<std::uint8_t> f = s3m::Write_S3m(Two_Samples_Song());
    ASSERT_GE(f.size(), 0x60u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 6), "writer");
    EXPECT_EQ(f[6], 0);
    EXPECT_EQ(f[0x1C], 0x1A);
    EXPECT_EQ(f[0x1D], 16);                // a module
    EXPECT_EQ(Get_U16(&f[0x20]), 4u);      // three orders padded to four
    EXPECT_EQ(Get_U16(&f[0x22]), 2u);
    EXPECT_EQ(Get_U16(&f[0x24]), 2u);
    EXPECT_EQ(Get_U16(&f[0x28]), 0x1320u);
    EXPECT_EQ(Get_U16(&f[0x2A]), 2u);      // unsigned samples
    EXPECT_EQ(std::string(f.begin() + 44, f.begin() + 48), "SCRM");
    EXPECT_EQ(f[0x30], 64);
    EXPECT_EQ(f[0x31], 6);
    EXPECT_EQ(f[0x32], 125);
    EXPECT_EQ(f[0x33], 0xB0);
    EXPECT_EQ(f[0x34], 16);                // ultra-click removal
    EXPECT_EQ(f[0x35], 252);               // the panning table follows
    // Left channels count up from 0 and right ones from 8, alternating: the third channel is left
    // again and gets 1. The table has 32 entries, of which those beyond the song's three channels
    // hold 255.
    EXPECT_EQ(f[0x40], 0);                 // L1
    EXPECT_EQ(f[0x41], 8);                 // R1
    EXPECT_EQ(f[0x42], 1);                 // L2
    EXPECT_EQ(f[0x43], 255);               // not in use
    EXPECT_EQ(f[0x5F], 255);
    // The marker 254 is kept as an order of its own, and 255 is the padding that makes the count
    // even.
    const std::vector<std::uint8_t> orders(f.begin() + 0x60, f.begin() + 0x64);
    EXPECT_EQ(orders, (std::vector<std::uint8_t>{1, 0, 254, 255}));
    // The tables follow each other without gaps: four orders from 0x60, two sample pointers of two
    // bytes, then two pattern pointers. The panning table thus starts at 0x6C.
    const std::size_t pan = 0x64 + 2 * 2 + 2 * 2;
    // The low nibble is the position, 3 for a left channel and 12 for a right one, and 0x20 marks
    // the entry as given. A channel not in use gets 0.
    EXPECT_EQ(f[pan + 0], 0x23);
    EXPECT_EQ(f[pan + 1], 0x2C);
    EXPECT_EQ(f[pan + 2], 0x23);
    EXPECT_EQ(f[pan + 3], 0x00);

    s3m::Song panned = Two_Samples_Song();
    // The list may be shorter than the channel count. The counts of orders, samples and patterns
    // are unchanged, so the offset computed above still holds.
    panned.channel_pan = {15, 0};
    const std::vector<std::uint8_t> g = s3m::Write_S3m(panned);
    EXPECT_EQ(g[pan + 0], 0x2F);
    EXPECT_EQ(g[pan + 1], 0x20);
    EXPECT_EQ(g[pan + 2], 0x23);  // not given: its side
}

TEST(S3m_Writer, PointsAtAlignedSampleHeadersPatternsAndData) {
    const s3m::Song song = Two_Samples_Song();
    const std::vector<std::uint8_t> f = s3m::Write_S3m(song);
    for (int i = 0; i < 2; ++i) {
        // The sample pointers start right behind the four orders, at 0x64.
        const std::size_t h = Parapointer(f, 0x64 + 2 * static_cast<std::size_t>(i));
        ASSERT_LE(h + 0x50, f.size());
        const s3m::Sample& s = song.samples[static_cast<std::size_t>(i)];
        EXPECT_EQ(f[h], 1);
        EXPECT_EQ(std::string(f.begin() + static_cast<long>(h) + 0x4C, f.begin() + static_cast<long>(h) + 0x50), "SCRS");
        EXPECT_EQ(Get_U32(&f[h + 0x10]), s.data.size());
        EXPECT_EQ(f[h + 0x1C], s.volume);
        EXPECT_EQ(f[h + 0x1F], s.loop ? 1 : 0);
        EXPECT_EQ(Get_U32(&f[h + 0x20]), s.c2spd);
        EXPECT_EQ(Get_U16(&f[h + 0x28]), 1u);  // Int:Gp
        // The data pointer has 24 bits, with its high byte stored apart, before the low word. High
        // byte 1 and low word 2 give 0x10002, which is byte 0x100020.
        const std::size_t data = ((std::size_t{f[h + 0x0D]} << 16) | Get_U16(&f[h + 0x0E])) * 16;
        ASSERT_LE(data + s.data.size(), f.size());
        EXPECT_TRUE(std::equal(s.data.begin(), s.data.end(), f.begin() + static_cast<long>(data)));
    }
    // An empty row packs to its end byte: the second pattern is 63 of them,
    // one row with channel 1's command (0x81, D, 0F), and the length word.
    const std::size_t p1 = Parapointer(f, 0x68 + 2);
    // The length word counts itself: 2 for the word, 63 empty rows of one byte, and 4 for the last
    // row, 69 in all.
    EXPECT_EQ(Get_U16(&f[p1]), 2u + 63 + 4);
    // 0x81 is the flag 0x80, meaning that a command and its parameter follow, combined with
    // channel 1. No note or volume bytes are written for this cell.
    EXPECT_EQ(f[p1 + 2 + 63], 0x81);
    EXPECT_EQ(f[p1 + 2 + 64], s3m::Command('D'));
    EXPECT_EQ(f[p1 + 2 + 65], 0x0F);
    EXPECT_EQ(f[p1 + 2 + 66], 0);
}

TEST(S3m_Writer, LibxmpReadsEverythingBack) {
    const s3m::Song song = Two_Samples_Song();
    const std::vector<std::uint8_t> f = s3m::Write_S3m(song);
    xmp_context c = xmp_create_context();
    ASSERT_EQ(xmp_load_module_from_memory(c, f.data(), static_cast<long>(f.size())), 0);
    xmp_module_info info{};
    xmp_get_module_info(c, &info);
    const xmp_module& m = *info.mod;
    // libxmp derives this name from the version word 0x1320 in the header.
    EXPECT_STREQ(m.type, "Scream Tracker 3.20 S3M");
    EXPECT_STREQ(m.name, "writer");
    EXPECT_EQ(m.chn, 3);
    EXPECT_EQ(m.len, 4);
    EXPECT_EQ(m.pat, 2);
    EXPECT_EQ(m.spd, 6);
    EXPECT_EQ(m.bpm, 125);
    // The panning nibbles 3 and 12 come back multiplied by 16.
    EXPECT_EQ(m.xxc[0].pan, 0x30);
    EXPECT_EQ(m.xxc[1].pan, 0xC0);
    ASSERT_EQ(m.smp, 2);
    EXPECT_EQ(m.xxi[0].sub[0].vol, 40);
    EXPECT_EQ(m.xxs[0].len, 64);
    EXPECT_EQ(m.xxs[0].lpe, 64);
    EXPECT_NE(m.xxs[0].flg & XMP_SAMPLE_LOOP, 0);
    EXPECT_EQ(m.xxs[1].len, 37);
    EXPECT_EQ(m.xxs[1].flg & XMP_SAMPLE_LOOP, 0);
    // libxmp keeps samples signed: the unsigned bytes come back with the top bit flipped.
    for (int i = 0; i < 37; ++i) EXPECT_EQ(m.xxs[1].data[i], song.samples[1].data[static_cast<std::size_t>(i)] ^ 0x80) << i;
    const xmp_event& a = *Event_At(m, 0, 0, 0);
    // libxmp's note numbers lie 13 above octave * 12 + semitone, so this one is 61 and the B in
    // octave 5 below is 84.
    EXPECT_EQ(a.note, 12 * 4 + 0 + 13);  // C-4
    EXPECT_EQ(a.ins, 1);
    // The volume is stored plus one, 12 as 13, which leaves 0 to mean that no volume was given.
    EXPECT_EQ(a.vol, 13);
    const xmp_event& b = *Event_At(m, 0, 2, 5);
    EXPECT_EQ(b.note, 12 * 5 + 11 + 13);
    EXPECT_EQ(b.ins, 2);
    EXPECT_EQ(b.fxp, 3);
    const xmp_event& empty = *Event_At(m, 0, 1, 5);
    // The OR of the fields is 0 only if each of them is 0.
    EXPECT_EQ(empty.note | empty.ins | empty.vol | empty.fxt | empty.fxp, 0);
    xmp_release_module(c);
    xmp_free_context(c);
}

TEST(S3m_Writer, RefusesSongsThatDoNotFit) {
    struct Case {
        const char* what;
        // Spoils exactly one thing in a song that is otherwise valid, so the exception can be put
        // down to that one change.
        std::function<void(s3m::Song&)> change;
    };
    // The cases sit just past what fits. The first sample is 64 bytes long and loops to its end,
    // so an end of 65 lies outside and a start of 64 leaves nothing to loop. The spoiled cells are
    // in channel 1, which is in use.
    const Case cases[] = {
        {"no channel", [](s3m::Song& s) { s.channels = 0; }},
        {"33 channels", [](s3m::Song& s) { s.channels = 33; }},
        {"29-byte title", [](s3m::Song& s) { s.title = std::string(29, 'x'); }},
        {"257 orders", [](s3m::Song& s) { s.orders.assign(257, 0); }},
        {"100 samples", [](s3m::Song& s) { s.samples.assign(100, Square_Sample()); }},
        {"101 patterns", [](s3m::Song& s) { s.patterns.resize(101); }},
        {"sample volume 65", [](s3m::Song& s) { s.samples[0].volume = 65; }},
        {"loop past the end", [](s3m::Song& s) { s.samples[0].loop_end = 65; }},
        {"empty loop", [](s3m::Song& s) { s.samples[0].loop_start = 64; }},
        {"cell volume 65", [](s3m::Song& s) { s.patterns[0].rows[3][1].volume = 65; }},
        {"octave 8", [](s3m::Song& s) { s.patterns[0].rows[3][1].note = s3m::Note(8, 0); }},
        {"semitone 12", [](s3m::Song& s) { s.patterns[0].rows[3][1].note = s3m::Note(4, 12); }},
        {"instrument 3 of 2", [](s3m::Song& s) { s.patterns[0].rows[3][1].instrument = 3; }},
        {"pan 16", [](s3m::Song& s) { s.channel_pan = {16}; }},
        {"pan of a channel not in use", [](s3m::Song& s) { s.channel_pan.assign(4, 0); }},
    };
    // The unchanged song has to pass first, or the exceptions below would prove nothing.
    EXPECT_NO_THROW(s3m::Write_S3m(Two_Samples_Song()));
    for (const Case& c : cases) {
        s3m::Song song = Two_Samples_Song();
        c.change(song);
        EXPECT_THROW(s3m::Write_S3m(song), std::invalid_argument) << c.what;
    }
    // 255 orders pad to the most there may be.
    s3m::Song song = Two_Samples_Song();
    song.orders.assign(255, 0);
    // 255 is odd and is padded to 256, which still fits, whereas 257 orders are refused above.
    EXPECT_EQ(Get_U16(&s3m::Write_S3m(song)[0x20]), 256u);
    // Cells of channels not in use are not written, so they are not checked.
    song = Two_Samples_Song();
    // Channel 5 lies beyond the song's three channels. The same kind of value in channel 1 is
    // refused above.
    song.patterns[0].rows[0][5].volume = 200;
    EXPECT_NO_THROW(s3m::Write_S3m(song));
}

}  // namespace
}  // namespace zdemo
