// The indexed PNG encoder of the screenshots and the capture: what it
// writes reads back as the picture, and each user's settings are the ones
// its file is made with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <zlib.h>

#include "host/virtual/capture.h"
#include "host/virtual/png_encoder.h"
#include "support/png_decoder.h"
#include "support/png_inflate.h"
#include "support/show_fixture.h"

namespace zdemo {
namespace {

// A picture's bytes and the encoder's view of them.
struct Picture_Bytes {
    int width = 0;
    int height = 0;
    std::size_t pitch = 0;
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> palette = std::vector<std::uint8_t>(768);

    Indexed_Picture View() const {
        Indexed_Picture v;
        v.pixels = pixels.data();
        v.width = width;
        v.height = height;
        v.pitch = pitch;
        v.palette = palette.data();
        return v;
    }
    std::uint8_t At(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x)];
    }
};

struct Test_Picture : Picture_Bytes {
    Test_Picture(int w, int h, std::size_t p) {
        width = w;
        height = h;
        pitch = p;
        pixels.resize(pitch * static_cast<std::size_t>(h));
        std::uint32_t state = 12345;
        for (auto& v : pixels) {
            state = state * 1103515245u + 12345u;  // noise: it does not compress
            v = static_cast<std::uint8_t>(state >> 16);
        }
        for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i * 7 + i / 3);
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

// ---------------------------------------------------------------- pictures of every kind

// A picture and how it was made, for the table below.
struct Made_Picture : Picture_Bytes {
    std::string what;
};

// The generator of the tests' pictures: a plain LCG from a fixed start.
struct Lcg {
    std::uint32_t state;
    std::uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }
};

Made_Picture Make(const std::string& what, int w, int h, std::size_t pitch,
                  const std::function<std::uint8_t(int, int)>& pixel) {
    Made_Picture p;
    p.what = what;
    p.width = w;
    p.height = h;
    p.pitch = pitch;
    // Bytes between the rows that are not the picture's: never to be read into it.
    p.pixels.assign(pitch * static_cast<std::size_t>(h), 0xEE);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.pixels[static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x)] = pixel(x, y);
    for (std::size_t i = 0; i < p.palette.size(); ++i) p.palette[i] = static_cast<std::uint8_t>(i * 11 + i / 7);
    return p;
}

std::vector<Made_Picture> Pictures_Of_Every_Kind() {
    std::vector<Made_Picture> pictures;
    pictures.push_back(Make("one colour", 320, 240, 320, [](int, int) { return std::uint8_t{7}; }));
    pictures.push_back(Make("one pixel", 1, 1, 1, [](int, int) { return std::uint8_t{200}; }));
    Lcg noise{12345};
    pictures.push_back(Make("noise", 320, 240, 320, [&](int, int) { return static_cast<std::uint8_t>(noise.Next()); }));
    Lcg big_noise{99};
    pictures.push_back(Make("noise larger than a block", 700, 400, 700, [&](int, int) {
        return static_cast<std::uint8_t>(big_noise.Next());
    }));
    Lcg row_noise{7};
    std::vector<std::uint8_t> row(320);
    for (auto& v : row) v = static_cast<std::uint8_t>(row_noise.Next());
    pictures.push_back(Make("every row the same noise", 320, 240, 320, [&](int x, int) { return row[static_cast<std::size_t>(x)]; }));
    // 40 rows of one colour are 40,040 bytes: a run far past 258 and past
    // the 32 KiB window; then noise whose rows come back 60 rows later, at
    // a distance beyond the window, where no match may reach.
    Lcg far{31};
    std::vector<std::uint8_t> far_rows(1000 * 10);
    for (auto& v : far_rows) v = static_cast<std::uint8_t>(far.Next());
    pictures.push_back(Make("runs past the window, rows again beyond it", 1000, 130, 1000, [&](int x, int y) {
        if (y < 40) return std::uint8_t{3};
        return far_rows[static_cast<std::size_t>(((y - 40) % 60 % 10) * 1000 + x)];
    }));
    pictures.push_back(Make("vertical stripes three wide", 320, 240, 320, [](int x, int) {
        return static_cast<std::uint8_t>(x / 3 % 5 * 40);
    }));
    // Edges that move by one pixel a row, as a polygon's do.
    pictures.push_back(Make("sloping edges", 320, 240, 320, [](int x, int y) {
        return static_cast<std::uint8_t>((x + y) / 23 % 4 + ((x - y + 400) / 37 % 3) * 10);
    }));
    pictures.push_back(Make("dither", 320, 240, 320, [](int x, int y) {
        return static_cast<std::uint8_t>(100 + ((x ^ y) & 1) + ((x * 3 + y) / 64));
    }));
    pictures.push_back(Make("rows wider than the window", 40000, 3, 40000, [](int x, int y) {
        return static_cast<std::uint8_t>(x / 1000 + y);
    }));
    pictures.push_back(Make("one column", 1, 5000, 1, [](int, int y) { return static_cast<std::uint8_t>(y / 300); }));
    pictures.push_back(Make("rows further apart than they are wide", 320, 240, 333, [](int x, int y) {
        return static_cast<std::uint8_t>(x < 160 ? y : x);
    }));
    // A random mix of rectangles, copies and noise, from a fixed start.
    Lcg mix{2024};
    for (int n = 0; n < 40; ++n) {
        const int w = 1 + mix.Below(n < 20 ? 40 : 400);
        const int h = 1 + mix.Below(n < 20 ? 40 : 200);
        Made_Picture p = Make("random mix " + std::to_string(n), w, h, static_cast<std::size_t>(w), [](int, int) {
            return std::uint8_t{0};
        });
        for (int op = 0; op < 12; ++op) {
            const int x0 = mix.Below(w);
            const int y0 = mix.Below(h);
            const int x1 = x0 + mix.Below(w - x0 + 1);
            const int y1 = y0 + mix.Below(h - y0 + 1);
            const int kind = mix.Below(3);
            const auto colour = static_cast<std::uint8_t>(mix.Next());
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    std::uint8_t& v = p.pixels[static_cast<std::size_t>(y * w + x)];
                    v = kind == 0 ? colour : kind == 1 ? static_cast<std::uint8_t>(mix.Next()) : p.At((x + 5) % w, (y + 3) % h);
                }
        }
        pictures.push_back(std::move(p));
    }
    return pictures;
}

