// The indexed PNG encoder of the screenshots and the capture: what it
// writes reads back as the picture, and each user's settings are the ones
// its file is made with.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/capture.h"
#include "host/png_encoder.h"
#include "support/png_decoder.h"
#include "support/show_fixture.h"

namespace zdemo {
namespace {

struct Test_Picture {
    int width = 0;
    int height = 0;
    std::size_t pitch = 0;
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> palette;

    Test_Picture(int w, int h, std::size_t p) : width(w), height(h), pitch(p), palette(768) {
        pixels.resize(pitch * static_cast<std::size_t>(h));
        std::uint32_t state = 12345;
        for (auto& v : pixels) {
            state = state * 1103515245u + 12345u;  // noise: it does not compress
            v = static_cast<std::uint8_t>(state >> 16);
        }
        for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i * 7 + i / 3);
    }
    Indexed_Picture View() const {
        Indexed_Picture v;
        v.pixels = pixels.data();
        v.width = width;
        v.height = height;
        v.pitch = pitch;
        v.palette = palette.data();
        return v;
    }
};

std::vector<std::string> Chunk_Types(const std::vector<std::uint8_t>& png) {
    std::vector<std::string> types;
    for (std::size_t at = 8; at + 8 <= png.size();) {
        const std::size_t length = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                                   std::size_t{png[at + 2]} << 8 | png[at + 3];
        types.emplace_back(reinterpret_cast<const char*>(png.data() + at + 4), 4);
        at += 12 + length;
    }
    return types;
}

TEST(Png_Encoder, WhatItWritesReadsBackAsThePicture) {
    struct Case {
        int width, height;
        std::size_t pitch;
        bool capture_settings;
    };
    const Case cases[] = {
        {320, 240, 320, true},
        {320, 240, 400, true},    // rows further apart than they are wide
        {640, 400, 640, false},   // stored, larger than the buffer a frame needs
        {640, 400, 640, true},
        {1, 1, 1, false},
    };
    testing::Scratch_Dir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " pitch " + std::to_string(c.pitch) +
                     (c.capture_settings ? " capture" : " defaults"));
        const Test_Picture picture(c.width, c.height, c.pitch);
        Png_Encoder encoder(c.capture_settings ? Capture_Png_Settings() : Png_Settings{});
        const std::vector<std::uint8_t> bytes = encoder.Encode(picture.View());
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(encoder.Bytes(), bytes);
        dir.Write("picture.png", bytes);
        const auto file = dir.Path() / "picture.png";
        testing::Indexed_Png png;
        ASSERT_TRUE(testing::Read_Indexed_Png(file.string(), &png));
        ASSERT_EQ(png.width, c.width);
        ASSERT_EQ(png.height, c.height);
        EXPECT_EQ(png.color_type, 3);
        EXPECT_EQ(png.palette, picture.palette);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                ASSERT_EQ(png.pixels[static_cast<std::size_t>(y * c.width + x)],
                          picture.pixels[static_cast<std::size_t>(y) * c.pitch + static_cast<std::size_t>(x)])
                    << x << "," << y;
    }
}

TEST(Png_Encoder, EachUserCompressesWithItsOwnSettings) {
    const Test_Picture picture(320, 240, 320);
    Png_Encoder capture(Capture_Png_Settings());
    Png_Encoder defaults{Png_Settings{}};
    const std::vector<std::uint8_t> a = capture.Encode(picture.View());
    const std::vector<std::uint8_t> b = defaults.Encode(picture.View());
    // The capture's one IDAT chunk a frame; libpng's own chunks of 8 KiB.
    EXPECT_EQ(Chunk_Types(a), (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
    const std::vector<std::string> chunks = Chunk_Types(b);
    EXPECT_GT(std::count(chunks.begin(), chunks.end(), "IDAT"), 5);
    // The same encoder gives the same bytes again, so a capture repeats.
    EXPECT_EQ(capture.Encode(picture.View()), a);
}

}  // namespace
}  // namespace zdemo
