// The scene script on the virtual clock, driven by a scripted music source.
#include <gtest/gtest.h>

#include <algorithm>

#include "pc/wrap.h"
#include "scene_rig.h"

namespace zdemo {
namespace {

using namespace testing;
using S = Script_State;

std::vector<Plan_Step> Whole_Show() { return Whole_Show_Plan(); }

class Whole_Script : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        rig_ = new Scene_Rig(Plan(Whole_Show()));
        exited_ = rig_->Run();
    }
    static void TearDownTestSuite() {
        delete rig_;
        rig_ = nullptr;
    }
    static Scene_Rig* rig_;
    static bool exited_;
};
Scene_Rig* Whole_Script::rig_ = nullptr;
bool Whole_Script::exited_ = false;

TEST_F(Whole_Script, RunsEveryStateInOrderAndLeavesThroughCommonExit) {
    EXPECT_TRUE(exited_);
    const std::vector<S> expected = {S::Set_Up,  S::Scene_1, S::Scene_2, S::Scene_3, S::Scene_4,
                                      S::Scene_5, S::Scene_6, S::Scene_7, S::Ending};
    EXPECT_EQ(State_Order(rig_->Frames()), expected);
    EXPECT_EQ(rig_->Transcript().substr(rig_->Transcript_Before_Run()), Closing_Line);
}

TEST_F(Whole_Script, MusicEndsTheScenesAtTheirPositions) {
    const auto& f = rig_->Frames();
    auto first = [&](S s) {
        const auto of = Frames_Of(f, s);
        if (of.empty()) {
            ADD_FAILURE() << "no frame of state " << static_cast<int>(s);
            return Sample_Time{0};
        }
        return of.front().time;
    };
    // Each music-driven scene begins in the frame after its position came.
    EXPECT_GE(first(S::Scene_2), 50 * Samples_Per_Tick);
    EXPECT_LT(first(S::Scene_2), 50 * Samples_Per_Tick + 2 * Samples_Per_Refresh);
    EXPECT_GE(first(S::Scene_3), 100 * Samples_Per_Tick);
    EXPECT_LT(first(S::Scene_3), 100 * Samples_Per_Tick + 2 * Samples_Per_Refresh);
    // The wait before scene 5 ends on the tick that brings order 5.
    EXPECT_GE(first(S::Scene_5), 400 * Samples_Per_Tick);
    EXPECT_LT(first(S::Scene_5), 401 * Samples_Per_Tick + Samples_Per_Refresh);
    EXPECT_GE(first(S::Scene_7), 500 * Samples_Per_Tick);
    EXPECT_LT(first(S::Scene_7), 500 * Samples_Per_Tick + 2 * Samples_Per_Refresh);
    EXPECT_GE(first(S::Ending), 560 * Samples_Per_Tick);
    // The ending waits for exactly 19, passing over 18 and 20.
    EXPECT_GE(rig_->Exit_Time(), 650 * Samples_Per_Tick);
    EXPECT_LE(rig_->Exit_Time(), 651 * Samples_Per_Tick);
}

TEST_F(Whole_Script, ScenesShowTheirObjects) {
    const auto& f = rig_->Frames();
    using V = std::array<std::uint8_t, 4>;
    for (const Frame& fr : Frames_Of(f, S::Scene_1)) EXPECT_EQ(fr.visible, (V{1, 0, 0, 0}));
    for (const Frame& fr : Frames_Of(f, S::Scene_2)) EXPECT_EQ(fr.visible, (V{1, 0, 0, 0}));
    for (S s : {S::Scene_3, S::Scene_4, S::Scene_5})
        for (const Frame& fr : Frames_Of(f, s)) EXPECT_EQ(fr.visible, (V{0, 1, 0, 0}));
    for (S s : {S::Scene_6, S::Scene_7})
        for (const Frame& fr : Frames_Of(f, s)) EXPECT_EQ(fr.visible, (V{0, 0, 1, 1}));
}

