/*
 * Turns one Song into the bytes of a MOD, MTM, XM or IT module. Each writer first runs Check_Song
 * with its format's limits, then appends the fields in file order with the little helpers, reading
 * cells through Pattern::At. MOD and MTM have no volume column and go through Effect_With_Volume,
 * while IT translates cells with To_It; XM stores them nearly as they are. A song that a format
 * cannot hold ends in std::invalid_argument, so no partial file is returned. Later code indexes
 * patterns and narrows numbers on the strength of those checks, so they must stay in front.
 */
#include "tools/modules/module_writers.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace zdemo::tools::modules {

namespace {

// Throws and so never returns: the code after a failed check may rely on the condition.
void Fail(const char* what) { throw std::invalid_argument(what); }

// Keeps only the low 8 bits, which lets the wider writers pass a shifted value without masking it.
void U8(Bytes& out, unsigned v) { out.push_back(static_cast<std::uint8_t>(v & 0xFF)); }
void U16_Le(Bytes& out, unsigned v) {
    U8(out, v);
    U8(out, v >> 8);
}
void U32_Le(Bytes& out, std::uint32_t v) {
    U16_Le(out, v & 0xFFFF);
    U16_Le(out, v >> 16);
}
void U16_Be(Bytes& out, unsigned v) {
    U8(out, v >> 8);
    U8(out, v);
}
// Overwrites four bytes that are already in the output, unlike the helpers that append. Write_It
// fills in its offsets this way once they are known.
void Put_U32_Le(Bytes& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
// A text in a field of n bytes, cut or padded with NULs.
void Text(Bytes& out, const std::string& s, std::size_t n) {
    // A text of n characters or more gets no closing NUL: the field's length alone bounds it.
    for (std::size_t i = 0; i < n; ++i) out.push_back(i < s.size() ? static_cast<std::uint8_t>(s[i]) : 0);
}

// Pattern::At returns references, so the cell it gives for an absent one must outlive the call.
const Cell Empty_Cell{};

// What every format asks of a song.
void Check_Song(const Song& song, int max_channels, std::size_t max_samples, std::size_t max_orders) {
    if (song.channels < 1 || song.channels > max_channels) Fail("channel count out of range");
    if (song.samples.size() > max_samples) Fail("too many samples");
    if (song.orders.empty() || song.orders.size() > max_orders) Fail("order count out of range");
    // This lets the writers index patterns by any order entry. With the test for an empty order
    // list it also means that a checked song has at least one pattern.
    for (std::uint8_t o : song.orders)
        if (o >= song.patterns.size()) Fail("an order names no pattern");
    for (const Pattern& p : song.patterns) {
        if (p.rows < 1 || p.rows > 256) Fail("pattern rows out of range");
        // Fewer cells are allowed: Pattern::At reads the absent ones as empty.
        if (p.cells.size() > static_cast<std::size_t>(p.rows) * static_cast<std::size_t>(song.channels))
            Fail("more cells than the pattern holds");
        for (const Cell& c : p.cells) {
            if (c.note > 96) Fail("note above B-7");
            if (c.instrument > song.samples.size()) Fail("an instrument names no sample");
            if (c.volume != No_Volume && (c.volume < 0 || c.volume > 64)) Fail("volume out of range");
            if (c.effect > 0xF) Fail("effect out of range");
        }
    }
    for (const Sample& s : song.samples) {
        if (s.volume > 64) Fail("sample volume out of range");
        // Added in 64 bits, as a 32-bit sum could wrap round to a small number and pass.
        if (s.loop_length != 0 && std::uint64_t{s.loop_start} + s.loop_length > s.data.size())
            Fail("loop outside its sample");
    }
}

// For MOD and MTM, whose files have no row count per pattern to tell a reader otherwise.
void Check_Fixed_Rows(const Song& song) {
    for (const Pattern& p : song.patterns)
        if (p.rows != Rows_Per_Pattern) Fail("this format's patterns have 64 rows");
}

// The effect and parameter of a format without a volume column: a volume
// becomes effect C where the cell has no other effect.
std::pair<std::uint8_t, std::uint8_t> Effect_With_Volume(const Cell& c) {
    // Volume 32 alone becomes effect C with parameter 0x20. Effect 0 with a parameter is an
    // arpeggio, so it counts as an effect; where there is one, it stays and the volume is dropped.
    if (c.volume != No_Volume && c.effect == 0 && c.param == 0)
        return {effect::Set_Volume, static_cast<std::uint8_t>(c.volume)};
    return {c.effect, c.param};
}

// Moves the middle from 0 to 128: -128 becomes 0, 0 becomes 128 and 127 becomes 255.
std::uint8_t Unsigned_Sample(std::int8_t v) { return static_cast<std::uint8_t>(static_cast<int>(v) + 128); }

// ---------------------------------------------------------------- MOD

// ProTracker's periods for C-1 to B-3, finetune 0.
constexpr std::array<std::uint16_t, 36> Periods = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
    302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

// Period 0 marks a cell without a note. Otherwise the distance from C-1 picks the period: C-2 is
// 12 semitones up, so index 12 gives 428.
std::uint16_t Mod_Period(std::uint8_t note) {
    if (note == No_Note) return 0;
    const int index = note - Note(1, 0);
    if (index < 0 || index >= static_cast<int>(Periods.size())) Fail("MOD notes run from C-1 to B-3");
    return Periods[static_cast<std::size_t>(index)];
}

}  // namespace

// Cells lie row by row: with 4 channels, row 2 and channel 3 is cell 2 * 4 + 3 = 11. The caller
// must pass the song's own channel count, or the index lands in another row or channel.
const Cell& Pattern::At(int row, int channel, int channels) const {
    const std::size_t i = static_cast<std::size_t>(row) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel);
    return i < cells.size() ? cells[i] : Empty_Cell;
}

