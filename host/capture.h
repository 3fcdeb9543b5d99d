// The capture and record hosts: the show on the virtual clock, writing every
// refresh and all the sound (--capture DIR) or handing them to ffmpeg
// (--record FILE). Returns the process exit code.
#pragma once

#include "host/options.h"

namespace zdemo {

int Run_Capture(const Options& options);

}  // namespace zdemo
