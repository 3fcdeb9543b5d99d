// The display's vector paths: the page copy's split of pixel groups into
// planes, and the palette's fade step. Each takes the path it is given (the
// show's, Demo::path; a path wider than its widest form takes that form);
// the tests hold every path to the plain definition.
#pragma once

#include <array>
#include <cstdint>

#include "pc/vector_path.h"

namespace zdemo {

struct Display_State;

// For k from 0 to count - 1: plane[p][k] = groups[4k + p], p = 0 to 3. The
// page copy's inner step.
void Split_Groups(Vector_Path path, const std::array<std::uint8_t*, 4>& plane, const std::uint8_t* groups,
                  std::uint32_t count);

// One step of Palette_Fade_Step on the display state, by the given path.
bool Fade_Step(Vector_Path path, Display_State& s, const std::uint8_t* target);

}  // namespace zdemo
