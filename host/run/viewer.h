// The show in real time as the viewer asks: from a moment of it (--start)
// and, with --loop, again on a fresh machine after each natural end, as an
// exhibition machine would, until a key, a closed window or an end signal.
//
// A run ends naturally when the scene script has run to its end with no key
// taken and no end asked for; a key, an end request (a closed window, a
// signal, --length) or a message that stopped the show ends the loop. Each
// run prints its console lines and its closing line. Only the first run
// begins at --start; the later ones boot a fresh machine at time 0, and
// --length bounds each run.
#pragma once

#include "pc/host.h"
#include "host/run/options.h"

namespace zdemo {

// Runs the show on `host` (it must be able to Restart_At) with the options'
// speed, memory, start, keys and loop, the console's bytes going to
// console_fd (-1: nowhere) on the way to the start moment and at each end.
// Calls after_run(pc) when each run has ended, before the next (tests).
// Returns the exit code of the last run.
int Run_Viewer(Host& host, const Options& options, int console_fd, void (*after_run)(Pc&, void*) = nullptr,
               void* context = nullptr);

}  // namespace zdemo
