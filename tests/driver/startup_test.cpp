// Whole start-up transcripts, byte for byte, on the virtual clock.
#include <gtest/gtest.h>

#include <cstdlib>

#include "build_info.h"
#include "support/show_fixture.h"
#include "tools/s3m/s3m_writer.h"
#include "support/environment.h"
#include "support/test_song.h"

namespace zdemo {
namespace {

using testing::Closing_Line;
using testing::Scratch_Dir;
using testing::Seconds;
using testing::Show;

// The background, the Z-buffer and the model-data area, 940,006 bytes together. A pool of the
// module's size plus this plus n leaves n bytes for the heap.
constexpr std::uint32_t Three_Blocks = 76800 + 307200 + 556006;

// The song's name, "startup", is the title that Expected_Start looks for, so the two must change
// together.
std::vector<std::uint8_t> Small_Module() {
    return tools::s3m::Write_S3m(testing::One_Tone_Song("startup", testing::Square_Tone(96, 160), true));
}

// Formats a number with the show's own Print_Decimal on a fresh Show, so padding and commas match
// the transcript. It follows that these expectations check values, not the format; only the tests
// that spell out "556,006" pin that down.
std::string N(std::uint32_t v) {
    Show s;
    Print_Decimal(s.d(), v);
    return s.Transcript();
}

// The console of a start-up from the first line to "About to load data.".
std::string Expected_Start(std::uint32_t card, std::uint32_t port, std::uint32_t irq, std::uint32_t dma,
                           std::uint32_t free_memory, std::uint32_t heap, bool unlikely) {
    std::string t;
    t += "Card type: " + N(card) + "\r\n";
    t += "Port: " + N(port) + "\r\n";
    t += "IRQ: " + N(irq) + "\r\n";
    t += "DMA: " + N(dma) + "\r\n";
    t += N(1) + "\r\n";
    std::string title = "startup";
    // An S3M title field is 28 bytes, and the transcript carries its NULs too. A plain "startup"
    // would not compare equal.
    title.resize(28, '\0');
    t += title + " S3M loaded\r\n";
    t += "S3M should be playin.This uses 320x240 Mode-X and a Z-Buffer under Pmode 2.51.\r\n";
    t += std::string("Compiled on: ") + ZDEMO_BUILD_DATE + "  " + ZDEMO_BUILD_TIME + "\r\n";
    t += N(free_memory) + " bytes memory free.\r\n";
    t += "Allocated " + N(76800) + " bytes\r\n";
    t += "Allocated " + N(307200) + " bytes\r\n";
    t += "Allocated " + N(556006) + " bytes\r\n";
    // The notice belongs between the three blocks and the heap's line, since it concerns the
    // memory left for the heap.
    if (unlikely)
        t += "The available memory value is unlikely. Available memory will be set to 500k. This is a common "
             "problem under Win 3.1\r\n";
    t += "Allocated " + N(heap) + " bytes\r\n";
    t += "About to load data.\r\n";
    return t;
}

class Start_Up_Transcript : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings taken from the machine running the tests could change the card lines, which are
        // expected to read 2, 0, 0, 0.
        testing::Scrub_Sound_Card_Settings();
        module_ = Small_Module();
        dir_.Write("sound.s3m", module_);
    }
    // The loaded module comes out of the same pool, so the free memory printed is the pool less
    // this size.
    std::uint32_t Module_Bytes() const { return static_cast<std::uint32_t>(module_.size()); }
    Scratch_Dir dir_;
    std::vector<std::uint8_t> module_;
};

TEST_F(Start_Up_Transcript, PrintsEveryLineUpToTheDataLoad) {
    Show s;
    EXPECT_EQ(s.Run(), 0);
    const std::uint32_t free_memory = Extender::Default_Pool_Bytes - Module_Bytes();
    // What is left after the three blocks is rounded down to whole pages of 4,096 bytes, less one
    // byte.
    const std::uint32_t heap = ((free_memory - Three_Blocks) & ~0xFFFu) - 1;
    const std::string expected = Expected_Start(2, 0, 0, 0, free_memory, heap, false);
    // Stops here on a short transcript, as substr below throws when its start lies past the end.
    ASSERT_GE(s.Transcript().size(), expected.size());
    EXPECT_EQ(s.Transcript().substr(0, expected.size()), expected);
    // No "datapath.prf": the path is read, the open fails, and the run ends.
    EXPECT_EQ(s.Transcript().substr(expected.size()), std::string("Error opening the file.") + std::string(Closing_Line));
}

