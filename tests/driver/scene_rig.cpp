/*
 * Plays the scene script with time and music under a test's control. The Scene_Rig constructor
 * writes the files, ties the clock and the music to one Demo and readies its memory and display;
 * Run then plays the scenes. Rendering audio sets the music queries through the plan, and the
 * clock copies the Demo's state into its log when the back page has moved. Objects must be loaded
 * before a sleep in planar mode, because the log looks four of them up by name and throws if one
 * is absent. Frames_Of and State_Order reduce the log for the tests.
 */
#include "scene_rig.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "pc/wrap.h"
#include "support/cube_model.h"

namespace zdemo::testing {

// The output is silence; only the passing of frames matters. Position moves on first, then each
// tick that starts at or before it runs, so one call can run several. A first call with 960 frames
// runs tick 0 and tick 1, as 1 * 960 <= 960.
void Scripted_Music::Render(std::int16_t* stereo, int frames) {
    std::fill_n(stereo, static_cast<std::size_t>(frames) * 2, std::int16_t{0});
    position_ += frames;
    while (next_tick_ * Samples_Per_Tick <= position_) {
        script_(next_tick_, queries_);
        ++next_tick_;
    }
}

Scripted_Music::Script Plan(std::vector<Plan_Step> steps) {
    return [steps = std::move(steps)](std::int64_t tick, Music_Queries& q) {
        const Plan_Step* now = nullptr;
        // The last match in list order wins, so steps must stand in ascending from_tick order.
        // With steps at 0, 50 and 100, tick 75 takes the one at 50.
        for (const Plan_Step& s : steps)
            if (s.from_tick <= tick) now = &s;
        // Before the first step's tick the queries keep the values they had.
        if (!now) return;
        q.Sounding_Order = now->sounding;
        q.Advanced_Order = now->advanced;
        q.Channel_Level = now->level;
    };
}

namespace {

// The named object's stored record, found in the table by the rig itself
// (the script's own look-ups are what the step seam watches).
const std::uint8_t* Record(Demo& d, const char* name) {
    const Object_Name wanted = Make_Name(name);
    for (std::size_t i = 0; i < d.data.object_count; ++i) {
        const Objref_Entry& e = d.data.Objreftable[i];
        // Two hops through the heap: the entry's Slot is the offset of a slot, and the slot holds
        // the offset of the record. The pointer returned is into d.heap and lasts only until that
        // vector is resized.
        if (e.Name == wanted) return &d.heap[Get_U32(&d.heap[e.Slot + slot::Record])];
    }
    throw std::logic_error(std::string("the rig's data file has no object ") + name);
}

}  // namespace

void Logging_Clock::Sleep_Until(Pc& pc, Sample_Time t) {
    // A page flip moves the back page on; the waits and a message's mode set
    // do not.
    if (demo && demo->display.back_page != last_back_page_ && pc.vga.Kind() == Display_Kind::Planar) {
        // Noted only in planar mode, so a page change made in another mode is still logged at the
        // first planar sleep.
        last_back_page_ = demo->display.back_page;
        last_start_ = pc.vga.Start_Address();
        Demo& d = *demo;
        Frame f;
        f.state = d.driver.state;
        f.time = Now();
        f.start_address = last_start_;
        const char* names[4] = {"rp", "dship", "rpr", "rpp"};
        for (int i = 0; i < 4; ++i) f.visible[static_cast<std::size_t>(i)] = Record(d, names[i])[rec::Visible];
        const std::uint8_t* dship = Record(d, "dship");
        f.dship_angle_x = dship[rec::Angle_X];
        f.dship_angle_y = dship[rec::Angle_Y];
        f.dship_pos_z = Get_S16(dship + rec::Pos_Z);
        f.ship_speed = d.driver.Ship_Speed;
        f.fade_divisor = d.display.Fade_Divisor;
        const std::uint8_t* rpr = Record(d, "rpr");
        f.rpr_pos_x = Get_S16(rpr + rec::Pos_X);
        f.rpr_pos_y = Get_S16(rpr + rec::Pos_Y);
        // In Mode X, plane 0 holds columns 0, 4, 8 and so on, so its byte at the start address is
        // the top left pixel.
        f.shown_corner = pc.vga.planes[0][last_start_];
        for (std::size_t i = 0; i < d.data.object_count; ++i) {
            const std::uint32_t record = Get_U32(&d.heap[d.data.Objreftable[i].Slot + slot::Record]);
            // Copied by value, because the script goes on changing the same heap bytes in later
            // frames.
            std::array<std::uint8_t, Object_Record_Bytes> r{};
            std::copy_n(d.heap.begin() + record, Object_Record_Bytes, r.begin());
            f.records.push_back(r);
        }
        f.sway_count = d.driver.Sway_Count;
        f.bouncer_rpr = d.driver.bouncer_rpr;
        f.bouncer_rpp = d.driver.bouncer_rpp;
        frames.push_back(f);
    }
    // The sleep comes last, so the frame's time and state are those from before the wait.
    Virtual_Clock::Sleep_Until(pc, t);
}

std::vector<std::uint8_t> Rig_Palette_Record() {
    std::vector<std::uint8_t> record(Palette_Record_Bytes);
    for (int i = 0; i < 256; ++i) {
        // Components stay within 0 to 63, the range of the VGA's DAC. Colour 200 becomes (8, 50,
        // 55).
        record[static_cast<std::size_t>(i * 3)] = static_cast<std::uint8_t>(i % 64);
        record[static_cast<std::size_t>(i * 3 + 1)] = static_cast<std::uint8_t>((i / 4) % 64);
        record[static_cast<std::size_t>(i * 3 + 2)] = static_cast<std::uint8_t>(63 - i % 64);
    }
    // The shade table follows the palette. Row 2, column 200 holds 202, and row 63, column 255
    // wraps from 318 to 62.
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 256; ++c)
            record[Palette_Bytes + static_cast<std::size_t>(r * 256 + c)] = static_cast<std::uint8_t>((c + r) & 0xFF);
    return record;
}