// Both readers give back every pixel and colour of the picture.
void Expect_Reads_Back(const Made_Picture& picture, const std::vector<std::uint8_t>& file, const testing::Scratch_Dir& dir) {
    std::vector<std::uint8_t> expected(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height));
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            expected[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) + static_cast<std::size_t>(x)] =
                picture.At(x, y);

    testing::Strict_Png strict;
    std::string why;
    ASSERT_TRUE(testing::Strict_Read_Png(file, &strict, &why)) << why;
    EXPECT_EQ(strict.width, picture.width);
    EXPECT_EQ(strict.height, picture.height);
    EXPECT_EQ(strict.palette, picture.palette);
    EXPECT_TRUE(strict.pixels == expected) << "our reader";

    dir.Write("picture.png", file);
    testing::Indexed_Png png;
    ASSERT_TRUE(testing::Read_Indexed_Png((dir.Path() / "picture.png").string(), &png)) << "libpng";
    EXPECT_EQ(png.width, picture.width);
    EXPECT_EQ(png.height, picture.height);
    EXPECT_EQ(png.palette, picture.palette);
    EXPECT_TRUE(png.pixels == expected) << "libpng";
}

TEST(Png_Encoder, EveryKindOfPictureReadsBackThroughBothReaders) {
    testing::Scratch_Dir dir;
    Png_Encoder encoder(Capture_Png_Settings());  // one encoder for all: its buffers carry over
    for (const Made_Picture& picture : Pictures_Of_Every_Kind()) {
        SCOPED_TRACE(picture.what);
        const std::vector<std::uint8_t> file = encoder.Encode(picture.View());
        ASSERT_FALSE(file.empty());
        Expect_Reads_Back(picture, file, dir);
    }
}

// The rows of a picture as a PNG stream holds them, unfiltered.
std::vector<std::uint8_t> Unfiltered_Rows(const Made_Picture& p) {
    std::vector<std::uint8_t> rows;
    for (int y = 0; y < p.height; ++y) {
        rows.push_back(0);
        for (int x = 0; x < p.width; ++x) rows.push_back(p.At(x, y));
    }
    return rows;
}

