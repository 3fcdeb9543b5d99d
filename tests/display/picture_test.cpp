// Raw pictures read into the background buffer, whole, short or too long.
#include <gtest/gtest.h>

#include <cstring>

#include "support/show_fixture.h"

namespace zdemo {
namespace {

using testing::Exits;
using testing::Scratch_Dir;
using testing::Seconds;
using testing::Show;

constexpr std::size_t Chunk = Bounce_Buffer_Bytes;

std::vector<std::uint8_t> Picture(std::size_t bytes, std::uint8_t salt) {
    std::vector<std::uint8_t> p(bytes);
    for (std::size_t i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>((i * 7 + i / 251 + salt) & 0xFF);
    return p;
}

std::string Text(Message m) {
    const char* t = Message_Text(m);
    return std::string(t, std::strchr(t, '$'));
}

TEST(Load_Picture, ReadsExactly76800BytesOfAWholeOrLongerFile) {
    for (std::size_t size : {Picture_Bytes, Picture_Bytes + 1, Picture_Bytes + Chunk}) {
        Scratch_Dir dir;
        const auto file = Picture(size, 1);
        dir.Write("sky.raw", file);
        Show s;
        s.d().background.assign(Picture_Bytes, 0xEE);
        Load_Picture(s.d(), "sky.raw");
        EXPECT_TRUE(std::equal(s.d().background.begin(), s.d().background.end(), file.begin())) << size;
        EXPECT_EQ(s.d().background.size(), Picture_Bytes);
        EXPECT_EQ(s.Transcript(), "") << size;  // no message
    }
}

TEST(Load_Picture, AShortFileLeavesStaleBytesAndWaitsForAKeyInTextMode) {
    // Sky first, then a 10,000-byte splash: the first chunk is whole, the
    // second short. That chunk is copied whole, its tail from the bounce
    // buffer as the first chunk left it; the chunks after it keep the sky.
    Scratch_Dir dir;
    const auto sky = Picture(Picture_Bytes, 1);
    const auto splash = Picture(10000, 2);
    dir.Write("sky.raw", sky);
    dir.Write("splash.raw", splash);
    Show s({Seconds(1)});
    Demo& d = s.d();
    d.background.assign(Picture_Bytes, 0);
    Load_Picture(d, "sky.raw");
    Load_Picture(d, "splash.raw");

    std::vector<std::uint8_t> expected = sky;
    std::copy(splash.begin(), splash.end(), expected.begin());               // bytes 0 to 9,999
    std::copy_n(splash.begin() + (10000 - Chunk), 2 * Chunk - 10000,          // the stale tail: what the
                expected.begin() + 10000);                                    // first chunk put there
    EXPECT_EQ(d.background, expected);
    EXPECT_EQ(s.Transcript(), Text(Message::Unexpected_Eof));  // once
    EXPECT_EQ(s.clock->Now(), Seconds(1));                     // it waited for the key
}

TEST(Load_Picture, AFileShorterThanOneChunkTakesTheRestFromThePreviousPicture) {
    // After a whole picture the bounce buffer holds the last chunk (3,027
    // bytes) in front and the rest of the chunk before it behind.
    Scratch_Dir dir;
    const auto sky = Picture(Picture_Bytes, 1);
    const auto tiny = Picture(100, 3);
    dir.Write("sky.raw", sky);
    dir.Write("tiny.raw", tiny);
    Show s;
    Demo& d = s.d();
    d.background.assign(Picture_Bytes, 0);
    Load_Picture(d, "sky.raw");
    Load_Picture(d, "tiny.raw");

    constexpr std::size_t last_chunk = Picture_Bytes - 9 * Chunk;  // 3,027
    std::vector<std::uint8_t> expected = sky;
    std::copy(tiny.begin(), tiny.end(), expected.begin());
    std::copy_n(sky.begin() + 9 * Chunk + 100, last_chunk - 100, expected.begin() + 100);
    std::copy_n(sky.begin() + 8 * Chunk + last_chunk, Chunk - last_chunk, expected.begin() + last_chunk);
    EXPECT_EQ(d.background, expected);
}

TEST(Load_Picture, AShortSplashInModeXComesBackInTheBiosColours) {
    // The message takes the display to text mode and Set_Mode_X brings it
    // back, with the BIOS's colours in the DAC until the next upload.
    Scratch_Dir dir;
    dir.Write("splash.raw", Picture(5000, 4));
    Show s({Seconds(1)});
    Demo& d = s.d();
    d.background.assign(Picture_Bytes, 0);
    Set_Mode_X(d);
    Palette_Upload(d, Black_Palette.data());
    d.display.back_page = 19200;
    Load_Picture(d, "splash.raw");
    EXPECT_EQ(s.pc->vga.Kind(), Display_Kind::Planar);
    EXPECT_EQ(s.pc->vga.Display_Rows(), 240);
    EXPECT_EQ(s.pc->vga.dac, Default_Vga_Palette());
    EXPECT_EQ(d.display.back_page, 19200u);
    EXPECT_EQ(s.Transcript(), Text(Message::Unexpected_Eof));
}

TEST(Load_Picture, AMissingFileOrADirectoryIsFatal) {
    for (const bool directory : {false, true}) {
        SCOPED_TRACE(directory ? "a directory" : "missing");
        Scratch_Dir dir;
        if (directory) std::filesystem::create_directory("SKY.RAW");
        Show s;
        s.d().background.assign(Picture_Bytes, 0x42);
        EXPECT_TRUE(Exits([&] { Load_Picture(s.d(), "sky.raw"); }));
        EXPECT_EQ(s.Transcript(), Text(Message::Error_Opening));
        EXPECT_EQ(s.d().background, std::vector<std::uint8_t>(Picture_Bytes, 0x42));
    }
}

}  // namespace
}  // namespace zdemo
