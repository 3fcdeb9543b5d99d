// The text mode's font: the console-font reader and the converted table.
#include <gtest/gtest.h>

#include "host/window/console_font.h"
#include "psf_font.h"

namespace zdemo {
namespace {

using namespace tools::font;

Glyph Glyph_Of(int c) {
    Glyph g{};
    for (std::size_t r = 0; r < Glyph_Bytes; ++r) g[r] = Console_Font_8x16[static_cast<std::size_t>(c) * 16 + r];
    return g;
}

int Lit(const Glyph& g) {
    int n = 0;
    for (std::uint8_t row : g) n += __builtin_popcount(row);
    return n;
}

TEST(Console_Font, PrintableCharactersAreDrawnAndDistinct) {
    EXPECT_EQ(Lit(Glyph_Of(' ')), 0);
    EXPECT_EQ(Lit(Glyph_Of(0)), 0);
    for (int c = '!'; c <= '~'; ++c) {
        EXPECT_GT(Lit(Glyph_Of(c)), 1) << static_cast<char>(c);
        for (int d = '!'; d < c; ++d) EXPECT_NE(Glyph_Of(c), Glyph_Of(d)) << static_cast<char>(c) << static_cast<char>(d);
    }
    // The full block, and the box-drawing line across the middle.
    EXPECT_EQ(Lit(Glyph_Of(0xDB)), 128);
    EXPECT_GT(Lit(Glyph_Of(0xC4)), 0);
}

std::vector<std::uint8_t> Psf1(bool table) {
    // 256 glyphs; glyph g has every row equal to g.
    std::vector<std::uint8_t> b = {0x36, 0x04, static_cast<std::uint8_t>(table ? 0x02 : 0x00), 16};
    for (int g = 0; g < 256; ++g)
        for (int r = 0; r < 16; ++r) b.push_back(static_cast<std::uint8_t>(g));
    if (table) {
        for (int g = 0; g < 256; ++g) {
            // Glyph g shows U+2500+g below 128 and U+2600+g above (so the
            // block elements are not there); glyph 65 also 'A', and a
            // sequence that is skipped.
            const int cp = g < 128 ? 0x2500 + g : 0x2600 + g;
            b.push_back(static_cast<std::uint8_t>(cp & 0xFF));
            b.push_back(static_cast<std::uint8_t>(cp >> 8));
            if (g == 65) {
                b.insert(b.end(), {0x41, 0x00, 0xFE, 0xFF, 0x42, 0x00, 0x01, 0x03});
            }
            b.insert(b.end(), {0xFF, 0xFF});
        }
    }
    return b;
}

std::vector<std::uint8_t> Psf2() {
    std::vector<std::uint8_t> b;
    auto le32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    le32(0x864AB572);
    le32(0);
    le32(32);   // header size
    le32(1);    // has a Unicode table
    le32(2);    // glyphs
    le32(16);   // bytes per glyph
    le32(16);   // height
    le32(8);    // width
    for (int r = 0; r < 16; ++r) b.push_back(0x81);
    for (int r = 0; r < 16; ++r) b.push_back(0x18);
    b.insert(b.end(), {'x', 0xFF});                    // glyph 0: 'x'
    b.insert(b.end(), {0xE2, 0x94, 0x80, 'y', 0xFF});  // glyph 1: U+2500 and 'y'
    return b;
}

TEST(Psf, ReadsVersionOneWithItsTable) {
    Psf_Font font;
    std::string error;
    const auto bytes = Psf1(true);
    ASSERT_TRUE(Parse_Psf(bytes, &font, &error)) << error;
    ASSERT_EQ(font.glyphs.size(), 256u);
    EXPECT_EQ(font.by_code_point.at(0x2500), 0u);
    EXPECT_EQ(font.by_code_point.at(0x26FF), 255u);
    EXPECT_EQ(font.by_code_point.count(0x2580), 0u);
    EXPECT_EQ(font.by_code_point.at('A'), 65u);
    EXPECT_EQ(font.by_code_point.count('B'), 0u);  // only in a sequence
    EXPECT_EQ(font.glyphs[7][3], 7);
}

TEST(Psf, VersionOneWithoutTableMapsGlyphNumbers) {
    Psf_Font font;
    std::string error;
    const auto bytes = Psf1(false);
    ASSERT_TRUE(Parse_Psf(bytes, &font, &error)) << error;
    EXPECT_EQ(font.by_code_point.at('A'), 65u);
}

TEST(Psf, ReadsVersionTwoWithUtf8Table) {
    Psf_Font font;
    std::string error;
    const auto bytes = Psf2();
    ASSERT_TRUE(Parse_Psf(bytes, &font, &error)) << error;
    EXPECT_EQ(font.by_code_point.at('x'), 0u);
    EXPECT_EQ(font.by_code_point.at('y'), 1u);
    EXPECT_EQ(font.by_code_point.at(0x2500), 1u);
    EXPECT_EQ(font.glyphs[1][0], 0x18);
}

TEST(Psf, RefusesEveryTruncationAndOtherSizes) {
    for (const auto& whole : {Psf1(true), Psf2()}) {
        for (std::size_t n = 0; n < whole.size(); ++n) {
            Psf_Font font;
            std::string error;
            const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
            EXPECT_FALSE(Parse_Psf(cut, &font, &error)) << n;
            EXPECT_FALSE(error.empty());
        }
    }
    auto tall = Psf1(false);
    tall[3] = 14;
    Psf_Font font;
    std::string error;
    EXPECT_FALSE(Parse_Psf(tall, &font, &error));
    auto wide = Psf2();
    wide[28] = 9;
    EXPECT_FALSE(Parse_Psf(wide, &font, &error));
}

TEST(Psf, BuildsCodePage437FromTheFirstFontThatHasEachCharacter) {
    // Font 1 has only 'x' and U+2500; font 2 has the whole first table.
    Psf_Font first;
    Psf_Font second;
    std::string error;
    const auto bytes1 = Psf2();
    const auto bytes2 = Psf1(true);
    ASSERT_TRUE(Parse_Psf(bytes1, &first, &error));
    ASSERT_TRUE(Parse_Psf(bytes2, &second, &error));
    std::vector<char32_t> missing;
    const Cp437_Font table = Build_Cp437_Font({first, second}, &missing);
    EXPECT_EQ(table['x' * 16], 0x81);          // from the first font
    EXPECT_EQ(table[0xC4 * 16], 0x18);         // U+2500, box drawing, from the first font
    EXPECT_EQ(table[0xB3 * 16], 0x02);         // U+2502 from the second
    EXPECT_EQ(table['A' * 16], 65);            // from the second
    EXPECT_EQ(table[0xDF * 16 + 0], 0xFF);     // upper half block, drawn
    EXPECT_EQ(table[0xDF * 16 + 15], 0x00);
    EXPECT_NE(std::find(missing.begin(), missing.end(), U'B'), missing.end());
}

}  // namespace
}  // namespace zdemo