// What each kind of picture costs: never much more than zlib's fastest
// level makes of the same rows, and noise no more than its rows stored
// (five bytes a stored block, the zlib header and checksum).
TEST(Png_Encoder, EachKindCostsNoMoreThanZlibsFastestLevel) {
    Png_Encoder encoder(Capture_Png_Settings());
    for (const Made_Picture& picture : Pictures_Of_Every_Kind()) {
        SCOPED_TRACE(picture.what);
        const std::vector<std::uint8_t> rows = Unfiltered_Rows(picture);
        std::vector<std::uint8_t> zlib(compressBound(rows.size()));
        uLongf zlib_size = zlib.size();
        ASSERT_EQ(compress2(zlib.data(), &zlib_size, rows.data(), rows.size(), 1), Z_OK);
        const std::size_t ours = encoder.Compress(picture.View()).size();
        ASSERT_GT(ours, 6u);  // a header, a block, the checksum
        EXPECT_LE(ours, zlib_size + zlib_size / 4 + 16) << "zlib level 1: " << zlib_size;
        EXPECT_LE(ours, rows.size() + rows.size() / 8192 + 16);
    }
}

// Pictures with the same pixels under other colours share one stream: the
// file of the second picture from the stream of the first is the second's.
TEST(Png_Encoder, OneStreamServesThePixelsUnderAnyPalette) {
    testing::Scratch_Dir dir;
    const std::vector<Made_Picture> pictures = Pictures_Of_Every_Kind();
    Made_Picture faded = pictures[7];
    for (auto& v : faded.palette) v = static_cast<std::uint8_t>(v / 2);
    Png_Encoder encoder;
    const std::vector<std::uint8_t> stream = encoder.Compress(pictures[7].View());
    const std::vector<std::uint8_t> file = encoder.Assemble(faded.View(), stream);
    Expect_Reads_Back(faded, file, dir);
    EXPECT_EQ(file, Png_Encoder().Encode(faded.View()));
}

TEST(Png_Encoder, IdatChunksOfAnySizeHoldTheStream) {
    testing::Scratch_Dir dir;
    const std::vector<Made_Picture> pictures = Pictures_Of_Every_Kind();
    const Made_Picture& picture = pictures[7];
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{1000}, std::size_t{1} << 20}) {
        SCOPED_TRACE(chunk);
        Png_Settings settings;
        settings.idat_bytes = chunk;
        Png_Encoder encoder(settings);
        const std::vector<std::uint8_t> file = encoder.Encode(picture.View());
        Expect_Reads_Back(picture, file, dir);
        testing::Strict_Png png;
        std::string why;
        ASSERT_TRUE(testing::Strict_Read_Png(file, &png, &why)) << why;
        const std::size_t stream = encoder.Compress(picture.View()).size();
        EXPECT_EQ(static_cast<std::size_t>(png.idat_chunks), (stream + chunk - 1) / chunk);
    }
}

TEST(Png_Encoder, WhatIsNoPictureGivesNoFile) {
    const std::vector<std::uint8_t> pixels(64, 1);
    const std::vector<std::uint8_t> palette(768, 2);
    struct Case {
        const char* what;
        Indexed_Picture picture;
    };
    const Case cases[] = {
        {"no pixels", {nullptr, 8, 8, 8, palette.data()}},
        {"no palette", {pixels.data(), 8, 8, 8, nullptr}},
        {"no width", {pixels.data(), 0, 8, 8, palette.data()}},
        {"no height", {pixels.data(), 8, 0, 8, palette.data()}},
        {"negative size", {pixels.data(), -8, 8, 8, palette.data()}},
        {"pitch below the width", {pixels.data(), 8, 8, 7, palette.data()}},
        {"more rows than memory", {pixels.data(), 1 << 20, 1 << 20, std::size_t{1} << 20, palette.data()}},
    };
    Png_Encoder encoder;
    const Indexed_Picture good{pixels.data(), 8, 8, 8, palette.data()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(encoder.Encode(good).empty());
        EXPECT_TRUE(encoder.Encode(c.picture).empty());
        EXPECT_TRUE(encoder.Bytes().empty());
    }
}

