// The capture tests' rig: small hand-made machines (a Pc whose VGA is set
// up directly, time advanced by the clock), the files read back, and a
// capture host on a fresh machine writing into a scratch directory.
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <system_error>

#include "host/virtual/capture.h"
#include "host/virtual/record.h"
#include "pc/scanout.h"
#include "support/cube_model.h"
#include "support/show_fixture.h"
#include "tools/datafile/datafile_writer.h"
#include "tools/s3m/s3m_writer.h"
#include "support/environment.h"
#include "support/png_decoder.h"
#include "support/png_inflate.h"

namespace zdemo::capture_rig {

namespace fs = std::filesystem;
using testing::Scratch_Dir;
using testing::Seconds;

// ---------------------------------------------------------------- the machine

// Mode 0x13 with chain-4 off and the CRTC set for 480 scan lines: the
// 320x240 planar mode.
inline void Set_Planar_240(Pc& pc) {
    pc.vga.Set_Mode(0x13);
    pc.vga.Out16(Port_Seq_Index, 0x0604);
    pc.vga.Out16(Port_Crtc_Index, 0xDF12);
}

inline void Show_Page(Pc& pc, std::uint16_t start) {
    pc.vga.Out16(Port_Crtc_Index, static_cast<std::uint16_t>((start & 0xFF00) | Crtc_Start_High));
    pc.vga.Out16(Port_Crtc_Index, static_cast<std::uint16_t>(((start & 0xFF) << 8) | Crtc_Start_Low));
}

inline void Put_Pixel(Pc& pc, std::uint32_t page, int x, int y, std::uint8_t v) {
    pc.vga.planes[static_cast<std::size_t>(x & 3)][(page + static_cast<std::uint32_t>(80 * y + x / 4)) & 0xFFFF] = v;
}

inline std::uint8_t Pattern(int x, int y, int salt) { return static_cast<std::uint8_t>(x * 7 + y * 13 + salt * 50); }

inline void Fill_Page(Pc& pc, std::uint32_t page, int salt) {
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) Put_Pixel(pc, page, x, y, Pattern(x, y, salt));
}

inline void Fill_Page_With(Pc& pc, std::uint32_t page, std::uint8_t v) {
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) Put_Pixel(pc, page, x, y, v);
}

// Every 6-bit value appears in some component.
inline void Set_Test_Dac(Pc& pc, int salt) {
    for (int i = 0; i < 256 * 3; ++i) pc.vga.dac[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i * 5 + salt) & 63);
}

inline std::uint8_t Scaled(std::uint8_t v6) { return static_cast<std::uint8_t>((v6 << 2) | (v6 >> 4)); }

// Sample n of the run is (n, -n) modulo 32768, so a gap or a repeat shows.
class Counting_Source : public Audio_Source {
public:
    void Render(std::int16_t* stereo, int frames) override {
        for (int i = 0; i < frames; ++i, ++n) {
            stereo[2 * i] = static_cast<std::int16_t>(n & 0x7FFF);
            stereo[2 * i + 1] = static_cast<std::int16_t>(-(n & 0x7FFF));
        }
    }
    Sample_Time Next_Tick_Start() const override { return n; }
    std::int64_t n = 0;
};

// ---------------------------------------------------------------- the files

inline std::string Read_Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<std::string> Read_Lines(const fs::path& path) {
    std::istringstream in(Read_Bytes(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline std::uint32_t Be32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

inline std::uint32_t Le(const std::string& s, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

// The chunk types of a PNG file in order, "?" when it is malformed.
inline std::vector<std::string> Png_Chunks(const std::string& file) {
    std::vector<std::string> chunks;
    if (file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {"?"};
    for (std::size_t at = 8; at < file.size();) {
        if (at + 12 > file.size()) return {"?"};
        const std::uint32_t length = Be32(file, at);
        chunks.push_back(file.substr(at + 4, 4));
        at += 12 + length;
    }
    return chunks;
}

using Png_Picture = testing::Indexed_Png;

inline Png_Picture Read_Png(const fs::path& path) {
    Png_Picture picture;
    EXPECT_TRUE(testing::Read_Indexed_Png(path.string(), &picture)) << path;
    EXPECT_EQ(picture.width, 320u);
    EXPECT_EQ(picture.height, 240u);
    EXPECT_EQ(picture.bit_depth, 8);
    EXPECT_EQ(picture.color_type, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(picture.palette_entries, 256);
    // Our strict reader sees the same picture in the same bytes.
    const std::string bytes = Read_Bytes(path);
    testing::Strict_Png strict;
    std::string why;
    EXPECT_TRUE(testing::Strict_Read_Png(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), &strict, &why))
        << path << ": " << why;
    EXPECT_TRUE(strict.pixels == picture.pixels && strict.palette == picture.palette) << path;
    // Whatever was read, the frame's size, so that the checks that follow
    // stay inside it.
    picture.pixels.resize(320 * 240);
    picture.palette.resize(768);
    return picture;
}

// A frame's bytes read by the strict reader, sized as a frame.
inline testing::Strict_Png Read_Png_Bytes(const std::string& bytes) {
    testing::Strict_Png png;
    std::string why;
    EXPECT_TRUE(testing::Strict_Read_Png(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), &png, &why)) << why;
    png.pixels.resize(320 * 240);
    png.palette.resize(768);
    return png;
}

inline std::string Frame_Name(std::int64_t k) {
    char name[32];
    std::snprintf(name, sizeof name, "%06lld.png", static_cast<long long>(k));
    return name;
}

// A capture host on a fresh machine, writing into a scratch directory.
struct Capture_Run {
    explicit Capture_Run(std::vector<Sample_Time> keys = {}, const std::string& name = "cap", int workers = 0)
        : dir(scratch.Path() / name), pc(std::make_unique<Pc>()), host(dir, std::move(keys), nullptr) {
        pc->host = &host;
        host.Set_Workers(workers);
        std::string error;
        EXPECT_TRUE(host.Open(&error)) << error;
    }
    void Finish() {
        std::string error;
        EXPECT_TRUE(host.Finish(&error)) << error;
    }
    fs::path Frame(std::int64_t k) const { return dir / "frames" / Frame_Name(k); }
    std::size_t Frame_Count() const {
        std::size_t n = 0;
        for (const auto& entry : fs::directory_iterator(dir / "frames")) n += entry.path().extension() == ".png";
        return n;
    }

    Scratch_Dir scratch;
    fs::path dir;
    std::unique_ptr<Pc> pc;
    Capture_Host host;
};


// Every file under `dir`, by its path there, with its bytes.
inline std::map<std::string, std::string> Files_Under(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), dir).string()] = Read_Bytes(entry.path());
    return files;
}

}  // namespace zdemo::capture_rig
