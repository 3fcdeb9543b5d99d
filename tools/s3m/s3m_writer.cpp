/*
 * Turns a song held in memory into the bytes of an S3M module, built front to back in one growing
 * vector. Check_Song runs first, and the code after it relies on the ranges it has established,
 * indexing and narrowing without testing again. Tables whose contents are not yet known are
 * reserved as zeros and patched by offset once the blocks they point to have a place. Sample
 * headers and patterns come before the sample data because their pointers have 16 bits, while the
 * data's have 24.
 */
#include "tools/s3m/s3m_writer.h"

#include <stdexcept>

namespace zdemo::tools::s3m {

namespace {

constexpr std::size_t Header_Bytes = 0x60;
constexpr std::size_t Sample_Header_Bytes = 0x50;
constexpr std::size_t Title_Bytes = 28;
constexpr std::size_t Sample_Name_Bytes = 28;
constexpr std::size_t Dos_Name_Bytes = 12;
constexpr std::size_t Paragraph = 16;
// Paragraph 0xFFFF starts at byte 1,048,560, the last place a 16-bit parapointer can name.
constexpr std::size_t Max_Parapointer = 0xFFFF;

constexpr std::uint8_t File_Type_Module = 16;
constexpr std::uint16_t Version_St3_20 = 0x1320;
constexpr std::uint16_t Samples_Unsigned = 2;
constexpr std::uint8_t Ultra_Click_Removal = 16;
constexpr std::uint8_t Use_Pan_Table = 252;
constexpr std::uint8_t Sample_Type_Pcm = 1;
constexpr std::uint8_t Sample_Flag_Loop = 0x01;
constexpr std::uint16_t Gus_Address_Sound_Blaster = 1;  // "Int:Gp" as saved for a Sound Blaster
constexpr std::uint8_t Channel_Unused = 255;
// Marks a panning entry as holding a position; the low four bits are the position itself, so right
// is stored as 0x2C.
constexpr std::uint8_t Pan_Given = 0x20;
constexpr std::uint8_t Pan_Left = 0x3;
constexpr std::uint8_t Pan_Right = 0xC;
constexpr std::uint8_t Max_Pan = 15;
constexpr int Max_Octave = 7;
constexpr int Semitones = 12;

// The packed pattern's "what follows" bits, with the channel in the low five.
constexpr std::uint8_t Packed_Note_Instrument = 0x20;
constexpr std::uint8_t Packed_Volume = 0x40;
constexpr std::uint8_t Packed_Command = 0x80;

// Stores the low byte first, so 0x1320 becomes 20 13. It overwrites bytes that must already exist
// and drops everything above bit 15, so callers keep v in range.
void Put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    out[at] = static_cast<std::uint8_t>(v & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    Put16(out, at, v & 0xFFFF);
    Put16(out, at + 2, v >> 16);
}

// Copies at most room bytes and adds no terminator. Shorter text ends in zeros only because the
// target was zero-filled beforehand; text that fills its field has none.
void Put_Text(std::vector<std::uint8_t>& out, std::size_t at, const std::string& text, std::size_t room) {
    for (std::size_t i = 0; i < text.size() && i < room; ++i) out[at + i] = static_cast<std::uint8_t>(text[i]);
}

// Pads with zeros to the next multiple of 16, so 134 bytes become 144. A size already on a
// boundary stays as it is.
void Align(std::vector<std::uint8_t>& out) {
    out.resize((out.size() + Paragraph - 1) / Paragraph * Paragraph, 0);
}

// The paragraph number of the next block, which must be reachable through a
// 16-bit parapointer.
std::uint16_t Parapointer16(const std::vector<std::uint8_t>& out, const char* what) {
    // The division rounds down, so out must have been aligned just before; otherwise the pointer
    // would name a place ahead of the block.
    const std::size_t paragraph = out.size() / Paragraph;
    if (paragraph > Max_Parapointer) throw std::invalid_argument(std::string("S3M: ") + what + " beyond the first megabyte");
    return static_cast<std::uint16_t>(paragraph);
}

void Check(bool ok, const char* what) {
    if (!ok) throw std::invalid_argument(std::string("S3M: ") + what);
}

// Octave is the high nibble and semitone the low one: 0x4B passes, 0x4C fails on its semitone and
// 0x80 on its octave. The two special values must be let through first, as both would fail the
// range test.
bool Valid_Note(std::uint8_t note) {
    if (note == No_Note || note == Note_Cut) return true;
    return (note >> 4) <= Max_Octave && (note & 0x0F) < Semitones;
}

void Check_Song(const Song& song) {
    // Comes first because the checks below cast the channel count to an unsigned size and use it
    // to index rows of 32 cells.
    Check(song.channels >= 1 && song.channels <= Max_Channels, "channels must be 1 to 32");
    Check(song.title.size() <= Title_Bytes, "title longer than 28 bytes");
    // Counts the padding entry that Write_S3m adds to an odd list: 255 orders become 256 and pass,
    // 257 count as 258 and fail.
    Check(song.orders.size() + (song.orders.size() % 2) <= Max_Orders, "more than 256 orders");
    Check(song.samples.size() <= Max_Samples, "more than 99 samples");
    Check(song.patterns.size() <= Max_Patterns, "more than 100 patterns");
    Check(song.global_volume <= Max_Volume, "global volume above 64");
    Check(song.channel_pan.size() <= static_cast<std::size_t>(song.channels), "panning for a channel not in use");
    for (std::uint8_t pan : song.channel_pan) Check(pan <= Max_Pan, "panning above 15");
    for (const Sample& s : song.samples) {
        Check(s.name.size() <= Sample_Name_Bytes, "sample name longer than 28 bytes");
        Check(s.volume <= Max_Volume, "sample volume above 64");
        Check(s.data.size() <= 0xFFFFFFFFu, "sample too long");
        // loop_end is one past the last looped byte, so it may equal the sample's length. A loop
        // of no length is refused, and the bounds are ignored when loop is off.
        if (s.loop) Check(s.loop_start < s.loop_end && s.loop_end <= s.data.size(), "loop outside its sample");
    }
    // Looks only at the channels in use, the same cells Write_Pattern writes; whatever lies in
    // higher channels is neither checked nor saved.
    for (const Pattern& p : song.patterns)
        for (const auto& row : p.rows)
            for (int c = 0; c < song.channels; ++c) {
                const Cell& cell = row[static_cast<std::size_t>(c)];
                Check(Valid_Note(cell.note), "note outside octaves 0 to 7");
                // Instruments count from 1, so a number equal to the sample count names the last
                // sample, and 0 passes as none.
                Check(cell.instrument <= song.samples.size(), "instrument names no sample");
                Check(cell.volume == No_Volume || cell.volume <= Max_Volume, "cell volume above 64");
                Check(cell.command <= 26, "command beyond Z");
            }
}

// The channel settings byte: Scream Tracker's own order of its sixteen
// Sound Blaster channels, L1 R1 L2 R2 ... L8 R8. Past sixteen channels the
// order repeats; software mixers take the byte only for its side.
std::uint8_t Channel_Setting(int channel) {
    // Even channels get 0 to 7 and odd ones 8 to 15: channel 5 gives 8 + 2 = 10, and channel 17
    // gives 8, the same as channel 1.
    const int pcm = channel % 16;
    return static_cast<std::uint8_t>((pcm % 2 == 0) ? pcm / 2 : 8 + pcm / 2);
}

// Appends one packed pattern. The largest, 32 channels with every cell full, takes 2 + 64 * (32 *
// 6 + 1) = 12,354 bytes, so the length always fits its 16-bit word.
void Write_Pattern(std::vector<std::uint8_t>& out, const Pattern& pattern, int channels) {
    const std::size_t start = out.size();
    out.resize(start + 2, 0);  // the packed length, filled in below
    for (const auto& row : pattern.rows) {
        for (int c = 0; c < channels; ++c) {
            const Cell& cell = row[static_cast<std::size_t>(c)];
            // The channel is at most 31 and so stays clear of the flag bits. Channel 3 with a note
            // and a volume gives 0x63, followed by note, instrument and volume.
            std::uint8_t what = static_cast<std::uint8_t>(c);
            if (cell.note != No_Note || cell.instrument != 0) what |= Packed_Note_Instrument;
            if (cell.volume != No_Volume) what |= Packed_Volume;
            if (cell.command != 0) what |= Packed_Command;
            // No flag was set, so the cell is empty and takes no bytes. It also keeps channel 0
            // from writing a bare 0, which would read as the end of the row. An info byte without
            // a command is lost here.
            if (what == c) continue;
            out.push_back(what);
            if (what & Packed_Note_Instrument) {
                out.push_back(cell.note);
                out.push_back(cell.instrument);
            }
            if (what & Packed_Volume) out.push_back(cell.volume);
            if (what & Packed_Command) {
                out.push_back(cell.command);
                out.push_back(cell.info);
            }
        }
        out.push_back(0);  // end of row
    }
    // The length counts the length word itself, as Scream Tracker saves it.
    Put16(out, start, static_cast<std::uint32_t>(out.size() - start));
}

}  // namespace

std::vector<std::uint8_t> Write_S3m(const Song& song) {
    Check_Song(song);

    std::vector<std::uint8_t> orders = song.orders;
    // Only an odd list gains an end marker; an even or empty one is written just as given.
    if (orders.size() % 2 != 0) orders.push_back(Order_End);
    const std::size_t order_count = orders.size();
    const std::size_t sample_count = song.samples.size();
    const std::size_t pattern_count = song.patterns.size();

    std::vector<std::uint8_t> out(Header_Bytes, 0);
    Put_Text(out, 0x00, song.title, Title_Bytes);
    out[0x1C] = 0x1A;
    out[0x1D] = File_Type_Module;
    Put16(out, 0x20, static_cast<std::uint32_t>(order_count));
    Put16(out, 0x22, static_cast<std::uint32_t>(sample_count));
    Put16(out, 0x24, static_cast<std::uint32_t>(pattern_count));
    Put16(out, 0x26, 0);  // flags
    Put16(out, 0x28, Version_St3_20);
    Put16(out, 0x2A, Samples_Unsigned);
    Put_Text(out, 0x2C, "SCRM", 4);
    out[0x30] = song.global_volume;
    out[0x31] = song.initial_speed;
    out[0x32] = song.initial_tempo;
    out[0x33] = song.master_volume;
    out[0x34] = Ultra_Click_Removal;
    out[0x35] = Use_Pan_Table;
    // These 32 bytes fill the header's last part, 0x40 to 0x5F, so the order list follows directly
    // at 0x60.
    for (int c = 0; c < Max_Channels; ++c)
        out[0x40 + static_cast<std::size_t>(c)] = c < song.channels ? Channel_Setting(c) : Channel_Unused;

    // The order list, then room for the parapointers, then the panning table.
    out.insert(out.end(), orders.begin(), orders.end());
    // Kept as an offset, since out may reallocate as it grows and would leave a pointer or
    // iterator dangling.
    const std::size_t sample_pointers = out.size();
    out.resize(out.size() + 2 * sample_count, 0);
    const std::size_t pattern_pointers = out.size();
    out.resize(out.size() + 2 * pattern_count, 0);
    for (int c = 0; c < Max_Channels; ++c) {
        std::uint8_t pan = 0;
        if (c < song.channels) {
            const std::size_t i = static_cast<std::size_t>(c);
            // A position given by the song wins; otherwise the channel's setting decides, values
            // below 8 being the left side. Channels not in use keep a plain 0 without the
            // Pan_Given bit.
            const std::uint8_t side = i < song.channel_pan.size() ? song.channel_pan[i]
                                      : (Channel_Setting(c) < 8)   ? Pan_Left
                                                                   : Pan_Right;
            pan = static_cast<std::uint8_t>(Pan_Given | side);
        }
        out.push_back(pan);
    }

    // The sample headers; their data's parapointers are filled in later.
    std::vector<std::size_t> sample_headers;
    for (std::size_t i = 0; i < sample_count; ++i) {
        const Sample& s = song.samples[i];
        Align(out);
        // Must come after Align and before the resize, while the end of out is still where the
        // header will start. With two orders, one sample and one pattern the tables end at 134, so
        // the header lands at 144, paragraph 9.
        Put16(out, sample_pointers + 2 * i, Parapointer16(out, "sample header"));
        const std::size_t h = out.size();
        sample_headers.push_back(h);
        out.resize(h + Sample_Header_Bytes, 0);
        out[h + 0x00] = Sample_Type_Pcm;
        // The short name is the sample name's first 12 bytes. The limit keeps it out of 0x0D,
        // where the data's pointer begins; the full name goes in at 0x30.
        Put_Text(out, h + 0x01, s.name, Dos_Name_Bytes);
        const auto length = static_cast<std::uint32_t>(s.data.size());
        Put32(out, h + 0x10, length);
        Put32(out, h + 0x14, s.loop ? s.loop_start : 0);
        Put32(out, h + 0x18, s.loop ? s.loop_end : 0);
        out[h + 0x1C] = s.volume;
        out[h + 0x1E] = 0;  // not packed
        out[h + 0x1F] = s.loop ? Sample_Flag_Loop : 0;
        Put32(out, h + 0x20, s.c2spd);
        Put16(out, h + 0x28, Gus_Address_Sound_Blaster);
        Put_Text(out, h + 0x30, s.name, Sample_Name_Bytes);
        Put_Text(out, h + 0x4C, "SCRS", 4);
    }

    for (std::size_t i = 0; i < pattern_count; ++i) {
        Align(out);
        // Taken before Write_Pattern appends anything, so it names the pattern's length word.
        Put16(out, pattern_pointers + 2 * i, Parapointer16(out, "pattern"));
        Write_Pattern(out, song.patterns[i], song.channels);
    }

    // The sample data; a 24-bit parapointer in each header: the high byte at
    // 0x0D, the low word at 0x0E.
    for (std::size_t i = 0; i < sample_count; ++i) {
        // An empty sample still gets a pointer but adds no bytes, so the next sample shares its
        // paragraph.
        Align(out);
        const std::size_t paragraph = out.size() / Paragraph;
        Check(paragraph <= 0xFFFFFF, "sample data beyond 256 megabytes");
        const std::size_t h = sample_headers[i];
        // Paragraph 0x12345 is split into 0x01 here and 0x2345 in the word after it.
        out[h + 0x0D] = static_cast<std::uint8_t>(paragraph >> 16);
        Put16(out, h + 0x0E, static_cast<std::uint32_t>(paragraph & 0xFFFF));
        out.insert(out.end(), song.samples[i].data.begin(), song.samples[i].data.end());
    }
    return out;
}

}  // namespace zdemo::tools::s3m
