// The steps of the scene script, seen from outside it: the test program is
// linked with the script's calls of the display's routines, the frame steps
// and the object look-up wrapped (ld's --wrap, tests/driver/CMakeLists.txt),
// so each call is noted here before the routine itself runs. The show holds
// no trace of it.
#pragma once

#include <vector>

#include "driver/demo.h"

namespace zdemo::testing {

// The steps a frame, a set-up or a transition is made of.
enum class Frame_Step : std::uint8_t {
    Palette_Reset,
    Load_Picture,
    Palette_Upload,
    Move_Objects,  // the script's changes to the stored object records, which it looks up by name
    Star_Field_Step,
    Clear_Z_Buffer,
    Draw_Objects,
    Flip_Page,
    Copy_Picture_To_Page,
    Clear_Page,
    Palette_Fade_Step,
    Check_Pending_Message,
    Poll_Exit_Key,
};

struct Step_Note {
    Script_State state;
    Frame_Step step;
    bool operator==(const Step_Note&) const = default;
};

// While it lives, every wrapped call made on its show's state is noted, with
// the script's state at the time. A run of look-ups with no other step
// between them is one Move_Objects.
class Step_Log {
public:
    explicit Step_Log(const Demo& d);
    ~Step_Log();
    Step_Log(const Step_Log&) = delete;
    Step_Log& operator=(const Step_Log&) = delete;
    const std::vector<Step_Note>& Steps() const { return steps_; }
    void Note(const Demo& d, Frame_Step step);

private:
    const Demo* demo_;
    std::vector<Step_Note> steps_;
};

}  // namespace zdemo::testing
