// Splitting pixel groups into planes: a 4 x 4 byte transpose, done with
// vector shuffles. Every path writes exactly the bytes of the bytewise one.
#include "display/vector_paths.h"

#include <algorithm>
#include <cstring>

#if ZDEMO_X86_VECTORS
#include <immintrin.h>
#endif

namespace zdemo {

namespace {

void Split_Bytewise(const std::array<std::uint8_t*, 4>& plane, const std::uint8_t* groups, std::uint32_t from,
                    std::uint32_t count) {
    std::uint32_t k = from;
    // Four groups at a time through local copies, which the compiler keeps
    // in registers; the planes may not alias the buffer, which it cannot
    // know of the pointers themselves.
    for (; k + 4 <= count; k += 4) {
        std::uint8_t in[16];
        std::memcpy(in, groups + 4 * std::size_t{k}, sizeof in);
        for (std::size_t p = 0; p < 4; ++p) {
            const std::uint8_t out[4] = {in[p], in[4 + p], in[8 + p], in[12 + p]};
            std::memcpy(plane[p] + k, out, sizeof out);
        }
    }
    for (; k < count; ++k)
        for (std::size_t p = 0; p < 4; ++p) plane[p][k] = groups[4 * std::size_t{k} + p];
}

#if ZDEMO_X86_VECTORS

// Sixteen groups a step. Three rounds of byte interleaves sort the bytes of
// four registers by plane (each round halves the distance between bytes of
// one plane), and a last 64-bit interleave joins the halves.
std::uint32_t Split_Sse2(const std::array<std::uint8_t*, 4>& plane, const std::uint8_t* groups, std::uint32_t count) {
    std::uint8_t* const p0 = plane[0];
    std::uint8_t* const p1 = plane[1];
    std::uint8_t* const p2 = plane[2];
    std::uint8_t* const p3 = plane[3];
    std::uint32_t k = 0;
    for (; k + 16 <= count; k += 16) {
        const std::uint8_t* in = groups + 4 * std::size_t{k};
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));       // groups 0 to 3
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));  // 4 to 7
        const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32));  // 8 to 11
        const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 48));  // 12 to 15
        // Byte p of group g is written p.g below.
        const __m128i t0 = _mm_unpacklo_epi8(v0, v1);  // 0.0 0.4 1.0 1.4 2.0 2.4 3.0 3.4 0.1 0.5 ...
        const __m128i t1 = _mm_unpackhi_epi8(v0, v1);  // 0.2 0.6 1.2 1.6 ... 0.3 0.7 ...
        const __m128i t2 = _mm_unpacklo_epi8(v2, v3);
        const __m128i t3 = _mm_unpackhi_epi8(v2, v3);
        const __m128i u0 = _mm_unpacklo_epi8(t0, t1);  // 0.0 0.2 0.4 0.6 1.0 1.2 1.4 1.6 2.0 ... 3.6
        const __m128i u1 = _mm_unpackhi_epi8(t0, t1);  // 0.1 0.3 0.5 0.7 1.1 ... 3.7
        const __m128i u2 = _mm_unpacklo_epi8(t2, t3);
        const __m128i u3 = _mm_unpackhi_epi8(t2, t3);
        const __m128i w0 = _mm_unpacklo_epi8(u0, u1);  // 0.0 to 0.7, 1.0 to 1.7
        const __m128i w1 = _mm_unpackhi_epi8(u0, u1);  // 2.0 to 2.7, 3.0 to 3.7
        const __m128i w2 = _mm_unpacklo_epi8(u2, u3);  // 0.8 to 0.15, 1.8 to 1.15
        const __m128i w3 = _mm_unpackhi_epi8(u2, u3);  // 2.8 to 2.15, 3.8 to 3.15
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p0 + k), _mm_unpacklo_epi64(w0, w2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p1 + k), _mm_unpackhi_epi64(w0, w2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p2 + k), _mm_unpacklo_epi64(w1, w3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p3 + k), _mm_unpackhi_epi64(w1, w3));
    }
    return k;
}

// 16 bytes from in and 16 from in + 64, each half sorted by plane.
__attribute__((target("avx2"))) inline __m256i Sorted_Halves(__m256i by_plane, const std::uint8_t* in) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 64));
    return _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), by_plane);
}

// Thirty-two groups a step. Each 32-byte register is loaded from two places
// 64 bytes apart, so that its low half holds four of groups 0 to 15 and its
// high half the same four of groups 16 to 31. A byte shuffle sorts every half
// by plane (four 32-bit words: planes 0 to 3 of four groups), and a 32-bit
// transpose of the four registers, half by half, gives each plane its 32
// bytes in order.
__attribute__((target("avx2"))) std::uint32_t Split_Avx2(const std::array<std::uint8_t*, 4>& plane,
                                                         const std::uint8_t* groups, std::uint32_t count) {
    const __m256i by_plane = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,  //
                                              0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    // The plane pointers in locals: the byte stores could alias the array
    // they came from, which would make the compiler reload them.
    std::uint8_t* const p0 = plane[0];
    std::uint8_t* const p1 = plane[1];
    std::uint8_t* const p2 = plane[2];
    std::uint8_t* const p3 = plane[3];
    std::uint32_t k = 0;
    for (; k + 32 <= count; k += 32) {
        const std::uint8_t* in = groups + 4 * std::size_t{k};
        // Half h of r_i holds planes 0, 1, 2, 3 of groups 16h + 4i to 16h + 4i + 3.
        const __m256i r0 = Sorted_Halves(by_plane, in);
        const __m256i r1 = Sorted_Halves(by_plane, in + 16);
        const __m256i r2 = Sorted_Halves(by_plane, in + 32);
        const __m256i r3 = Sorted_Halves(by_plane, in + 48);
        const __m256i t0 = _mm256_unpacklo_epi32(r0, r1);  // planes 0 and 1 of r0, r1
        const __m256i t1 = _mm256_unpackhi_epi32(r0, r1);  // planes 2 and 3
        const __m256i t2 = _mm256_unpacklo_epi32(r2, r3);
        const __m256i t3 = _mm256_unpackhi_epi32(r2, r3);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p0 + k), _mm256_unpacklo_epi64(t0, t2));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p1 + k), _mm256_unpackhi_epi64(t0, t2));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p2 + k), _mm256_unpacklo_epi64(t1, t3));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p3 + k), _mm256_unpackhi_epi64(t1, t3));
    }
    return k;
}

