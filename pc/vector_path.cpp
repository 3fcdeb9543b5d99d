// The one place that asks the processor what it has, and the process's path.
#include "pc/vector_path.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zdemo {

namespace {

// Detection, the cap from the environment and the final choice run in that order, and
// function-local statics keep the results, so later calls repeat neither the query nor the
// warning.
constexpr Vector_Path Every_Path[] = {Vector_Path::Scalar, Vector_Path::Sse2, Vector_Path::Avx2, Vector_Path::Avx512};

Vector_Path Ask_Processor() {
#if ZDEMO_X86_VECTORS
    __builtin_cpu_init();
    // SSE2 is part of every x86-64 processor, so it needs no test of its own.
    if (!__builtin_cpu_supports("avx2")) return Vector_Path::Sse2;
    // All three subsets are required; a processor with only avx512f falls back to Avx2.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl"))
        return Vector_Path::Avx512;
    return Vector_Path::Avx2;
#else
    return Vector_Path::Scalar;
#endif
}

Vector_Path Choose() {
    const Vector_Path widest = Widest_Vector_Path();
    const char* value = std::getenv("ZDEMO_VECTOR_PATH");
    const Vector_Path_Cap cap = Cap_Vector_Path(value, widest);
    // An unset variable counts as known, so value is not null when printed here.
    if (!cap.known)
        std::fprintf(stderr, "zdemo: ZDEMO_VECTOR_PATH=%s names no path (scalar, sse2, avx2, avx512); taking %s\n", value,
                     Vector_Path_Name(cap.path));
    return cap.path;
}

}  // namespace

const char* Vector_Path_Name(Vector_Path path) {
    switch (path) {
    case Vector_Path::Scalar: return "scalar";
    case Vector_Path::Sse2: return "sse2";
    case Vector_Path::Avx2: return "avx2";
    case Vector_Path::Avx512: return "avx512";
    }
    return "scalar";
}

Vector_Path Widest_Vector_Path() {
    static const Vector_Path widest = Ask_Processor();
    return widest;
}

Vector_Path_Cap Cap_Vector_Path(const char* value, Vector_Path widest) {
    if (value == nullptr || *value == '\0') return {widest, true};
    // Matching is exact, so "AVX2" is unknown. The comparison relies on enumerators running from
    // narrowest to widest: "avx512" with widest Avx2 gives Avx2, "sse2" gives Sse2.
    for (Vector_Path path : Every_Path)
        if (std::strcmp(value, Vector_Path_Name(path)) == 0) return {path < widest ? path : widest, true};
    return {widest, false};
}

Vector_Path Chosen_Vector_Path() {
    static const Vector_Path chosen = Choose();
    return chosen;
}

}  // namespace zdemo