// The strict reader finds a fault in any part of a file, so that its
// passing means something.
TEST(Png_Encoder, StrictReaderRefusesAFileWithAnyByteChanged) {
    const std::vector<Made_Picture> pictures = Pictures_Of_Every_Kind();
    Png_Encoder encoder(Capture_Png_Settings());
    const std::vector<std::uint8_t> good = encoder.Encode(pictures[7].View());
    testing::Strict_Png png;
    std::string why;
    ASSERT_TRUE(testing::Strict_Read_Png(good, &png, &why)) << why;
    // Past the signature every byte is covered by a length, a CRC, or the
    // stream's checksum. One byte of every 97, and the last ones.
    for (std::size_t at = 8; at < good.size(); at += (at + 97 < good.size() - 16 ? 97 : 1)) {
        std::vector<std::uint8_t> bad = good;
        bad[at] ^= 0x10;
        EXPECT_FALSE(testing::Strict_Read_Png(bad, &png, &why)) << "byte " << at;
    }
    // A stream whose CRCs are right but whose Adler-32 is not.
    std::vector<std::uint8_t> stream = encoder.Compress(pictures[7].View());
    stream[stream.size() - 1] ^= 1;
    std::vector<std::uint8_t> out;
    EXPECT_FALSE(testing::Strict_Inflate(stream, &out, &why));
    EXPECT_EQ(why, "Adler-32 does not match");
}

// ---------------------------------------------------------------- checksums

std::uint32_t Bitwise_Crc(const std::uint8_t* p, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

// Adler-32 as zlib's format defines it: A is 1 plus the sum of the bytes,
// B the sum of every A, both modulo 65521, the largest prime below 2^16;
// the checksum is B * 65536 + A. One byte at a time, reduced at every byte,
// from the running value `adler` (1 at the start of a stream).
std::uint32_t Bytewise_Adler(std::uint32_t adler, const std::uint8_t* p, std::size_t n) {
    std::uint32_t a = adler % 65536;
    std::uint32_t b = adler / 65536;
    for (std::size_t i = 0; i < n; ++i) {
        a = (a + p[i]) % 65521;
        b = (b + a) % 65521;
    }
    return b * 65536 + a;
}

TEST(Png_Checksums, AgreeWithTheirPlainDefinitionsAtEveryLength) {
    // The published check values of both.
    const auto* nine = reinterpret_cast<const std::uint8_t*>("123456789");
    EXPECT_EQ(Crc32(0, nine, 9), 0xCBF43926u);
    const auto* wiki = reinterpret_cast<const std::uint8_t*>("Wikipedia");
    EXPECT_EQ(Adler32(1, wiki, 9), 0x11E60398u);
    // Lengths about the vector widths and the 5,552 bytes after which the
    // sums are reduced, over bytes of 0xFF (the largest sums) and noise.
    const std::size_t lengths[] = {0, 1, 7, 8, 9, 31, 32, 33, 63, 64, 65, 5535, 5536, 5551, 5552, 5553, 11104, 11105, 77040, 200003};
    Lcg lcg{5};
    std::vector<std::uint8_t> noise(200003);
    const std::vector<std::uint8_t>& noisy = noise;
    for (auto& v : noise) v = static_cast<std::uint8_t>(lcg.Next());
    const std::vector<std::uint8_t> ones(200003, 0xFF);
    for (const std::vector<std::uint8_t>* data : {&noisy, &ones})
        for (const std::size_t n : lengths) {
            SCOPED_TRACE(n);
            EXPECT_EQ(Adler32(1, data->data(), n), Bytewise_Adler(1, data->data(), n));
            // Every path this processor and build have, up to the process's.
            for (int p = 0; p <= static_cast<int>(Chosen_Vector_Path()); ++p) {
                const auto path = static_cast<Vector_Path>(p);
                SCOPED_TRACE(Vector_Path_Name(path));
                EXPECT_EQ(Adler32(1, data->data(), n, path), Bytewise_Adler(1, data->data(), n));
                EXPECT_EQ(Adler32(Adler32(1, data->data(), n / 3, path), data->data() + n / 3, n - n / 3, path),
                          Bytewise_Adler(1, data->data(), n));
                // From the largest running value (both sums 65520), where
                // the sums of a run come nearest to 2^32.
                EXPECT_EQ(Adler32(0xFFF0FFF0u, data->data(), n, path), Bytewise_Adler(0xFFF0FFF0u, data->data(), n));
            }
            EXPECT_EQ(Crc32(0, data->data(), n), Bitwise_Crc(data->data(), n));
            // Continued from a running value, as a stream in pieces is.
            const std::size_t half = n / 3;
            EXPECT_EQ(Adler32(Adler32(1, data->data(), half), data->data() + half, n - half),
                      Bytewise_Adler(1, data->data(), n));
            EXPECT_EQ(Crc32(Crc32(0, data->data(), half), data->data() + half, n - half), Bitwise_Crc(data->data(), n));
        }
}

}  // namespace
}  // namespace zdemo
