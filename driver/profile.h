// Where a run's time goes, for the benchmark script. With the environment
// variable ZDEMO_PROFILE naming a file, every page flip reads a steady clock
// and adds the time since the previous flip to the account of the script
// state that the flip happens in, and now and then counts the pixels the
// frame drew; when the process ends, the file receives one line per state
// (the format is in profile.cpp). Nothing of it reaches the show's output.
// Without the variable no observer is handed to the display, and a flip
// costs one test of a pointer.
#pragma once

#include "display/display.h"

namespace zdemo {

// The observer that the driver hands to Flip_Page: the accounts' own when
// ZDEMO_PROFILE names a file, else none (nullptr).
Flip_Observer Profile_Flip_Observer();

}  // namespace zdemo
