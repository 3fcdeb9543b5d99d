// The one place that asks the processor what it has.
#include "pc/vector_path.h"

namespace zdemo {

namespace {

struct Cpu_Features {
    bool sse2 = false;
    bool avx2 = false;
    bool avx512 = false;
};

// On a target other than x86-64 the flags stay false, which leaves only the Scalar path.
Cpu_Features Ask_Cpu() {
    Cpu_Features f;
#if defined(__x86_64__)
    __builtin_cpu_init();
    // SSE2 belongs to the x86-64 baseline, so it needs no query.
    f.sse2 = true;
    f.avx2 = __builtin_cpu_supports("avx2");
    // AVX2 is required too, so a processor offering this path also offers the narrower ones.
    f.avx512 = f.avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vl");
#endif
    return f;
}

const Cpu_Features& Features() {
    static const Cpu_Features features = Ask_Cpu();
    return features;
}

}  // namespace

bool Vector_Path_Available(Vector_Path path) {
    switch (path) {
    case Vector_Path::Scalar:
        return true;
    case Vector_Path::Sse2:
        return Features().sse2;
    case Vector_Path::Avx2:
        return Features().avx2;
    case Vector_Path::Avx512:
        return Features().avx512;
    }
    return false;
}

Vector_Path Fastest_Vector_Path() {
    static const Vector_Path fastest = Usable_Vector_Path(Vector_Path::Avx512);
    return fastest;
}

Vector_Path Usable_Vector_Path(Vector_Path path) {
    // Steps down through the enumerators, so their order from narrowest to widest matters: with
    // SSE2 but no AVX2, a request for Avx512 (3) fails at 3 and 2 and returns Sse2 (1).
    for (auto p = static_cast<int>(path); p > 0; --p)
        if (Vector_Path_Available(static_cast<Vector_Path>(p))) return static_cast<Vector_Path>(p);
    return Vector_Path::Scalar;
}

}  // namespace zdemo
