// The emulated PC on its own: console, keyboard buffer, extender, VGA ports
// and the pacing of frames on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/virtual/virtual_clock.h"
#include "pc/pc.h"

namespace zdemo {
namespace {

// Drives the devices of the emulated PC through their own calls and checks the state these leave.
// The console, keyboard, extender and VGA tests work on a bare device. The pacing and key tests
// put a clock in pc.host before anything takes time, so that waits move a count of samples, 48000
// to the second, and no test really sleeps. Virtual_Clock wakes exactly on its deadlines;
// Late_Waking_Clock overruns each one, as a real scheduler does. Write sends a string through the
// console a byte at a time, cast to unsigned so that codes above 127 do not turn negative.
void Write(Console& c, std::string_view s) {
    for (char ch : s) c.Write(static_cast<std::uint8_t>(ch));
}

TEST(Console, KeepsEveryByteAndPlacesTextOnTheScreen) {
    Console c;
    c.Clear_Screen();
    Write(c, "AB\r\nC");
    // The transcript keeps the carriage return and line feed as bytes; on the screen they only
    // move the cursor.
    EXPECT_EQ(c.transcript, "AB\r\nC");
    EXPECT_EQ(c.Screen_Row(0).substr(0, 3), "AB ");
    EXPECT_EQ(c.Screen_Row(1).substr(0, 2), "C ");
    EXPECT_EQ(c.cursor_row, 1);
    EXPECT_EQ(c.cursor_col, 1);
}

TEST(Console, WrapsAtColumn80AndScrollsAtTheBottom) {
    Console c;
    c.Clear_Screen();
    Write(c, std::string(80, 'x'));
    // The wrap comes with the 80th character itself, not when an 81st arrives.
    EXPECT_EQ(c.cursor_row, 1);
    EXPECT_EQ(c.cursor_col, 0);
    // From row 1, 30 line feeds would lead to row 31, beyond the screen, so the cursor has to stop
    // on the last row while the text scrolls.
    for (int i = 0; i < 30; ++i) Write(c, "line\r\n");
    EXPECT_EQ(c.cursor_row, Text_Rows - 1);
    // The last line feed scrolled once more, which leaves the bottom row blank and the last "line"
    // just above it.
    EXPECT_EQ(c.Screen_Row(Text_Rows - 1), std::string(80, ' '));
    EXPECT_EQ(c.Screen_Row(Text_Rows - 2).substr(0, 5), "line ");
}

TEST(Console, FlushingPassesOnOnlyNewBytes) {
    Console c;
    Write(c, "one");
    c.Mark_Flushed();
    Write(c, "two");
    EXPECT_EQ(c.Unflushed(), "two");
}

TEST(Keyboard, HoldsSixteenKeystrokesInOrderAndDropsTheRest) {
    Keyboard k;
    // Push reports whether the key was stored: the 17th is refused, and the sixteen already held
    // are not overwritten.
    for (std::uint16_t i = 1; i <= 17; ++i) EXPECT_EQ(k.Push(i), i <= 16) << i;
    for (std::uint16_t i = 1; i <= 16; ++i) {
        std::uint16_t key = 0;
        ASSERT_TRUE(k.Pop(&key));
        EXPECT_EQ(key, i);
    }
    std::uint16_t key = 0;
    EXPECT_FALSE(k.Pop(&key));
}

TEST(Extender, BlocksFollowOneAnotherUpwardUntilThePoolIsUsed) {
    Extender x;
    x.pool_bytes = 1000;
    std::uint32_t a = 0, b = 0, c = 0;
    ASSERT_TRUE(x.Allocate_High_Memory(300, &a));
    // 300 + 700 is exactly the pool's 1000 bytes, so a block may end right at the limit.
    ASSERT_TRUE(x.Allocate_High_Memory(700, &b));
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 300u);
    EXPECT_EQ(x.High_Memory_Free(), 0u);
    EXPECT_FALSE(x.Allocate_High_Memory(1, &c));
    // With the pool used up one more byte is refused, yet a request for no bytes still succeeds.
    EXPECT_TRUE(x.Allocate_High_Memory(0, &c));
}

TEST(Extender, HasEightDescriptors) {
    Extender x;
    int d = -1;
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(x.Allocate_Descriptor(&d));
        EXPECT_EQ(d, i);
    }
    EXPECT_FALSE(x.Allocate_Descriptor(&d));
}

