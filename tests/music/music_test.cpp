// The music player interface as the start-up uses it: the card settings,
// the title, the load, the start, the shutdown, and what each prints.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "build_info.h"
#include "music/player.h"
#include "music/tick_queries.h"
#include "music_rig.h"
#include "pc/wrap.h"
#include "support/environment.h"

namespace zdemo {
namespace {

namespace s3m = tools::s3m;
using testing::Closing_Line;
using testing::Music_Rig;
using testing::Play;
using testing::Scratch_Dir;
using testing::Show;
using testing::Test_Song;

// Builds a small S3M in memory that most tests here load: speed 3, one pattern, and two notes in
// the first channel, at row 0 and, with volume 32, at row 8. At three ticks a row the second note
// falls 24 ticks after the first. Its size varies with what the writer produces, so tests take it
// from the returned vector.
std::vector<std::uint8_t> Module(const std::string& title = "test") {
    s3m::Song song = Test_Song(3, 1);
    song.title = title;
    song.orders = {0};
    song.patterns[0].rows[0][0] = Play();
    song.patterns[0].rows[8][0] = Play(32);
    return s3m::Write_S3m(song);
}

// Copies the text as it is, with no terminating zero added, so the length of a test file is
// exactly the number of characters given.
std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// A four-channel ProTracker module: title, 31 sample headers, the order
// list, "M.K.", one pattern, one sample.
std::vector<std::uint8_t> Small_Mod(const std::string& title) {
    // The fixed part of the file: 20 bytes of title, 31 headers of 30 bytes, two single bytes, 128
    // order entries and the four-byte signature, 20 + 930 + 2 + 128 + 4 = 1084. The order entries
    // start at 952 and stay zero, so the one order plays pattern 0.
    std::vector<std::uint8_t> m(1084, 0);
    std::copy(title.begin(), title.end(), m.begin());
    // The first sample header follows the title directly. Only this sample gets a length and a
    // volume; the other 30 stay empty.
    const std::size_t s = 20;
    m[s + 23] = 32;  // 32 words of sample data (big-endian)
    m[s + 25] = 64;  // volume
    // Bytes 28 and 29 of a header are the loop length in big-endian words, and a length of one
    // word is the format's way to say that the sample does not loop.
    for (int i = 0; i < 31; ++i) m[s + 30 * static_cast<std::size_t>(i) + 29] = 1;  // no loop
    m[950] = 1;   // one order
    m[951] = 127;
    std::copy_n("M.K.", 4, m.begin() + 1080);
    // 64 rows of four channels, four bytes a cell: 1024 bytes, so a row is 16 bytes long and the
    // first channel's cell starts at row * 16.
    std::vector<std::uint8_t> pattern(64 * 4 * 4, 0);
    auto cell = [&](int row, int effect, int param) {
        // Writes the first channel's cell. The period's high bits and its low byte make 0x1AC =
        // 428, and the sample number is split over the high nibbles of bytes 0 and 2, here 0 and
        // 1. The effect must fit the low nibble of byte 2, or it would alter the sample number.
        std::uint8_t* c = &pattern[static_cast<std::size_t>(row) * 16];
        c[0] = 0x01;  // period 428 (C-2) high bits, sample 1 high nibble 0
        c[1] = 0xAC;
        c[2] = static_cast<std::uint8_t>(0x10 | effect);
        c[3] = static_cast<std::uint8_t>(param);
    };
    cell(0, 0xC, 0x20);  // set volume
    cell(1, 0xB, 0x00);  // jump
    cell(2, 0xD, 0x00);  // break
    cell(3, 0xE, 0xC2);  // extended: note cut
    m.insert(m.end(), pattern.begin(), pattern.end());
    // 64 bytes are the 32 words that the header promises. Samples are signed, so 216 stands for
    // -40 and the data is one period of a square wave between 40 and -40.
    for (int i = 0; i < 64; ++i) m.push_back(static_cast<std::uint8_t>(i < 32 ? 40 : 216));
    return m;
}

std::vector<std::uint8_t> Small_Mtm_Header(const std::string& title) {
    std::string header = "MTM\x10" + title;
    header.resize(66, '\0');
    return Bytes(header);
}

// libxmp's codes for a ProTracker module's effects, where the volume is set
// by an effect instead of a volume column.
TEST(Music_Effect_Codes, MatchALoadedProTrackerModule) {
    // Has libxmp itself load a module with known effects and compares the codes it reports with
    // the constants in xmp_fx. If a libxmp release numbered its effects differently, this would
    // show it before the tick queries misread a song.
    const std::vector<std::uint8_t> bytes = Small_Mod("codes");
    xmp_context c = xmp_create_context();
    ASSERT_EQ(xmp_load_module_from_memory(c, bytes.data(), static_cast<long>(bytes.size())), 0);
    xmp_module_info info{};
    xmp_get_module_info(c, &info);
    // The event is looked up in the module that the context owns, so these lookups have to come
    // before xmp_release_module. Rows 0 to 3 hold the four effects that Small_Mod writes.
    auto ev = [&](int row) { return *Event_At(*info.mod, 0, 0, row); };
    EXPECT_EQ(ev(0).fxt, xmp_fx::Set_Volume);
    EXPECT_EQ(ev(0).fxp, 0x20);
    EXPECT_EQ(ev(1).fxt, xmp_fx::Jump);
    EXPECT_EQ(ev(2).fxt, xmp_fx::Break);
    EXPECT_EQ(ev(3).fxt, xmp_fx::Extended);
    EXPECT_EQ(ev(3).fxp, 0xC2);
    xmp_release_module(c);
    xmp_free_context(c);
}

// ---------------------------------------------------------------- title

TEST(Music_Read_Title, FillsTheBufferFromTheFileItself) {
    std::vector<std::uint8_t> truncated = Module("cut short");
    // The signature lies at offset 44, so 48 bytes are the least that still hold it whole. The
    // case one byte short below has 44 + 3 = 47 and is not recognised.
    truncated.resize(48);  // up to "SCRM": enough for the title
    // Everything but the signature is 'x', so the expected title shows how much is taken from such
    // a module: the 20 bytes of its title field, then zeros up to 28.
    std::vector<std::uint8_t> mod_signature_only(1084, 'x');
    std::copy_n("6CHN", 4, mod_signature_only.begin() + 1080);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        int format;
        std::string title;  // the 28 bytes after the call, zeros included
    };
    // What the buffer holds when no format is recognised: the blanks it started with, not zeros.
    const std::string blank(28, ' ');
    const Case cases[] = {
        {"short S3M title", Module("abc"), 1, std::string("abc") + std::string(25, '\0')},
        {"28-byte S3M title", Module(std::string(28, 'T')), 1, std::string(28, 'T')},
        {"S3M cut after its signature", truncated, 1, std::string("cut short") + std::string(19, '\0')},
        {"ProTracker module", Small_Mod("a mod title"), 2, std::string("a mod title") + std::string(17, '\0')},
        {"six-channel signature", mod_signature_only, 2, std::string(20, 'x') + std::string(8, '\0')},
        {"MultiTracker module", Small_Mtm_Header("mtm title"), 3, std::string("mtm title") + std::string(19, '\0')},
        {"a text file", Bytes("this is not a module at all, only words in a row..."), 0, blank},
        {"empty file", {}, 0, blank},
        {"MTM cut in its title", Bytes("MTM\x10short"), 0, blank},
        {"S3M signature one byte short", Bytes(std::string(44, 'a') + "SCR"), 0, blank},
    };
    for (const Case& c : cases) {
        Scratch_Dir dir;
        dir.Write("sound.s3m", c.file);
        // A new Show for each case brings a new buffer. With a shared one, the title of an earlier
        // case would still stand in the cases that expect blanks.
        Show s;
        auto& buffer = s.d().driver.Title_Buffer;
        EXPECT_EQ(Music_Read_Title(s.d(), "sound.s3m", buffer.data()), c.format) << c.what;
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 28), c.title) << c.what;
        // The title may fill 28 bytes and no more. The blank and the '$' behind it have to survive
        // even a title of full length, since the start-up's printed line relies on that blank
        // before its next words.
        EXPECT_EQ(buffer[28], ' ') << c.what;
        EXPECT_EQ(buffer[29], '$') << c.what;
    }
}

