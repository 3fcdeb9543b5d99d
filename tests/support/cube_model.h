// A cube model for the tests that need a small, well-formed object.
#pragma once

#include <cstdint>

#include "tools/datafile/datafile_writer.h"

namespace zdemo::testing {

// A cube of half-size s whose faces run clockwise seen from outside, each
// shaded by a point 30 units out along its normal.
tools::Model Cube(std::int16_t s, std::uint8_t colour);

}  // namespace zdemo::testing
