/*
 * Records the order in which the script calls the wrapped routines. Each wrapper notes its step
 * with the log now active, if there is one, then calls the real routine with the same arguments
 * and hands back its result. The linker redirects undefined references, so a call made inside the
 * object file that defines a routine is not seen.
 */
#include "step_seam.h"

#include <array>
#include <cstdint>

namespace zdemo::testing {
namespace {
// One log at a time: the newest takes over, and the end of any log leaves none active.
Step_Log* active = nullptr;
}

Step_Log::Step_Log(const Demo& d) : demo_(&d) { active = this; }
Step_Log::~Step_Log() { active = nullptr; }

void Step_Log::Note(const Demo& d, Frame_Step step) {
    // Compared by address, so a second show in the same test adds nothing to this log.
    if (&d != demo_) return;
    const Step_Note note{d.driver.state, step};
    // The state is part of the comparison: look-ups on both sides of a state change stay two
    // steps.
    if (step == Frame_Step::Move_Objects && !steps_.empty() && steps_.back() == note) return;
    steps_.push_back(note);
}

namespace {
// Wrapped calls also come when no log exists, and then pass straight through.
void Note(const Demo& d, Frame_Step step) {
    if (active) active->Note(d, step);
}
}  // namespace

}  // namespace zdemo::testing

// The wrapped routines, by their linkage names: __wrap_X is called in place of
// X, __real_X is X itself.
using zdemo::Demo;
using zdemo::testing::Frame_Step;
using Name = std::array<std::uint8_t, 8>;

// The body uses `d`, so each parameter list must give the show that name.
#define ZDEMO_WRAP(symbol, step, result, parameters, arguments)  \
    extern "C" result __real_##symbol parameters;                \
    extern "C" result __wrap_##symbol parameters {               \
        zdemo::testing::Note(d, Frame_Step::step);               \
        return __real_##symbol arguments;                        \
    }

// The linkage names encode the parameter types, so a routine whose signature changes needs a new
// name here.
ZDEMO_WRAP(_ZN5zdemo13Palette_ResetERNS_4DemoEPKh, Palette_Reset, void, (Demo & d, const std::uint8_t* p), (d, p))
ZDEMO_WRAP(_ZN5zdemo12Load_PictureERNS_4DemoEPKc, Load_Picture, void, (Demo & d, const char* name), (d, name))
ZDEMO_WRAP(_ZN5zdemo14Palette_UploadERNS_4DemoEPKh, Palette_Upload, void, (Demo & d, const std::uint8_t* p), (d, p))
ZDEMO_WRAP(_ZN5zdemo23Objreftable_Find_ObjectERNS_4DemoERKSt5arrayIhLm8EE, Move_Objects, std::uint32_t,
           (Demo & d, const Name& name), (d, name))
ZDEMO_WRAP(_ZN5zdemo15Star_Field_StepERNS_4DemoE, Star_Field_Step, void, (Demo & d), (d))
ZDEMO_WRAP(_ZN5zdemo14Clear_Z_BufferERNS_4DemoE, Clear_Z_Buffer, void, (Demo & d), (d))
ZDEMO_WRAP(_ZN5zdemo12Draw_ObjectsERNS_4DemoE, Draw_Objects, void, (Demo & d), (d))
ZDEMO_WRAP(_ZN5zdemo9Flip_PageERNS_4DemoE, Flip_Page, void, (Demo & d), (d))
ZDEMO_WRAP(_ZN5zdemo20Copy_Picture_To_PageERNS_4DemoE, Copy_Picture_To_Page, void, (Demo & d), (d))
ZDEMO_WRAP(_ZN5zdemo10Clear_PageERNS_4DemoEh, Clear_Page, void, (Demo & d, std::uint8_t colour), (d, colour))
ZDEMO_WRAP(_ZN5zdemo17Palette_Fade_StepERNS_4DemoEPKh, Palette_Fade_Step, bool, (Demo & d, const std::uint8_t* p),
           (d, p))
ZDEMO_WRAP(_ZN5zdemo21Check_Pending_MessageERNS_4DemoE, Check_Pending_Message, void, (Demo & d), (d))
ZDEMO_WRAP(_ZN5zdemo13Poll_Exit_KeyERNS_4DemoE, Poll_Exit_Key, void, (Demo & d), (d))