Bytes Write_Mod(const Song& song) {
    Check_Song(song, 32, 31, 128);
    Check_Fixed_Rows(song);
    Bytes out;
    Text(out, song.title, 20);
    for (std::size_t i = 0; i < 31; ++i) {
        const Sample* s = i < song.samples.size() ? &song.samples[i] : nullptr;
        // Lengths are stored in words, rounded up: 5 bytes count as 3 words. The data loop at the
        // end adds the matching zero byte; without it the samples after would be read one byte
        // off.
        const std::size_t words = s ? (s->data.size() + 1) / 2 : 0;
        if (words > 0xFFFF) Fail("MOD samples hold at most 128 KiB");
        // The loop fields are in words too, so an odd start or length would be cut by the
        // division.
        if (s && s->loop_length != 0 && (s->loop_start % 2 != 0 || s->loop_length % 2 != 0))
            Fail("MOD loops start and run in words");
        Text(out, s ? s->name : std::string(), 22);
        U16_Be(out, static_cast<unsigned>(words));
        U8(out, 0);  // finetune
        U8(out, s ? s->volume : 0);
        const bool loop = s && s->loop_length != 0;
        U16_Be(out, loop ? s->loop_start / 2 : 0);
        U16_Be(out, loop ? s->loop_length / 2 : 1);  // one word: no loop
    }
    U8(out, static_cast<unsigned>(song.orders.size()));
    U8(out, 127);
    // Safe to dereference because Check_Song refuses an empty order list.
    const std::uint8_t highest = *std::max_element(song.orders.begin(), song.orders.end());
    for (std::size_t i = 0; i < 128; ++i) U8(out, i < song.orders.size() ? song.orders[i] : 0);
    std::string signature = "M.K.";
    // Four characters in either case: 8 channels give "8CHN", 16 give "16CH".
    if (song.channels != 4)
        signature = std::to_string(song.channels) + (song.channels < 10 ? "CHN" : "CH");
    Text(out, signature, 4);
    // The patterns up to the highest the order list names: a reader counts
    // them from there.
    for (std::size_t p = 0; p <= highest; ++p)
        for (int row = 0; row < Rows_Per_Pattern; ++row)
            for (int ch = 0; ch < song.channels; ++ch) {
                const Cell& c = song.patterns[p].At(row, ch, song.channels);
                const std::uint16_t period = Mod_Period(c.note);
                const auto [fx, param] = Effect_With_Volume(c);
                // The instrument is split round the 12-bit period. Instrument 17 (0x11) with C-2
                // (428, 0x1AC) and effect C, parameter 0x20, gives 11 AC 1C 20.
                U8(out, (c.instrument & 0xF0u) | (period >> 8));
                U8(out, period);
                U8(out, ((c.instrument & 0x0Fu) << 4) | fx);
                U8(out, param);
            }
    for (const Sample& s : song.samples) {
        for (std::int8_t v : s.data) U8(out, static_cast<std::uint8_t>(v));
        if (s.data.size() % 2 != 0) U8(out, 0);
    }
    return out;
}