TEST(Music_Read_Title, MissingFileOrDirectoryLeavesTheBlanks) {
    Scratch_Dir dir;
    std::filesystem::create_directory(dir.Path() / "adir");
    Show s;
    auto& buffer = s.d().driver.Title_Buffer;
    // Both calls use the same buffer, so the final check also covers that the first failure left
    // nothing for the second to find.
    EXPECT_EQ(Music_Read_Title(s.d(), "sound.s3m", buffer.data()), 0);
    EXPECT_EQ(Music_Read_Title(s.d(), "adir", buffer.data()), 0);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(29, ' ') + "$");
}

// ---------------------------------------------------------------- start-up

std::string N(std::uint32_t v) {
    // Prints through the show's own Print_Decimal on a Show made for this alone, so the expected
    // texts take whatever form it gives a number and need no copy of its layout.
    Show s;
    Print_Decimal(s.d(), v);
    return s.Transcript();
}

std::string Card_Lines(std::uint32_t card, std::uint32_t port, std::uint32_t irq, std::uint32_t dma) {
    return "Card type: " + N(card) + "\r\nPort: " + N(port) + "\r\nIRQ: " + N(irq) + "\r\nDMA: " + N(dma) + "\r\n";
}

class Music_Start_Up : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings on the developer's machine would otherwise change the card lines that the tests
        // compare.
        testing::Scrub_Sound_Card_Settings();
    }
    // The environment belongs to the whole process, so what a test sets with setenv has to go
    // again before the next one runs.
    void TearDown() override { SetUp(); }
    Scratch_Dir dir_;
};

