// The signals that ask the show to end (SIGINT, SIGTERM, SIGHUP), and the
// terminal's mode on the way out.
//
// A handler only sets a flag and writes one byte into a pipe, so a host that
// blocks in poll() on End_Signal_Fd() wakes at once; hosts that block
// elsewhere wait with a bounded timeout and look at the flag. The byte is
// never read back: once an end has been asked for, every wait returns at
// once.
//
// More such signals while the first is being honoured change nothing for a
// grace period (timeout(1) sends SIGTERM twice at once, a user presses
// Ctrl+C twice): the orderly way out goes on to the closing line. One that
// arrives later, when the first has still not been honoured, ends the
// process the signal's usual way, after the terminal's mode has been
// restored, so a user can always get out.
#pragma once

namespace zdemo {

// How long the first end signal has before a further one forces the end.
inline constexpr long End_Grace_Ms = 2000;

// Installed first thing in main, before anything that could take time.
void Install_End_Signals();
bool End_Signal_Received();
// Readable once an end signal has arrived.
int End_Signal_Fd();

// Tests: forget a signal that arrived.
void Reset_End_Signal_For_Test();

}  // namespace zdemo
