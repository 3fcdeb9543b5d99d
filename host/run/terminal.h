// A terminal on standard input in raw mode, for keys one by one without
// echo. The saved mode comes back on every way out: a normal end, exit(),
// a terminating signal and a crash.
#pragma once

namespace zdemo {

// Puts the terminal on fd into raw mode when fd is a terminal; answers
// whether it did.
bool Terminal_Enter_Raw(int fd);
// Restores the saved mode, if any. Async-signal-safe; may be called often.
void Terminal_Restore();
// After the closing line, which ends without a line end: when fd is a
// terminal, puts the cursor on a line of its own (as DOS put its prompt);
// a pipe or a file keeps the show's bytes exactly.
void Terminal_End_Line(int fd);

}  // namespace zdemo