TEST_F(Music_Start_Up, PrintsTheCardFromTheEnvironmentUpToTheDataLoad) {
    struct Case {
        const char* ultrasnd;
        const char* blaster;
        std::uint32_t card, port, irq, dma;
    };
    // In ULTRASND the port is the first field, the DMA channel the second and the IRQ the fourth;
    // in BLASTER they follow the letters A, D and I, in either case. Ports are read as
    // hexadecimal, the other two as decimal: "a240 i10 d3" gives 0x240, 10 and 3. A setting that
    // cannot be read counts as absent, and with neither left the result is card 2 with zeros.
    const Case cases[] = {
        {nullptr, nullptr, 2, 0, 0, 0},
        {"240,1,1,5,5", nullptr, 1, 0x240, 5, 1},
        {nullptr, "A220 I7 D1 H5 P330 T6", 2, 0x220, 7, 1},
        {"2a0, 3 ,3,11,7", "A220 I5 D1", 1, 0x2A0, 11, 3},  // both: the Gravis Ultrasound wins
        {"240,1,1,5", "a240 i10 d3", 2, 0x240, 10, 3},     // four fields only: the Sound Blaster
        {"240,1,1,5,5,9", nullptr, 2, 0, 0, 0},             // six fields
        {"G40,1,1,5,5", "A220 I5", 2, 0, 0, 0},             // neither readable
        {nullptr, "A220 I5 D9", 2, 0, 0, 0},                // no DMA channel 9
        {nullptr, "A220 I5 D1 A240", 2, 0, 0, 0},           // the port twice
        {"", "", 2, 0, 0, 0},
    };
    const std::vector<std::uint8_t> module = Module("startup");
    dir_.Write("sound.s3m", module);
    for (const Case& c : cases) {
        // A null pointer stands for a variable that is not set, which differs from one set to an
        // empty string; the table has both. This happens before the Show is made, so that its
        // start-up sees the case's settings.
        if (c.ultrasnd) setenv("ULTRASND", c.ultrasnd, 1); else unsetenv("ULTRASND");
        if (c.blaster) setenv("BLASTER", c.blaster, 1); else unsetenv("BLASTER");
        Show s;
        EXPECT_EQ(s.Run(), 0);
        // The module is taken from the pool before the memory line is printed, so its size is
        // already missing from the number of free bytes.
        const std::uint32_t free_memory = Extender::Default_Pool_Bytes - static_cast<std::uint32_t>(module.size());
        // The fourth allocation asks for what the first three leave, rounded down to a multiple of
        // 4096, less one. With 1000000 bytes left that would be 999424 - 1 = 999423.
        const std::uint32_t after_three = free_memory - 76800 - 307200 - 556006;
        std::string title = "startup";
        // The title is printed at its full 28 bytes, zeros included, so the expected text needs
        // the same padding. The blank before "S3M loaded" is the buffer's byte 28.
        title.resize(28, '\0');
        const std::string expected = Card_Lines(c.card, c.port, c.irq, c.dma) + N(1) + "\r\n" + title +
                                     " S3M loaded\r\n"
                                     "S3M should be playin.This uses 320x240 Mode-X and a Z-Buffer under Pmode 2.51.\r\n"
                                     "Compiled on: " ZDEMO_BUILD_DATE "  " ZDEMO_BUILD_TIME "\r\n" +
                                     N(free_memory) + " bytes memory free.\r\n" + "Allocated " + N(76800) +
                                     " bytes\r\n" + "Allocated " + N(307200) + " bytes\r\n" + "Allocated " +
                                     N(556006) + " bytes\r\n" + "Allocated " + N((after_three & ~0xFFFu) - 1) +
                                     " bytes\r\n" + "About to load data.\r\n";
        // Only the start of the transcript is compared, as the run goes on after the last line
        // expected here. A transcript that stops early gives a shorter string and fails too.
        EXPECT_EQ(s.Transcript().substr(0, expected.size()), expected)
            << (c.ultrasnd ? c.ultrasnd : "-") << " / " << (c.blaster ? c.blaster : "-");
        EXPECT_EQ(s.d().music.card_type, c.card);
    }
}

