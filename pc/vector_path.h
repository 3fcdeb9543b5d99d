// The host processor's vector paths. Every routine that has a vector form
// (the renderer's set-up and fill, the Z_Buffer clear, the page copy, the
// palette fade) takes one of these paths; each gives the same results as the
// scalar one, and the tests run every path this processor has.
#pragma once

#include <atomic>
#include <cstdint>

namespace zdemo {

enum class Vector_Path : std::uint8_t {
    Scalar,  // one byte, component or pixel at a time
    Sse2,    // any x86-64 processor
    Avx2,    // where the processor has AVX2
    Avx512,  // where it has AVX-512 F, BW and VL: masked compares and stores
};

namespace vector_path_detail {
// Bit p is set when path p is available; 0 until the processor has been
// asked (the scalar path's bit is always set once it has). The routines that
// take a path ask on every call of a frame, so the answer is one load.
extern std::atomic<std::uint8_t> Available;
std::uint8_t Ask_Once();
}  // namespace vector_path_detail

// Whether this processor and this build can take the path. The processor is
// asked once, on the first call.
inline bool Vector_Path_Available(Vector_Path path) {
    std::uint8_t available = vector_path_detail::Available.load(std::memory_order_relaxed);
    if (available == 0) available = vector_path_detail::Ask_Once();
    const auto bit = static_cast<unsigned>(path);
    return bit < 8 && ((available >> bit) & 1u) != 0;
}
// The widest path this processor has.
Vector_Path Fastest_Vector_Path();
// path where it is available, else the widest available path below it.
Vector_Path Usable_Vector_Path(Vector_Path path);

}  // namespace zdemo