// ---------------------------------------------------------------- MTM

Bytes Write_Mtm(const Song& song) {
    Check_Song(song, 32, 63, 128);
    Check_Fixed_Rows(song);
    // Each pattern is a track per channel; equal tracks are saved once, and
    // an empty one is track 0, which is not saved.
    std::vector<Bytes> tracks;
    // The file has 32 track numbers for a pattern whatever the channel count; those past the
    // song's channels stay 0, the empty track.
    std::vector<std::array<std::uint16_t, 32>> sequence(song.patterns.size());
    for (std::size_t p = 0; p < song.patterns.size(); ++p) {
        sequence[p].fill(0);
        for (int ch = 0; ch < song.channels; ++ch) {
            Bytes track;
            bool empty = true;
            for (int row = 0; row < Rows_Per_Pattern; ++row) {
                const Cell& c = song.patterns[p].At(row, ch, song.channels);
                // The pitch is 6 bits, 0 for none: 1 is C-1.
                int pitch = 0;
                if (c.note != No_Note) {
                    pitch = c.note - Note(1, 0) + 1;
                    if (pitch < 1 || pitch > 63) Fail("MTM notes run from C-1 to D-6");
                }
                if (c.instrument > 63) Fail("MTM instruments are 6 bits");
                const auto [fx, param] = Effect_With_Volume(c);
                // Three bytes hold 6 bits of pitch, 6 of instrument, 4 of effect and 8 of
                // parameter. C-2 is pitch 13; with instrument 18 and effect C, parameter 0x20, the
                // bytes are 35 2C 20.
                U8(track, (static_cast<unsigned>(pitch) << 2) | (c.instrument >> 4));
                U8(track, ((c.instrument & 0x0Fu) << 4) | fx);
                U8(track, param);
                empty = empty && pitch == 0 && c.instrument == 0 && fx == 0 && param == 0;
            }
            // The sequence entry is still 0 from the fill, which is the empty track's number.
            if (empty) continue;
            // Tracks are numbered from 1 in the order they are first saved.
            auto saved = std::find(tracks.begin(), tracks.end(), track);
            // insert returns the new track's position, so both cases give the same number below.
            // At most 256 * 32 = 8192 tracks can arise, which fits the 16-bit fields.
            if (saved == tracks.end()) saved = tracks.insert(tracks.end(), track);
            sequence[p][static_cast<std::size_t>(ch)] = static_cast<std::uint16_t>(saved - tracks.begin() + 1);
        }
    }
    if (song.patterns.empty() || song.patterns.size() > 256) Fail("MTM holds 1 to 256 patterns");

    Bytes out = {'M', 'T', 'M', 0x10};
    Text(out, song.title, 20);
    U16_Le(out, static_cast<unsigned>(tracks.size()));
    // The last pattern's number and not the count, so that 256 patterns still fit a byte as 255.
    U8(out, static_cast<unsigned>(song.patterns.size() - 1));
    U8(out, static_cast<unsigned>(song.orders.size() - 1));
    U16_Le(out, 0);  // no comment
    U8(out, static_cast<unsigned>(song.samples.size()));
    U8(out, 0);
    U8(out, Rows_Per_Pattern);
    U8(out, static_cast<unsigned>(song.channels));
    // Pan positions for all 32 channels, used or not, alternating between left and right.
    for (int ch = 0; ch < 32; ++ch) U8(out, ch % 2 == 0 ? 3 : 12);
    for (const Sample& s : song.samples) {
        Text(out, s.name, 22);
        U32_Le(out, static_cast<std::uint32_t>(s.data.size()));
        U32_Le(out, s.loop_length ? s.loop_start : 0);
        // The end is one past the loop's last byte: start 100 and length 50 give 100 and 150.
        // Without a loop both fields are 0.
        U32_Le(out, s.loop_length ? s.loop_start + s.loop_length : 0);
        U8(out, 0);  // finetune
        U8(out, s.volume);
        U8(out, 0);  // 8-bit
    }
    for (std::size_t i = 0; i < 128; ++i) U8(out, i < song.orders.size() ? song.orders[i] : 0);
    // Tracks go out in the order found, as the sequences after them refer to them by that
    // position.
    for (const Bytes& t : tracks) out.insert(out.end(), t.begin(), t.end());
    for (const auto& s : sequence)
        for (std::uint16_t t : s) U16_Le(out, t);
    for (const Sample& s : song.samples)
        for (std::int8_t v : s.data) U8(out, Unsigned_Sample(v));
    return out;
}