TEST_F(Music_Start_Up, ModulesThatDoNotLoadEndTheRunAfterTheTitleLine) {
    std::vector<std::uint8_t> cut = Module("broken");
    // 200 bytes keep the title and the signature but not the whole module, so the title is still
    // read and format 1 printed, and only the load fails.
    cut.resize(200);
    struct Case {
        const char* what;
        bool write;
        std::vector<std::uint8_t> file;
        std::uint32_t pool;
        std::string title_lines;
    };
    const std::string blanks = std::string(29, ' ');
    std::string broken_title = "broken";
    broken_title.resize(28, '\0');
    const Case cases[] = {
        {"missing", false, {}, Extender::Default_Pool_Bytes, N(0) + "\r\n" + blanks},
        {"not a module", true, Bytes("Just some text, not music.\n"), Extender::Default_Pool_Bytes, N(0) + "\r\n" + blanks},
        {"empty", true, {}, Extender::Default_Pool_Bytes, N(0) + "\r\n" + blanks},
        {"cut short", true, cut, Extender::Default_Pool_Bytes, N(1) + "\r\n" + broken_title + " "},
        {"bigger than the pool", true, Module("big"), 100, N(1) + "\r\nbig" + std::string(25, '\0') + " "},
    };
    for (const Case& c : cases) {
        // Clears away the module of the case before, so a case that writes none really runs
        // without one, wherever it stands in the table.
        std::filesystem::remove(dir_.Path() / "sound.s3m");
        if (c.write) dir_.Write("sound.s3m", c.file);
        Show s({}, c.pool);
        EXPECT_EQ(s.Run(), 0);
        // The card and title lines come before the load and are printed even when it fails.
        // Unrecognised files show 29 blanks there: the 28 of the title and the one behind it.
        EXPECT_EQ(s.Transcript(), Card_Lines(2, 0, 0, 0) + c.title_lines + "S3M did not load.\r\n" + std::string(Closing_Line))
            << c.what;
        EXPECT_FALSE(s.d().music.initialised) << c.what;
        EXPECT_EQ(s.clock->Audio(), nullptr) << c.what << ": the audio is closed again";
    }
}

