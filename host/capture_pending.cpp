// Placeholder until the capture and record hosts land; delete with them.
#include <cstdio>

#include "host/capture.h"

namespace zdemo {

int Run_Capture(const Options&) {
    std::fputs("zdemo: --capture is not available yet\n", stderr);
    return 2;
}

}  // namespace zdemo
