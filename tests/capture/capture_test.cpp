// The capture and record hosts driven by small hand-made machines: a Pc
// whose VGA is set up directly, time advanced by the clock, the files read
// back and checked pixel by pixel and sample by sample.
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
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "host/capture.h"
#include "host/record.h"
#include "pc/scanout.h"
#include "support/cube_model.h"
#include "support/show_fixture.h"
#include "tools/datafile/datafile_writer.h"
#include "tools/s3m/s3m_writer.h"

namespace zdemo {
namespace {

namespace fs = std::filesystem;
using testing::Scratch_Dir;
using testing::Seconds;

// ---------------------------------------------------------------- the machine

// Mode 0x13 with chain-4 off and the CRTC set for 480 scan lines: the
// 320x240 planar mode.
void Set_Planar_240(Pc& pc) {
    pc.vga.Set_Mode(0x13);
    // Out16 on an index port carries the register number in the low byte and its value in the high
    // byte, so this puts 6 into sequencer register 4. With chain-4 off the four planes are
    // addressed separately, which is the layout Put_Pixel writes to.
    pc.vga.Out16(Port_Seq_Index, 0x0604);
    // CRTC register 0x12 holds the low eight bits of the last displayed scan line. 480 lines end
    // at 479 = 0x1DF, so 0xDF goes in here. The ninth bit is already set by mode 0x13, whose 400
    // lines end at 0x18F. With rows doubled, 480 lines show 240 rows.
    pc.vga.Out16(Port_Crtc_Index, 0xDF12);
}

// Sets the display start address in two register writes, high byte first. For page 19200 = 0x4B00
// the first write carries 0x4B and the second 0x00. No time passes between them, so no refresh can
// fall on a half-changed address.
void Show_Page(Pc& pc, std::uint16_t start) {
    pc.vga.Out16(Port_Crtc_Index, static_cast<std::uint16_t>((start & 0xFF00) | Crtc_Start_High));
    pc.vga.Out16(Port_Crtc_Index, static_cast<std::uint16_t>(((start & 0xFF) << 8) | Crtc_Start_Low));
}

// Writes straight into the planes, past the port and memory logic. The low two bits of x choose
// the plane and each plane holds 80 bytes a row: x = 5, y = 2 lands in plane 1 at page + 161. A
// page thus takes 80 * 240 = 19200 bytes, which is where the page addresses 0, 19200 and 38400
// come from. The mask wraps offsets within the 64 KB plane.
void Put_Pixel(Pc& pc, std::uint32_t page, int x, int y, std::uint8_t v) {
    pc.vga.planes[static_cast<std::size_t>(x & 3)][(page + static_cast<std::uint32_t>(80 * y + x / 4)) & 0xFFFF] = v;
}

// The expected picture as a formula, so a test can recompute a pixel instead of keeping a copy.
// The sum wraps at 256: (319, 239) with salt 1 gives 5390, stored as 14. Salts 0 and 1 differ by
// 50 at each pixel, so showing the wrong page cannot go unnoticed.
std::uint8_t Pattern(int x, int y, int salt) { return static_cast<std::uint8_t>(x * 7 + y * 13 + salt * 50); }

void Fill_Page(Pc& pc, std::uint32_t page, int salt) {
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) Put_Pixel(pc, page, x, y, Pattern(x, y, salt));
}

void Fill_Page_With(Pc& pc, std::uint32_t page, std::uint8_t v) {
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) Put_Pixel(pc, page, x, y, v);
}

// Every 6-bit value appears in some component.
void Set_Test_Dac(Pc& pc, int salt) {
    // The step of 5 is odd, so 64 entries in a row run through all 64 values before repeating. The
    // mask keeps a component within the DAC's six bits, and the salt shifts the whole table so
    // that two palettes can be told apart.
    for (int i = 0; i < 256 * 3; ++i) pc.vga.dac[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i * 5 + salt) & 63);
}

// Widens a 6-bit component to 8 bits by repeating its top two bits at the bottom, so the ends of
// the range map exactly: 0 stays 0, 63 becomes 255, and 32 becomes 130. A plain shift would stop
// at 252.
std::uint8_t Scaled(std::uint8_t v6) { return static_cast<std::uint8_t>((v6 << 2) | (v6 >> 4)); }

// Sample n of the run is (n, -n) modulo 32768, so a gap or a repeat shows.
class Counting_Source : public Audio_Source {
public:
    // Fills interleaved left and right samples. The counter n runs on from call to call, so the
    // run is continuous however the host cuts it into blocks.
    void Render(std::int16_t* stereo, int frames) override {
        for (int i = 0; i < frames; ++i, ++n) {
            // Masking to 15 bits keeps the value in 0 to 32767, so its negative also fits in 16
            // bits. Sample 32768 starts again at 0.
            stereo[2 * i] = static_cast<std::int16_t>(n & 0x7FFF);
            stereo[2 * i + 1] = static_cast<std::int16_t>(-(n & 0x7FFF));
        }
    }
    // Reports the next sample not yet rendered, so the answer moves with each Render.
    Sample_Time Next_Tick_Start() const override { return n; }
    // Public so that a test can read how many samples have been asked for, as the silent card test
    // does.
    std::int64_t n = 0;
};

// ---------------------------------------------------------------- the files