TEST_F(Music_Start_Up, NoAudioDeviceFailsTheInit) {
    dir_.Write("sound.s3m", Module());
    Show s;
    // Has to be set before the run, because the start-up opens the audio in its first step. The
    // transcript then holds no card lines at all: they are printed only after a successful init.
    s.clock->Set_Audio_Available(false);
    EXPECT_EQ(s.Run(), 0);
    EXPECT_EQ(s.Transcript(), "Starplayer failed to init.\r\n" + std::string(Closing_Line));
    EXPECT_FALSE(s.d().music.initialised);
}

TEST_F(Music_Start_Up, TheModuleTakesItsSizeFromThePoolFirst) {
    const std::vector<std::uint8_t> module = Module();
    dir_.Write("sound.s3m", module);
    Show s({}, 1000000);
    Demo& d = s.d();
    ASSERT_TRUE(Music_Init(d, 0, 22500, 1024));
    // The init itself takes nothing from the pool, so the difference after the load is the
    // module's alone.
    EXPECT_EQ(High_Memory_Free(d), 1000000u);
    ASSERT_TRUE(Music_Load(d, "sound.s3m", d.driver.Module_Record.data(), 5));
    EXPECT_EQ(High_Memory_Free(d), 1000000u - module.size());
    Music_Shutdown(d);
}

// The module is found as every file of the show is: DOS did not tell the
// letter cases apart.
TEST_F(Music_Start_Up, TheModuleIsFoundWhateverTheCaseOfItsName) {
    const std::vector<std::uint8_t> module = Module("upper case");
    dir_.Write("SOUND.S3M", module);
    Show s({}, 1000000);
    Demo& d = s.d();
    auto& buffer = d.driver.Title_Buffer;
    // The title and the load look the file up separately, so both are tried with the lower-case
    // name against the upper-case file.
    EXPECT_EQ(Music_Read_Title(d, "sound.s3m", buffer.data()), Format_S3m);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 10), "upper case");
    ASSERT_TRUE(Music_Init(d, 0, 22500, 1024));
    EXPECT_TRUE(Music_Load(d, "sound.s3m", d.driver.Module_Record.data(), 5));
    EXPECT_EQ(High_Memory_Free(d), 1000000u - module.size());
    Music_Shutdown(d);
}

// A module exactly as large as what is left of the pool loads; one byte
// more, and it is refused, unread, with nothing taken.
TEST_F(Music_Start_Up, AModuleLoadsUpToExactlyWhatThePoolHasLeft) {
    const std::vector<std::uint8_t> module = Module("fits");
    dir_.Write("sound.s3m", module);
    const auto size = static_cast<std::uint32_t>(module.size());
    for (const std::uint32_t pool : {size - 1, size, size + 1}) {
        Show s({}, pool);
        Demo& d = s.d();
        ASSERT_TRUE(Music_Init(d, 0, 22500, 1024));
        EXPECT_EQ(Music_Load(d, "sound.s3m", d.driver.Module_Record.data(), 5), pool >= size) << pool;
        // One byte too small leaves the pool whole, an exact fit leaves 0, and one byte to spare
        // leaves 1.
        EXPECT_EQ(High_Memory_Free(d), pool >= size ? pool - size : pool) << pool;
        Music_Shutdown(d);
    }
}

