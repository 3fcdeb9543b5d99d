// Memory that reads as zero without being written up front: every block a
// Zeroed_Vector is made with reads as zero, even where the allocator hands
// back memory an earlier block dirtied.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "pc/zeroed_memory.h"

namespace zdemo {
namespace {

TEST(Zeroed_Vector, EveryNewBlockReadsAsZeroAfterDirtyOnes) {
    // Small blocks come back from the allocator's free lists as they were
    // left; large ones are fresh pages. Each is made, checked, dirtied and
    // let go several times, so a later one may reuse an earlier's memory.
    for (const std::size_t n : {std::size_t{1}, std::size_t{24}, std::size_t{4000}, std::size_t{100000},
                                std::size_t{16} << 20}) {
        for (int round = 0; round < 4; ++round) {
            Zeroed_Vector<std::uint8_t> v(n);
            ASSERT_EQ(v.size(), n);
            EXPECT_TRUE(std::all_of(v.begin(), v.end(), [](std::uint8_t b) { return b == 0; }))
                << n << " bytes, round " << round;
            std::memset(v.data(), 0xA5, n);
        }
    }
    for (int round = 0; round < 4; ++round) {
        Zeroed_Vector<std::int32_t> v(5000);
        EXPECT_TRUE(std::all_of(v.begin(), v.end(), [](std::int32_t x) { return x == 0; })) << "round " << round;
        std::fill(v.begin(), v.end(), -1);
    }
}

TEST(Zeroed_Vector, ValuesGivenAreKeptAndCopiesAreWhole) {
    Zeroed_Vector<std::uint8_t> v(1000, 7);
    EXPECT_TRUE(std::all_of(v.begin(), v.end(), [](std::uint8_t b) { return b == 7; }));
    v.assign(3000, 9);
    EXPECT_TRUE(std::all_of(v.begin(), v.end(), [](std::uint8_t b) { return b == 9; }));
    v[1234] = 1;
    const Zeroed_Vector<std::uint8_t> copy = v;
    EXPECT_EQ(copy, v);
    const Zeroed_Vector<std::uint8_t> moved = std::move(v);
    EXPECT_EQ(moved, copy);
}

}  // namespace
}  // namespace zdemo