std::string Read_Bytes(const fs::path& path) {
    // Binary mode keeps the bytes as they are on disc. A file that cannot be opened gives an empty
    // string, not an error, so callers check the size or contents before they index into it.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Read_Lines(const fs::path& path) {
    std::istringstream in(Read_Bytes(path));
    std::vector<std::string> lines;
    // A newline at the end of the file adds no empty last line, so the number of lines is the
    // number of rows, header included. The row counts in the tests rely on this.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::uint32_t Be32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    // The cast to an unsigned byte comes before the merge. Where char is signed, a byte of 0x80 or
    // more would otherwise be sign-extended and overwrite the bits gathered so far. There is no
    // bounds check: the caller sees to it that four bytes are there.
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

// The little-endian counterpart for WAV fields, taking the last byte first. The result is unsigned
// whatever the width, so a caller reading a negative 16-bit sample has to cast it back to a signed
// type.
std::uint32_t Le(const std::string& s, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

// The chunk types of a PNG file in order, "?" when it is malformed.
std::vector<std::string> Png_Chunks(const std::string& file) {
    std::vector<std::string> chunks;
    // The eight signature bytes contain no zero, so they can be compared as a C string. A file
    // shorter than the signature compares unequal and counts as malformed too.
    if (file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {"?"};
    for (std::size_t at = 8; at < file.size();) {
        // Besides its data a chunk takes 12 bytes: length, type and checksum, four each. The test
        // has to come before Be32, which would otherwise read past the end of the string.
        if (at + 12 > file.size()) return {"?"};
        const std::uint32_t length = Be32(file, at);
        chunks.push_back(file.substr(at + 4, 4));
        // Steps over the chunk without looking at data or checksum. The 13 data bytes of IHDR take
        // the position from 8 to 33, where the next chunk starts.
        at += 12 + length;
    }
    return chunks;
}

// A decoded frame, with one palette index per pixel and 8-bit palette components. Both buffers
// have their full size from the start, so the checks that index into a picture stay in range even
// when reading it failed.
struct Png_Picture {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bit_depth = 0;
    int color_type = 0;
    int palette_entries = 0;
    std::vector<std::uint8_t> palette = std::vector<std::uint8_t>(768);
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(320 * 240);
};

// Only plain values in this frame: libpng leaves it by longjmp on an error.
bool Decode_Into(std::FILE* f, Png_Picture* out) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // One check covers both failures, since info is also null when png could not be made. The
    // destroy call accepts a null png.
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // Has to stand before the first call that reads. setjmp returns zero here, and a later libpng
    // error jumps back to this point with a nonzero value, so both structures are released on that
    // path as well.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    int interlace = 0;
    png_get_IHDR(png, info, &out->width, &out->height, &out->bit_depth, &out->color_type, &interlace, nullptr, nullptr);
    // A picture of another shape still counts as read. Its header fields are already stored, so
    // the expectations in Read_Png can name the one that differs. The pixels are skipped because
    // the buffer only fits 240 rows of 320 bytes.
    if (out->width != 320 || out->height != 240 || out->bit_depth != 8 || out->color_type != PNG_COLOR_TYPE_PALETTE) {
        png_destroy_read_struct(&png, &info, nullptr);
        return true;
    }
    png_colorp colours = nullptr;
    png_get_PLTE(png, info, &colours, &out->palette_entries);
    // The second condition holds the copy to the 768 bytes that the palette buffer has.
    for (int i = 0; i < out->palette_entries && i < 256; ++i) {
        out->palette[static_cast<std::size_t>(i * 3)] = colours[i].red;
        out->palette[static_cast<std::size_t>(i * 3 + 1)] = colours[i].green;
        out->palette[static_cast<std::size_t>(i * 3 + 2)] = colours[i].blue;
    }
    for (int y = 0; y < 240; ++y) png_read_row(png, out->pixels.data() + y * 320, nullptr);
    // Reading on to the end chunk makes a file that breaks off after the last row fail as well.
    png_read_end(png, info);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

Png_Picture Read_Png(const fs::path& path) {
    Png_Picture picture;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // Expectations and not assertions, because gtest's ASSERT macros return without a value and
    // cannot be used in a function that returns one. The null check below therefore has to leave
    // by itself.
    EXPECT_NE(f, nullptr) << path;
    if (!f) return picture;
    EXPECT_TRUE(Decode_Into(f, &picture)) << path;
    std::fclose(f);
    EXPECT_EQ(picture.width, 320u);
    EXPECT_EQ(picture.height, 240u);
    EXPECT_EQ(picture.bit_depth, 8);
    EXPECT_EQ(picture.color_type, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(picture.palette_entries, 256);
    return picture;
}

std::string Frame_Name(std::int64_t k) {
    char name[32];
    // Zero-padded to six digits, so names sort in time order: 7 gives 000007.png. The width is a
    // minimum; longer numbers come out whole and still fit in the buffer.
    std::snprintf(name, sizeof name, "%06lld.png", static_cast<long long>(k));
    return name;
}

// A capture host on a fresh machine, writing into a scratch directory.
struct Capture_Run {
    // Workers and thread starter are handed over before Open. The defaults give no scripted keys,
    // no workers and the host's own way of starting threads. A failing Open is recorded as a test
    // failure, but the object is still constructed and the test goes on.
    explicit Capture_Run(std::vector<Sample_Time> keys = {}, const std::string& name = "cap", int workers = 0,
                         Thread_Starter start = {})
        : dir(scratch.Path() / name), pc(std::make_unique<Pc>()), host(dir, std::move(keys), nullptr) {
        pc->host = &host;
        host.Set_Workers(workers);
        if (start) host.Set_Thread_Starter(std::move(start));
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
        // Adds one where the comparison holds. Only the last extension counts, so a leftover such
        // as 000007.png.part is not taken for a frame.
        for (const auto& entry : fs::directory_iterator(dir / "frames")) n += entry.path().extension() == ".png";
        return n;
    }

    // The order of these members matters: dir is built from scratch and host from dir, so they
    // must be declared in this order. On destruction the host goes first, then the machine that
    // points to it, and the scratch directory last.
    Scratch_Dir scratch;
    fs::path dir;
    std::unique_ptr<Pc> pc;
    Capture_Host host;
};

// ---------------------------------------------------------------- frames

TEST(Capture, EachRefreshIsAPngOfTheShownPageThroughTheDac) {
    Capture_Run run;
    Pc& pc = *run.pc;
    Set_Planar_240(pc);
    Set_Test_Dac(pc, 0);
    Fill_Page(pc, 0, 0);
    Fill_Page(pc, 19200, 1);
    Show_Page(pc, 0);
    // Refresh k falls at sample 800 * k, and one that falls exactly on the time slept to is left
    // for the next sleep. Sleeping until 1600 writes those at 0 and 800; the one at 1600 sees the
    // page and colours set afterwards.
    run.host.Sleep_Until(pc, 2 * Samples_Per_Refresh);  // refreshes 0 and 1
    // Between refreshes the page and the colours change; refresh 2 shows both.
    Show_Page(pc, 19200);
    Set_Test_Dac(pc, 17);
    run.host.Sleep_Until(pc, 3 * Samples_Per_Refresh);
    run.Finish();

    // The end at 2400 is itself the time of refresh 3, which is not written, so three files are
    // expected and not four.
    ASSERT_EQ(run.Frame_Count(), 3u);
    const struct {
        // Refresh number, the salt of the page it shows, and the salt of the palette in force.
        std::int64_t k;
        int salt;
        int dac_salt;
    } expected[] = {{0, 0, 0}, {1, 0, 0}, {2, 1, 17}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.k);
        const Png_Picture picture = Read_Png(run.Frame(e.k));
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x)
                ASSERT_EQ(picture.pixels[static_cast<std::size_t>(y * 320 + x)], Pattern(x, y, e.salt)) << x << "," << y;
        for (int i = 0; i < 768; ++i)
            ASSERT_EQ(picture.palette[static_cast<std::size_t>(i)], Scaled(static_cast<std::uint8_t>((i * 5 + e.dac_salt) & 63)))
                << i;
    }
    // Nothing in a file depends on when it was made.
    EXPECT_EQ(Png_Chunks(Read_Bytes(run.Frame(2))), (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
}

TEST(Capture, TextModeRefreshesAreBlackAroundAMessage) {
    // A message from the planar mode: text mode for a while, then back.
    Capture_Run run;
    // Refresh 0 is planar, 1 and 2 fall in text mode, and 3 is planar again. The fills 200 and 201
    // tell the two planar stretches apart, so a stale first picture would not pass for the last
    // one.
    Pc& pc = *run.pc;
    Set_Planar_240(pc);
    Set_Test_Dac(pc, 5);
    Fill_Page_With(pc, 0, 200);
    run.host.Sleep_Until(pc, 1 * Samples_Per_Refresh);
    pc.vga.Set_Mode(3);
    for (char c : std::string("Out of points.")) pc.console.Write(static_cast<std::uint8_t>(c));
    run.host.Sleep_Until(pc, 3 * Samples_Per_Refresh);
    Set_Planar_240(pc);
    Set_Test_Dac(pc, 5);
    Fill_Page_With(pc, 0, 201);
    run.host.Sleep_Until(pc, 4 * Samples_Per_Refresh);
    run.Finish();

    const std::uint8_t kinds_pixel[] = {200, 0, 0, 201};
    for (std::int64_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const Png_Picture picture = Read_Png(run.Frame(k));
        const bool text = k == 1 || k == 2;
        EXPECT_EQ(picture.pixels[12345], kinds_pixel[k]);
        if (text) {
            EXPECT_EQ(picture.pixels, std::vector<std::uint8_t>(76800, 0));
            EXPECT_EQ(picture.palette, std::vector<std::uint8_t>(768, 0));
        } else {
            // Checks the red component of colour 200, which is DAC byte 600. It holds (3000 + 5) &
            // 63 = 61, which is 247 after scaling. A planar frame after the text must not keep the
            // black palette.
            EXPECT_EQ(picture.palette[200 * 3], Scaled(static_cast<std::uint8_t>((200 * 3 * 5 + 5) & 63)));
        }
    }
    const auto rows = Read_Lines(run.dir / "frames.csv");
    ASSERT_EQ(rows.size(), 5u);
    // The prefixes stop after the mode, leaving the page and music columns to the other tests.
    // Times are k / 60 with six decimals, so refresh 1 reads 0.016667.
    EXPECT_EQ(rows[1].substr(0, 17), "0,0.000000,planar");
    EXPECT_EQ(rows[2].substr(0, 15), "1,0.016667,text");
    EXPECT_EQ(rows[3].substr(0, 15), "2,0.033333,text");
    EXPECT_EQ(rows[4].substr(0, 17), "3,0.050000,planar");
}

// Frame i is drawn into a page of its own colour, flipped to and paid for.
// Refresh k then shows the frame that was on screen at k/60.
TEST(Capture, FrameRateDecidesWhichFrameEachRefreshShows) {
    for (int fps : {30, 60, 120}) {
        SCOPED_TRACE(fps);
        // The 120 fps round also uses two worker threads, so the choice of frames is checked with
        // encoding in the background as well.
        Capture_Run run({}, "cap", fps == 120 ? 2 : 0);
        Pc& pc = *run.pc;
        pc.fps = fps;
        Set_Planar_240(pc);
        Set_Test_Dac(pc, 0);
        constexpr std::uint32_t Pages[3] = {0, 19200, 38400};
        const int frames = fps / 2;  // half a second
        for (int i = 0; i < frames; ++i) {
            const std::uint32_t page = Pages[i % 3];
            // Colours start at 1, so an untouched page of zeros cannot pass for frame 0. The
            // highest, 60 at 120 fps, fits in a byte.
            Fill_Page_With(pc, page, static_cast<std::uint8_t>(i + 1));
            Show_Page(pc, static_cast<std::uint16_t>(page));
            // Time only moves here, after the page is filled and shown. A refresh that falls
            // within the paid time therefore sees the finished frame.
            pc.Pay_Frame();
        }
        run.Finish();
        ASSERT_EQ(pc.Now(), Seconds(0.5));
        ASSERT_EQ(run.Frame_Count(), 30u);
        const auto rows = Read_Lines(run.dir / "frames.csv");
        ASSERT_EQ(rows.size(), 31u);
        for (std::int64_t k = 0; k < 30; ++k) {
            SCOPED_TRACE(k);
            // Integer division picks the newest frame begun by the refresh's time. For k = 3 that
            // is frame 1 at 30 fps, 3 at 60 and 6 at 120.
            const int shown = static_cast<int>(k * fps / 60);  // at 30 each twice, at 120 every other
            const Png_Picture picture = Read_Png(run.Frame(k));
            // The first and the last pixel stand for the whole page, which has a single colour.
            EXPECT_EQ(picture.pixels[0], shown + 1);
            EXPECT_EQ(picture.pixels[76799], shown + 1);
            // The page column holds the start address in decimal. Refresh 4 at 60 fps shows frame
            // 4, which lies in page 4 % 3 = 1 and so reads 19200.
            const std::string page = std::to_string(Pages[shown % 3]);
            EXPECT_NE(rows[static_cast<std::size_t>(k + 1)].find(",planar," + page + ","), std::string::npos)
                << rows[static_cast<std::size_t>(k + 1)];
        }
    }
}

// ---------------------------------------------------------------- sound

TEST(Capture, WavHoldsExactlyTheSamplesOfTheTimePassed) {
    Capture_Run run;
    Counting_Source source;
    ASSERT_TRUE(run.host.Open_Audio(source));
    // A time that is not a whole refresh: frames at 0, 1/60, ..., 15/60.
    constexpr Sample_Time End = 12345;
    // The second sleep to the same time must add nothing. If it did, the counting samples would
    // show the repeat below.
    run.host.Sleep_Until(*run.pc, 5000);
    run.host.Sleep_Until(*run.pc, 5000);
    run.host.Sleep_Until(*run.pc, End);
    run.Finish();

    const std::string wav = Read_Bytes(run.dir / "audio.wav");
    // 44 header bytes and then 4 bytes for each stereo sample: 12345 of them make 49380 data
    // bytes.
    ASSERT_EQ(wav.size(), 44u + End * 4);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes, hence 36 header bytes plus the data.
    EXPECT_EQ(Le(wav, 4, 4), 36u + End * 4);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(Le(wav, 16, 4), 16u);
    EXPECT_EQ(Le(wav, 20, 2), 1u);       // PCM
    EXPECT_EQ(Le(wav, 22, 2), 2u);       // stereo
    EXPECT_EQ(Le(wav, 24, 4), 48000u);   // frames per second
    EXPECT_EQ(Le(wav, 28, 4), 192000u);  // bytes per second
    EXPECT_EQ(Le(wav, 32, 2), 4u);
    EXPECT_EQ(Le(wav, 34, 2), 16u);
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(Le(wav, 40, 4), End * 4u);
    for (std::uint32_t n = 0; n < End; ++n) {
        ASSERT_EQ(Le(wav, 44 + 4 * n, 2), n & 0x7FFF) << n;
        // Le returns an unsigned value, so the right channel is cast back to 16 signed bits before
        // it is compared with the negative count.
        ASSERT_EQ(static_cast<std::int16_t>(Le(wav, 46 + 4 * n, 2)), -static_cast<int>(n & 0x7FFF)) << n;
    }
    // The refreshes before the end, and not the one after it.
    EXPECT_EQ(run.Frame_Count(), 16u);
    // Refresh 15 falls at sample 12000, before the end at 12345, and refresh 16 would fall at
    // 12800. That leaves numbers 0 to 15, and 17 lines in the table with its header.
    EXPECT_TRUE(fs::exists(run.Frame(15)));
    EXPECT_EQ(Read_Lines(run.dir / "frames.csv").size(), 17u);
}

TEST(Capture, SilentCardWritesSilenceButTheMusicStillRuns) {
    Capture_Run run;
    Counting_Source source;
    ASSERT_TRUE(run.host.Open_Audio(source));
    run.host.Set_Silent(true);
    run.host.Sleep_Until(*run.pc, 2000);
    run.Finish();
    // The source was asked for all 2000 samples even though none of them is heard. A silent card
    // must not hold the music back, since its position drives what the show queries.
    EXPECT_EQ(source.n, 2000);
    EXPECT_EQ(Read_Bytes(run.dir / "audio.wav").substr(44), std::string(2000 * 4, '\0'));
}

TEST(Capture, ShowThatExitsAtTimeZeroLeavesEmptyFiles) {
    Capture_Run run;
    // Finish without any time passed. Refresh 0 is only written once time moves beyond sample 0,
    // so there is no frame, no table row and no sound data, but both files exist with proper
    // headers.
    run.Finish();
    EXPECT_EQ(run.Frame_Count(), 0u);
    const std::string wav = Read_Bytes(run.dir / "audio.wav");
    ASSERT_EQ(wav.size(), 44u);
    EXPECT_EQ(Le(wav, 4, 4), 36u);
    EXPECT_EQ(Le(wav, 40, 4), 0u);
    EXPECT_EQ(Read_Lines(run.dir / "frames.csv"),
              std::vector<std::string>{"k,time_s,mode,page,sounding_order,advanced_order,channel_level"});
}

// ---------------------------------------------------------------- frames.csv

TEST(Capture, CsvRowsCarryTheQueriesAtEachRefresh) {
    Capture_Run run;
    Pc& pc = *run.pc;
    // The sound card's values before the music starts.
    run.host.Sleep_Until(pc, 1);
    Music_Queries& queries = pc.sound_card.queries;
    Set_Planar_240(pc);
    Show_Page(pc, 38400);
    // Set after refresh 0 was written at sample 0, so it first appears in the row of refresh 1,
    // which falls at sample 800.
    queries.Sounding_Order = 254;
    run.host.Sleep_Until(pc, 801);
    queries.Sounding_Order = 19;
    queries.Advanced_Order = 20;
    queries.Channel_Level = 64;
    // One sample past a full second, so that refresh 60 at sample 48000 is still included. That
    // makes 61 refreshes, and 62 lines with the header.
    run.host.Sleep_Until(pc, 60 * 800 + 1);
    run.Finish();

    const auto rows = Read_Lines(run.dir / "frames.csv");
    ASSERT_EQ(rows.size(), 62u);
    EXPECT_EQ(rows[0], "k,time_s,mode,page,sounding_order,advanced_order,channel_level");
    // The state before any music: text mode, page 0, and 254 in the advanced order alone. The
    // sounding order is still 0 here and only follows in the next row.
    EXPECT_EQ(rows[1], "0,0.000000,text,0,0,254,0");
    EXPECT_EQ(rows[2], "1,0.016667,planar,38400,254,254,0");
    EXPECT_EQ(rows[3], "2,0.033333,planar,38400,19,20,64");
    EXPECT_EQ(rows[61], "60,1.000000,planar,38400,19,20,64");
}

// ---------------------------------------------------------------- determinism

void Scripted_Capture(Capture_Run& run) {
    Pc& pc = *run.pc;
    Counting_Source source;
    Music_Queries& queries = pc.sound_card.queries;
    ASSERT_TRUE(run.host.Open_Audio(source));
    run.host.Sleep_Until(pc, 1000);
    Set_Planar_240(pc);
    for (int i = 0; i < 20; ++i) {
        Set_Test_Dac(pc, i);
        Fill_Page(pc, static_cast<std::uint32_t>(i % 3) * 19200, i);
        Show_Page(pc, static_cast<std::uint16_t>((i % 3) * 19200));
        queries.Channel_Level = static_cast<std::uint8_t>(i);
        pc.Pay_Frame();
    }
    // 777 samples are less than the 800 of a refresh, so the last step of time is only a part of
    // one.
    run.host.Sleep_Until(pc, pc.Now() + 777);
    run.Finish();
}

// Reads a whole tree into a map keyed by the path relative to dir. Two captures in different
// directories then compare equal when names and bytes agree, and the order in which the file
// system lists them plays no part.
std::map<std::string, std::string> Files_Under(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), dir).string()] = Read_Bytes(entry.path());
    return files;
}

TEST(Capture, TwoRunsGiveIdenticalBytesWithOrWithoutWorkers) {
    Capture_Run a({}, "a");
    Scripted_Capture(a);
    Capture_Run b({}, "b", 3);
    Scripted_Capture(b);
    const auto files_a = Files_Under(a.dir);
    // The two files besides the frames are audio.wav and frames.csv. Counting them also shows that
    // no temporary file stayed behind.
    ASSERT_EQ(files_a.size(), 2u + a.Frame_Count());
    // Makes sure that there is something to compare, since two empty captures would be equal too.
    ASSERT_GT(a.Frame_Count(), 20u);
    EXPECT_TRUE(files_a == Files_Under(b.dir));
}

TEST(Capture, ThreadsThatCannotStartLeaveTheEncodingToThoseThatDid) {
    Capture_Run a({}, "a");
    Scripted_Capture(a);
    const auto expected = Files_Under(a.dir);
    ASSERT_GT(a.Frame_Count(), 20u);
    // As std::thread fails at the process limit, after `started` threads.
    for (int started : {0, 1, 2}) {
        SCOPED_TRACE(started);
        int calls = 0;
        auto start = [&calls, started](std::function<void()> work) {
            // The counter is compared before it goes up, so the first `started` calls succeed and
            // the next one throws.
            if (calls++ >= started) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            return std::thread(std::move(work));
        };
        ::testing::internal::CaptureStderr();
        // Three workers are wanted in each round. Standard error is already being caught at this
        // point, so a message from Open is seen as well as one from later on.
        Capture_Run b({}, "b", 3, start);
        Scripted_Capture(b);
        const std::string err = ::testing::internal::GetCapturedStderr();
        // After the first refusal the host must not try again. With started = 1 the first call
        // gives a thread, the second throws, and the third is never made.
        EXPECT_EQ(calls, started + 1);
        EXPECT_TRUE(expected == Files_Under(b.dir));
        // Only when no thread at all could start does the run say so.
        if (started == 0) {
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        } else {
            EXPECT_EQ(err, "");
        }
    }
}

TEST(Capture, LengthEndsTheShowAtItsShowTimeWithOneNote) {
    Capture_Run run;
    // The length is given in samples of show time: half a second is 24000.
    run.host.Set_Length(Seconds(0.5));
    Pc& pc = *run.pc;
    ::testing::internal::CaptureStderr();
    // A key wait that no key can end still returns at once: the bound is no
    // key to wait for.
    EXPECT_EQ(pc.Read_Key(), 0);
    EXPECT_EQ(pc.Now(), 0);
    Sample_Time asked_at = -1;
    for (int i = 0; i < 100; ++i) {
        pc.Pay_Frame();
        // Only the first sighting is kept. The loop goes on to 100 frames, well past the bound, to
        // show that the note is not printed a second time.
        if (pc.end_requested && asked_at < 0) asked_at = pc.Now();
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(asked_at, Seconds(0.5));
    EXPECT_TRUE(run.host.Length_Reached());
    EXPECT_EQ(err, "zdemo: --length reached after 0.5 s of show; ending\n");
    run.Finish();
}

TEST(Capture, LengthBetweenTwoFramesIsMetAtItsSampleAndNoteworthyOnlyOnce) {
    Capture_Run run;
    // 0.3 s and 100 samples: in the middle of a frame at 60 fps.
    run.host.Set_Length(Seconds(0.3) + 100);
    ::testing::internal::CaptureStderr();
    // The bound is sample 14400 + 100 = 14500. One sample short of it nothing may be asked for
    // yet, and at the sample itself the request must be there.
    run.host.Sleep_Until(*run.pc, Seconds(0.3) + 99);
    EXPECT_FALSE(run.pc->end_requested);
    run.host.Sleep_Until(*run.pc, Seconds(0.3) + 100);
    EXPECT_TRUE(run.pc->end_requested);
    // Both a later sleep and a later pump pass the bound again, and neither may repeat the note.
    run.host.Sleep_Until(*run.pc, Seconds(1.0));
    run.host.Pump(*run.pc);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // 14500 / 48000 is 0.30208, printed with three decimals.
    EXPECT_EQ(err, "zdemo: --length reached after 0.302 s of show; ending\n");
    run.Finish();
}

TEST(Capture, WavHeaderTellsTheSamplesOnDiscWhileTheFileGrows) {
    Scratch_Dir scratch;
    const fs::path path = scratch.Path() / "audio.wav";
    Wav_Writer wav;
    std::string error;
    ASSERT_TRUE(wav.Open(path, &error)) << error;
    Counting_Source source;
    std::vector<std::int16_t> chunk(2 * 1000);
    std::size_t checked = 0;
    // Ten seconds, looked at from outside as it is written, never finished.
    for (int i = 0; i < 480; ++i) {
        // 480 blocks of 1000 stereo samples at 48000 a second make the ten seconds.
        source.Render(chunk.data(), 1000);
        ASSERT_TRUE(wav.Write(chunk.data(), 1000));
        const std::string file = Read_Bytes(path);
        ASSERT_GE(file.size(), 44u);
        // At each look the header must agree with the file's real length, though the file may lag
        // behind the samples handed over. Someone opening an unfinished capture then finds a valid
        // WAV.
        ASSERT_EQ(Le(file, 40, 4), file.size() - 44) << i;
        ASSERT_EQ(Le(file, 4, 4), file.size() - 8) << i;
        // Keeps the largest number of data bytes seen on disc. The check after the loop wants more
        // than half of the 1920000, so a writer that held everything back until Finish would fail
        // it.
        if (file.size() > 44 + checked) checked = file.size() - 44;
    }
    // Most of the samples are on disc before the end.
    EXPECT_GT(checked, 480u * 1000u * 4u / 2u);
    ASSERT_TRUE(wav.Finish(&error)) << error;
    const std::string file = Read_Bytes(path);
    EXPECT_EQ(file.size(), 44u + 480u * 1000u * 4u);
    EXPECT_EQ(Le(file, 40, 4), 480u * 1000u * 4u);
    // Takes every 4999th sample to keep the test quick. The stride is no multiple of the block
    // size, so the samples looked at fall at different places in their blocks.
    for (std::size_t n = 0; n < 480u * 1000u; n += 4999) EXPECT_EQ(Le(file, 44 + 4 * n, 2), n & 0x7FFF) << n;
}

TEST(Capture, FramesDirectoryThatIsASymlinkIsRefusedAndHalfFramesAreRemoved) {
    Scratch_Dir scratch;
    fs::create_directories(scratch.Path() / "elsewhere");
    fs::create_directories(scratch.Path() / "a");
    fs::create_directory_symlink(scratch.Path() / "elsewhere", scratch.Path() / "a" / "frames");
    {
        Capture_Host host(scratch.Path() / "a", {}, nullptr);
        std::string error;
        EXPECT_FALSE(host.Open(&error));
        // The message has to give the reason, so that the user can tell a link from a plain write
        // error.
        EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
    }
    // Nothing was written or deleted through the link before the refusal.
    EXPECT_TRUE(fs::is_empty(scratch.Path() / "elsewhere"));
    fs::create_directories(scratch.Path() / "b" / "frames");
    // A temporary name as an interrupted run would leave it. Open has to clear it away, although
    // its extension is not .png.
    std::ofstream(scratch.Path() / "b" / "frames" / "000007.png.part") << "half";
    Capture_Host host(scratch.Path() / "b", {}, nullptr);
    std::string error;
    ASSERT_TRUE(host.Open(&error)) << error;
    EXPECT_FALSE(fs::exists(scratch.Path() / "b" / "frames" / "000007.png.part"));
}

TEST(Capture, FrameThatCannotBeWrittenEndsTheShowAndIsReported) {
    for (int workers : {0, 2}) {
        SCOPED_TRACE(workers);
        Capture_Run run({}, "cap", workers);
        Set_Planar_240(*run.pc);
        // Removed after Open has succeeded, so the failure first shows when a frame is written.
        // With workers that happens on another thread, and the loop below allows up to 200 frames
        // for the news to reach the show.
        fs::remove_all(run.dir / "frames");
        // Workers report it a few frames later, at most a queue's length.
        for (int i = 0; i < 200 && !run.pc->end_requested; ++i) run.pc->Pay_Frame();
        EXPECT_TRUE(run.pc->end_requested);
        std::string error;
        EXPECT_FALSE(run.host.Finish(&error));
        // The report names the first frame that failed, with workers too, and not one of the later
        // ones that fail for the same reason.
        EXPECT_NE(error.find("frames/000000.png"), std::string::npos) << error;
    }
}

TEST(Capture, FramesOfAnEarlierCaptureAreRemoved) {
    Scratch_Dir scratch;
    const fs::path dir = scratch.Path() / "cap";
    fs::create_directories(dir / "frames");
    std::ofstream(dir / "frames" / "000099.png") << "old";
    // Not a frame, and in the same directory. Open may clear old frames but has to leave a user's
    // other files alone.
    std::ofstream(dir / "frames" / "notes.txt") << "mine";
    Capture_Host host(dir, {}, nullptr);
    std::string error;
    ASSERT_TRUE(host.Open(&error)) << error;
    EXPECT_FALSE(fs::exists(dir / "frames" / "000099.png"));
    EXPECT_TRUE(fs::exists(dir / "frames" / "notes.txt"));
}

TEST(Capture, DirectoryThatCannotBeMadeIsRefused) {
    Scratch_Dir scratch;
    // A plain file stands where the directory should go, so the directory cannot be created.
    std::ofstream(scratch.Path() / "plain") << "a file";
    Capture_Host host(scratch.Path() / "plain", {}, nullptr);
    std::string error;
    EXPECT_FALSE(host.Open(&error));
    EXPECT_NE(error.find("plain"), std::string::npos) << error;
}

// ---------------------------------------------------------------- console, keys, signals

TEST(Capture, ConsoleBytesArePassedOnAtPumpsAndAtTheEnd) {
    Scratch_Dir scratch;
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    auto pc = std::make_unique<Pc>();
    Capture_Host host(scratch.Path() / "cap", {}, out);
    pc->host = &host;
    std::string error;
    ASSERT_TRUE(host.Open(&error));
    for (char c : std::string("S3M loaded\r\n")) pc->console.Write(static_cast<std::uint8_t>(c));
    pc->Key_Waiting();  // a pump
    EXPECT_EQ(pc->console.Unflushed(), "");
    // Bytes outside printable ASCII must get through unchanged, neither translated nor dropped.
    pc->console.Write(0x07);
    pc->console.Write('\xDB');
    // Stands for the end of a run: what was written since the last pump is passed on without
    // another one.
    host.Pass_Console(*pc);
    // C requires a reposition between writing to and reading from the same stream.
    std::fseek(out, 0, SEEK_SET);
    std::string written(64, '\0');
    // The string is cut to the number of bytes really read. The 14 expected bytes are well within
    // 64, so surplus output would show up in the comparison.
    written.resize(std::fread(written.data(), 1, written.size(), out));
    std::fclose(out);
    EXPECT_EQ(written, pc->console.transcript);
    EXPECT_EQ(written, "S3M loaded\r\n\x07\xDB");
}

TEST(Capture, ScriptedKeysArriveAtTheirTimesAndAKeyWaitRunsToTheNext) {
    Capture_Run run({Seconds(0.5), Seconds(1.0)});
    Pc& pc = *run.pc;
    // One sample before its time the key must not be visible yet.
    run.host.Sleep_Until(pc, Seconds(0.5) - 1);
    EXPECT_FALSE(pc.Key_Waiting());
    run.host.Sleep_Until(pc, Seconds(0.5));
    EXPECT_TRUE(pc.Key_Waiting());
    // Takes the first key, which is already due, so the clock stays where it is.
    EXPECT_NE(pc.Read_Key(), 0);
    EXPECT_EQ(pc.Now(), Seconds(0.5));
    // A key wait: time runs to the next scripted key, refreshes and all.
    EXPECT_NE(pc.Read_Key(), 0);
    EXPECT_EQ(pc.Now(), Seconds(1.0));
    // Refreshes 0 to 59 lie before sample 48000. The wait wrote those of its own half second just
    // as a sleep would, and number 60 falls on the end and is left out.
    EXPECT_EQ(run.host.Refreshes_Written(), 60);
    // None left: the wait returns at once.
    EXPECT_EQ(pc.Read_Key(), 0);
    EXPECT_EQ(pc.Now(), Seconds(1.0));
    run.Finish();
    EXPECT_EQ(run.Frame_Count(), 60u);
}

TEST(Capture, SignalAsksTheShowToEnd) {
    Capture_Run run;
    {
        // SIGTERM by default ends the process, so the raise below must happen while this object
        // lives.
        End_Signal_Hold hold;
        run.host.Pump(*run.pc);
        EXPECT_FALSE(run.pc->end_requested);
        std::raise(SIGTERM);
        EXPECT_TRUE(End_Signal_Received());
        // A signal only sets a mark. The show is asked to end from a pump, on the host's own path,
        // and not from within the signal handler.
        run.host.Pump(*run.pc);
        EXPECT_TRUE(run.pc->end_requested);
    }
    run.Finish();
}

TEST(Capture, SignalOfAnEarlierRunIsNotSeenByTheNext) {
    {
        End_Signal_Hold hold;
        std::raise(SIGTERM);
        // The signal did arrive in the earlier run, so the checks below are about forgetting it
        // and not about never having had it.
        EXPECT_EQ(End_Signal_Count(), 1);
    }
    Capture_Run run;
    EXPECT_FALSE(run.host.Signalled_After_Show());
    run.host.Pump(*run.pc);
    EXPECT_FALSE(run.pc->end_requested);
    run.Finish();
}

TEST(Capture, ProgressGoesToStandardErrorOnlyWhenAskedFor) {
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        Capture_Run run;
        ::testing::internal::CaptureStderr();
        run.host.Set_Progress(on, "capture");
        run.host.Sleep_Until(*run.pc, Seconds(1.0));
        // Closes the line that is redrawn in place, so the newline count below can be exact.
        run.host.End_Progress();
        const std::string err = ::testing::internal::GetCapturedStderr();
        run.Finish();
        if (!on) {
            EXPECT_EQ(err, "");
            continue;
        }
        // One line, redrawn in place, ending with the whole run's figures.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_TRUE(err.ends_with("x real time\n")) << err;
        // The speed depends on the computer, so only the text around it is compared: the figures
        // of the whole run before it and the fixed words after it.
        EXPECT_NE(err.rfind("capture: 1.0 s of show, 60 frames, "), std::string::npos) << err;
    }
}

// ---------------------------------------------------------------- Run_Capture

TEST(RunCapture, WholeRunPassesTheShowsBytesToStandardOutput) {
    Scratch_Dir scratch;
    Options options;
    options.capture_dir = (scratch.Path() / "cap").string();
    ::testing::internal::CaptureStdout();
    const int code = Run_Capture(options, Run_Show);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(out.ends_with(testing::Closing_Line)) << out;
    EXPECT_NE(out.find("Card type: "), std::string::npos);
    EXPECT_TRUE(fs::exists(scratch.Path() / "cap" / "audio.wav"));
    EXPECT_TRUE(fs::exists(scratch.Path() / "cap" / "frames.csv"));
}

// A small show of the test's own making, for whole runs of the real scene
// script on the capture host: cubes for the four objects, a sky of bands, a
// splash of stripes, and a module of 21 one-row orders (0.06 s each), so the
// run is short and loops through the orders while scenes 3 to 5 take their
// frames.
std::vector<std::uint8_t> Small_Sky() {
    std::vector<std::uint8_t> sky(76800);
    for (int i = 0; i < 76800; ++i) sky[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(16 + i / 320 / 8);
    return sky;
}

std::vector<std::uint8_t> Small_Splash() {
    std::vector<std::uint8_t> splash(76800);
    // i % 320 is x and i / 320 is y, so their sum gives diagonal stripes of the two colours, eight
    // pixels wide.
    for (int i = 0; i < 76800; ++i) splash[static_cast<std::size_t>(i)] = ((i % 320 + i / 320) / 8) % 2 ? 200 : 40;
    return splash;
}

void Write_Small_Show(const Scratch_Dir& dir) {
    tools::Data_File_Writer w;
    w.Add_Model("rpmodel", testing::Cube(40, 10));
    w.Add_Model("cube", testing::Cube(50, 20));
    w.Add_Object("rp", {0, 0, 0, 0, 0, 0, 300, 1}, "rpmodel");
    w.Add_Object("dship", {0, 0, 0, 0, 0, -40, 200, 0}, "cube");
    w.Add_Object("rpr", {0, 0, 0, 0, 0, 0, 800, 0}, "cube");
    w.Add_Object("rpp", {0, 0, 0, 0, 0, 0, 800, 0}, "cube");
    // 256 colours of three bytes, followed by 64 tables of 256 bytes each. The loops below fill
    // the two parts in that order.
    std::vector<std::uint8_t> record(768 + 64 * 256);
    for (int i = 0; i < 256; ++i) {
        // The components stay within 0 to 63, the range of the DAC.
        record[static_cast<std::size_t>(i * 3)] = static_cast<std::uint8_t>(i % 64);
        record[static_cast<std::size_t>(i * 3 + 1)] = static_cast<std::uint8_t>((i / 4) % 64);
        record[static_cast<std::size_t>(i * 3 + 2)] = static_cast<std::uint8_t>(63 - i % 64);
    }
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 256; ++c) record[static_cast<std::size_t>(768 + r * 256 + c)] = static_cast<std::uint8_t>(c + r);
    w.Add_Palette_Record(record);
    dir.Write("scenes.dat", w.Bytes());
    dir.Write("datapath.prf", std::string_view("scenes.dat^"));
    dir.Write("sky.raw", Small_Sky());
    dir.Write("splash.raw", Small_Splash());

    tools::s3m::Song song;
    song.title = "capture test";
    song.channels = 2;
    // Three ticks to a row. At 0.02 s a tick this gives the 0.06 s for each one-row order.
    song.initial_speed = 3;
    tools::s3m::Sample sine;
    sine.name = "sine";
    // Unsigned 8-bit samples around 128. A period is 50 samples, so 2000 hold 40 whole periods and
    // the loop joins without a jump.
    for (int i = 0; i < 2000; ++i)
        sine.data.push_back(static_cast<std::uint8_t>(128 + std::lround(100 * std::sin(i * 2 * 3.14159265 / 50))));
    sine.loop = true;
    sine.loop_end = 2000;
    song.samples.push_back(sine);
    tools::s3m::Pattern one_row;
    one_row.rows[0][0] = {tools::s3m::Note(4, 0), 1, 64, 0, 0};
    // The second channel plays nothing and only carries the pattern break. It ends the pattern
    // after its first row, so the song moves on to the next order at once.
    one_row.rows[0][1] = {tools::s3m::No_Note, 0, tools::s3m::No_Volume, tools::s3m::Command('C'), 0};
    song.patterns = {one_row};
    // All 21 orders play the same pattern, so the order number rises while the sound stays the
    // same. One pass takes 21 * 0.06 = 1.26 s.
    song.orders.assign(21, 0);
    dir.Write("sound.s3m", tools::s3m::Write_S3m(song));
}

struct Whole_Run {
    int code = -1;
    std::string out;
};

Whole_Run Capture_Small_Show(const fs::path& into) {
    Options options;
    options.capture_dir = into.string();
    Whole_Run run;
    ::testing::internal::CaptureStdout();
    run.code = Run_Capture(options, Run_Show);
    run.out = ::testing::internal::GetCapturedStdout();
    return run;
}

// A clock whose sound output throws once the music has played a while: an
// exception of a host, which the show takes as a fault.
class Throwing_Output_Clock : public Show_Clock {
public:
    Throwing_Output_Clock() : Show_Clock({}, nullptr) {}

protected:
    void Write_Refresh(Pc&, const Refresh_Row&) override {}
    void Write_Audio(const std::int16_t*, int frames) override {
        // Counted before the test, so the block that crosses one second of sound is the one that
        // throws.
        heard_ += frames;
        if (heard_ > Seconds(1)) throw std::runtime_error("the test's output broke");
    }

private:
    Sample_Time heard_ = 0;
};

TEST(RunCapture, AFaultInTheShowIsToldOnStandardErrorAsInRealTime) {
    // Both variables describe sound cards to DOS programs. They are cleared so that the result
    // does not hang on the environment the tests are started from.
    unsetenv("ULTRASND");
    unsetenv("BLASTER");
    Scratch_Dir scratch;
    Write_Small_Show(scratch);
    Throwing_Output_Clock clock;
    Options options;
    ::testing::internal::CaptureStderr();
    const int code = Run_Show_On(clock, options, Run_Show);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // A fault during the show still gives exit code 0. It is told only by the single line on
    // standard error.
    EXPECT_EQ(code, 0);
    EXPECT_EQ(err, "zdemo: the show was stopped: the test's output broke\n");
    // The output breaks just after one second, so the show must have stopped soon after and not
    // played on to its end.
    EXPECT_LT(clock.Now(), Seconds(2));
}

TEST(RunCapture, WholeSmallShowFromTheFirstFrameToTheSplash) {
    unsetenv("ULTRASND");
    unsetenv("BLASTER");
    Scratch_Dir scratch;
    Write_Small_Show(scratch);
    const Whole_Run first = Capture_Small_Show(scratch.Path() / "a");
    EXPECT_EQ(first.code, 0);
    EXPECT_TRUE(first.out.starts_with("Card type: ")) << first.out;
    EXPECT_TRUE(first.out.ends_with(testing::Closing_Line)) << first.out;

    const fs::path dir = scratch.Path() / "a";
    const std::uint64_t samples = (fs::file_size(dir / "audio.wav") - 44) / 4;
    // Rounds up, because a refresh is written at each multiple of 800 below the end: 12345 samples
    // give 16 frames. The sound's length thus predicts the number of pictures, which ties the two
    // outputs together.
    const std::size_t frames = static_cast<std::size_t>((samples + Samples_Per_Refresh - 1) / Samples_Per_Refresh);
    ASSERT_GT(frames, 60u);
    std::size_t pngs = 0;
    for (const auto& entry : fs::directory_iterator(dir / "frames")) pngs += entry.path().extension() == ".png";
    EXPECT_EQ(pngs, frames);
    const auto rows = Read_Lines(dir / "frames.csv");
    ASSERT_EQ(rows.size(), frames + 1);
    // The ending waits for order 19, so the last refresh still hears 18.
    EXPECT_NE(rows.back().find(",planar,"), std::string::npos) << rows.back();
    EXPECT_TRUE(rows.back().find(",18,") != std::string::npos) << rows.back();

    // The first refresh shows scene 1's sky, the last one the splash.
    const auto sky = Small_Sky();
    const Png_Picture opening = Read_Png(dir / "frames" / Frame_Name(0));
    // Three rows from different bands: the expected colours are 16, 31 and 45. Only the left edge
    // is compared, which leaves the rest of the picture to the objects.
    for (int y : {0, 120, 239}) EXPECT_EQ(opening.pixels[static_cast<std::size_t>(y * 320)], sky[static_cast<std::size_t>(y * 320)]);
    EXPECT_EQ(Read_Png(dir / "frames" / Frame_Name(static_cast<std::int64_t>(frames) - 1)).pixels, Small_Splash());

    // A second run gives the same bytes.
    const Whole_Run second = Capture_Small_Show(scratch.Path() / "b");
    EXPECT_EQ(second.out, first.out);
    EXPECT_TRUE(Files_Under(dir) == Files_Under(scratch.Path() / "b"));
}

TEST(RunCapture, RefusedBeforeTheShowStarts) {
    Scratch_Dir scratch;
    std::ofstream(scratch.Path() / "plain") << "a file";
    // One case for a directory that cannot be made and one for a frame rate of zero. Both must be
    // refused before the show prints anything.
    struct Case {
        const char* dir;
        int fps;
    } cases[] = {{"plain", 60}, {"cap", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        Options options;
        options.capture_dir = (scratch.Path() / c.dir).string();
        options.fps = c.fps;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int code = Run_Capture(options, Run_Show);
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, 2);
        EXPECT_EQ(out, "");
        EXPECT_TRUE(err.starts_with("zdemo: ") && err.ends_with("\n")) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

// ---------------------------------------------------------------- record

// PATH changed for one test.
class Path_Guard {
public:
    // Copies the old value before setting the new one, since the pointer from getenv may no longer
    // hold after setenv.
    explicit Path_Guard(const std::string& path) {
        if (const char* old = std::getenv("PATH")) old_ = old;
        setenv("PATH", path.c_str(), 1);
    }
    ~Path_Guard() { setenv("PATH", old_.c_str(), 1); }
    // A copy would restore the variable a second time, possibly after another guard has changed
    // it.
    Path_Guard(const Path_Guard&) = delete;
    Path_Guard& operator=(const Path_Guard&) = delete;

private:
    std::string old_;
};

TEST(Record, FindsTheProgramOnThePath) {
    Scratch_Dir scratch;
    fs::create_directories(scratch.Path() / "a");
    fs::create_directories(scratch.Path() / "b");
    // Created without execute permission, so the search has to pass over it although the name
    // fits.
    std::ofstream(scratch.Path() / "a" / "ffmpeg") << "not executable";
    std::ofstream(scratch.Path() / "b" / "ffmpeg") << "#!/bin/sh\n";
    fs::permissions(scratch.Path() / "b" / "ffmpeg", fs::perms::owner_all);
    fs::create_directories(scratch.Path() / "c" / "ffmpeg");  // a directory is no program
    {
        // The directory and the file that cannot be run come first in the search order, so finding
        // the program in b shows that both were passed over.
        Path_Guard path((scratch.Path() / "c").string() + ":" + (scratch.Path() / "a").string() + ":" +
                        (scratch.Path() / "b").string());
        EXPECT_EQ(Find_On_Path("ffmpeg"), (scratch.Path() / "b" / "ffmpeg").string());
    }
    {
        Path_Guard path((scratch.Path() / "a").string());
        EXPECT_EQ(Find_On_Path("ffmpeg"), "");
    }
}

TEST(Record, WithoutFfmpegStopsBeforeTheShow) {
    Scratch_Dir scratch;
    // The scratch directory is the whole search path and is empty, so the test gives the same
    // result on computers that do have ffmpeg.
    Path_Guard path(scratch.Path().string());
    Options options;
    options.record_file = (scratch.Path() / "show.mp4").string();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int code = Run_Record(options, Run_Show);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 2);
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("ffmpeg"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_FALSE(fs::exists(scratch.Path() / "show.mp4"));
}

TEST(Record, PicturesAreScaledByThreeNearestNeighbour) {
    Monitor_Image image;
    // Neighbouring pixels differ by 4 or 5, so a picture shifted by one pixel would not match.
    for (int i = 0; i < 76800; ++i) image.pixels[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 31 / 7);
    for (int i = 0; i < 768; ++i) image.palette[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(255 - i / 3);
    std::vector<std::uint8_t> rgb;
    Scale_Picture(image, &rgb);
    ASSERT_EQ(rgb.size(), 960u * 720u * 3u);
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 960; ++x) {
            // Each source pixel covers a 3 by 3 block. Output pixel (4, 5) comes from source (1,
            // 1), which is index 321.
            const std::uint8_t index = image.pixels[static_cast<std::size_t>((y / 3) * 320 + x / 3)];
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(rgb[static_cast<std::size_t>((y * 960 + x) * 3 + c)], image.palette[static_cast<std::size_t>(index * 3 + c)])
                    << x << "," << y;
        }
}

TEST(Record, FileNamesAreOneArgumentEachAfterTheOptions) {
    const auto encode = Ffmpeg_Encode_Arguments("/usr/bin/ffmpeg", "/tmp/x/video.mp4");
    EXPECT_EQ(encode.front(), "/usr/bin/ffmpeg");
    // The file: prefix makes ffmpeg take the rest as a plain file name. Without it the name below,
    // with its leading dash and its colon, could be read as an option or as a protocol.
    EXPECT_EQ(encode.back(), "file:/tmp/x/video.mp4");
    // Pictures come in on standard input, so it must be named as an input exactly once.
    EXPECT_EQ(std::count(encode.begin(), encode.end(), "pipe:0"), 1);
    EXPECT_EQ(std::count(encode.begin(), encode.end(), "960x720"), 1);
    const auto mux = Ffmpeg_Mux_Arguments("/usr/bin/ffmpeg", "/tmp/x/video.mp4", "/tmp/x/audio.wav", "-odd name:1.mp4");
    EXPECT_EQ(mux.front(), "/usr/bin/ffmpeg");
    EXPECT_EQ(mux.back(), "file:-odd name:1.mp4");
    EXPECT_EQ(std::count(mux.begin(), mux.end(), "file:/tmp/x/audio.wav"), 1);
}

TEST(Record, FileNameWithoutAnExtensionIsRefused) {
    Scratch_Dir scratch;
    // ffmpeg chooses the container by the file's extension, so a name without one is turned down
    // at Open. /bin/true only fills the program's place.
    Record_Host host((scratch.Path() / "show").string(), {}, nullptr);
    std::string error;
    EXPECT_FALSE(host.Open("/bin/true", &error));
    EXPECT_NE(error.find("extension"), std::string::npos) << error;
}

std::string Run_Program(const std::string& command) {
    std::string out;
    // If the program cannot be started the result is empty, and the searches in it fail in the
    // calling test.
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

// A second of pictures and sound to ffmpeg.
bool Record_One_Second(const std::string& ffmpeg, const fs::path& file, std::string* error, bool* end_requested) {
    auto pc = std::make_unique<Pc>();
    Record_Host host(file.string(), {}, nullptr);
    pc->host = &host;
    if (!host.Open(ffmpeg, error)) return false;
    Counting_Source source;
    host.Open_Audio(source);
    Set_Planar_240(*pc);
    Set_Test_Dac(*pc, 1);
    // 60 frames at 60 fps make the one second, with a new picture each time.
    for (int i = 0; i < 60; ++i) {
        Fill_Page(*pc, 0, i);
        pc->Pay_Frame();
    }
    const bool ok = host.Finish(error);
    *end_requested = pc->end_requested;
    return ok;
}

TEST(Record, DestinationThatCannotBeWrittenIsRefusedAtOpen) {
    Scratch_Dir scratch;
    // A directory already has the name of the file to be made. The other case has no parent
    // directory at all.
    fs::create_directories(scratch.Path() / "taken.mp4");
    const std::pair<std::string, std::string> cases[] = {
        {"/no/such/dir/a.mp4", "cannot write /no/such/dir/a.mp4: No such file or directory"},
        {(scratch.Path() / "taken.mp4").string(), "Is a directory"},
    };
    for (const auto& [file, says] : cases) {
        SCOPED_TRACE(file);
        Record_Host host(file, {}, nullptr);
        std::string error;
        // Refused in Open, so a long show is not played for a recording that has nowhere to go.
        EXPECT_FALSE(host.Open("/bin/true", &error));
        EXPECT_NE(error.find(says), std::string::npos) << error;
    }
}

TEST(Record, FfmpegIsAskedBeforeTheShowWhetherItKnowsTheFormat) {
    const std::string ffmpeg = Find_On_Path("ffmpeg");
    if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is not on the PATH: recording not tested";
    const std::pair<const char*, bool> cases[] = {
        {"show.mp4", true}, {"show.mkv", true}, {"show.gif", false}, {"show.no-such-format", false}};
    for (const auto& [name, known] : cases) {
        SCOPED_TRACE(name);
        std::string error;
        // Only the name matters here; the directory in it need not exist. A GIF is turned down
        // although ffmpeg can write one, so the question is whether the format can take this
        // recording and not merely whether its name is known.
        EXPECT_EQ(Check_Ffmpeg_Format(ffmpeg, std::string("/somewhere/") + name, &error), known) << error;
        if (!known) {
            EXPECT_NE(error.find(name), std::string::npos) << error;
        }
    }
}

TEST(Record, ShortMp4HasTheSizeTheLengthAndASoundStream) {
    const std::string ffmpeg = Find_On_Path("ffmpeg");
    const std::string ffprobe = Find_On_Path("ffprobe");
    if (ffmpeg.empty() || ffprobe.empty()) GTEST_SKIP() << "ffmpeg or ffprobe is not on the PATH: recording not tested";
    Scratch_Dir scratch;
    std::string error;
    bool end_requested = false;
    // The space in the name checks that it reaches ffmpeg as one argument.
    ASSERT_TRUE(Record_One_Second(ffmpeg, scratch.Path() / "one second.mp4", &error, &end_requested)) << error;
    EXPECT_FALSE(end_requested);
    const std::string probe = Run_Program(
        "'" + ffprobe + "' -v error -show_entries stream=codec_type,codec_name,width,height,pix_fmt:format=duration "
        "-of default=noprint_wrappers=1 '" + (scratch.Path() / "one second.mp4").string() + "'");
    EXPECT_NE(probe.find("codec_name=h264"), std::string::npos) << probe;
    EXPECT_NE(probe.find("width=960"), std::string::npos) << probe;
    EXPECT_NE(probe.find("height=720"), std::string::npos) << probe;
    EXPECT_NE(probe.find("pix_fmt=yuv420p"), std::string::npos) << probe;
    EXPECT_NE(probe.find("codec_type=audio"), std::string::npos) << probe;
    EXPECT_NE(probe.find("codec_name=aac"), std::string::npos) << probe;
    const std::size_t at = probe.find("duration=");
    ASSERT_NE(at, std::string::npos) << probe;
    // Skips the nine characters of "duration=" and lets atof stop at the end of the line. The
    // margin leaves room for sound that is encoded in whole blocks.
    EXPECT_NEAR(std::atof(probe.c_str() + at + 9), 1.0, 0.05) << probe;
}

TEST(Record, FfmpegThatFailsEndsTheShowWithAnError) {
    const std::string ffmpeg = Find_On_Path("ffmpeg");
    if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is not on the PATH: recording not tested";
    Scratch_Dir scratch;
    std::string error;
    bool end_requested = false;
    ::testing::internal::CaptureStderr();  // ffmpeg's own complaint
    // Either step may report the failure, as the helper returns false for both; the test only asks
    // that the message names ffmpeg.
    EXPECT_FALSE(Record_One_Second(ffmpeg, scratch.Path() / "show.no-such-format", &error, &end_requested));
    ::testing::internal::GetCapturedStderr();
    EXPECT_NE(error.find("ffmpeg"), std::string::npos) << error;
}

}  // namespace
}  // namespace zdemo
