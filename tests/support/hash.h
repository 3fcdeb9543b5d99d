// FNV-1a, 64 bits: the tests' one hash of pictures, pages and buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zdemo::testing {

constexpr std::uint64_t Fnv1a_Offset = 0xcbf29ce484222325ull;
constexpr std::uint64_t Fnv1a_Prime = 0x100000001b3ull;

// The hash of the bytes, going on from h (so several runs of bytes hash as
// one).
constexpr std::uint64_t Fnv1a(std::span<const std::uint8_t> bytes, std::uint64_t h = Fnv1a_Offset) {
    for (const std::uint8_t b : bytes) h = (h ^ b) * Fnv1a_Prime;
    return h;
}

}  // namespace zdemo::testing