TEST_F(Whole_Script, Scene3FliesPast6000WithTheSway) {
    const auto s3 = Frames_Of(rig_->Frames(), S::Scene_3);
    ASSERT_GT(s3.size(), 21u);
    EXPECT_GT(s3.back().dship_pos_z, 6000);
    EXPECT_LE(s3[s3.size() - 2].dship_pos_z, 6000);
    const std::vector<int> sway = {65, 66, 67, 68, 69, 70, 69, 68, 67, 66, 65, 66, 67, 68, 69, 70, 69, 68, 67, 66, 65};
    for (std::size_t i = 0; i < sway.size(); ++i) EXPECT_EQ(s3[i].dship_angle_y, sway[i]) << "frame " << i;
    EXPECT_EQ(s3.front().fade_divisor, 20);
}

TEST_F(Whole_Script, Scene4TurnsTheShipTo191Or192) {
    const auto s4 = Frames_Of(rig_->Frames(), S::Scene_4);
    ASSERT_FALSE(s4.empty());
    const int last = s4.back().dship_angle_y;
    EXPECT_TRUE(last == 191 || last == 192) << last;
    for (std::size_t i = 0; i + 1 < s4.size(); ++i) {
        EXPECT_NE(s4[i].dship_angle_y, 191);
        EXPECT_NE(s4[i].dship_angle_y, 192);
        EXPECT_EQ(s4[i].ship_speed, 0);
    }
}

TEST_F(Whole_Script, Scene5EndsOnTheFadesFalseStepAndWrapsTheDepth) {
    const auto s5 = Frames_Of(rig_->Frames(), S::Scene_5);
    // The same fade on its own: from the data palette toward white, divisor 8.
    Show s;
    const auto record = Rig_Palette_Record();
    Palette_Reset(s.d(), record.data());
    s.d().display.Fade_Divisor = 8;
    std::size_t steps = 1;
    while (Palette_Fade_Step(s.d(), Full_Palette.data())) ++steps;
    ASSERT_GE(s5.size(), 2u);
    EXPECT_EQ(s5.size(), steps);
    // The ship comes closer by 0, 50, 100, ... and its depth wraps past -32,768.
    bool wrapped = false;
    for (std::size_t i = 1; i < s5.size(); ++i)
        if (s5[i - 1].dship_pos_z < -30000 && s5[i].dship_pos_z > 30000) wrapped = true;
    EXPECT_TRUE(wrapped);
    EXPECT_EQ(s5[1].dship_pos_z - s5[0].dship_pos_z, -50);
}

TEST_F(Whole_Script, Scene7PageFollowsTheFirstChannelsLevel) {
    std::vector<int> corners;
    for (const Frame& fr : Frames_Of(rig_->Frames(), S::Scene_7)) corners.push_back(fr.shown_corner);
    // Row level/2 of column 200: levels 0, 5 and 64 give rows 0, 2 and 32.
    for (int want : {200, 202, 232}) EXPECT_NE(std::find(corners.begin(), corners.end(), want), corners.end()) << want;
    for (int c : corners) EXPECT_TRUE(c == 200 || c == 202 || c == 232 || c == 0) << c;
}

TEST_F(Whole_Script, Scene7BouncesTheLetters) {
    const auto s7 = Frames_Of(rig_->Frames(), S::Scene_7);
    ASSERT_GT(s7.size(), 3u);
    // "rpr" starts at x = -500 moving by -13 per frame (Pos_X -= Vel_X).
    EXPECT_EQ(s7[0].rpr_pos_x, -500 - 13);
    EXPECT_EQ(s7[1].rpr_pos_x, -500 - 26);
    // Gravity: Vel_Y grows by 6 per frame and Pos_Y falls by it.
    EXPECT_EQ(s7[0].rpr_pos_y, 500 - 6);
    EXPECT_EQ(s7[1].rpr_pos_y, 500 - 6 - 12);
}

