// The user's terminal: standard input in raw mode, for keys one by one
// without echo (the saved mode comes back on every way out: a normal end,
// exit(), a terminating signal and a crash); and the one way out for the
// console's bytes and the host's notes, which keeps track of where the
// terminal's cursor stands.
#pragma once

#include <string_view>

namespace zdemo {

// Puts the terminal on fd into raw mode when fd is a terminal; answers
// whether it did.
bool Terminal_Enter_Raw(int fd);
// Restores the saved mode, if any. Async-signal-safe; may be called often.
void Terminal_Restore();
// After the closing line, which ends without a line end: when fd is a
// terminal and the console's last byte there was not a line end, puts the
// cursor on a line of its own (as DOS put its prompt); a pipe or a file
// keeps the show's bytes exactly.
void Terminal_End_Line(int fd);

// Writes the console's bytes to fd (nothing when fd is negative), retrying
// on EINTR, until they are out or the reader has gone. A pipe or a file
// gets the show's bytes exactly; a terminal gets them as a DOS screen showed
// them: a NUL as a blank. Remembers whether the last byte was a line end.
void Write_Console(int fd, std::string_view bytes);

// Whether fd and standard error are one terminal.
bool Shares_Terminal_With_Stderr(int fd);

// One line on standard error (its line end added when it has none). When
// standard error is the terminal that shows the console and the console's
// line stands open, the note begins on a line of its own; a status line
// (Write_Status) is taken off first.
void Write_Note(std::string_view line);

// A status line on standard error, a terminal: drawn over the last one, it
// stands below the console's open line, and notes and the console's bytes
// take it off until it is drawn again. End_Status leaves the last one
// standing with a line end.
void Write_Status(std::string_view text);
void End_Status();

}  // namespace zdemo
