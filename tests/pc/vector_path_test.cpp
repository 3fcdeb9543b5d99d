// The process's one vector path: ZDEMO_VECTOR_PATH caps the widest path
// this processor and build have, and the show's Demo takes the result.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "pc/vector_path.h"

namespace zdemo {
namespace {

constexpr Vector_Path Scalar = Vector_Path::Scalar;
constexpr Vector_Path Sse2 = Vector_Path::Sse2;
constexpr Vector_Path Avx2 = Vector_Path::Avx2;
constexpr Vector_Path Avx512 = Vector_Path::Avx512;

TEST(Vector_Path, The_Environment_Caps_The_Widest_Path) {
    struct Case {
        const char* value;
        Vector_Path widest;
        Vector_Path path;
        bool known;
    };
    const Case cases[] = {
        {nullptr, Avx512, Avx512, true},  {"", Avx2, Avx2, true},
        {"scalar", Avx512, Scalar, true}, {"sse2", Avx512, Sse2, true},
        {"avx2", Avx512, Avx2, true},     {"avx512", Avx512, Avx512, true},
        // A path the processor lacks caps nothing: the widest it has is taken.
        {"avx512", Avx2, Avx2, true},     {"avx2", Sse2, Sse2, true},
        {"sse2", Scalar, Scalar, true},   {"scalar", Scalar, Scalar, true},
        // Names are taken as written, whole.
        {"AVX2", Avx512, Avx512, false},  {"avx", Avx2, Avx2, false},
        {"avx2 ", Avx512, Avx512, false}, {"none", Sse2, Sse2, false},
    };
    for (const Case& c : cases) {
        const Vector_Path_Cap cap = Cap_Vector_Path(c.value, c.widest);
        const std::string what = std::string(c.value ? c.value : "(unset)") + " on " + Vector_Path_Name(c.widest);
        EXPECT_EQ(cap.path, c.path) << what;
        EXPECT_EQ(cap.known, c.known) << what;
    }
}

TEST(Vector_Path, Every_Name_Is_Taken_Back_As_Its_Path) {
    for (Vector_Path path : {Scalar, Sse2, Avx2, Avx512}) {
        const Vector_Path_Cap cap = Cap_Vector_Path(Vector_Path_Name(path), Avx512);
        EXPECT_EQ(cap.path, path) << Vector_Path_Name(path);
        EXPECT_TRUE(cap.known);
    }
}

TEST(Vector_Path, The_Chosen_Path_Is_The_Widest_Capped_By_The_Environment) {
    const char* value = std::getenv("ZDEMO_VECTOR_PATH");
    EXPECT_EQ(Chosen_Vector_Path(), Cap_Vector_Path(value, Widest_Vector_Path()).path);
    // Capped to SSE2 (a ctest run of its own), an x86 build takes SSE2.
    if (value != nullptr && std::string(value) == "sse2" && ZDEMO_X86_VECTORS) {
        EXPECT_EQ(Chosen_Vector_Path(), Sse2);
    }
    EXPECT_TRUE(Vector_Path_Available(Chosen_Vector_Path()));
    EXPECT_TRUE(Vector_Path_Available(Scalar));
    for (Vector_Path path : {Sse2, Avx2, Avx512})
        EXPECT_EQ(Vector_Path_Available(path), path <= Chosen_Vector_Path()) << Vector_Path_Name(path);
#if !ZDEMO_X86_VECTORS
    // A build without the x86 vector paths has the scalar one alone.
    EXPECT_EQ(Widest_Vector_Path(), Scalar);
#endif
}

}  // namespace
}  // namespace zdemo
