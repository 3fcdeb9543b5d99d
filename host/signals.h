// The signals that ask the show to end (SIGINT, SIGTERM, SIGHUP), and the
// terminal's mode on the way out.
//
// A handler only sets a flag and writes one byte into a pipe, so a host that
// blocks in poll() on End_Signal_Fd() wakes at once; hosts that block
// elsewhere wait with a bounded timeout and look at the flag. The byte is
// never read back: once an end has been asked for, every wait returns at
// once. A second such signal while the first is still being honoured ends
// the process the signal's usual way, after the terminal's mode has been
// restored, so a user can always get out.
#pragma once

namespace zdemo {

void Install_End_Signals();
bool End_Signal_Received();
// Readable once an end signal has arrived.
int End_Signal_Fd();

// Tests: forget a signal that arrived.
void Reset_End_Signal_For_Test();

}  // namespace zdemo