// 1,000,000 bytes hold 244 whole pages, or 999,424 bytes, and one less is 999,423. The free line
// is printed before the blocks are taken, so it shows 1,940,006.
TEST_F(Start_Up_Transcript, HeapFromAMillionFreeBytes) {
    Show s({}, Module_Bytes() + Three_Blocks + 1000000);
    s.Run();
    const std::string expected = Expected_Start(2, 0, 0, 0, Three_Blocks + 1000000, 999423, false);
    EXPECT_EQ(s.Transcript().substr(0, expected.size()), expected);
    EXPECT_EQ(s.d().driver.Heap_Size, 999423u);
}

// With 64,000,000 bytes left the value counts as unlikely, and the heap becomes 500 * 1,024 - 1 =
// 511,999 bytes. The next test has one byte less and gets no such replacement, so the pair fixes
// the limit exactly.
TEST_F(Start_Up_Transcript, UnlikelyFreeMemoryGivesAHeapOf511999) {
    Show s({}, Module_Bytes() + Three_Blocks + 64000000);
    s.Run();
    const std::string expected = Expected_Start(2, 0, 0, 0, Three_Blocks + 64000000, 511999, true);
    EXPECT_EQ(s.Transcript().substr(0, expected.size()), expected);
}

TEST_F(Start_Up_Transcript, JustBelowTheUnlikelyValueIsTakenAsItIs) {
    Show s({}, Module_Bytes() + Three_Blocks + 63999999);
    s.Run();
    // 63,999,999 rounds down to 63,995,904, so the heap is 63,995,903 bytes.
    EXPECT_EQ(s.d().driver.Heap_Size, (63999999u & ~0xFFFu) - 1);
}

// The start-up text up to and including the free memory line. The heap size 0 passed on does not
// matter, as its line is cut off; 21 is the length of the text searched for, with its line end.
std::string Until_Free_Line(std::uint32_t free_memory) {
    std::string t = Expected_Start(2, 0, 0, 0, free_memory, 0, false);
    return t.substr(0, t.find(" bytes memory free.\r\n") + 21);
}

// With every descriptor in use, the message comes right after the free line, before any area is
// reported. The only key is pressed at two seconds, and the clock standing exactly there shows
// that the run waited for it.
TEST_F(Start_Up_Transcript, NoDescriptorLeftWaitsForAKeyAndEnds) {
    Show s({Seconds(2)});
    s.pc->extender.descriptors_used = Extender::Descriptor_Pool;
    EXPECT_EQ(s.Run(), 0);
    const std::uint32_t free_memory = Extender::Default_Pool_Bytes - Module_Bytes();
    EXPECT_EQ(s.Transcript(), Until_Free_Line(free_memory) + "Blah... selectors..." + std::string(Closing_Line));
    EXPECT_EQ(s.clock->Now(), Seconds(2));
}

TEST_F(Start_Up_Transcript, NoDescriptorForTheHeapComesBeforeItsSize) {
    // With the heap's descriptor missing, the descriptor's message is due
    // whether or not the pool could hold a heap.
    for (const std::uint32_t left : {std::uint32_t{1000000}, std::uint32_t{4095}, std::uint32_t{0}}) {
        SCOPED_TRACE(left);
        Show s({Seconds(1)}, Module_Bytes() + Three_Blocks + left);
        s.pc->extender.descriptors_used = Extender::Descriptor_Pool - 4;  // video and three blocks, none for the heap
        s.Run();
        const std::string t = s.Transcript();
        // The closing line directly after the message also shows that no heap was reported as
        // allocated.
        EXPECT_NE(t.find("Allocated       556,006 bytes\r\nBlah... selectors..." + std::string(Closing_Line)),
                  std::string::npos);
        EXPECT_EQ(t.find("I refuse"), std::string::npos);
    }
}

