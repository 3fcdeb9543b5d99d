// How a run of the show ended, as the viewer tells it from the machine
// afterwards: by itself (its natural end, or one of its own messages that
// end the run), or by a key or an end request. A window keeps the final
// screen after the show's own end, as DOS left its screen standing.
#pragma once

#include <string>
#include <string_view>

namespace zdemo {

struct Demo;

enum class Show_End {
    Natural,      // the scene script ran to its end, no key taken, no end asked for
    Own_Message,  // one of the show's own messages ended the run (a key may have answered it)
    By_Itself,    // the show stopped on its own some other way (a number printed, a fault)
    Key,          // the show took a key and ended
    End_Request,  // a closed window, an end signal, --length
};

// The run's end, from its state once Run_Demo has returned; `key_seen`:
// whether a key reached the BIOS buffer during the run.
Show_End How_The_Show_Ended(const Demo& d, bool key_seen);

// The show's own fatal text that its console printed last, just before the
// closing line ("S3M did not load.", "Error opening the file.", ...),
// without its line end; empty when the run did not end on one.
std::string Ending_Message(std::string_view transcript);

}  // namespace zdemo
