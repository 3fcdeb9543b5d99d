// The scene script: the set-up, seven scenes with their transitions, and the
// ending. Each scene repeats the frame of frame.cpp with its own steps in its
// own order; most scenes end when the music reaches an order position.
#include <algorithm>

#include "data/data.h"
#include "display/display.h"
#include "driver/demo.h"
#include "driver/driver.h"
#include "music/music.h"
#include "pc/wrap.h"
#include "platform/platform.h"
#include "render/render.h"

namespace zdemo {

namespace {

constexpr int Star_Field_Warm_Up_Steps = 350;
constexpr std::uint8_t Shade_Column_Of_Page = 200;
constexpr int Shade_Rows = 64;

// The stored Object_Record of a named object. The script looks its objects
// up anew in every frame that changes them.
std::uint8_t* Find(Demo& d, const char* name) { return &d.heap[Objreftable_Find_Object(d, Make_Name(name))]; }

std::int16_t Pos(const std::uint8_t* record, std::size_t field) { return Get_S16(record + field); }
void Set_Pos(std::uint8_t* record, std::size_t field, std::int16_t v) { Put_S16(record + field, v); }
void Add_Pos(std::uint8_t* record, std::size_t field, std::int64_t delta) {
    Set_Pos(record, field, Add16(Pos(record, field), delta));
}
void Add_Angle(std::uint8_t* record, std::size_t field, std::int64_t delta) {
    record[field] = Add8u(record[field], delta);
}

std::uint8_t Low_Byte(std::uint16_t order) { return static_cast<std::uint8_t>(order & 0xFF); }

// A wait on the music, doing nothing else. The DOS version waited for the
// position alone; here the wait also ends when a key is waiting or an end was
// asked for, so a module that never reaches the position cannot hang the
// show. The key stays in the buffer for the next poll to see.
template <typename Done>
void Wait_For_Music(Demo& d, Done done) {
    while (!done()) {
        if (Key_Waiting(d)) return;
        Music_Wait_Tick(d);
    }
}

void Set_Up(Demo& d) {
    std::uint8_t* rp = Find(d, "rp");
    rp[rec::Angle_Y] = 128;
    Add_Pos(rp, rec::Pos_Z, 400);
    d.display.Fade_Divisor = 30;
    Find(d, "dship")[rec::Visible] = 0;
    Find(d, "rpr")[rec::Visible] = 0;
    Find(d, "rpp")[rec::Visible] = 0;
    Find(d, "rp")[rec::Visible] = 1;
    Palette_Reset(d, Black_Palette.data());
    Load_Picture(d, "sky.raw");
    Copy_Picture_To_Page(d);
    Flip_Page(d);
}

void Scene_1(Demo& d) {
    do {
        Clear_Z_Buffer(d);
        Draw_Objects(d);
        Palette_Upload(d, d.display.Current_Palette.data());
        Flip_Page(d);
        Copy_Picture_To_Page(d);
        Poll_Exit_Key(d);
        Palette_Fade_Step(d, Data_Palette(d));
    } while (Low_Byte(Sounding_Order(d)) < 2);
}

void Scene_2(Demo& d) {
    do {
        Add_Angle(Find(d, "rp"), rec::Angle_Y, 6);
        Clear_Z_Buffer(d);
        Draw_Objects(d);
        Flip_Page(d);
        Copy_Picture_To_Page(d);
        Poll_Exit_Key(d);
    } while (Advanced_Order(d) < 3);
}

void Transition_2_To_3(Demo& d) {
    std::fill(d.background.begin(), d.background.end(), std::uint8_t{0});
    Wait_For_Music(d, [&] { return Low_Byte(Advanced_Order(d)) >= 3; });
    d.display.Fade_Divisor = 20;
    for (int i = 0; i < Star_Field_Warm_Up_Steps; ++i) Star_Field_Step(d);
    std::uint8_t* dship = Find(d, "dship");
    dship[rec::Angle_Y] = 64;
    dship[rec::Angle_Z] = 192;
    dship[rec::Visible] = 1;
    Find(d, "rp")[rec::Visible] = 0;
    Palette_Reset(d, Black_Palette.data());
}

void Scene_3(Demo& d) {
    Driver_State& s = d.driver;
    std::int16_t pos_z = 0;
    do {
        Palette_Upload(d, d.display.Current_Palette.data());
        std::uint8_t* dship = Find(d, "dship");
        if (dship[rec::Angle_X] != 0) {
            Add_Angle(dship, rec::Angle_X, 2);
            s.Ship_Speed = Add16(s.Ship_Speed, 1);
        }
        Add_Pos(dship, rec::Pos_Z, s.Ship_Speed);
        s.Ship_Speed = Add16(s.Ship_Speed, 1);
        // The sway: a triangle wave of the heading between 65 and 70.
        if (s.Sway_Count <= 5) {
            Add_Angle(dship, rec::Angle_Y, 1);
        } else {
            if (s.Sway_Count >= 10) s.Sway_Count = 0;
            Add_Angle(dship, rec::Angle_Y, -1);
        }
        s.Sway_Count = Add32(s.Sway_Count, 1);
        pos_z = Pos(dship, rec::Pos_Z);

        Star_Field_Step(d);
        Clear_Z_Buffer(d);
        Draw_Objects(d);
        Flip_Page(d);
        Copy_Picture_To_Page(d);
        Palette_Fade_Step(d, Data_Palette(d));
        Check_Pending_Message(d);
        Poll_Exit_Key(d);
    } while (pos_z <= 6000);
}

void Scene_4(Demo& d) {
    std::uint8_t heading = 0;
    do {
        d.driver.Ship_Speed = 0;
        std::uint8_t* dship = Find(d, "dship");
        Add_Angle(dship, rec::Angle_Z, 2);
        Add_Angle(dship, rec::Angle_Y, 2);
        heading = dship[rec::Angle_Y];

        Star_Field_Step(d);
        Clear_Z_Buffer(d);
        Draw_Objects(d);
        Flip_Page(d);
        Copy_Picture_To_Page(d);
        Check_Pending_Message(d);
        Poll_Exit_Key(d);
    } while (heading != 191 && heading != 192);
}

void Transition_4_To_5(Demo& d) {
    Find(d, "dship")[rec::Angle_Y] = 192;
    Palette_Reset(d, Data_Palette(d));
    d.display.Fade_Divisor = 8;
    Wait_For_Music(d, [&] { return Low_Byte(Advanced_Order(d)) >= 5; });
}

void Scene_5(Demo& d) {
    for (;;) {
        Palette_Upload(d, d.display.Current_Palette.data());
        std::uint8_t* dship = Find(d, "dship");
        Add_Pos(dship, rec::Pos_Z, -static_cast<std::int64_t>(d.driver.Ship_Speed));
        d.driver.Ship_Speed = Add16(d.driver.Ship_Speed, 50);

        Star_Field_Step(d);
        Clear_Z_Buffer(d);
        Draw_Objects(d);
        Flip_Page(d);
        Copy_Picture_To_Page(d);
        Check_Pending_Message(d);
        Poll_Exit_Key(d);
        if (!Palette_Fade_Step(d, Full_Palette.data())) return;
    }
}

void Transition_5_To_6(Demo& d) {
    std::uint8_t* rpr = Find(d, "rpr");
    rpr[rec::Angle_Y] = 128;
    Add_Pos(rpr, rec::Pos_Z, 1200);
    Set_Pos(rpr, rec::Pos_X, -500);
    Set_Pos(rpr, rec::Pos_Y, 500);
    std::uint8_t* rpp = Find(d, "rpp");
    rpp[rec::Angle_Y] = 128;
    Add_Pos(rpp, rec::Pos_Z, 1200);
    Set_Pos(rpp, rec::Pos_X, 500);
    Set_Pos(rpp, rec::Pos_Y, 500);
    Find(d, "dship")[rec::Visible] = 0;
    Find(d, "rp")[rec::Visible] = 0;
    Find(d, "rpr")[rec::Visible] = 1;
    Find(d, "rpp")[rec::Visible] = 1;
    Palette_Upload(d, Data_Palette(d));
}

void Scene_6(Demo& d) {
    do {
        Clear_Z_Buffer(d);
        Draw_Objects(d);
        Flip_Page(d);
        Clear_Page(d, 0);
        Poll_Exit_Key(d);
    } while (Advanced_Order(d) < 9);
}

// The page colour of scene 7: the Shade_Table's column 200 at the row of half
// the first channel's level.
std::uint8_t Pulse_Colour(Demo& d) {
    // The level is 0 to 64, so the row is 0 to 32. A player that reported
    // more would have sent the DOS version past the end of the table; the row
    // is held to the table's last one instead.
    const int row = std::min(Channel_Level(d) / 2, Shade_Rows - 1);
    return Shade_Table(d)[static_cast<std::size_t>(row) * 256 + Shade_Column_Of_Page];
}

void Scene_7(Demo& d) {
    do {
        Bounce_Object(d, "rpr", d.driver.bouncer_rpr);
        Bounce_Object(d, "rpp", d.driver.bouncer_rpp);
        Clear_Z_Buffer(d);
        Draw_Objects(d);
        Flip_Page(d);
        Clear_Page(d, Pulse_Colour(d));
        Poll_Exit_Key(d);
    } while (Low_Byte(Sounding_Order(d)) != 17);
}

void Ending(Demo& d) {
    Load_Picture(d, "splash.raw");
    Copy_Picture_To_Page(d);
    Flip_Page(d);
    Wait_For_Music(d, [&] { return Low_Byte(Sounding_Order(d)) == 19; });
}

}  // namespace

std::int8_t Reverse_Spin(std::int8_t s) {
    if (s == 0) s = 1;
    s = Neg8(s);
    if (s < 0) s = Add8(s, -3);
    return s;
}

void Bounce_Object(Demo& d, const char* name, Bouncer& b) {
    std::uint8_t* r = Find(d, name);
    // The floor.
    if (Pos(r, rec::Pos_Y) <= -800) {
        Set_Pos(r, rec::Pos_Y, -799);
        b.Vel_Y = Neg16(b.Vel_Y);
        b.Spin_Z = Reverse_Spin(b.Spin_Z);
    } else {
        b.Vel_Y = Add16(b.Vel_Y, b.Acc_Y);
        Add_Pos(r, rec::Pos_Y, -static_cast<std::int64_t>(b.Vel_Y));
    }
    Add_Angle(r, rec::Angle_Z, b.Spin_Z);
    // The walls.
    bool bounce = false;
    if (Pos(r, rec::Pos_X) > 1250) {
        Set_Pos(r, rec::Pos_X, 1249);
        bounce = true;
    } else if (Pos(r, rec::Pos_X) < -1250) {
        Set_Pos(r, rec::Pos_X, -1249);
        bounce = true;
    }
    if (bounce) {
        b.Vel_X = Neg16(b.Vel_X);
        b.Spin_Y = Reverse_Spin(b.Spin_Y);
    } else {
        b.Vel_X = Add16(b.Vel_X, b.Acc_X);
        Add_Pos(r, rec::Pos_X, -static_cast<std::int64_t>(b.Vel_X));
    }
    Add_Angle(r, rec::Angle_Y, b.Spin_Y);
}

void Run_Scenes(Demo& d) {
    struct Step {
        Script_State state;
        void (*run)(Demo&);
    };
    static constexpr Step script[] = {
        {Script_State::Set_Up, Set_Up},
        {Script_State::Scene_1, Scene_1},
        {Script_State::Scene_2, Scene_2},
        {Script_State::Transition_2_To_3, Transition_2_To_3},
        {Script_State::Scene_3, Scene_3},
        {Script_State::Scene_4, Scene_4},
        {Script_State::Transition_4_To_5, Transition_4_To_5},
        {Script_State::Scene_5, Scene_5},
        {Script_State::Transition_5_To_6, Transition_5_To_6},
        {Script_State::Scene_6, Scene_6},
        {Script_State::Scene_7, Scene_7},
        {Script_State::Ending, Ending},
    };
    for (const Step& step : script) {
        d.driver.state = step.state;
        step.run(d);
    }
    Common_Exit(d);
}

}  // namespace zdemo
