// The signals that ask the show to end (SIGINT, SIGTERM, SIGHUP, SIGQUIT),
// and the terminal's mode on the way out.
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
//
// Every run takes this one path: the real-time hosts, and the capture and
// record hosts, which hold the signals (End_Signal_Hold) until their last
// byte is written.
#pragma once

#include <signal.h>

namespace zdemo {

// SIGINT, SIGTERM, SIGHUP and SIGQUIT.
inline constexpr int End_Signal_Kinds = 4;

// How long the first end signal has before a further one forces the end.
inline constexpr long End_Grace_Ms = 2000;

// Installed first thing in main, before anything that could take time.
void Install_End_Signals();
bool End_Signal_Received();
// Readable once an end signal has arrived.
int End_Signal_Fd();
// When the first end signal arrived (CLOCK_MONOTONIC, in milliseconds), 0
// before one.
long long End_Signal_Ms();
// The end signals that arrived so far (those of the grace period too).
int End_Signal_Count();

// A run that writes files (a capture, a recording) holds the end signals
// from before its show until its last byte is written: the handler above is
// installed while a hold lives (the previous handlers come back when the
// outermost goes). While the show runs, signals are as in every run. Once
// the show has ended (Show_Ended) the request has been honoured: further
// signals are only counted, for the run to look at, and never end the
// process with a file half written. When the outermost hold goes, what
// arrived is forgotten, so that a later run in the process starts from none.
// Holds nest (the whole run, and the show within it).
class End_Signal_Hold {
public:
    End_Signal_Hold();
    ~End_Signal_Hold();
    End_Signal_Hold(const End_Signal_Hold&) = delete;
    End_Signal_Hold& operator=(const End_Signal_Hold&) = delete;
    static void Show_Ended();

private:
    struct sigaction previous_[End_Signal_Kinds] {};
};

}  // namespace zdemo