// ---------------------------------------------------------------- XM

Bytes Write_Xm(const Song& song) {
    Check_Song(song, 32, 128, 256);
    if (song.patterns.size() > 256) Fail("XM holds at most 256 patterns");
    Bytes out;
    Text(out, "Extended Module: ", 17);
    Text(out, song.title, 20);
    U8(out, 0x1A);
    Text(out, "zdemo module writer", 20);
    U16_Le(out, 0x0104);
    // Counted with this field itself: 4 bytes, eight 16-bit fields and 256 orders make 276.
    U32_Le(out, 276);  // the header from here: 20 bytes of fields and the order table
    U16_Le(out, static_cast<unsigned>(song.orders.size()));
    U16_Le(out, 0);  // restart position
    U16_Le(out, static_cast<unsigned>(song.channels));
    U16_Le(out, static_cast<unsigned>(song.patterns.size()));
    U16_Le(out, static_cast<unsigned>(song.samples.size()));  // an instrument for each sample
    U16_Le(out, 1);                                            // linear frequencies
    U16_Le(out, song.speed);
    U16_Le(out, song.tempo);
    for (std::size_t i = 0; i < 256; ++i) U8(out, i < song.orders.size() ? song.orders[i] : 0);

    for (const Pattern& p : song.patterns) {
        // Packed cells: a byte with the top bit set says which fields follow.
        Bytes packed;
        for (int row = 0; row < p.rows; ++row)
            for (int ch = 0; ch < song.channels; ++ch) {
                const Cell& c = p.At(row, ch, song.channels);
                // The fields must follow in the order of the mask's bits. Note 49 with instrument
                // 1 and volume 32 packs as 87 31 01 30; an empty cell is the single byte 80.
                const unsigned mask = 0x80u | (c.note ? 1u : 0u) | (c.instrument ? 2u : 0u) |
                                      (c.volume != No_Volume ? 4u : 0u) | (c.effect ? 8u : 0u) | (c.param ? 16u : 0u);
                U8(packed, mask);
                if (c.note) U8(packed, c.note);
                if (c.instrument) U8(packed, c.instrument);
                // The volume column holds volumes 0 to 64 as 0x10 to 0x50, so a set volume of 0
                // differs from no volume.
                if (c.volume != No_Volume) U8(packed, 0x10u + static_cast<unsigned>(c.volume));
                if (c.effect) U8(packed, c.effect);
                if (c.param) U8(packed, c.param);
            }
        if (packed.size() > 0xFFFF) Fail("an XM pattern packs into at most 64 KiB");
        U32_Le(out, 9);  // this header's length
        U8(out, 0);      // packing type
        U16_Le(out, static_cast<unsigned>(p.rows));
        U16_Le(out, static_cast<unsigned>(packed.size()));
        out.insert(out.end(), packed.begin(), packed.end());
    }

    for (const Sample& s : song.samples) {
        // Must equal the bytes written from here up to the sample header, as a reader skips by it:
        // 29 up to the sample count, 4, 192, 14, 2 and 22 make 263.
        U32_Le(out, 263);  // the instrument header with its one sample's map and envelopes
        Text(out, s.name, 22);
        U8(out, 0);
        U16_Le(out, 1);
        U32_Le(out, 40);  // the sample header's length
        out.insert(out.end(), 96 + 48 + 48, 0);  // every note on sample 1, no envelope points
        out.insert(out.end(), 14, 0);            // point counts, sustain and loops, types, vibrato
        U16_Le(out, 0);                          // fade-out
        out.insert(out.end(), 22, 0);            // reserved
        U32_Le(out, static_cast<std::uint32_t>(s.data.size()));
        // The loop is given as start and length, unlike MTM and IT, which store its end.
        U32_Le(out, s.loop_start);
        U32_Le(out, s.loop_length);
        U8(out, s.volume);
        U8(out, 0);                       // finetune
        U8(out, s.loop_length ? 1 : 0);   // forward loop, 8-bit
        U8(out, 128);                     // panning
        U8(out, 0);                       // relative note
        U8(out, 0);
        Text(out, s.name, 22);
        // The data as differences from the sample before.
        std::uint8_t previous = 0;
        // Differences wrap at 8 bits: 10, 12, 9 are stored as 0A 02 FD, and a reader gets them
        // back by adding up. The sum starts at 0 for each sample, and the data follows its own
        // header directly.
        for (std::int8_t v : s.data) {
            const auto u = static_cast<std::uint8_t>(v);
            U8(out, static_cast<unsigned>(u - previous));
            previous = u;
        }
    }
    return out;
}

