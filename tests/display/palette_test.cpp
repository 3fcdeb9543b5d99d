// The palettes: upload through the DAC ports, reset, and the fade with its
// single-precision accumulators.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/show_fixture.h"

namespace zdemo {
namespace {

using testing::Show;

Palette Filled(std::uint8_t v) {
    Palette p{};
    p.fill(v);
    return p;
}

TEST(Palette_Upload, SendsAllColoursAndTheDacKeepsTheLowSixBits) {
    Show s;
    Palette p{};
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 37 + i / 3);
    p[0] = 255;
    p[1] = 128;
    p[2] = 100;
    p[765] = 63;
    // A colour left half written: the index written before each colour
    // starts every colour afresh.
    s.pc->vga.Out8(Port_Dac_Write_Index, 9);
    s.pc->vga.Out8(Port_Dac_Data, 1);
    Palette_Upload(s.d(), p.data());
    for (std::size_t i = 0; i < p.size(); ++i) ASSERT_EQ(s.pc->vga.dac[i], p[i] & 0x3F) << i;
    EXPECT_EQ(s.pc->vga.dac[0], 63);
    EXPECT_EQ(s.pc->vga.dac[1], 0);
    EXPECT_EQ(s.pc->vga.dac[2], 36);
}

TEST(Palette_Reset, CopiesTheSourceIntoThePaletteAndTheAccumulatorsExactly) {
    Show s;
    Palette p{};
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(255 - i % 256);
    s.d().display.Fade_Accumulator.fill(0.3f);
    Palette_Reset(s.d(), p.data());
    EXPECT_EQ(s.d().display.Current_Palette, p);
    for (std::size_t i = 0; i < p.size(); ++i) ASSERT_EQ(s.d().display.Fade_Accumulator[i], static_cast<float>(p[i]));
}

// Fades every component from `from` toward `to` and counts the steps until
// the byte first equals the target; then checks the steps that follow.
struct Fade_Case {
    std::uint8_t from;
    std::uint8_t to;
    std::int32_t divisor;
    int steps;
};

TEST(Palette_Fade_Step, ArrivesAfterTheKnownNumberOfSteps) {
    const Fade_Case cases[] = {
        {0, 63, 30, 143}, {0, 63, 20, 95}, {0, 63, 8, 37}, {0, 1, 30, 21}, {0, 255, 8, 47}, {63, 255, 8, 45},
    };
    for (const Fade_Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.from) << " to " << int(c.to) << " by " << c.divisor);
        Show s;
        Display_State& ds = s.d().display;
        const Palette start = Filled(c.from);
        const Palette target = Filled(c.to);
        Palette_Reset(s.d(), start.data());
        ds.Fade_Divisor = c.divisor;
        int steps = 0;
        while (ds.Current_Palette[0] != c.to && steps < 1000) {
            EXPECT_TRUE(Palette_Fade_Step(s.d(), target.data()));
            ++steps;
        }
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(ds.Current_Palette, target);
        // The step after the arrival finds nothing to do and changes nothing.
        const auto accumulators = ds.Fade_Accumulator;
        EXPECT_FALSE(Palette_Fade_Step(s.d(), target.data()));
        EXPECT_EQ(ds.Current_Palette, target);
        EXPECT_EQ(ds.Fade_Accumulator, accumulators);
    }
}

TEST(Palette_Fade_Step, EveryPairOfBytesFadesMonotonicallyAndStopsOnArrival) {
    // All 65,536 pairs of start and target byte, 768 at a time, for each
    // divisor the script uses and for 1.
    for (std::int32_t divisor : {1, 8, 20, 30}) {
        for (int first_pair = 0; first_pair < 65536; first_pair += 768) {
            SCOPED_TRACE(::testing::Message() << "divisor " << divisor << " pairs from " << first_pair);
            Show s;
            Display_State& ds = s.d().display;
            Palette start{};
            Palette target{};
            for (int i = 0; i < 768; ++i) {
                const int pair = std::min(first_pair + i, 65535);
                start[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(pair >> 8);
                target[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(pair & 0xFF);
            }
            Palette_Reset(s.d(), start.data());
            ds.Fade_Divisor = divisor;
            const auto dac = s.pc->vga.dac;
            int steps = 0;
            for (;;) {
                const Palette before = ds.Current_Palette;
                const auto accumulators_before = ds.Fade_Accumulator;
                const bool any_differed = before != target;
                const bool changed = Palette_Fade_Step(s.d(), target.data());
                ASSERT_EQ(changed, any_differed);
                for (std::size_t i = 0; i < 768; ++i) {
                    const int b = before[i], a = ds.Current_Palette[i], t = target[i];
                    // Toward the target, never past it; an arrived byte stays.
                    ASSERT_TRUE(t >= b ? (a >= b && a <= t) : (a <= b && a >= t)) << i << ": " << b << " to " << a;
                    if (b == t) {
                        ASSERT_EQ(ds.Fade_Accumulator[i], accumulators_before[i]) << i;
                    }
                    ASSERT_GE(ds.Fade_Accumulator[i], 0.0f);
                    ASSERT_LE(ds.Fade_Accumulator[i], 255.0f);
                }
                if (!changed) {
                    EXPECT_EQ(ds.Current_Palette, before);
                    break;
                }
                ASSERT_LT(++steps, 400) << "the fade does not end";
            }
            EXPECT_EQ(ds.Current_Palette, target);
            EXPECT_EQ(s.pc->vga.dac, dac);  // a fade step uploads nothing
        }
    }
}

TEST(Palette_Fade_Step, RoundsHalvesToEvenAndKeepsTheLowEightBits) {
    // A component whose byte already equals the target keeps its accumulator
    // and still takes its byte from it, which shows the rounding alone.
    struct Case {
        float accumulator;
        std::uint8_t byte;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {0.5f, 0},     {1.5f, 2},     {2.5f, 2},   {3.4999f, 3},    {62.5f, 62},
        {63.5f, 64},   {254.5f, 254}, {255.5f, 0}, {300.0f, 44},    {-0.5f, 0},
        {-1.5f, 254},  {1e6f, 64},     {inf, 0},    {-inf, 0},       {std::numeric_limits<float>::quiet_NaN(), 0},
        // Beyond 32 bits there is no integer to take the low byte of: 0, as
        // the 387's integer indefinite gives.
        {3e9f, 0},     {-3e9f, 0},
    };
    for (const Case& c : cases) {
        Show s;
        Display_State& ds = s.d().display;
        const Palette target = Filled(7);
        ds.Current_Palette = target;
        ds.Fade_Accumulator.fill(7.0f);
        ds.Fade_Accumulator[5] = c.accumulator;
        EXPECT_FALSE(Palette_Fade_Step(s.d(), target.data()));
        EXPECT_EQ(ds.Current_Palette[5], c.byte) << c.accumulator;
        EXPECT_EQ(ds.Current_Palette[4], 7);
    }
}

}  // namespace
}  // namespace zdemo