TEST(Scene_Script, Scene1TestsTheLowByteAndScene2TheWholeValue) {
    // Sounding_Order 0x0100 has a low byte of 0: scene 1 goes on. 0x0102 ends
    // it. Advanced_Order 0x0100 is 256 as a whole: scene 2 ends at once, but
    // the wait that follows compares the low byte and waits for 0x0103.
    Scene_Rig rig(Plan({{0, 0x0100, 0, 0}, {60, 0x0102, 0x0100, 0}, {120, 0x0103, 0x0103, 0}}), {Seconds(3)});
    rig.Run();
    const auto& f = rig.Frames();
    const auto s2 = Frames_Of(f, S::Scene_2);
    ASSERT_EQ(s2.size(), 1u);
    EXPECT_GE(s2[0].time, 60 * Samples_Per_Tick);
    const auto s3 = Frames_Of(f, S::Scene_3);
    ASSERT_FALSE(s3.empty());
    EXPECT_GE(s3.front().time, 120 * Samples_Per_Tick);
}

TEST(Scene_Script, AnOddPitchNeverLevelsOut) {
    Rig_Files files;
    files.dship.angle_x = 1;
    Scene_Rig rig(Plan({{0, 2, 3, 0}}), {Seconds(10)}, files);
    rig.Run();
    const auto s3 = Frames_Of(rig.Frames(), S::Scene_3);
    ASSERT_GT(s3.size(), 5u);
    for (std::size_t i = 0; i < s3.size(); ++i) {
        EXPECT_EQ(s3[i].dship_angle_x % 2, 1);
        EXPECT_EQ(s3[i].ship_speed, static_cast<int>(2 * (i + 1)));
    }
}

TEST(Scene_Script, AKeyInAnySceneEndsTheShowWithOnlyTheClosingLine) {
    // Find when each scene runs in an undisturbed show, then press a key there.
    Scene_Rig plain(Plan(Whole_Show()));
    plain.Run();
    for (S scene : {S::Scene_1, S::Scene_2, S::Scene_3, S::Scene_4, S::Scene_5, S::Scene_6, S::Scene_7}) {
        const auto frames = Frames_Of(plain.Frames(), scene);
        ASSERT_GE(frames.size(), 2u) << static_cast<int>(scene);
        Scene_Rig rig(Plan(Whole_Show()), {frames[1].time});
        EXPECT_TRUE(rig.Run());
        EXPECT_EQ(rig.Frames().back().state, scene);
        EXPECT_EQ(rig.Transcript().substr(rig.Transcript_Before_Run()), Closing_Line);
        EXPECT_LT(rig.Exit_Time(), frames[1].time + 2 * Samples_Per_Refresh);
    }
}

TEST(Scene_Script, AKeyDuringTheWaitBeforeScene5IsSeenInItsFirstFrame) {
    Scene_Rig plain(Plan(Whole_Show()));
    plain.Run();
    const Sample_Time wait_start = Frames_Of(plain.Frames(), S::Scene_4).back().time + Samples_Per_Refresh;
    Scene_Rig rig(Plan(Whole_Show()), {wait_start + Seconds(0.5)});
    rig.Run();
    EXPECT_EQ(Frames_Of(rig.Frames(), S::Scene_5).size(), 1u);
    EXPECT_EQ(rig.Frames().back().state, S::Scene_5);
    EXPECT_EQ(rig.Transcript().substr(rig.Transcript_Before_Run()), Closing_Line);
}

TEST(Scene_Script, OutOfPointsFromScene1IsShownInScene3AndTakesTwoKeys) {
    Rig_Files files;
    files.rp_points = 7001;
    Scene_Rig plain(Plan(Whole_Show()), {}, files);
    plain.Run();
    const auto plain3 = Frames_Of(plain.Frames(), S::Scene_3);
    ASSERT_FALSE(plain3.empty()) << "the pending message ended the run before scene 3";
    const Sample_Time scene3 = plain3.front().time;
    Scene_Rig rig(Plan(Whole_Show()), {scene3 + Seconds(1), scene3 + Seconds(2)}, files);
    EXPECT_TRUE(rig.Run());
    EXPECT_EQ(Frames_Of(rig.Frames(), S::Scene_3).size(), 1u);
    EXPECT_EQ(rig.Transcript().substr(rig.Transcript_Before_Run()), std::string("Out of points.") + std::string(Closing_Line));
    EXPECT_GE(rig.Exit_Time(), scene3 + Seconds(2));
}

