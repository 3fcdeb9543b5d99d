// The 386's integer arithmetic, written so that C++ never meets an
// undefined signed overflow: 8-, 16- and 32-bit wrap-around, arithmetic
// shifts, truncating division, 16.16 fixed point, and little-endian access to
// byte memory.
//
// The show relies on wrap-around everywhere (angles modulo 256, positions
// modulo 65,536, depths in 16.16). Every such operation goes through these
// helpers; nothing else in the code adds signed values that could overflow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zdemo {

// Wrap to a width: the low bits, read as signed or unsigned.
constexpr std::int8_t Wrap8(std::int64_t v) { return static_cast<std::int8_t>(static_cast<std::uint8_t>(v & 0xFF)); }
constexpr std::uint8_t Wrap8u(std::int64_t v) { return static_cast<std::uint8_t>(v & 0xFF); }
constexpr std::int16_t Wrap16(std::int64_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF)); }
constexpr std::uint16_t Wrap16u(std::int64_t v) { return static_cast<std::uint16_t>(v & 0xFFFF); }
constexpr std::int32_t Wrap32(std::int64_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) & 0xFFFFFFFFu));
}
constexpr std::uint32_t Wrap32u(std::int64_t v) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) & 0xFFFFFFFFu); }

// Additions and subtractions at a width, wrapping like the 386's ADD and SUB.
constexpr std::uint8_t Add8u(std::uint8_t a, std::int64_t b) { return Wrap8u(static_cast<std::int64_t>(a) + b); }
constexpr std::int8_t Add8(std::int8_t a, std::int64_t b) { return Wrap8(static_cast<std::int64_t>(a) + b); }
constexpr std::int16_t Add16(std::int16_t a, std::int64_t b) { return Wrap16(static_cast<std::int64_t>(a) + b); }
constexpr std::uint16_t Add16u(std::uint16_t a, std::int64_t b) { return Wrap16u(static_cast<std::int64_t>(a) + b); }
constexpr std::int32_t Add32(std::int32_t a, std::int64_t b) { return Wrap32(static_cast<std::int64_t>(a) + b); }
constexpr std::int16_t Sub16(std::int16_t a, std::int64_t b) { return Wrap16(static_cast<std::int64_t>(a) - b); }
constexpr std::int32_t Sub32(std::int32_t a, std::int64_t b) { return Wrap32(static_cast<std::int64_t>(a) - b); }
constexpr std::int16_t Neg16(std::int16_t a) { return Wrap16(-static_cast<std::int64_t>(a)); }
constexpr std::int8_t Neg8(std::int8_t a) { return Wrap8(-static_cast<std::int64_t>(a)); }

// 32-bit product that keeps the low 32 bits, like IMUL r32, r32.
constexpr std::int32_t Mul32(std::int32_t a, std::int32_t b) {
    return Wrap32(static_cast<std::int64_t>(a) * static_cast<std::int64_t>(b));
}

// Arithmetic shift right (SAR): the floor of v / 2^n, for any sign.
constexpr std::int32_t Sar32(std::int32_t v, int n) {
    return static_cast<std::int32_t>(static_cast<std::int64_t>(v) >> n);
}
constexpr std::int64_t Sar64(std::int64_t v, int n) { return v >> n; }

// Shift left at 32 bits, wrapping (SHL on a signed register).
constexpr std::int32_t Shl32(std::int32_t v, int n) {
    return Wrap32(static_cast<std::int64_t>(static_cast<std::uint32_t>(v)) << n);
}

// Signed division truncating toward zero (IDIV). The caller makes sure the
// divisor is not zero; the one overflowing case, INT32_MIN / -1, gives the
// wrapped quotient instead of the processor's fault.
constexpr std::int32_t Div32(std::int32_t a, std::int32_t b) {
    return Wrap32(static_cast<std::int64_t>(a) / static_cast<std::int64_t>(b));
}

// 16.16 fixed point.
using Fixed = std::int32_t;
constexpr int Frac_Bits = 16;
constexpr Fixed To_Fixed(std::int16_t v) { return Shl32(v, Frac_Bits); }
constexpr std::int16_t Fixed_Floor16(Fixed v) { return Wrap16(Sar32(v, Frac_Bits)); }

// Little-endian loads and stores in byte memory. The caller is responsible
// for the bounds; these only spell out the byte order.
inline std::uint16_t Get_U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::int16_t Get_S16(const std::uint8_t* p) { return static_cast<std::int16_t>(Get_U16(p)); }
inline std::uint32_t Get_U32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::int32_t Get_S32(const std::uint8_t* p) { return static_cast<std::int32_t>(Get_U32(p)); }
inline void Put_U16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put_S16(std::uint8_t* p, std::int16_t v) { Put_U16(p, static_cast<std::uint16_t>(v)); }
inline void Put_U32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}
inline void Put_S32(std::uint8_t* p, std::int32_t v) { Put_U32(p, static_cast<std::uint32_t>(v)); }

}  // namespace zdemo