Scene_Rig::Scene_Rig(Scripted_Music::Script script, std::vector<Sample_Time> key_times, Rig_Files files)
    : clock_(std::make_unique<Logging_Clock>(std::move(key_times))) {
    // Points added at the origin only raise the model's count to rp_points; a smaller number
    // removes none.
    tools::Model rp = Cube(20, 10);
    while (static_cast<int>(rp.points.size()) < files.rp_points) rp.points.push_back({0, 0, 0});
    tools::Data_File_Writer w;
    w.Add_Model("rpmodel", rp);
    w.Add_Model("cube", Cube(25, 20));
    w.Add_Object("rp", files.rp, "rpmodel");
    w.Add_Object("dship", files.dship, "cube");
    w.Add_Object("rpr", files.rpr, "cube");
    w.Add_Object("rpp", files.rpp, "cube");
    w.Add_Palette_Record(Rig_Palette_Record());
    dir_.Write("scenes.dat", w.Bytes());
    dir_.Write("datapath.prf", std::string_view("scenes.dat^"));
    dir_.Write("sky.raw", std::vector<std::uint8_t>(76800, 7));
    dir_.Write("splash.raw", std::vector<std::uint8_t>(76800, 9));

    Demo& dm = show_.d();
    show_.pc->host = clock_.get();
    show_.pc->fps = files.fps;
    // Until this is set, the clock sleeps without logging.
    clock_->demo = &dm;
    // The music writes straight into the sound card's queries, so dm must exist first.
    music_ = std::make_unique<Scripted_Music>(dm.pc.sound_card.queries, std::move(script));
    clock_->Open_Audio(*music_);

    // The start-up's steps after the music and the console lines.
    dm.background.assign(76800, 0);
    dm.Z_Buffer.assign(76800, 0);
    dm.model_data.assign(Model_Data_Size, 0);
    dm.driver.Heap_Size = 65535;
    dm.heap.assign(dm.driver.Heap_Size, 0);
    // The slots take the top of the heap, so Heap_Size must be set before this.
    dm.data.slot_area = dm.driver.Heap_Size - Slot_Area_Bytes;
    Heap_Init(dm);
    Init_Object_Slots(dm);
    Load_Data_File(dm, "scenes.dat");
    Set_Mode_X(dm);
    Set_Dac_Block(dm, 0, 255, Black_Palette.data());
    // The loop leaves back_page on the last of Page_Offsets, which is where the script finds it.
    for (std::uint32_t page : Page_Offsets) {
        dm.display.back_page = page;
        Clear_Page(dm, 0);
    }
    Clear_Z_Buffer(dm);
    // Lets tests cut off whatever the set-up printed and compare only the run's own text.
    transcript_before_ = show_.Transcript().size();
}

// The fields are tick, sounding order, advanced order and level, in the ascending order that Plan
// needs. At 960 samples a tick, the last step comes at sample 624,000.
std::vector<Plan_Step> Whole_Show_Plan() {
    return {
        {0, 0, 0, 0},      // scene 1
        {50, 2, 2, 0},     // scene 2
        {100, 3, 3, 0},    // scenes 3 and 4, then the wait
        {400, 5, 5, 0},    // scene 5, then scene 6
        {500, 9, 9, 0},    // scene 7, level 0
        {520, 9, 9, 5},    // level 5
        {540, 9, 9, 64},   // level 64
        {560, 17, 17, 0},  // the ending
        {600, 18, 18, 0},
        {620, 20, 20, 0},  // 20 does not end the wait: only 19 does
        {650, 19, 19, 0},
    };
}

bool Scene_Rig::Run() {
    const bool exited = Exits([&] { Run_Scenes(show_.d()); });
    // Shut_Down follows whether or not the script left through Common_Exit; the answer was kept
    // beforehand.
    Shut_Down(show_.d());
    return exited;
}

std::vector<Frame> Frames_Of(const std::vector<Frame>& frames, Script_State state) {
    std::vector<Frame> out;
    std::copy_if(frames.begin(), frames.end(), std::back_inserter(out), [&](const Frame& f) { return f.state == state; });
    return out;
}

// Only neighbouring repeats are merged: states A, A, B, A give A, B, A, so a return to an earlier
// state would show up.
std::vector<Script_State> State_Order(const std::vector<Frame>& frames) {
    std::vector<Script_State> out;
    for (const Frame& f : frames)
        if (out.empty() || out.back() != f.state) out.push_back(f.state);
    return out;
}

}  // namespace zdemo::testing
