// The host processor's vector paths, and the one path that the whole process
// takes. Every routine with a vector form (the renderer's set-up and fill and
// its transform, the Z_Buffer clear, the page copy, the palette fade) is
// given the show's path (Demo::path) and takes it as given: none asks the
// processor again. Each path gives the same results as the scalar one; the
// tests run every path up to the chosen one.
#pragma once

#include <cstdint>

// ZDEMO_X86_VECTORS is 1 where the build holds the x86 vector paths: an
// x86-64 compiler, and the ZDEMO_VECTOR_PATHS option on (it is off when
// ZDEMO_NO_VECTOR_PATHS is defined). Every x86 vector routine is compiled
// under it only; elsewhere the scalar path is the only one.
#if defined(__x86_64__) && !defined(ZDEMO_NO_VECTOR_PATHS)
#define ZDEMO_X86_VECTORS 1
#else
#define ZDEMO_X86_VECTORS 0
#endif

namespace zdemo {

enum class Vector_Path : std::uint8_t {
    Scalar,  // one byte, component or pixel at a time
    Sse2,    // any x86-64 processor
    Avx2,    // where the processor has AVX2
    Avx512,  // where it has AVX-512 F, BW and VL: masked compares and stores
};

// The names ZDEMO_VECTOR_PATH takes: "scalar", "sse2", "avx2", "avx512".
const char* Vector_Path_Name(Vector_Path path);

// The widest path of this processor and build.
Vector_Path Widest_Vector_Path();

// The path that the environment's ZDEMO_VECTOR_PATH (value, or null when it
// is not set) allows where widest is the widest path there is: the path it
// names or widest, whichever is narrower. An empty value caps nothing; a
// value that names no path caps nothing either, and known is false.
struct Vector_Path_Cap {
    Vector_Path path;
    bool known;
};
Vector_Path_Cap Cap_Vector_Path(const char* value, Vector_Path widest);

// The process's path: the widest path, capped by ZDEMO_VECTOR_PATH. Worked
// out on the first call; a value that names no path is told once on
// standard error.
Vector_Path Chosen_Vector_Path();

// Whether a routine may be given path: it is the chosen path or a narrower
// one.
inline bool Vector_Path_Available(Vector_Path path) { return path <= Chosen_Vector_Path(); }

}  // namespace zdemo
