// PrintScreen's picture: an 8-bit indexed PNG of what the monitor shows,
// with the DAC as its palette, under the next free number.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "host/window/screenshot.h"
#include "support/png_decoder.h"
#include "support/show_fixture.h"

namespace zdemo {
namespace {

// Saves one synthetic picture through Save_Screenshot and checks the result from outside: the file
// is decoded again and compared byte for byte, and names are checked against a scratch directory's
// contents. Each test builds its own picture, and the two that save successfully use their own
// directory, so numbering starts afresh.
std::unique_ptr<Monitor_Picture> Test_Picture() {
    auto p = std::make_unique<Monitor_Picture>();
    p->kind = Display_Kind::Planar;
    p->width = 320;
    p->height = 240;
    // Values wrap at 256 and each row starts 193 further on (pixel 320 is 9921, stored as 193), so
    // a shifted or repeated row shows.
    for (int i = 0; i < 320 * 240; ++i) p->pixels[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 31 + i / 320);
    for (int i = 0; i < 768; ++i) p->palette[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(255 - i % 256);
    return p;
}

TEST(Screenshot, WritesIndexedPngWithTheDacAsPalette) {
    testing::Scratch_Dir dir;
    const auto picture = Test_Picture();
    std::string error;
    const auto file = Save_Screenshot(dir.Path(), *picture, &error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->filename(), "zdemo-0000.png");

    testing::Indexed_Png png;
    ASSERT_TRUE(testing::Read_Indexed_Png(file->string(), &png));
    EXPECT_EQ(png.width, 320);
    EXPECT_EQ(png.height, 240);
    EXPECT_EQ(png.bit_depth, 8);
    EXPECT_EQ(png.color_type, 3);  // palette
    // The sizes are asserted first because std::equal takes its length from the decoded side
    // alone; a short palette would otherwise pass.
    ASSERT_EQ(png.palette.size(), 768u);
    EXPECT_TRUE(std::equal(png.palette.begin(), png.palette.end(), picture->palette.begin()));
    ASSERT_EQ(png.pixels.size(), 320u * 240u);
    EXPECT_TRUE(std::equal(png.pixels.begin(), png.pixels.end(), picture->pixels.begin()));
}

TEST(Screenshot, TakesTheNextFreeNumber) {
    testing::Scratch_Dir dir;
    const auto picture = Test_Picture();
    std::ofstream(dir.Path() / "zdemo-0000.png") << "someone else's";
    std::ofstream(dir.Path() / "zdemo-0002.png") << "someone else's";
    std::string error;
    EXPECT_EQ(Save_Screenshot(dir.Path(), *picture, &error)->filename(), "zdemo-0001.png");
    // The first save has now taken 0001 and 0002 was there before, so the search passes both.
    EXPECT_EQ(Save_Screenshot(dir.Path(), *picture, &error)->filename(), "zdemo-0003.png");
    // Files that were there are left alone.
    std::ifstream kept(dir.Path() / "zdemo-0002.png");
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "someone else's");
}

TEST(Screenshot, UnwritableDirectoryGivesAMessage) {
    std::string error;
    EXPECT_FALSE(Save_Screenshot("/nonexistent/zdemo", *Test_Picture(), &error));
    // With no directory no number is taken, so the path named is the first one tried.
    EXPECT_NE(error.find("/nonexistent/zdemo/zdemo-0000.png"), std::string::npos) << error;
}

}  // namespace
}  // namespace zdemo