TEST(Scene_Script, MotionIsPerFrameWhateverTheSpeed) {
    // Scene 3 ends on the ship's depth, so it lasts the same number of frames
    // at every speed of the machine; only its length in time changes.
    std::vector<std::size_t> lengths;
    std::vector<Sample_Time> durations;
    for (int fps : {30, 60, 120}) {
        Rig_Files files;
        files.fps = fps;
        Scene_Rig rig(Plan(Whole_Show()), {Seconds(30)}, files);
        rig.Run();
        const auto s3 = Frames_Of(rig.Frames(), S::Scene_3);
        ASSERT_GT(s3.size(), 2u) << fps;
        lengths.push_back(s3.size());
        durations.push_back(s3.back().time - s3.front().time);
        EXPECT_EQ(s3[1].time - s3[0].time, Audio_Rate_Hz / fps) << fps;
    }
    EXPECT_EQ(lengths[0], lengths[1]);
    EXPECT_EQ(lengths[1], lengths[2]);
    EXPECT_EQ(durations[0], 2 * durations[1]);
    EXPECT_EQ(durations[1], 2 * durations[2]);
}

TEST(Reverse_Spin, ChangesDirectionAndGrowsEverySecondBounce) {
    std::int8_t s = 0;
    const int expected[] = {-4, 4, -7, 7, -10, 10, -13, 13};
    for (int e : expected) {
        s = Reverse_Spin(s);
        EXPECT_EQ(s, e);
    }
    EXPECT_EQ(Reverse_Spin(127), 126);    // -127 - 3 wraps to 126
    EXPECT_EQ(Reverse_Spin(-128), 125);   // -(-128) wraps to -128, and -131 wraps to 125
}

TEST(Bounce_Object, FloorWallsAndWrap) {
    Scene_Rig rig(Plan({{0, 0, 0, 0}}));
    Demo& d = rig.d();
    std::uint8_t* r = &d.heap[Objreftable_Find_Object(d, Make_Name("rpr"))];
    auto pos = [&](std::size_t f) { return static_cast<int>(Get_S16(r + f)); };

    // The floor: at -800 the object is put at -799, its fall reversed and its spin turned.
    Put_S16(r + rec::Pos_Y, -800);
    Put_S16(r + rec::Pos_X, 0);
    Bouncer b{0, 0, 30, 6, 0, 0};
    Bounce_Object(d, "rpr", b);
    EXPECT_EQ(pos(rec::Pos_Y), -799);
    EXPECT_EQ(b.Vel_Y, -30);
    EXPECT_EQ(b.Spin_Z, -4);
    EXPECT_EQ(r[rec::Angle_Z], 252);

    // Both walls.
    Put_S16(r + rec::Pos_X, 1251);
    b.Vel_X = -15;
    Bounce_Object(d, "rpr", b);
    EXPECT_EQ(pos(rec::Pos_X), 1249);
    EXPECT_EQ(b.Vel_X, 15);
    EXPECT_EQ(b.Spin_Y, -4);
    Put_S16(r + rec::Pos_X, -1251);
    Bounce_Object(d, "rpr", b);
    EXPECT_EQ(pos(rec::Pos_X), -1249);
    EXPECT_EQ(b.Vel_X, -15);
    EXPECT_EQ(b.Spin_Y, 4);

    // Without a ceiling a fast rise wraps the position at 16 bits.
    Put_S16(r + rec::Pos_Y, 32000);
    b.Vel_Y = -1000;
    b.Acc_Y = 0;
    Bounce_Object(d, "rpr", b);
    EXPECT_EQ(pos(rec::Pos_Y), 32000 + 1000 - 65536);
}

}  // namespace
}  // namespace zdemo
