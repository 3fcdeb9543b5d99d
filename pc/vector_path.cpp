// The one place that asks the processor what it has.
#include "pc/vector_path.h"

namespace zdemo {

namespace vector_path_detail {

// Constant-initialised, so a call from any other file's start-up finds it
// at 0 and asks.
constinit std::atomic<std::uint8_t> Available{0};

namespace {

std::uint8_t Ask_Cpu() {
    std::uint8_t available = 1u << static_cast<unsigned>(Vector_Path::Scalar);
#if defined(__x86_64__)
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2");
    const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                        __builtin_cpu_supports("avx512vl");
    available |= 1u << static_cast<unsigned>(Vector_Path::Sse2);
    if (avx2) available |= 1u << static_cast<unsigned>(Vector_Path::Avx2);
    if (avx512) available |= 1u << static_cast<unsigned>(Vector_Path::Avx512);
#endif
    return available;
}

}  // namespace

std::uint8_t Ask_Once() {
    // Every thread that gets here first works out the same answer, so
    // whichever stores last stores what the others did.
    static const std::uint8_t asked = Ask_Cpu();
    Available.store(asked, std::memory_order_relaxed);
    return asked;
}

}  // namespace vector_path_detail

Vector_Path Fastest_Vector_Path() {
    static const Vector_Path fastest = Usable_Vector_Path(Vector_Path::Avx512);
    return fastest;
}

Vector_Path Usable_Vector_Path(Vector_Path path) {
    for (auto p = static_cast<int>(path); p > 0; --p)
        if (Vector_Path_Available(static_cast<Vector_Path>(p))) return static_cast<Vector_Path>(p);
    return Vector_Path::Scalar;
}

}  // namespace zdemo