TEST(Vga, DacTakesSixBitsAndMovesOnAfterEachColour) {
    Vga v;
    v.Out8(Port_Dac_Write_Index, 254);
    // Each byte keeps its low six bits: 0x41 gives 1, 0x82 gives 2 and 0xFF gives 0x3F. Three
    // bytes fill colour 254, the next three colour 255, and the seventh lands in the red of colour
    // 0.
    for (std::uint8_t b : {0x41, 0x82, 0xFF, 1, 2, 3, 4}) v.Out8(Port_Dac_Data, b);
    EXPECT_EQ(v.dac[254 * 3 + 0], 0x01);
    EXPECT_EQ(v.dac[254 * 3 + 1], 0x02);
    EXPECT_EQ(v.dac[254 * 3 + 2], 0x3F);
    EXPECT_EQ(v.dac[255 * 3 + 0], 1);
    EXPECT_EQ(v.dac[255 * 3 + 2], 3);
    EXPECT_EQ(v.dac[0], 4);  // the index wraps from 255 to 0
}

TEST(Vga, WritesReachTheSelectedPlanesOnly) {
    Vga v;
    v.Set_Mode(0x13);
    // A 16-bit write puts the low byte in the index port and the high byte in the data port after
    // it: register 2, the plane mask, gets 5, binary 0101.
    v.Out16(Port_Seq_Index, 0x0502);  // planes 0 and 2
    v.Write(1234, 0xAB);
    EXPECT_EQ(v.planes[0][1234], 0xAB);
    EXPECT_EQ(v.planes[1][1234], 0);
    EXPECT_EQ(v.planes[2][1234], 0xAB);
    EXPECT_EQ(v.planes[3][1234], 0);
    v.Out16(Port_Seq_Index, 0x0F02);
    // Ten bytes from 65530 cover 65530 to 65535 and then 0 to 3, so offset 3 is written and offset
    // 4 is not.
    v.Fill(65530, 10, 7);  // runs past the window's end and wraps
    EXPECT_EQ(v.planes[3][65535], 7);
    EXPECT_EQ(v.planes[3][3], 7);
    EXPECT_EQ(v.planes[3][4], 0);
}

TEST(Vga, ProtectedCrtcRegistersIgnoreWritesUntilUnlocked) {
    Vga v;
    v.Set_Mode(0x13);
    // Read after the mode set, which loads the CRTC registers and leaves them protected.
    const std::uint8_t before = v.crtc[Crtc_Overflow];
    v.Out16(Port_Crtc_Index, 0x3E07);
    EXPECT_EQ(v.crtc[Crtc_Overflow], before);
    // Bit 7 of register 0x11 guards registers 0 to 7; 0x2C has it clear, so the same write to
    // register 7 now takes effect.
    v.Out16(Port_Crtc_Index, 0x2C11);  // clear the protection
    v.Out16(Port_Crtc_Index, 0x3E07);
    EXPECT_EQ(v.crtc[Crtc_Overflow], 0x3E);
}

TEST(Vga, ModeSetsClearMemoryAndLoadTheDefaultColours) {
    Vga v;
    // Memory and palette are dirtied first, so that the checks below see the mode set's work and
    // not a fresh object's zeros.
    v.planes[2][99] = 5;
    v.dac[0] = 33;
    v.Set_Mode(0x13);
    EXPECT_EQ(v.planes[2][99], 0);
    EXPECT_EQ(v.Kind(), Display_Kind::Chained);
    EXPECT_EQ(v.Display_Rows(), 200);
    EXPECT_EQ(v.dac, Default_Vga_Palette());
    v.Set_Mode(3);
    EXPECT_EQ(v.Kind(), Display_Kind::Text);
}

