// Modules that libxmp takes but cannot play safely, found by fuzz_module:
// each must play on (through the show's own music calls, on the virtual
// clock) without a crash.
#include <gtest/gtest.h>

#include "fault_show.h"

namespace zdemo::testing {
namespace {

// A ProTracker module of one pattern whose instrument 1 is a looped sample
// of 2,000 bytes that the file ends before: libxmp 4.5 loads it with its
// length and loop but no data. Row 0 plays it with EFF, the invert loop at
// its fastest, which flips a byte of the sample's loop on every tick.
Bytes Invert_Loop_On_A_Missing_Sample() {
    Bytes m(1084 + 1024, 0);
    const std::string title = "invert loop";
    std::copy(title.begin(), title.end(), m.begin());
    const std::size_t instrument = 20;  // instrument 1's 30 bytes
    m[instrument + 22] = 1000 >> 8;     // length in words, big-endian
    m[instrument + 23] = 1000 & 0xFF;
    m[instrument + 25] = 64;            // volume
    m[instrument + 28] = 500 >> 8;      // loop length in words: 1,000 bytes from 0
    m[instrument + 29] = 500 & 0xFF;
    m[950] = 1;                         // one order
    m[951] = 127;
    m[952] = 0;                         // order 0: pattern 0
    const std::string signature = "M.K.";
    std::copy(signature.begin(), signature.end(), m.begin() + 1080);
    // Row 0, channel 0: instrument 1, period 428, effect E, parameter FF.
    m[1084] = 0x01;
    m[1085] = 0xAC;
    m[1086] = 0x1E;
    m[1087] = 0xFF;
    return m;
}

TEST(Module_Faults, AnInvertLoopOnASampleWithoutDataPlaysOn) {
    Scratch_Dir dir;
    dir.Write("sound.s3m", Invert_Loop_On_A_Missing_Sample());
    Show s;
    Demo& d = s.d();
    ASSERT_TRUE(Music_Init(d, 0, 22500, 1024));
    ASSERT_TRUE(Music_Load(d, "sound.s3m", d.driver.Module_Record.data(), 5));
    ASSERT_TRUE(Music_Start(d, d.driver.Module_Record.data(), 0));
    while (s.clock->Now() < Seconds(2)) Music_Wait_Tick(d);
    // Two seconds at speed 6 and 125 BPM are 16 rows of the pattern.
    EXPECT_EQ(Sounding_Order(d), 0);
    Music_Shutdown(d);
}

}  // namespace
}  // namespace zdemo::testing
