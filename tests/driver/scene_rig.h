// A rig for the scene script: a small data file with the four objects, the
// two pictures, and a scripted music source on the virtual clock, with a log
// of every frame the script shows.
#pragma once

#include <functional>
#include <vector>

#include "support/show_fixture.h"
#include "tools/datafile/datafile_writer.h"

namespace zdemo::testing {

constexpr Sample_Time Samples_Per_Tick = 960;  // a player tick at 125 BPM

// Sets the three music queries at the start of each tick.
class Scripted_Music : public Audio_Source {
public:
    using Script = std::function<void(std::int64_t tick, Music_Queries& q)>;
    Scripted_Music(Music_Queries& queries, Script script) : queries_(queries), script_(std::move(script)) {}
    void Render(std::int16_t* stereo, int frames) override;
    Sample_Time Next_Tick_Start() const override { return next_tick_ * Samples_Per_Tick; }

private:
    Music_Queries& queries_;
    Script script_;
    Sample_Time position_ = 0;
    std::int64_t next_tick_ = 0;
};

// A music plan: from each tick on, the queries hold the given values.
struct Plan_Step {
    std::int64_t from_tick;
    std::uint16_t sounding;
    std::uint16_t advanced;
    std::uint8_t level;
};
Scripted_Music::Script Plan(std::vector<Plan_Step> steps);

// What the log keeps of each frame, taken when its page is shown.
struct Frame {
    Script_State state{};
    Sample_Time time = 0;
    std::uint16_t start_address = 0;
    std::array<std::uint8_t, 4> visible{};  // rp, dship, rpr, rpp
    std::uint8_t dship_angle_x = 0;
    std::uint8_t dship_angle_y = 0;
    std::int16_t dship_pos_z = 0;
    std::int16_t ship_speed = 0;
    std::int32_t fade_divisor = 0;
    std::int16_t rpr_pos_x = 0;
    std::int16_t rpr_pos_y = 0;
    std::uint8_t shown_corner = 0;  // pixel (0, 0) of the page shown
    // Every object's stored record, in table order, and the script's own
    // variables.
    std::vector<std::array<std::uint8_t, Object_Record_Bytes>> records;
    std::int32_t sway_count = 0;
    Bouncer bouncer_rpr{};
    Bouncer bouncer_rpp{};
};

class Logging_Clock : public Virtual_Clock {
public:
    using Virtual_Clock::Virtual_Clock;
    Demo* demo = nullptr;
    std::vector<Frame> frames;
    void Sleep_Until(Pc& pc, Sample_Time t) override;

private:
    std::uint16_t last_start_ = 0xFFFF;
    std::uint32_t last_back_page_ = 0xFFFFFFFFu;
};

struct Rig_Files {
    tools::Object_Start rp{0, 0, 0, 0, 0, 0, 0, 1};
    tools::Object_Start dship{0, 0, 0, 0, 0, -40, 200, 0};
    tools::Object_Start rpr{0, 0, 0, 0, 0, 0, 800, 0};
    tools::Object_Start rpp{0, 0, 0, 0, 0, 0, 800, 0};
    int rp_points = 8;  // more than 7,000 for the point-budget case
    int fps = 60;       // the emulated PC's speed
};

class Scene_Rig {
public:
    Scene_Rig(Scripted_Music::Script script, std::vector<Sample_Time> key_times = {}, Rig_Files files = {});
    // Runs the script until Common_Exit; true when it left that way.
    bool Run();
    Demo& d() { return show_.d(); }
    const std::vector<Frame>& Frames() const { return clock_->frames; }
    const std::string& Transcript() const { return show_.Transcript(); }
    Sample_Time Exit_Time() const { return clock_->Now(); }
    std::size_t Transcript_Before_Run() const { return transcript_before_; }

private:
    Scratch_Dir dir_;
    Show show_;
    std::unique_ptr<Logging_Clock> clock_;
    std::unique_ptr<Scripted_Music> music_;
    std::size_t transcript_before_ = 0;
};

// A plan that takes the script through every scene: the ship scenes end by
// themselves long before the music moves on to order 5.
std::vector<Plan_Step> Whole_Show_Plan();

// The frames of one state, in order.
std::vector<Frame> Frames_Of(const std::vector<Frame>& frames, Script_State state);
// The states in the order the log met them.
std::vector<Script_State> State_Order(const std::vector<Frame>& frames);

// The rig's palette record: colour i is (i mod 64, i/4 mod 64, 63 - i mod 64),
// and the shade table's row r, column c holds c + r (mod 256).
std::vector<std::uint8_t> Rig_Palette_Record();

}  // namespace zdemo::testing