// ---------------------------------------------------------------- IT

namespace {

// IT numbers its effect letters from 1, so A is 1 and T is 20; 0 is left to mean no effect.
constexpr std::uint8_t It_Command(char letter) { return static_cast<std::uint8_t>(letter - 'A' + 1); }

// A cell in IT's terms. The note needs -1 for none because 0 is a real note here.
struct It_Cell {
    int note = -1;  // 0 to 119
    int instrument = 0;
    int volume = No_Volume;
    std::uint8_t command = 0;
    std::uint8_t value = 0;
};

// Notes move down by one, since the song counts from 1 and IT from 0. Most effects only change
// their letter and take the parameter over at the end; Set_Volume and Break return early because
// that last step would be wrong for them.
It_Cell To_It(const Cell& c) {
    It_Cell t;
    if (c.note != No_Note) t.note = c.note - 1;
    t.instrument = c.instrument;
    t.volume = c.volume;
    switch (c.effect) {
        case effect::Arpeggio:
            // Effect 0 with parameter 0 is no effect at all, so it gets no command.
            if (c.param) t.command = It_Command('J');
            break;
        case effect::Porta_Up: t.command = It_Command('F'); break;
        case effect::Porta_Down: t.command = It_Command('E'); break;
        case effect::Tone_Porta: t.command = It_Command('G'); break;
        case effect::Vibrato: t.command = It_Command('H'); break;
        case effect::Volume_Slide: t.command = It_Command('D'); break;
        case effect::Jump: t.command = It_Command('B'); break;
        case effect::Set_Volume:
            // Goes into the volume column, where the cell's own volume wins; a parameter above 64
            // is cut to 64.
            if (t.volume == No_Volume) t.volume = std::min<int>(c.param, 64);
            return t;
        case effect::Break:
            t.command = It_Command('C');
            // The song's parameter holds the row as two decimal digits, IT's as a plain number:
            // 0x32 becomes 3 * 10 + 2 = 32.
            t.value = static_cast<std::uint8_t>((c.param >> 4) * 10 + (c.param & 0x0F));
            return t;
        // One effect in the song, two letters in IT: 0x06 sets the speed as A, 0x7D the tempo
        // (125) as T.
        case effect::Speed: t.command = It_Command(c.param < 0x20 ? 'A' : 'T'); break;
        default: Fail("an effect the IT writer has no letter for");
    }
    if (t.command) t.value = c.param;
    return t;
}

}  // namespace

