/*
 * Turns console font files into glyphs indexed by code point, then picks the 256 characters of
 * code page 437 from one or more such fonts. Parse_Psf tells the two versions apart by their magic
 * bytes, copies the bitmaps with Read_Glyphs, and fills by_code_point from the Unicode table or,
 * without one, from the glyph numbers. Build_Cp437_Font walks Cp437_Code_Points and looks the code
 * points up through that map, falling back to a drawn block, the replacement glyph or a blank. The
 * map holds indices into the same font's glyphs, so the glyphs are read before the table.
 */
#include "psf_font.h"

namespace zdemo::tools::font {

namespace {

constexpr std::uint8_t Psf1_Magic0 = 0x36;
constexpr std::uint8_t Psf1_Magic1 = 0x04;
constexpr std::uint8_t Psf1_Mode_512 = 0x01;
constexpr std::uint8_t Psf1_Mode_Has_Table = 0x02;
constexpr std::uint8_t Psf1_Mode_Seq = 0x04;
constexpr std::uint16_t Psf1_Separator = 0xFFFF;
constexpr std::uint16_t Psf1_Start_Sequence = 0xFFFE;

constexpr std::uint32_t Psf2_Magic = 0x864AB572;
constexpr std::uint32_t Psf2_Has_Table = 0x01;
constexpr std::uint8_t Psf2_Separator = 0xFF;
constexpr std::uint8_t Psf2_Start_Sequence = 0xFE;

std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Returns false so that a caller can report and leave in one statement; a null error pointer just
// drops the message.
bool Fail(std::string* error, const char* message) {
    if (error) *error = message;
    return false;
}

// The room is tested by division because count * Glyph_Bytes could wrap, and the offset test comes
// first because the subtraction could wrap too. 256 glyphs at offset 4 need 4100 bytes; with 4099,
// (4099 - 4) / 16 gives 255 and the call fails before the resize.
bool Read_Glyphs(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t count, Psf_Font* font) {
    if (offset > bytes.size() || count > (bytes.size() - offset) / Glyph_Bytes) return false;
    font->glyphs.resize(count);
    for (std::size_t g = 0; g < count; ++g)
        for (std::size_t r = 0; r < Glyph_Bytes; ++r) font->glyphs[g][r] = bytes[offset + g * Glyph_Bytes + r];
    return true;
}

// emplace leaves an existing entry alone. As the callers go through the glyphs in rising order,
// the lowest-numbered glyph keeps a code point that several of them list.
void Note(Psf_Font* font, char32_t cp, std::size_t glyph) { font->by_code_point.emplace(cp, glyph); }

// One UTF-8 character at bytes[*at]; false at a malformed one.
bool Decode_Utf8(std::span<const std::uint8_t> bytes, std::size_t* at, char32_t* cp) {
    // The lead byte's top bits tell how many bytes follow, its low bits start the value. For E2 96
    // 88 two bytes follow: 2, then 2 * 64 + 0x16 = 150, then 150 * 64 + 8 = 9608, which is U+2588.
    // The caller must have checked that *at lies inside the data.
    const std::uint8_t b0 = bytes[*at];
    int extra = 0;
    char32_t v = 0;
    if (b0 < 0x80) {
        v = b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        v = b0 & 0x1F;
        extra = 1;
    } else if ((b0 & 0xF0) == 0xE0) {
        v = b0 & 0x0F;
        extra = 2;
    } else if ((b0 & 0xF8) == 0xF0) {
        v = b0 & 0x07;
        extra = 3;
    } else {
        return false;
    }
    // The lead byte and its followers must all be there: with two bytes left, extra can be 1 at
    // most. *at and *cp change only on success.
    if (static_cast<std::size_t>(extra) >= bytes.size() - *at) return false;
    for (int i = 1; i <= extra; ++i) {
        const std::uint8_t b = bytes[*at + static_cast<std::size_t>(i)];
        if ((b & 0xC0) != 0x80) return false;
        v = (v << 6) | (b & 0x3F);
    }
    *at += static_cast<std::size_t>(extra) + 1;
    *cp = v;
    return true;
}

}  // namespace

// The font is emptied first, so nothing of an earlier parse survives. An error in the Unicode
// table comes after the glyphs are stored, so a false result can leave a partly filled font.
bool Parse_Psf(std::span<const std::uint8_t> bytes, Psf_Font* font, std::string* error) {
    *font = Psf_Font{};
    // The size test guards the four header bytes; a shorter file fails both branches and ends at
    // the last error.
    if (bytes.size() >= 4 && bytes[0] == Psf1_Magic0 && bytes[1] == Psf1_Magic1) {
        const std::uint8_t mode = bytes[2];
        // Version 1 stores only a height, as its glyphs have a fixed width of 8 pixels.
        if (bytes[3] != Glyph_Height) return Fail(error, "the font's glyphs are not 16 pixels high");
        const std::size_t count = (mode & Psf1_Mode_512) ? 512 : 256;
        if (!Read_Glyphs(bytes, 4, count, font)) return Fail(error, "the font is cut short in its glyphs");
        // Either flag means that a table follows the glyphs. Without one, glyph g stands for code
        // point g, so glyph 65 is 'A'.
        if (!(mode & (Psf1_Mode_Has_Table | Psf1_Mode_Seq))) {
            for (std::size_t g = 0; g < count; ++g) Note(font, static_cast<char32_t>(g), g);
            return true;
        }
        // The table: for each glyph, 16-bit code points up to a separator;
        // after a sequence mark come sequences, which a single cell cannot show.
        std::size_t at = 4 + count * Glyph_Bytes;
        // Position alone ties a list to its glyph, so even a glyph without code points needs its
        // separator. The bytes 88 25 A0 25 FF FF give one glyph both U+2588 and U+25A0.
        for (std::size_t g = 0; g < count; ++g) {
            bool in_sequences = false;
            for (;;) {
                // Tested before each 16-bit value, so a table without its last separator ends in
                // an error and not in a read past the end.
                if (at + 2 > bytes.size()) return Fail(error, "the font is cut short in its Unicode table");
                const auto v = static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
                at += 2;
                if (v == Psf1_Separator) break;
                if (v == Psf1_Start_Sequence) {
                    in_sequences = true;
                    continue;
                }
                if (!in_sequences) Note(font, v, g);
            }
        }
        return true;
    }
    // 32 bytes cover the eight 32-bit header fields, the last of them at offset 28.
    if (bytes.size() >= 32 && Le32(bytes, 0) == Psf2_Magic) {
        const std::uint32_t header_size = Le32(bytes, 8);
        const std::uint32_t flags = Le32(bytes, 12);
        const std::uint32_t count = Le32(bytes, 16);
        const std::uint32_t glyph_size = Le32(bytes, 20);
        const std::uint32_t height = Le32(bytes, 24);
        const std::uint32_t width = Le32(bytes, 28);
        if (width != Glyph_Width || height != Glyph_Height || glyph_size != Glyph_Bytes)
            return Fail(error, "the font's glyphs are not 8x16 pixels");
        if (count == 0 || count > 65536) return Fail(error, "the font's glyph count is out of range");
        // The glyphs start where the header says it ends, so a header longer than 32 bytes is
        // skipped correctly.
        if (!Read_Glyphs(bytes, header_size, count, font)) return Fail(error, "the font is cut short in its glyphs");
        if (!(flags & Psf2_Has_Table)) {
            for (std::size_t g = 0; g < count; ++g) Note(font, static_cast<char32_t>(g), g);
            return true;
        }
        // Read_Glyphs has shown that the glyphs fit, so this is at most bytes.size().
        std::size_t at = header_size + std::size_t{count} * Glyph_Bytes;
        for (std::size_t g = 0; g < count; ++g) {
            bool in_sequences = false;
            for (;;) {
                if (at >= bytes.size()) return Fail(error, "the font is cut short in its Unicode table");
                const std::uint8_t b = bytes[at];
                // FF and FE never occur in UTF-8, so single bytes can serve as marks. They must be
                // tested before Decode_Utf8, which would refuse them as malformed.
                if (b == Psf2_Separator) {
                    ++at;
                    break;
                }
                if (b == Psf2_Start_Sequence) {
                    ++at;
                    in_sequences = true;
                    continue;
                }
                char32_t cp = 0;
                if (!Decode_Utf8(bytes, &at, &cp)) return Fail(error, "the font's Unicode table is malformed");
                // Sequence members are still decoded, to find the separator, but not noted: a
                // combined glyph must not stand for one of its parts.
                if (!in_sequences) Note(font, cp, g);
            }
        }
        return true;
    }
    return Fail(error, "not a PC Screen Font");
}

const std::array<char32_t, 256>& Cp437_Code_Points() {
    // Built once, at the first call; later calls return the same table.
    static const std::array<char32_t, 256> table = [] {
        std::array<char32_t, 256> t{};
        constexpr char32_t low[32] = {
            0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
            0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
            0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
        };
        constexpr char32_t high[128] = {
            0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
            0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
            0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
            0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
            0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
            0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
            0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
            0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
            0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
            0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
        };
        // 32 to 126 are ASCII and map to themselves; 128 and up come from high, so byte 219 is
        // high[91], U+2588.
        for (int i = 0; i < 32; ++i) t[static_cast<std::size_t>(i)] = low[i];
        for (int i = 32; i < 127; ++i) t[static_cast<std::size_t>(i)] = static_cast<char32_t>(i);
        t[127] = 0x2302;
        for (int i = 0; i < 128; ++i) t[static_cast<std::size_t>(128 + i)] = high[i];
        return t;
    }();
    return table;
}

namespace {

// The block elements of the code page, drawn when no font has them.
bool Draw_Block_Element(char32_t cp, Glyph* g) {
    // An unknown code point returns in the first pass, before *g is written, so the caller's glyph
    // stays blank.
    for (std::size_t r = 0; r < Glyph_Bytes; ++r) {
        std::uint8_t row = 0;
        switch (cp) {
        case 0x2580:  // upper half
            row = r < 8 ? 0xFF : 0x00;
            break;
        case 0x2584:  // lower half
            row = r < 8 ? 0x00 : 0xFF;
            break;
        case 0x258C:  // left half
            row = 0xF0;
            break;
        case 0x2590:  // right half
            row = 0x0F;
            break;
        case 0x2591:  // light shade
            // Two of eight pixels are lit, moved by two columns on alternate rows; the medium
            // shade lights four and the dark one six.
            row = (r % 2) ? 0x22 : 0x88;
            break;
        case 0x2592:  // medium shade
            row = (r % 2) ? 0x55 : 0xAA;
            break;
        case 0x2593:  // dark shade
            row = (r % 2) ? 0x77 : 0xDD;
            break;
        case 0x2588:  // full block
            row = 0xFF;
            break;
        default:
            return false;
        }
        (*g)[r] = row;
    }
    return true;
}

}  // namespace

Cp437_Font Build_Cp437_Font(const std::vector<Psf_Font>& fonts, std::vector<char32_t>* missing) {
    Cp437_Font out{};
    // Fonts are tried in list order, so an earlier one wins. The result points into fonts and is
    // null when none has the code point.
    auto find = [&](char32_t cp) -> const Glyph* {
        for (const Psf_Font& f : fonts) {
            const auto it = f.by_code_point.find(cp);
            if (it != f.by_code_point.end()) return &f.glyphs[it->second];
        }
        return nullptr;
    };
    const Glyph* replacement = find(0xFFFD);
    for (std::size_t c = 0; c < 256; ++c) {
        const char32_t cp = Cp437_Code_Points()[c];
        Glyph g{};
        // Tested first, so that a font's own glyph for U+0000 is not used and 0 is not reported as
        // missing.
        if (cp == 0) {
            // The null character shows as a blank.
        } else if (const Glyph* found = find(cp)) {
            g = *found;
        } else if (Draw_Block_Element(cp, &g)) {
        } else {
            // Reached only when no font has the character and it is not a drawn block, so drawn
            // blocks are not reported. The list may be null.
            if (missing) missing->push_back(cp);
            if (replacement) g = *replacement;
        }
        // Character c fills 16 bytes from c * 16: 'A' (65) starts at byte 1040.
        for (std::size_t r = 0; r < Glyph_Bytes; ++r) out[c * Glyph_Bytes + r] = g[r];
    }
    return out;
}

}  // namespace zdemo::tools::font