TEST_F(Music_Start_Up, AModuleThePlayerRefusesTakesNothingFromThePool) {
    std::vector<std::uint8_t> cut = Module("cut");
    cut.resize(200);
    for (const std::vector<std::uint8_t>& file : {Bytes("Just some text, not music.\n"), cut}) {
        dir_.Write("sound.s3m", file);
        // The pool has ample room for both files, so the refusal comes from their contents and not
        // from their size.
        Show s({}, 1000000);
        Demo& d = s.d();
        ASSERT_TRUE(Music_Init(d, 0, 22500, 1024));
        EXPECT_FALSE(Music_Load(d, "sound.s3m", d.driver.Module_Record.data(), 5)) << file.size();
        EXPECT_EQ(High_Memory_Free(d), 1000000u) << file.size();
        Music_Shutdown(d);
    }
}

// ---------------------------------------------------------------- sound

TEST(Music_Sound, SilentUntilStartedThenDeterministicAndAudible) {
    // One whole run: 4800 frames with the audio open but no music started, then 48000 frames of
    // playing. Time is virtual, so Sleep_Until moves the clock to exactly these frames and two
    // runs can be compared sample by sample.
    auto run = [] {
        Music_Rig rig(Module());
        Demo& d = rig.d();
        EXPECT_TRUE(Music_Init(d, 0, 22500, 1024));
        rig.show.pc->Sleep_Until(4800);
        EXPECT_TRUE(Music_Load(d, "sound.s3m", d.driver.Module_Record.data(), 5));
        EXPECT_TRUE(Music_Start(d, d.driver.Module_Record.data(), 0));
        rig.show.pc->Sleep_Until(4800 + 48000);
        return rig.clock.audio;
    };
    const std::vector<std::int16_t> a = run();
    const std::vector<std::int16_t> b = run();
    // Two values, left and right, are kept for each frame, so indexes into the recording are twice
    // the frame number: the music starts at index 9600.
    ASSERT_EQ(a.size(), 2u * (4800 + 48000));
    EXPECT_EQ(a, b);
    EXPECT_TRUE(std::all_of(a.begin(), a.begin() + 2 * 4800, [](std::int16_t v) { return v == 0; }));
    // The value is widened to int before abs, since the positive of -32768 does not fit 16 bits.
    int peak = 0;
    for (std::size_t i = 2 * 4800; i < a.size(); ++i) peak = std::max(peak, std::abs(static_cast<int>(a[i])));
    EXPECT_GT(peak, 1000);
    // The first tick's sound begins with the first frame after the start.
    EXPECT_NE(std::count(a.begin() + 2 * 4800, a.begin() + 2 * 4800 + 2 * 960, std::int16_t{0}), 2 * 960);
}

TEST(Music_Sound, RenderMayMoveToAnotherThread) {
    const std::vector<std::uint8_t> bytes = Module();
    // Renders the same 20000 frames either on the calling thread or on two others. The pieces, 100
    // + 9000 + 10900 or 100 + 19900, fill the buffer without a gap; offsets count values, so the
    // second thread starts at 2 * 9100 = 18200.
    auto render = [&](bool two_threads) {
        Music_Queries q;
        Music_Player p(q);
        EXPECT_TRUE(p.Load(bytes.data(), bytes.size()));
        std::vector<std::int16_t> out(2 * 20000);
        // The host may already pull silence on its thread while the show
        // starts the music on its own.
        p.Render(out.data(), 100);
        EXPECT_TRUE(p.Start());
        if (two_threads) {
            // Each thread is joined before the next starts, so the player moves from thread to
            // thread but is never rendered by two at once.
            std::thread([&] { p.Render(out.data() + 200, 9000); }).join();
            std::thread([&] { p.Render(out.data() + 18200, 10900); }).join();
        } else {
            p.Render(out.data() + 200, 19900);
        }
        return std::make_pair(out, q.Sounding_Order.load());
    };
    const auto one = render(false);
    const auto two = render(true);
    EXPECT_EQ(one.first, two.first);
    EXPECT_EQ(one.second, two.second);
    EXPECT_EQ(one.second, 0);  // past the first row: order 0
}