TEST(Vga, DefaultColoursAreTheStandardOnes) {
    const auto& p = Default_Vga_Palette();
    auto colour = [&](int i) { return std::array<int, 3>{p[i * 3], p[i * 3 + 1], p[i * 3 + 2]}; };
    EXPECT_EQ(colour(1), (std::array<int, 3>{0, 0, 42}));
    EXPECT_EQ(colour(6), (std::array<int, 3>{42, 21, 0}));
    EXPECT_EQ(colour(15), (std::array<int, 3>{63, 63, 63}));
    EXPECT_EQ(colour(16), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(colour(31), (std::array<int, 3>{63, 63, 63}));
    EXPECT_EQ(colour(32), (std::array<int, 3>{0, 0, 63}));
    EXPECT_EQ(colour(40), (std::array<int, 3>{63, 0, 0}));
    EXPECT_EQ(colour(104), (std::array<int, 3>{0, 0, 28}));
    EXPECT_EQ(colour(248), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(colour(255), (std::array<int, 3>{0, 0, 0}));
}

TEST(Dac, SixBitValuesScaleToTheFullEightBitRange) {
    // The top two bits are repeated at the bottom, so that full scale reaches 255: 63 gives 252 |
    // 3, where a plain shift would stop at 252.
    for (int v = 0; v < 64; ++v) EXPECT_EQ(Dac_To_8bit(static_cast<std::uint8_t>(v)), (v << 2) | (v >> 4)) << v;
    EXPECT_EQ(Dac_To_8bit(63), 255);
    EXPECT_EQ(Dac_To_8bit(0), 0);
}

TEST(Pacing, EachFrameCostsOneFpsthOnTheVirtualClock) {
    struct Case {
        int fps;
        Sample_Time after_three;
    };
    // One frame at 60 a second is 48000 / 60 = 800 samples, so three are 2400. At 7 a second the
    // division leaves a remainder, and three frames come to 20571.
    for (Case c : {Case{60, 2400}, Case{30, 4800}, Case{120, 1200}, Case{7, 3 * 48000 / 7}}) {
        Pc pc;
        Virtual_Clock clock;
        pc.host = &clock;
        pc.fps = c.fps;
        for (int i = 0; i < 3; ++i) pc.Pay_Frame();
        EXPECT_EQ(clock.Now(), c.after_three) << c.fps;
    }
}

// At rates that do not divide 48,000 a frame costs a fraction of a sample:
// frame n of a run ends at n * 48,000 / fps samples, rounded down, so every
// whole second of frames is exactly 48,000 samples and the rounding never
// accumulates.
TEST(Pacing, WholeSecondsOfFramesAreWholeSecondsAtRatesThatDoNotDivide48000) {
    for (const int fps : {7, 11, 13, 59, 61, 144, 999, 50000}) {
        SCOPED_TRACE(fps);
        Pc pc;
        Virtual_Clock clock;
        pc.host = &clock;
        pc.fps = fps;
        const int seconds = fps > 1000 ? 1 : 3;
        for (std::int64_t n = 1; n <= std::int64_t{fps} * seconds; ++n) {
            pc.Pay_Frame();
            if (n % fps == 0) {
                ASSERT_EQ(clock.Now(), n / fps * 48000) << "after " << n / fps << " s";
            }
            ASSERT_EQ(clock.Now(), n * 48000 / fps) << "frame " << n;
        }
    }
}

TEST(Pacing, ARunOfFramesStartsAfreshAfterAWait) {
    Pc pc;
    Virtual_Clock clock;
    pc.host = &clock;
    pc.Pay_Frame();
    pc.Sleep_Until(1000);  // time passes outside the frames
    pc.Pay_Frame();
    // The second frame counts its 800 samples from 1000, where the wait ended. Keeping to the
    // first frame's schedule would end it at 1600.
    EXPECT_EQ(clock.Now(), 1800);
}

// A real-time clock as a host sees it: every sleep ends a little after its
// deadline (the scheduler's wake-up), and time never stands still.
class Late_Waking_Clock : public Host {
public:
    static constexpr Sample_Time Wake_Up_Latency = 48;  // 1 ms
    Sample_Time Now() const override { return now_; }
    bool Virtual_Time() const override { return false; }
    void Sleep_Until(Pc&, Sample_Time t) override { now_ = std::max(now_, t) + Wake_Up_Latency; }
    void Pump(Pc&) override {}
    bool Wait_For_Key(Pc& pc) override {
        now_ += key_wait_;
        pc.keyboard.Push(0x3920);
        return true;
    }
    bool Open_Audio(Audio_Source&) override { return true; }
    void Close_Audio() override {}
    void Set_Key_Wait(Sample_Time t) { key_wait_ = t; }
    void Pass(Sample_Time t) { now_ += t; }  // the show's own work

private:
    Sample_Time now_ = 0;
    Sample_Time key_wait_ = 0;
};

TEST(Pacing, InRealTimeEveryWaitStartsANewRunOfFrames) {
    // After a short wait (far less than the quarter second a late frame may
    // owe) each frame still costs 1/60 s: the frames after the wait are not
    // run back to back to catch up on the time the wait took.
    struct Case {
        const char* wait;
        bool on_key;
        Sample_Time length;
    };
    const Case cases[] = {{"music", false, 4800}, {"key", true, 4800}, {"short music", false, 200}};
    for (const Case& c : cases) {
        Pc pc;
        Late_Waking_Clock clock;
        pc.host = &clock;
        // Ten frames set up a run with deadlines of its own, which the wait then interrupts. Each
        // wakes 48 samples late.
        for (int i = 0; i < 10; ++i) pc.Pay_Frame();
        if (c.on_key) {
            clock.Set_Key_Wait(c.length);
            pc.Read_Key();
        } else {
            pc.Sleep_Until(clock.Now() + c.length);
        }
        // Taken after the wait, so that only the frames themselves are measured.
        Sample_Time before = clock.Now();
        for (int i = 0; i < 5; ++i) {
            pc.Pay_Frame();
            // If the old deadlines still held after the 4800 sample waits, the next one would be
            // long past and the frame would cost only the 48 of latency. After the 200 sample wait
            // the first frame would cost 552. The test is for at least 800, as a late wake-up may
            // add to a frame.
            EXPECT_GE(clock.Now() - before, 800) << c.wait << " frame " << i;
            before = clock.Now();
        }
    }
}

// What the show decides at a wake-up is shown at the next flip: the lead is
// the least of the last eight stretches from a wake-up (a frame's sleep, a
// wait's look, a key's wait) to the flip after it.
TEST(Pacing, TheDrawingLeadIsTheLeastOfTheLastEightStretchesFromAWakeUpToAFlip) {
    Pc pc;
    Late_Waking_Clock clock;
    pc.host = &clock;
    EXPECT_EQ(pc.Drawing_Lead(), 0);
    clock.Pass(500);  // the start-up, before any wake-up: not a stretch
    pc.Pay_Frame();
    EXPECT_EQ(pc.Drawing_Lead(), 0);
    for (const Sample_Time work : {30, 12, 50}) {
        clock.Pass(work);
        pc.Pay_Frame();
    }
    EXPECT_EQ(pc.Drawing_Lead(), 12);
    // A wait's looks: only the last one before the flip starts a stretch.
    pc.Sleep_Until(clock.Now() + 240);
    clock.Pass(3);
    pc.Sleep_Until(clock.Now() + 240);
    clock.Pass(9);
    pc.Pay_Frame();
    EXPECT_EQ(pc.Drawing_Lead(), 9);
    clock.Set_Key_Wait(100);
    pc.Read_Key();
    clock.Pass(7);
    pc.Pay_Frame();
    EXPECT_EQ(pc.Drawing_Lead(), 7);
    // Eight stretches later the short ones are forgotten.
    for (int i = 0; i < 8; ++i) {
        clock.Pass(40 + i);
        pc.Pay_Frame();
    }
    EXPECT_EQ(pc.Drawing_Lead(), 40);
    // Unpaced frames count their work too.
    pc.fps = 0;
    for (int i = 0; i < 8; ++i) {
        clock.Pass(20);
        pc.Pay_Frame();
    }
    EXPECT_EQ(pc.Drawing_Lead(), 20);
}

TEST(Pacing, UnpacedFramesCostNothing) {
    Pc pc;
    Virtual_Clock clock;
    pc.host = &clock;
    // A rate of zero turns the pacing off.
    pc.fps = 0;
    for (int i = 0; i < 100; ++i) pc.Pay_Frame();
    EXPECT_EQ(clock.Now(), 0);
}

TEST(Keys, ScriptedKeysArriveAtTheirTimesAndReadKeyWaitsForThem) {
    Pc pc;
    Virtual_Clock clock({4800, 9600});
    pc.host = &clock;
    // The first key is due at 4800 and the clock is at 0, so it does not show yet.
    EXPECT_FALSE(pc.Key_Waiting());
    pc.Read_Key();
    EXPECT_EQ(clock.Now(), 4800);
    pc.Read_Key();
    EXPECT_EQ(clock.Now(), 9600);
    pc.Read_Key();  // none left: returns at once
    EXPECT_EQ(clock.Now(), 9600);
}

TEST(Keys, AnEndRequestMakesAKeyAlwaysWaiting) {
    Pc pc;
    Virtual_Clock clock;
    pc.host = &clock;
    clock.Request_End_At(2000);
    pc.Sleep_Until(1000);
    EXPECT_FALSE(pc.Key_Waiting());
    pc.Sleep_Until(3000);
    EXPECT_TRUE(pc.Key_Waiting());
    // Reading does not use up the end request: a loop that reads a key and polls again still sees
    // one waiting.
    pc.Read_Key();
    EXPECT_TRUE(pc.Key_Waiting());
}

}  // namespace
}  // namespace zdemo
