// Where a run's time goes, for the benchmark script. With the environment
// variable ZDEMO_PROFILE naming a file, every page flip reads a steady clock
// and adds the time since the previous flip to the account of the script
// state that the flip happens in, and now and then counts the pixels the
// frame drew; when the process ends, the file receives one line per state
// (the format is in profile.cpp). Nothing of it reaches the show's output.
// Without the variable a flip costs one test of a flag.
#pragma once

namespace zdemo {

struct Demo;

// Called by Flip_Page once the frame's time has been paid.
void Profile_Flip(const Demo& d);

}  // namespace zdemo
