// The moments at which the fault tests end the real program: each a demo
// directory that holds the show in one state, the way to tell from outside
// that the program is there, and the whole standard output that a run ended
// there must give.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fault_show.h"
#include "support/program.h"

namespace zdemo::testing {

struct Moment {
    const char* what;
    Demo_Files files;
    std::vector<std::string> args;  // besides --dir and the display choice
    // Brings the test to the moment: true once the program is there.
    std::function<bool(Running_Program&)> reach;
    std::string expected_out;
    bool needs_unattended = false;  // the moment exists only when no key can come
};

// During the start-up: the data loader, deep in the messages of a directory
// that runs past the end of the file, held where it writes to a full pipe.
Moment Start_Up_Moment();
// During a message's key wait in text mode (the loader's fatal
// "Refer_Model could not find specified model.") and from the Mode-X display
// (the set-up's short "sky.raw").
Moment Text_Message_Moment();
Moment Mode_X_Message_Moment();
// During the wait on the music before scene 5 (order 3 lasts half a minute).
// The wait before scene 3 cannot be held by any module: scene 2 ends on the
// same order position that the wait waits for.
Moment Music_Wait_Moment();
// During the frames of scene 1, unpaced.
Moment Frames_Moment();
// During the ending's wait for order 19, with the closing picture shown.
Moment Ending_Moment();

std::vector<Moment> All_Moments();

}  // namespace zdemo::testing
