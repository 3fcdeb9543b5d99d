// The page copy's split of pixel groups into planes: every path the
// processor has, against the rule plane[p][k] = groups[4k + p], at every
// alignment of the planes and at counts around each path's step, with guard
// bytes on both sides of what it may write.
#include <gtest/gtest.h>

#include <vector>

#include "display/vector_paths.h"

namespace zdemo {
namespace {

constexpr std::uint8_t Guard = 0xC3;
constexpr std::size_t Margin = 64;

struct Path_Case {
    Vector_Path path;
    const char* name;
};
constexpr Path_Case Paths[] = {
    {Vector_Path::Scalar, "bytewise"}, {Vector_Path::Sse2, "sse2"}, {Vector_Path::Avx2, "avx2"}, {Vector_Path::Avx512, "avx512"}};

TEST(Split_Groups, EveryPathWritesWhatTheRuleSaysAndNothingElse) {
    const std::uint32_t counts[] = {0,   1,   3,   4,   5,   15,  16,  17,  31,  32,  33,  47,  63,   64,   65,    95,
                                    96,  97,  127, 128, 129, 159, 191, 192, 193, 250, 255, 256, 257, 1000, 19199, 19200};
    std::vector<std::uint8_t> groups(4 * 19200 + 4 * Margin);
    for (std::size_t i = 0; i < groups.size(); ++i) groups[i] = static_cast<std::uint8_t>(i * 167 + i / 251 + 1);
    int paths_run = 0;
    for (const Path_Case& pc : Paths) {
        if (!Vector_Path_Available(pc.path)) continue;
        ++paths_run;
        for (std::uint32_t count : counts)
            // Every start within a cache line, so that the lead before the
            // first aligned step takes each of its lengths.
            for (std::size_t misalign = 0; misalign < 72; misalign += (count > 1000 ? 13 : 1)) {
                // Each plane in a region of its own with guard bytes round it.
                const std::size_t region = count + 2 * Margin + 72;
                std::vector<std::uint8_t> memory(4 * region, Guard);
                std::array<std::uint8_t*, 4> plane{};
                for (std::size_t p = 0; p < 4; ++p) plane[p] = memory.data() + p * region + Margin + misalign;
                const std::uint8_t* from = groups.data() + 4 * (misalign % 7);
                Split_Groups(pc.path, plane, from, count);
                for (std::size_t p = 0; p < 4; ++p) {
                    const std::uint8_t* base = memory.data() + p * region;
                    for (std::size_t at = 0; at < region; ++at) {
                        const auto k = static_cast<std::int64_t>(at) - static_cast<std::int64_t>(Margin + misalign);
                        const std::uint8_t expected =
                            k >= 0 && k < count ? from[4 * static_cast<std::size_t>(k) + p] : Guard;
                        ASSERT_EQ(base[at], expected) << pc.name << ", count " << count << ", misaligned by "
                                                      << misalign << ", plane " << p << ", group " << k;
                    }
                }
            }
    }
    EXPECT_GE(paths_run, 1);
}

}  // namespace
}  // namespace zdemo