// Of the 76,900 bytes free, the background takes 76,800. The 100 left cannot hold the Z-buffer, so
// the refusal follows a single "Allocated" line.
TEST_F(Start_Up_Transcript, AnAreaThatDoesNotFitIsRefused) {
    Show s({Seconds(1)}, Module_Bytes() + 76800 + 100);
    s.Run();
    const std::string expected =
        Until_Free_Line(76900) + "Allocated " + N(76800) + " bytes\r\n" + "I refuse to work just because.";
    EXPECT_EQ(s.Transcript(), expected + std::string(Closing_Line));
    EXPECT_EQ(s.clock->Now(), Seconds(1));
}

// Each area is taken when the pool has exactly its size left, and refused
// when one byte is missing; the heap needs 4,096 bytes left (it is then
// 4,095 bytes) and takes no more from 4,097. The areas before it were taken.
TEST_F(Start_Up_Transcript, EachAreaAtExactlyWhatIsLeftOneByteShortAndOneOver) {
    struct Area {
        const char* what;
        std::uint32_t before;  // what the areas before it took
        std::uint32_t needs;   // what must be left for it
        std::uint32_t takes;   // its size, when it can be had
    };
    // Each "before" is the sum of the "takes" above it. For the heap, "needs" and "takes" differ,
    // as a page must be left but one byte of it is not used.
    const Area areas[] = {
        {"background", 0, 76800, 76800},
        {"Z_Buffer", 76800, 307200, 307200},
        {"model-data area", 76800 + 307200, 556006, 556006},
        {"heap", Three_Blocks, 4096, 4095},
    };
    const std::string refused = "I refuse to work just because." + std::string(Closing_Line);
    for (std::size_t k = 0; k < std::size(areas); ++k) {
        const Area& a = areas[k];
        for (const int delta : {-1, 0, 1}) {
            SCOPED_TRACE(std::string(a.what) + " with " + std::to_string(delta) + " bytes over what it needs");
            // A delta of -1 converts to the largest 32-bit value, and the unsigned sum wraps round
            // to one byte less.
            const std::uint32_t left = a.before + a.needs + static_cast<std::uint32_t>(delta);
            Show s({}, Module_Bytes() + left);
            EXPECT_EQ(s.Run(), 0);
            std::string expected = Until_Free_Line(left);
            // The areas before the one under test fitted, so their lines come first.
            for (std::size_t i = 0; i < k; ++i) expected += "Allocated " + N(areas[i].takes) + " bytes\r\n";
            if (delta < 0) {
                expected += refused;
            } else {
                expected += "Allocated " + N(a.takes) + " bytes\r\n";
                // The next area has at most one byte left; after the heap the
                // data load begins (there is no "datapath.prf" here).
                expected += k + 1 < std::size(areas) ? refused
                                                     : "About to load data.\r\nError opening the file." +
                                                           std::string(Closing_Line);
            }
            EXPECT_EQ(s.Transcript(), expected);
            // A refused area must take nothing from the pool. For the heap, one byte short leaves
            // 4,095 bytes free, an exact fit leaves 1 and one byte over leaves 2.
            EXPECT_EQ(High_Memory_Free(s.d()), left - a.before - (delta < 0 ? 0 : a.takes));
        }
    }
}

// 4,095 bytes hold no whole page, so the rounding gives 0, and one less would wrap to
// 4,294,967,295 in unsigned arithmetic. The refusal has to come before such a size is used.
TEST_F(Start_Up_Transcript, LessThanAPageLeftForTheHeapIsRefused) {
    Show s({}, Module_Bytes() + Three_Blocks + 4095);
    s.Run();
    const std::string t = s.Transcript();
    EXPECT_NE(t.find("Allocated       556,006 bytes\r\nI refuse to work just because."), std::string::npos);
    EXPECT_EQ(t.substr(t.size() - Closing_Line.size()), Closing_Line);
}

// This run ends on the missing "datapath.prf", so the failing way out must restore text mode as
// well. Finding the closing line on row 0, despite all the text printed before it, shows that it
// went to a fresh screen.
TEST_F(Start_Up_Transcript, ClosingLineEndsEveryRunWithTextModeBack) {
    Show s;
    s.Run();
    EXPECT_EQ(s.pc->vga.Kind(), Display_Kind::Text);
    EXPECT_EQ(s.pc->console.Screen_Row(0).substr(0, Closing_Line.size()), Closing_Line);
}

}  // namespace
}  // namespace zdemo
