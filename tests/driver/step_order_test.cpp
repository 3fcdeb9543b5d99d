// The order of the steps in every frame of every scene, in the set-up, the
// transitions and the ending, against the choreography written out here; and
// a message pending while a key waits, in every scene. The steps are the
// script's calls as the step seam sees them (step_seam.h).
#include <gtest/gtest.h>

#include <sstream>

#include "scene_rig.h"
#include "step_seam.h"

namespace zdemo {
namespace {

using namespace testing;
using S = Script_State;
using F = Frame_Step;

// The names stand in the order of Frame_Step's enumerators, because the value itself is the index:
// Flip_Page is 7 and picks the eighth name. A step added to or moved in the enum must be added or
// moved here too, or the failure texts name the wrong step or read past the table.
const char* Step_Name(F f) {
    static const char* const names[] = {
        "Palette_Reset",     "Load_Picture",          "Palette_Upload", "Move_Objects",         "Star_Field_Step",
        "Clear_Z_Buffer",    "Draw_Objects",          "Flip_Page",      "Copy_Picture_To_Page", "Clear_Page",
        "Palette_Fade_Step", "Check_Pending_Message", "Poll_Exit_Key"};
    return names[static_cast<int>(f)];
}

// Stops at the end of the log as well as after `count`, so a frame cut short, or a run of fewer
// steps than asked for, prints what there is.
std::string Steps_Text(const std::vector<F>& steps, std::size_t from, std::size_t count) {
    std::ostringstream out;
    for (std::size_t i = from; i < steps.size() && i < from + count; ++i)
        out << (i > from ? ", " : "") << Step_Name(steps[i]);
    return out.str();
}

// One of the two lists is filled for each state. An empty `frame` is what tells the test to
// compare the whole run with `once`.
struct Expected_State {
    S state;
    std::vector<F> once;   // the steps of a state that runs once
    std::vector<F> frame;  // or the steps of each of its frames
};

std::vector<Expected_State> Choreography() {
    // The transition is 352 steps in all: 350 of the star field with nothing between them, then
    // the object changes and the palette.
    std::vector<F> warm_up(350, F::Star_Field_Step);
    warm_up.push_back(F::Move_Objects);
    warm_up.push_back(F::Palette_Reset);
    // The entries stand in the order in which the states run, since the test pairs entry i with
    // run i of the log.
    return {
        {S::Set_Up, {F::Move_Objects, F::Palette_Reset, F::Load_Picture, F::Copy_Picture_To_Page, F::Flip_Page}, {}},
        {S::Scene_1,
         {},
         {F::Clear_Z_Buffer, F::Draw_Objects, F::Palette_Upload, F::Flip_Page, F::Copy_Picture_To_Page,
          F::Poll_Exit_Key, F::Palette_Fade_Step}},
        {S::Scene_2,
         {},
         {F::Move_Objects, F::Clear_Z_Buffer, F::Draw_Objects, F::Flip_Page, F::Copy_Picture_To_Page,
          F::Poll_Exit_Key}},
        {S::Transition_2_To_3, warm_up, {}},
        {S::Scene_3,
         {},
         {F::Palette_Upload, F::Move_Objects, F::Star_Field_Step, F::Clear_Z_Buffer, F::Draw_Objects, F::Flip_Page,
          F::Copy_Picture_To_Page, F::Palette_Fade_Step, F::Check_Pending_Message, F::Poll_Exit_Key}},
        {S::Scene_4,
         {},
         {F::Move_Objects, F::Star_Field_Step, F::Clear_Z_Buffer, F::Draw_Objects, F::Flip_Page,
          F::Copy_Picture_To_Page, F::Check_Pending_Message, F::Poll_Exit_Key}},
        {S::Transition_4_To_5, {F::Move_Objects, F::Palette_Reset}, {}},
        {S::Scene_5,
         {},
         {F::Palette_Upload, F::Move_Objects, F::Star_Field_Step, F::Clear_Z_Buffer, F::Draw_Objects, F::Flip_Page,
          F::Copy_Picture_To_Page, F::Check_Pending_Message, F::Poll_Exit_Key, F::Palette_Fade_Step}},
        {S::Transition_5_To_6, {F::Move_Objects, F::Palette_Upload}, {}},
        {S::Scene_6, {}, {F::Clear_Z_Buffer, F::Draw_Objects, F::Flip_Page, F::Clear_Page, F::Poll_Exit_Key}},
        {S::Scene_7,
         {},
         {F::Move_Objects, F::Clear_Z_Buffer, F::Draw_Objects, F::Flip_Page, F::Clear_Page, F::Poll_Exit_Key}},
        {S::Ending, {F::Load_Picture, F::Copy_Picture_To_Page, F::Flip_Page}, {}},
    };
}

// The log cut into runs of one state each.
std::vector<std::pair<S, std::vector<F>>> By_State(const std::vector<Step_Note>& log) {
    std::vector<std::pair<S, std::vector<F>>> runs;
    for (const Step_Note& n : log) {
        // A state that came back later would start a second run, which makes the number of runs
        // differ from the choreography's.
        if (runs.empty() || runs.back().first != n.state) runs.push_back({n.state, {}});
        runs.back().second.push_back(n.step);
    }
    return runs;
}

TEST(Step_Order, EveryStateRunsItsStepsInTheChoreographysOrder) {
    Scene_Rig rig(Plan(Whole_Show_Plan()));
    // Made after the rig, whose show it watches, and before Run, so that the set-up's steps are in
    // the log.
    Step_Log log(rig.d());
    ASSERT_TRUE(rig.Run());
    const auto runs = By_State(log.Steps());
    const auto expected = Choreography();
    // Has to stop the test on failure, as the loop below uses one index for both lists.
    ASSERT_EQ(runs.size(), expected.size()) << "every state once, in order";
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const auto& [state, steps] = runs[i];
        const Expected_State& e = expected[i];
        ASSERT_EQ(static_cast<int>(state), static_cast<int>(e.state)) << "state " << i;
        SCOPED_TRACE(static_cast<int>(state));
        if (e.frame.empty()) {
            EXPECT_EQ(steps, e.once) << "got " << Steps_Text(steps, 0, 12) << "\nnot " << Steps_Text(e.once, 0, 12);
            continue;
        }
        // At least one whole frame is needed: a run that broke off inside its first frame could
        // match step by step as far as it went.
        ASSERT_GE(steps.size(), e.frame.size());
        // Goes on after a failure, so that the loop below can still name the first step out of
        // place.
        EXPECT_EQ(steps.size() % e.frame.size(), 0u) << "a whole number of frames";
        for (std::size_t at = 0; at < steps.size(); ++at) {
            // The expected frame repeats over the run. In scene 1, with 7 steps a frame, step 16
            // is compared with entry 2, and a mismatch there is reported as frame 2, which starts
            // at step 14.
            if (steps[at] != e.frame[at % e.frame.size()]) {
                const std::size_t start = at - at % e.frame.size();
                ADD_FAILURE() << "frame " << start / e.frame.size() << " of state " << static_cast<int>(state)
                              << ":\n  got " << Steps_Text(steps, start, e.frame.size()) << "\n  not "
                              << Steps_Text(e.frame, 0, e.frame.size());
                // One missing or extra step shifts all that follow, so the first mismatch is the
                // one worth reporting.
                break;
            }
        }
    }
}

// A message becomes pending in the tick at which a key is pressed: the
// scenes that check for messages show it (taking the key for it), the others
// leave on the key alone.
TEST(Step_Order, AMessagePendingWithAKeyWaitingIsShownFirstWhereScenesCheckBoth) {
    // Where each scene runs, from a run without keys.
    Scene_Rig plain(Plan(Whole_Show_Plan()));
    ASSERT_TRUE(plain.Run());
    for (S scene : {S::Scene_1, S::Scene_2, S::Scene_3, S::Scene_4, S::Scene_5, S::Scene_6, S::Scene_7}) {
        SCOPED_TRACE(static_cast<int>(scene));
        const auto frames = Frames_Of(plain.Frames(), scene);
        ASSERT_GE(frames.size(), 4u);
        // The middle frame lies well inside the scene. Its time in samples is rounded down to a
        // whole tick, so the key pressed at the tick's first sample is already waiting when that
        // frame comes.
        const std::int64_t tick = frames[frames.size() / 2].time / Samples_Per_Tick;
        // The music callback is handed to the rig's constructor, before there is a show to point
        // to; until this is set below, the callback leaves the message alone.
        Demo* demo = nullptr;
        auto music = Plan(Whole_Show_Plan());
        Scene_Rig rig(
            [&](std::int64_t t, Music_Queries& q) {
                music(t, q);
                if (t == tick && demo) demo->platform.Pending_Message = Message::Out_Of_Points;
            },
            {tick * Samples_Per_Tick});
        demo = &rig.d();
        Step_Log log(rig.d());
        ASSERT_TRUE(rig.Run());
        ASSERT_FALSE(log.Steps().empty());
        // The last step noted tells where the show ended: in the scene under test, neither before
        // it nor after.
        EXPECT_EQ(static_cast<int>(log.Steps().back().state), static_cast<int>(scene));
        // Drops what the rig had printed before the run, so that the text starts with the message
        // or the closing line.
        const std::string after = rig.Transcript().substr(rig.Transcript_Before_Run());
        const bool checks = scene == S::Scene_3 || scene == S::Scene_4 || scene == S::Scene_5;
        if (checks) {
            // The check comes before the key poll in these scenes' frames. The message takes the
            // key and the show ends from there, so no Poll_Exit_Key follows.
            EXPECT_EQ(log.Steps().back().step, F::Check_Pending_Message);
            // This form of find looks for just the first 14 characters of the message, and 0 means
            // that the text begins with them.
            EXPECT_EQ(after.find(Message_Text(Message::Out_Of_Points), 0, 14), 0u) << after;
        } else {
            EXPECT_EQ(log.Steps().back().step, F::Poll_Exit_Key);
            // The closing line alone: the message was still pending and was not printed.
            EXPECT_EQ(after, Closing_Line);
        }
    }
}

}  // namespace
}  // namespace zdemo
