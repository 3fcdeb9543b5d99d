// Every vector path, narrowest first, for the tests that hold each one to the
// scalar path (a test runs those that Vector_Path_Available allows).
#pragma once

#include "pc/vector_path.h"

namespace zdemo::testing {

constexpr Vector_Path Every_Path[] = {Vector_Path::Scalar, Vector_Path::Sse2, Vector_Path::Avx2, Vector_Path::Avx512};

}  // namespace zdemo::testing