Bytes Write_It(const Song& song) {
    Check_Song(song, 64, 99, 255);
    // Keeps pattern numbers below 255, which ends the order list.
    if (song.patterns.size() > 200) Fail("IT holds at most 200 patterns");
    const std::size_t orders = song.orders.size() + 1;  // and the end marker
    Bytes out = {'I', 'M', 'P', 'M'};
    Text(out, song.title, 26);
    U8(out, 4);
    U8(out, 16);  // the row highlights
    U16_Le(out, static_cast<unsigned>(orders));
    U16_Le(out, 0);  // sample mode: no instruments
    U16_Le(out, static_cast<unsigned>(song.samples.size()));
    U16_Le(out, static_cast<unsigned>(song.patterns.size()));
    U16_Le(out, 0x0214);  // made with
    U16_Le(out, 0x0214);  // compatible with
    U16_Le(out, 0x09);    // stereo, linear slides
    U16_Le(out, 0);
    U8(out, 128);  // global volume
    U8(out, 48);   // mixing volume
    U8(out, song.speed);
    U8(out, song.tempo);
    U8(out, 128);  // separation
    U8(out, 0);
    U16_Le(out, 0);  // no message
    U32_Le(out, 0);
    U32_Le(out, 0);
    for (int ch = 0; ch < 64; ++ch) U8(out, ch < song.channels ? 32 : 32 + 128);  // centre; the rest off
    for (int ch = 0; ch < 64; ++ch) U8(out, 64);
    for (std::uint8_t o : song.orders) U8(out, o);
    U8(out, 255);
    const std::size_t sample_table = out.size();
    // Room for a 32-bit file offset per sample header, then one per pattern. The offsets are
    // filled in when each block is reached, so nothing may be inserted before a block once its
    // offset is stored.
    out.insert(out.end(), 4 * (song.samples.size() + song.patterns.size()), 0);
    const std::size_t pattern_table = sample_table + 4 * song.samples.size();

    // Where each sample header keeps its data offset, which is known only after the patterns are
    // written.
    std::vector<std::size_t> data_pointer_at;
    for (std::size_t i = 0; i < song.samples.size(); ++i) {
        const Sample& s = song.samples[i];
        Put_U32_Le(out, sample_table + 4 * i, static_cast<std::uint32_t>(out.size()));
        Text(out, "IMPS", 4);
        Text(out, "", 12);
        U8(out, 0);
        U8(out, 64);  // global volume
        U8(out, (s.data.empty() ? 0u : 1u) | (s.loop_length ? 0x10u : 0u));
        U8(out, s.volume);
        Text(out, s.name, 26);
        U8(out, 1);   // signed samples
        U8(out, 32);  // default pan, not used
        U32_Le(out, static_cast<std::uint32_t>(s.data.size()));
        U32_Le(out, s.loop_start);
        // One past the loop's last sample, as in MTM.
        U32_Le(out, s.loop_start + s.loop_length);
        U32_Le(out, 8363);
        U32_Le(out, 0);
        U32_Le(out, 0);
        data_pointer_at.push_back(out.size());
        U32_Le(out, 0);
        U32_Le(out, 0);  // no vibrato
    }
    for (std::size_t i = 0; i < song.patterns.size(); ++i) {
        const Pattern& p = song.patterns[i];
        Bytes packed;
        for (int row = 0; row < p.rows; ++row) {
            for (int ch = 0; ch < song.channels; ++ch) {
                const Cell& c = p.At(row, ch, song.channels);
                // Only used cells are stored, as each names its channel; a reader takes the others
                // as empty.
                if (c.Empty()) continue;
                const It_Cell t = To_It(c);
                const unsigned mask = (t.note >= 0 ? 1u : 0u) | (t.instrument ? 2u : 0u) |
                                      (t.volume != No_Volume ? 4u : 0u) | (t.command ? 8u : 0u);
                if (mask == 0) continue;
                // Channels count from 1, so this byte is never 0, the row's end mark. Channel 0
                // with note 49 and instrument 1 gives 81 03 30 01.
                U8(packed, 0x80u | static_cast<unsigned>(ch + 1));
                U8(packed, mask);
                if (t.note >= 0) U8(packed, static_cast<unsigned>(t.note));
                if (t.instrument) U8(packed, static_cast<unsigned>(t.instrument));
                if (t.volume != No_Volume) U8(packed, static_cast<unsigned>(t.volume));
                if (t.command) {
                    U8(packed, t.command);
                    U8(packed, t.value);
                }
            }
            // Written for empty rows too, as the reader counts rows by these marks.
            U8(packed, 0);  // end of the row
        }
        // Can be reached: 256 rows of 64 full cells at 7 bytes, with their end marks, make 114,944
        // bytes.
        if (packed.size() > 0xFFFF) Fail("an IT pattern packs into at most 64 KiB");
        Put_U32_Le(out, pattern_table + 4 * i, static_cast<std::uint32_t>(out.size()));
        // The packed bytes alone, without this 8-byte header.
        U16_Le(out, static_cast<unsigned>(packed.size()));
        U16_Le(out, static_cast<unsigned>(p.rows));
        U32_Le(out, 0);
        out.insert(out.end(), packed.begin(), packed.end());
    }
    for (std::size_t i = 0; i < song.samples.size(); ++i) {
        // Completes the offset left as 0 in the sample's header; data_pointer_at has the same
        // order as the samples.
        Put_U32_Le(out, data_pointer_at[i], static_cast<std::uint32_t>(out.size()));
        for (std::int8_t v : song.samples[i].data) U8(out, static_cast<std::uint8_t>(v));
    }
    return out;
}

}  // namespace zdemo::tools::modules
