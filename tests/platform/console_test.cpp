// Console output and the BIOS services as the show sees them.
#include <gtest/gtest.h>

#include "support/show_fixture.h"

namespace zdemo {
namespace {

using testing::Show;

// Checks text output, key polling, mode sets and palette loads through the calls the show itself
// makes. Each takes the fixture's d(), and the results are read back from the transcript or from
// the emulated console and VGA in s.pc. Decimal builds a fresh Show for each number, so the
// transcript it returns holds that number alone.
std::string Decimal(std::uint32_t v) {
    Show s;
    Print_Decimal(s.d(), v);
    return s.Transcript();
}

TEST(Print_Decimal, ThirteenCharactersWithSeparators) {
    struct Case {
        std::uint32_t value;
        const char* text;
    };
    // Thirteen is the width of the largest 32-bit value, ten digits and three commas; smaller ones
    // are padded with blanks on the left. 1000 and 1001 show that zeros after a comma are kept.
    const Case cases[] = {
        {0, "            0"},
        {5, "            5"},
        {999, "          999"},
        {1000, "        1,000"},
        {76800, "       76,800"},
        {556006, "      556,006"},
        {999423, "      999,423"},
        {1000000, "    1,000,000"},
        {16777216, "   16,777,216"},
        {1000000000, "1,000,000,000"},
        {4294967295u, "4,294,967,295"},
        {100000, "      100,000"},
        {1001, "        1,001"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Decimal(c.value), c.text) << c.value;
        // Guards the table itself against a row typed with the wrong padding.
        EXPECT_EQ(std::string(c.text).size(), 13u);
    }
}

TEST(Print_Text, StopsAtTheDollarAndLeavesTheCursorOnTheLine) {
    Show s;
    Print_Text(s.d(), "Data file: $not printed");
    Print_Text(s.d(), "x$");
    EXPECT_EQ(s.Transcript(), "Data file: x");
    EXPECT_EQ(s.pc->console.cursor_col, 12);
}

TEST(Key_Waiting, LeavesTheKeyForReadKey) {
    // One key is scripted for time 0, so it is waiting from the start. Asking twice shows that the
    // question does not take it.
    Show s({0});
    EXPECT_TRUE(Key_Waiting(s.d()));
    EXPECT_TRUE(Key_Waiting(s.d()));
    Read_Key(s.d());
    EXPECT_FALSE(Key_Waiting(s.d()));
}

TEST(Set_Video_Mode, ClearsTheTextScreen) {
    Show s;
    Print_Text(s.d(), "hello$");
    Set_Video_Mode(s.d(), Text_Mode);
    EXPECT_EQ(s.pc->console.Screen_Row(0), std::string(80, ' '));
    EXPECT_EQ(s.pc->console.cursor_col, 0);
    EXPECT_EQ(Get_Video_Mode(s.d()), Text_Mode);
    Set_Video_Mode(s.d(), Mode_13h);
    EXPECT_EQ(Get_Video_Mode(s.d()), Mode_13h);
}

TEST(Set_Dac_Block, LoadsTheGivenRegistersOnly) {
    Show s;
    Set_Video_Mode(s.d(), Mode_13h);
    // Copied after the mode set, which loads the default colours and would make an earlier copy
    // useless for comparison.
    const auto before = s.pc->vga.dac;
    std::array<std::uint8_t, 768> zero{};
    Set_Dac_Block(s.d(), 0, 255, zero.data());
    for (int i = 0; i < 255 * 3; ++i) ASSERT_EQ(s.pc->vga.dac[static_cast<std::size_t>(i)], 0) << i;
    // The checks split at byte 255 * 3 = 765: the first 255 registers must be zero, and the last
    // three bytes, register 255, must be as they were.
    for (int i = 255 * 3; i < 768; ++i)
        EXPECT_EQ(s.pc->vga.dac[static_cast<std::size_t>(i)], before[static_cast<std::size_t>(i)]);
}

}  // namespace
}  // namespace zdemo
