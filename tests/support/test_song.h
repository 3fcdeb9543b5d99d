// The test song: one channel and one tone, for the tests that need a module
// that loads and plays but whose music is not what they look at.
#pragma once

#include <cstdint>
#include <string>

#include "tools/s3m/s3m_writer.h"

namespace zdemo::testing {

// A square wave named "tone", 64 bytes a period: 32 at `low`, then 32 at
// `high`, looped.
tools::s3m::Sample Square_Tone(std::uint8_t low, std::uint8_t high);

// A tone named "tone" of 64 bytes at the middle value, not looped: silence.
tools::s3m::Sample Silent_Tone();

// One channel, `tone` its one sample, one pattern played once. With
// `note_at_start` the pattern's first row plays the tone at C-4; without,
// the pattern is empty.
tools::s3m::Song One_Tone_Song(const std::string& title, const tools::s3m::Sample& tone, bool note_at_start);

}  // namespace zdemo::testing