// ---------------------------------------------------------------- shutdown

class Other_Source : public Audio_Source {
public:
    void Render(std::int16_t* stereo, int frames) override { std::fill_n(stereo, 2 * frames, std::int16_t{0}); }
    Sample_Time Next_Tick_Start() const override { return 0; }
};

TEST(Music_Shutdown, DoesNothingWithoutInitAndIsSafeTwice) {
    Show s;
    Other_Source other;
    // The output is open here, but not through Music_Init. The shutdown has to go by its own
    // initialised state and not by whether any audio is open.
    s.clock->Open_Audio(other);
    Music_Shutdown(s.d());
    EXPECT_EQ(s.clock->Audio(), &other) << "the audio output is not the music's to close";

    Music_Rig rig(Module());
    ASSERT_TRUE(rig.Start());
    rig.show.pc->Sleep_Until(20000);
    // Taken while the music still plays, to check below that the queries keep their last value
    // after the shutdown instead of going back to a start value.
    const std::uint16_t sounding = Sounding_Order(rig.d());
    Music_Shutdown(rig.d());
    EXPECT_EQ(rig.clock.Audio(), nullptr);
    EXPECT_FALSE(rig.d().music.initialised);
    Music_Shutdown(rig.d());
    EXPECT_EQ(Sounding_Order(rig.d()), sounding);
    // With the music gone there is no tick left to wait for. The wait must still move the clock,
    // by the fixed Silent_Tick_Frames, or a show loop paced by it would stand still.
    const Sample_Time before = rig.clock.Now();
    Music_Wait_Tick(rig.d());
    EXPECT_EQ(rig.clock.Now(), before + Silent_Tick_Frames);
}

// A real-time host as the wait sees it: it only records what is asked.
class Real_Time_Host : public Host {
public:
    // The time stands still at an arbitrary value and Sleep_Until does not move it, so the
    // expected wake-up time is exact. A wait that looped until the time or a tick had moved on
    // would not return with this host.
    Sample_Time now = 12345;
    std::vector<Sample_Time> sleeps;
    Sample_Time Now() const override { return now; }
    bool Virtual_Time() const override { return false; }
    void Sleep_Until(Pc&, Sample_Time t) override { sleeps.push_back(t); }
    void Pump(Pc&) override {}
    bool Wait_For_Key(Pc&) override { return false; }
    // Reports success so that Music_Init goes through, but never asks the source for sound, so no
    // tick is ever rendered.
    bool Open_Audio(Audio_Source&) override { return true; }
    void Close_Audio() override {}
};

TEST(Music_Wait, InRealTimeSleepsAShortWhile) {
    Scratch_Dir dir;
    dir.Write("sound.s3m", Module());
    Pc pc;
    Real_Time_Host host;
    pc.host = &host;
    Demo d(pc);
    ASSERT_TRUE(Music_Init(d, 0, 22500, 1024));
    ASSERT_TRUE(Music_Load(d, "sound.s3m", d.driver.Module_Record.data(), 5));
    ASSERT_TRUE(Music_Start(d, d.driver.Module_Record.data(), 0));
    Music_Wait_Tick(d);
    // Exactly one sleep, counted from the host's present time, is expected over the whole
    // sequence; init, load and start must not sleep either.
    EXPECT_EQ(host.sleeps, (std::vector<Sample_Time>{12345 + Real_Time_Wait_Frames}));
    Music_Shutdown(d);
}

}  // namespace
}  // namespace zdemo
