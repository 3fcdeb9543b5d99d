// The page copy's inner step: 4-byte pixel groups of the background buffer
// split into the four planes. Copy_Picture_To_Page uses the fastest path the
// processor has; the tests hold every path against the planar rule.
#pragma once

#include <array>
#include <cstdint>

namespace zdemo {

enum class Split_Path : std::uint8_t {
    Bytewise,  // one byte at a time
    Sse2,      // 64 bytes a step, any x86-64 processor
    Avx2,      // 128 bytes a step, where the processor has AVX2
};

// Whether this processor and this build can take the path.
bool Split_Path_Available(Split_Path path);
// The path Copy_Picture_To_Page takes.
Split_Path Fastest_Split_Path();

// For k from 0 to count - 1: plane[p][k] = groups[4k + p], p = 0 to 3.
void Split_Groups(Split_Path path, const std::array<std::uint8_t*, 4>& plane, const std::uint8_t* groups,
                  std::uint32_t count);

}  // namespace zdemo
