// The palette operations against their definitions written out the long way
// in this file: the upload as 1,024 port writes, the fade step component by
// component in scalar arithmetic. The show's versions take shortcuts (the
// DAC table written straight, several components at a time); these tests
// hold every path of them to every bit of the long way, over awkward
// accumulators included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "display/vector_paths.h"
#include "support/show_fixture.h"

namespace zdemo {
namespace {

using testing::Show;

TEST(Palette_Upload, LeavesTheDacAsThePortWritesDo) {
    Show s;
    Vga by_ports = s.pc->vga;
    Palette p{};
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 91 + 7);
    // Start both from a colour left half written.
    for (Vga* vga : {&s.pc->vga, &by_ports}) {
        vga->Out8(Port_Dac_Write_Index, 200);
        vga->Out8(Port_Dac_Data, 5);
    }
    for (int i = 0; i < Dac_Entries; ++i) {
        by_ports.Out8(Port_Dac_Write_Index, static_cast<std::uint8_t>(i));
        for (int c = 0; c < 3; ++c) by_ports.Out8(Port_Dac_Data, p[static_cast<std::size_t>(i * 3 + c)]);
    }
    Palette_Upload(s.d(), p.data());
    EXPECT_EQ(s.pc->vga.dac, by_ports.dac);
    EXPECT_EQ(s.pc->vga.dac_write_index, by_ports.dac_write_index);
    EXPECT_EQ(s.pc->vga.dac_component, by_ports.dac_component);
    // A write after the upload lands where it would after the port writes.
    s.pc->vga.Out8(Port_Dac_Data, 33);
    by_ports.Out8(Port_Dac_Data, 33);
    EXPECT_EQ(s.pc->vga.dac, by_ports.dac);
}

// One fade step as its definition reads.
bool Reference_Fade_Step(Palette& current, std::array<float, 768>& acc, const std::uint8_t* target, std::int32_t divisor) {
    std::array<float, 768> step{};
    for (std::size_t i = 0; i < 768; ++i)
        step[i] = static_cast<float>((static_cast<double>(target[i]) - static_cast<double>(acc[i])) /
                                     static_cast<double>(divisor));
    bool changed = false;
    for (std::size_t i = 0; i < 768; ++i) {
        if (current[i] != target[i]) {
            changed = true;
            acc[i] = static_cast<float>(static_cast<double>(acc[i]) + static_cast<double>(step[i]));
        }
        const double r = std::nearbyint(static_cast<double>(acc[i]));
        current[i] = r > -2147483648.0 && r < 2147483648.0 ? static_cast<std::uint8_t>(static_cast<std::int64_t>(r) & 0xFF)
                                                           : 0;
    }
    return changed;
}

bool Same_Bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Path_Case {
    Vector_Path path;
    const char* name;
};
constexpr Path_Case Paths[] = {
    {Vector_Path::Scalar, "scalar"}, {Vector_Path::Sse2, "sse2"}, {Vector_Path::Avx2, "avx2"}, {Vector_Path::Avx512, "avx512"}};

// Random states with awkward accumulators, some bytes at their target and
// some not, three steps each.
void Expect_Fade_Matches_Definition(const Path_Case& pc) {
    const float awkward[] = {0.0f, -0.0f, 0.5f, 1.5f, 2.5f, -0.5f, -1.5f, 254.5f, 255.5f, 62.49999f, 1e-40f,
                             2147483520.0f, 2147483648.0f, -2147483648.0f, -2147483904.0f, 1e20f, -1e20f,
                             std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(), 300.0f, -7.25f};
    const std::int32_t divisors[] = {1, 8, 20, 30, 3, 0, -5};
    std::mt19937 random(20240601u);
    for (std::int32_t divisor : divisors)
        for (int trial = 0; trial < 20; ++trial) {
            Show s;
            Demo& d = s.d();
            Palette target{};
            for (auto& b : target) b = static_cast<std::uint8_t>(random() % 4 == 0 ? 255 : random() % 64);
            for (std::size_t i = 0; i < 768; ++i) {
                const unsigned kind = random() % 8;
                float v = kind == 0 ? awkward[random() % std::size(awkward)]
                                    : static_cast<float>(random() % 25600) / 100.0f;
                d.display.Fade_Accumulator[i] = v;
                // Bytes that differ from the target and bytes that match it.
                d.display.Current_Palette[i] = kind < 3 ? target[i] : static_cast<std::uint8_t>(random());
            }
            if (trial == 0) d.display.Current_Palette = target;  // nothing to do: false, nothing moves
            d.display.Fade_Divisor = divisor;
            Palette current = d.display.Current_Palette;
            std::array<float, 768> acc = d.display.Fade_Accumulator;
            for (int step = 0; step < 3; ++step) {
                const bool expected = Reference_Fade_Step(current, acc, target.data(), divisor);
                ASSERT_EQ(Fade_Step(pc.path, d.display, target.data()), expected)
                    << pc.name << ", divisor " << divisor << " trial " << trial;
                ASSERT_EQ(d.display.Current_Palette, current) << pc.name << ", divisor " << divisor << " trial " << trial;
                for (std::size_t i = 0; i < 768; ++i)
                    ASSERT_TRUE(Same_Bits(d.display.Fade_Accumulator[i], acc[i]))
                        << pc.name << ", divisor " << divisor << " trial " << trial << " component " << i << ": "
                        << d.display.Fade_Accumulator[i] << " against " << acc[i];
            }
        }
}

// Everything at its target but one component, at every position.
void Expect_A_Lone_Component_Reports_A_Change(const Path_Case& pc) {
    Palette target{};
    for (std::size_t i = 0; i < target.size(); ++i) target[i] = static_cast<std::uint8_t>(i % 64);
    for (std::size_t lone = 0; lone < 768; ++lone) {
        Show s;
        Demo& d = s.d();
        Palette_Reset(d, target.data());
        d.display.Current_Palette[lone] = static_cast<std::uint8_t>(target[lone] + 9);
        d.display.Fade_Accumulator[lone] = static_cast<float>(target[lone] + 9);
        d.display.Fade_Divisor = 20;
        Palette current = d.display.Current_Palette;
        std::array<float, 768> acc = d.display.Fade_Accumulator;
        ASSERT_TRUE(Reference_Fade_Step(current, acc, target.data(), 20));
        ASSERT_TRUE(Fade_Step(pc.path, d.display, target.data())) << pc.name << ", component " << lone;
        ASSERT_EQ(d.display.Current_Palette, current) << pc.name << ", component " << lone;
        ASSERT_TRUE(Same_Bits(d.display.Fade_Accumulator[lone], acc[lone])) << pc.name << ", component " << lone;
    }
}

TEST(Palette_Fade_Step, EveryPathMatchesTheDefinitionBitForBit) {
    for (const Path_Case& pc : Paths)
        if (Vector_Path_Available(pc.path)) Expect_Fade_Matches_Definition(pc);
}

TEST(Palette_Fade_Step, OnEveryPathALoneUnfinishedComponentAnywhereReportsAChange) {
    for (const Path_Case& pc : Paths)
        if (Vector_Path_Available(pc.path)) Expect_A_Lone_Component_Reports_A_Change(pc);
}

TEST(Palette_Fade_Step, TheShowTakesItsOwnPath) {
    Show a;
    Show b;
    for (Show* s : {&a, &b}) {
        Palette_Reset(s->d(), Black_Palette.data());
        s->d().display.Fade_Divisor = 8;
    }
    Palette target{};
    for (std::size_t i = 0; i < target.size(); ++i) target[i] = static_cast<std::uint8_t>(i % 64);
    EXPECT_TRUE(Palette_Fade_Step(a.d(), target.data()));
    EXPECT_TRUE(Fade_Step(Vector_Path::Scalar, b.d().display, target.data()));
    EXPECT_EQ(a.d().display.Current_Palette, b.d().display.Current_Palette);
}

}  // namespace
}  // namespace zdemo
