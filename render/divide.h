// Division by a small positive divisor without the processor's divide
// instruction, which costs more than everything else a column or an edge
// does. The quotient is exactly a / n truncated toward zero, for every
// signed 32-bit a.
//
// For 1 <= n <= Reciprocal_Divisors the table holds M = ceil(2^40 / n), and
// floor(|a| M / 2^40) = floor(|a| / n): writing M n = 2^40 + e with
// 0 <= e < n, and |a| = q n + r with 0 <= r < n,
//     |a| M / 2^40 = q + (r + |a| e / 2^40) / n,
// and |a| e < 2^31 * 2^9 = 2^40, so the fraction stays below (r + 1) / n <= 1
// and the floor is q. The sign goes back on afterwards; |a| is at most 2^31,
// and -2^31 / 1 comes back as -2^31.
#pragma once

#include <array>
#include <cstdint>

namespace zdemo {

constexpr std::int32_t Reciprocal_Divisors = 512;
constexpr int Reciprocal_Shift = 40;

constexpr std::array<std::uint64_t, Reciprocal_Divisors + 1> Make_Reciprocals() {
    std::array<std::uint64_t, Reciprocal_Divisors + 1> table{};
    for (std::uint64_t n = 1; n <= static_cast<std::uint64_t>(Reciprocal_Divisors); ++n)
        table[n] = ((std::uint64_t{1} << Reciprocal_Shift) + n - 1) / n;
    return table;
}
inline constexpr std::array<std::uint64_t, Reciprocal_Divisors + 1> Reciprocals = Make_Reciprocals();

// a / n truncated toward zero, for n >= 1.
inline std::int32_t Divide_Toward_Zero(std::int32_t a, std::int32_t n) {
#if defined(__SIZEOF_INT128__)
    if (n <= Reciprocal_Divisors) {
        __extension__ using U128 = unsigned __int128;
        // Without branches: sign is 0 or all ones, and x ^ sign - sign is x
        // or its negation, in unsigned arithmetic.
        const std::uint32_t sign = static_cast<std::uint32_t>(a < 0) * 0xFFFFFFFFu;
        const std::uint32_t magnitude = (static_cast<std::uint32_t>(a) ^ sign) - sign;
        const auto q = static_cast<std::uint32_t>(
            (static_cast<U128>(magnitude) * Reciprocals[static_cast<std::size_t>(n)]) >> Reciprocal_Shift);
        return static_cast<std::int32_t>((q ^ sign) - sign);
    }
#endif
    return a / n;
}

}  // namespace zdemo