// GCC 12 takes the undefined values that its own AVX-512 intrinsics start
// from for uninitialised ones (a false warning).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

// Sixty-four groups a step, from four 64-byte registers of sixteen groups
// each, into one 64-byte store per plane. A byte shuffle sorts each
// 16-byte lane by plane (four 32-bit words: planes 0 to 3 of four groups); a
// two-register 32-bit permute gathers planes 0 and 1 (or 2 and 3) of
// thirty-two groups, one plane in each 32-byte half; a 256-bit interleave of
// the two such registers of the step gives each plane its 64 bytes in order.
// Byte shuffles within lanes and 32-bit permutes across them both come with
// AVX-512 F and BW; here they were faster than one byte permute across the
// register (VBMI) for the same work.
__attribute__((target("avx512f,avx512bw"))) std::uint32_t Split_Avx512(const std::array<std::uint8_t*, 4>& plane,
                                                                          const std::uint8_t* groups, std::uint32_t count) {
    const __m512i by_plane = _mm512_broadcast_i32x4(_mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
    // Word j of the 32-bit permute's result: plane j / 8 (or 2 + j / 8) of
    // lane j mod 8 of the two registers, the second register's words from 16.
    alignas(64) std::int32_t low_planes[16], high_planes[16];
    for (int j = 0; j < 16; ++j) {
        low_planes[j] = 4 * (j % 8) + j / 8;
        high_planes[j] = 4 * (j % 8) + 2 + j / 8;
    }
    const __m512i to_01 = _mm512_load_si512(low_planes);
    const __m512i to_23 = _mm512_load_si512(high_planes);
    std::uint8_t* const p0 = plane[0];
    std::uint8_t* const p1 = plane[1];
    std::uint8_t* const p2 = plane[2];
    std::uint8_t* const p3 = plane[3];
    std::uint32_t k = 0;
    for (; k + 64 <= count; k += 64) {
        const std::uint8_t* in = groups + 4 * std::size_t{k};
        const __m512i g0 = _mm512_shuffle_epi8(_mm512_loadu_si512(in), by_plane);
        const __m512i g1 = _mm512_shuffle_epi8(_mm512_loadu_si512(in + 64), by_plane);
        const __m512i g2 = _mm512_shuffle_epi8(_mm512_loadu_si512(in + 128), by_plane);
        const __m512i g3 = _mm512_shuffle_epi8(_mm512_loadu_si512(in + 192), by_plane);
        const __m512i a01 = _mm512_permutex2var_epi32(g0, to_01, g1);
        const __m512i a23 = _mm512_permutex2var_epi32(g0, to_23, g1);
        const __m512i b01 = _mm512_permutex2var_epi32(g2, to_01, g3);
        const __m512i b23 = _mm512_permutex2var_epi32(g2, to_23, g3);
        _mm512_storeu_si512(p0 + k, _mm512_shuffle_i64x2(a01, b01, 0x44));
        _mm512_storeu_si512(p1 + k, _mm512_shuffle_i64x2(a01, b01, 0xEE));
        _mm512_storeu_si512(p2 + k, _mm512_shuffle_i64x2(a23, b23, 0x44));
        _mm512_storeu_si512(p3 + k, _mm512_shuffle_i64x2(a23, b23, 0xEE));
    }
    return k;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif

}  // namespace

void Split_Groups([[maybe_unused]] Vector_Path path, const std::array<std::uint8_t*, 4>& plane, const std::uint8_t* groups,
                  std::uint32_t count) {
    std::uint32_t done = 0;
#if ZDEMO_X86_VECTORS
    // Stores that straddle two cache lines cost twice; the planes lie 64 KiB
    // apart, so bringing plane 0 to a 64-byte boundary (32 for AVX2) brings
    // all four. What the widest step leaves goes to the narrower ones.
    auto from = [&](std::uint32_t k) {
        return std::array<std::uint8_t*, 4>{plane[0] + k, plane[1] + k, plane[2] + k, plane[3] + k};
    };
    if (path >= Vector_Path::Avx512) {
        const auto misalignment = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(plane[0]) & 63);
        const std::uint32_t lead = std::min<std::uint32_t>((64 - misalignment) & 63, count);
        Split_Bytewise(plane, groups, 0, lead);
        done = lead + Split_Avx512(from(lead), groups + 4 * std::size_t{lead}, count - lead);
    } else if (path >= Vector_Path::Avx2) {
        const auto misalignment = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(plane[0]) & 31);
        const std::uint32_t lead = std::min<std::uint32_t>((32 - misalignment) & 31, count);
        Split_Bytewise(plane, groups, 0, lead);
        done = lead;
    }
    if (path >= Vector_Path::Avx2) done += Split_Avx2(from(done), groups + 4 * std::size_t{done}, count - done);
    if (path != Vector_Path::Scalar) done += Split_Sse2(from(done), groups + 4 * std::size_t{done}, count - done);
#endif
    Split_Bytewise(plane, groups, done, count);
}

}  // namespace zdemo
