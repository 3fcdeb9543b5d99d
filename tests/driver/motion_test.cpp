// Every field of every object record on every frame of the whole script,
// against a model of the choreography written here on its own: the set-up,
// each scene's motion, the transitions, and the bouncing as its stated facts
// (flights under gravity between bounces, the spins' sequence), with the
// wrap-around done in plain integers. A fault names the frame, the object and the field.
#include <gtest/gtest.h>

#include <sstream>

#include "pc/wrap.h"
#include "scene_rig.h"

namespace zdemo {
namespace {

using namespace testing;
using S = Script_State;

int Angle(long v) {
    return static_cast<int>(((v % 256) + 256) % 256);
}
int Position(long v) {
    return static_cast<int>((((v + 32768) % 65536) + 65536) % 65536) - 32768;
}

// The fields are plain ints, so a value wraps only where Angle or Position is applied to it. From
// fills the struct by position, so the order of the fields matters.
struct Model_Object {
    const char* name;
    int point_base, ax, ay, az, px, py, pz, visible;
};

// A spin after n bounces from 0, as the choreography states it: -4, 4, -7,
// 7, -10, 10, -13, ...: the direction changes at every bounce and the spin
// grows by 3 every second bounce. (Past about 80 bounces the 8-bit spin
// wraps; the runs here bounce a few times.)
int Spin_After(int bounces) {
    if (bounces == 0) return 0;
    const int size = 4 + 3 * ((bounces - 1) / 2);
    return bounces % 2 == 1 ? -size : size;
}

// One axis of a bouncing object as its flight between bounces: from the
// bounce (or the start of scene 7) at position p0 with speed v0, n frames
// later the speed is v0 + n a and the position p0 - n v0 - a n (n + 1) / 2,
// in 16 bits. A bounce frame puts the object at the floor or wall, reverses
// the speed and adds nothing else.
struct Flight {
    long p0 = 0, v0 = 0, a = 0, n = 0;
    int bounces = 0;
    int Speed() const { return Position(v0 + n * a); }
    int Place() const { return Position(p0 - n * v0 - a * n * (n + 1) / 2); }
    void Bounce_At(int p) {
        v0 = Position(-Speed());
        p0 = p;
        n = 0;
        ++bounces;
    }
};

struct Model_Bouncer {
    Flight x, y;
    bool flying = false;
};

// A frame of scene 7 for one object: the floor at -800 (a frame that begins
// at or below it is a bounce to -799), the walls beyond -1250 and 1250 (a
// bounce to -1249 or 1249), each turn by its axis's spin after the frame's
// bounce: Angle_Z by the floor's, Angle_Y by the walls'.
void Bounce(Model_Object& o, Model_Bouncer& b, int vx, int ax, int vy, int ay) {
    if (!b.flying) {
        b.x = {o.px, vx, ax, 0, 0};
        b.y = {o.py, vy, ay, 0, 0};
        b.flying = true;
    }
    if (o.py <= -800) {
        b.y.Bounce_At(-799);
    } else {
        ++b.y.n;
    }
    o.py = b.y.Place();
    o.az = Angle(o.az + Spin_After(b.y.bounces));
    if (o.px > 1250 || o.px < -1250) {
        b.x.Bounce_At(o.px > 1250 ? 1249 : -1249);
    } else {
        ++b.x.n;
    }
    o.px = b.x.Place();
    o.ay = Angle(o.ay + Spin_After(b.x.bounces));
}

struct Model {
    // In the data file's order: rp, dship, rpr, rpp.
    Model_Object o[4];
    int ship_speed = 0;
    long sway = 0;
    // The bouncers start as the script's variables table gives them:
    // "rpr" Vel_X 13, Acc_Y 6; "rpp" Vel_X -15, Acc_Y 5; no spin.
    Model_Bouncer rpr, rpp;
    Model_Object& rp() { return o[0]; }
    Model_Object& dship() { return o[1]; }

    // One-time changes on entering a state. Depths are moved relative to the data file's value
    // while most other fields are overwritten, so a starting pz of 700 becomes 1900 in scene 6
    // whatever the starting px and py were.
    void Enter(S s) {
        switch (s) {
            case S::Set_Up:
                rp().ay = 128;
                rp().pz = Position(rp().pz + 400);
                o[1].visible = o[2].visible = o[3].visible = 0;
                rp().visible = 1;
                break;
            case S::Scene_3:  // after the transition from scene 2
                dship().ay = 64;
                dship().az = 192;
                dship().visible = 1;
                rp().visible = 0;
                break;
            case S::Scene_5:  // after the transition from scene 4
                dship().ay = 192;
                break;
            case S::Scene_6:  // after the transition from scene 5
                for (int i : {2, 3}) {
                    o[i].ay = 128;
                    o[i].pz = Position(o[i].pz + 1200);
                    o[i].px = i == 2 ? -500 : 500;
                    o[i].py = 500;
                }
                o[0].visible = o[1].visible = 0;
                o[2].visible = o[3].visible = 1;
                break;
            default:
                break;
        }
    }

    void Frame(S s) {
        switch (s) {
            case S::Scene_2:
                rp().ay = Angle(rp().ay + 6);
                break;
            case S::Scene_3:
                if (dship().ax != 0) {
                    dship().ax = Angle(dship().ax + 2);
                    ship_speed = Position(ship_speed + 1);
                }
                dship().pz = Position(dship().pz + ship_speed);
                ship_speed = Position(ship_speed + 1);
                if (sway <= 5) {
                    dship().ay = Angle(dship().ay + 1);
                } else {
                    if (sway >= 10) sway = 0;
                    dship().ay = Angle(dship().ay - 1);
                }
                ++sway;
                break;
            case S::Scene_4:
                ship_speed = 0;
                dship().az = Angle(dship().az + 2);
                dship().ay = Angle(dship().ay + 2);
                break;
            case S::Scene_5:
                dship().pz = Position(dship().pz - ship_speed);
                ship_speed = Position(ship_speed + 50);
                break;
            case S::Scene_7:
                Bounce(o[2], rpr, 13, 0, 0, 6);
                Bounce(o[3], rpp, -15, 0, 0, 5);
                break;
            default:
                break;
        }
    }
};

Model_Object From(const char* name, const tools::Object_Start& s) {
    return {name, s.point_base, s.angle_x, s.angle_y, s.angle_z, s.pos_x, s.pos_y, s.pos_z, s.visible};
}

// The differences between a logged frame and the model, one per line.
std::string Differences(const Frame& f, const Model& m, std::uint32_t model_offsets[4]) {
    std::ostringstream out;
    auto check = [&](const std::string& what, long got, long want) {
        if (got != want) out << "  " << what << " is " << got << ", the choreography gives " << want << "\n";
    };
    if (f.records.size() != 4) return "  " + std::to_string(f.records.size()) + " records logged, not 4\n";
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& r = f.records[i];
        const Model_Object& o = m.o[i];
        const std::string n = std::string("\"") + o.name + "\" ";
        check(n + "Model_Offset", Get_U32(&r[rec::Model_Offset]), model_offsets[i]);
        check(n + "Point_Base", Get_U16(&r[rec::Point_Base]), o.point_base);
        check(n + "Angle_X", r[rec::Angle_X], o.ax);
        check(n + "Angle_Y", r[rec::Angle_Y], o.ay);
        check(n + "Angle_Z", r[rec::Angle_Z], o.az);
        check(n + "Pos_X", Get_S16(&r[rec::Pos_X]), o.px);
        check(n + "Pos_Y", Get_S16(&r[rec::Pos_Y]), o.py);
        check(n + "Pos_Z", Get_S16(&r[rec::Pos_Z]), o.pz);
        check(n + "Visible", r[rec::Visible], o.visible);
    }
    check("Ship_Speed", f.ship_speed, m.ship_speed);
    check("Sway_Count", f.sway_count, m.sway);
    const Bouncer* got[2] = {&f.bouncer_rpr, &f.bouncer_rpp};
    const Model_Bouncer* want[2] = {&m.rpr, &m.rpp};
    const int start_vx[2] = {13, -15}, start_ay[2] = {6, 5};
    for (int i = 0; i < 2; ++i) {
        const std::string n = i == 0 ? "Bouncer of \"rpr\" " : "Bouncer of \"rpp\" ";
        const Model_Bouncer& w = *want[i];
        check(n + "Vel_X", got[i]->Vel_X, w.flying ? w.x.Speed() : start_vx[i]);
        check(n + "Acc_X", got[i]->Acc_X, 0);
        check(n + "Vel_Y", got[i]->Vel_Y, w.flying ? w.y.Speed() : 0);
        check(n + "Acc_Y", got[i]->Acc_Y, start_ay[i]);
        check(n + "Spin_Z", got[i]->Spin_Z, Spin_After(w.y.bounces));
        check(n + "Spin_Y", got[i]->Spin_Y, Spin_After(w.x.bounces));
    }
    return out.str();
}

// Indexed by the numeric value of the state, so the labels must stay in the order of the
// enumeration.
const char* State_Label(S s) {
    static const char* const names[] = {
        "start-up",          "set-up",  "scene 1",           "scene 2", "transition 2 to 3", "scene 3", "scene 4",
        "transition 4 to 5", "scene 5", "transition 5 to 6", "scene 6", "scene 7",           "ending"};
    return names[static_cast<int>(s)];
}

// Runs the whole script with these starting records and compares every
// frame with the model; stops at the first frame that differs.
void Compare_With_The_Choreography(const Rig_Files& files) {
    Scene_Rig rig(Plan(Whole_Show_Plan()), {}, files);
    ASSERT_TRUE(rig.Run());
    const auto& frames = rig.Frames();
    ASSERT_GT(frames.size(), 100u);
    ASSERT_EQ(frames.front().state, S::Set_Up);
    ASSERT_EQ(frames.front().records.size(), 4u);

    Model m{{From("rp", files.rp), From("dship", files.dship), From("rpr", files.rpr), From("rpp", files.rpp)}};
    std::uint32_t model_offsets[4];
    for (std::size_t i = 0; i < 4; ++i) model_offsets[i] = Get_U32(&frames.front().records[i][rec::Model_Offset]);
    // "rp" has a model of its own; the other three share the cube.
    EXPECT_NE(model_offsets[0], model_offsets[1]);
    EXPECT_EQ(model_offsets[1], model_offsets[2]);

    S previous = S::Start_Up;
    int frame_in_state = 0;
    bool bounced = false;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        const Frame& f = frames[k];
        if (f.state != previous) {
            m.Enter(f.state);
            previous = f.state;
            frame_in_state = 0;
        }
        m.Frame(f.state);
        if (f.state == S::Scene_7 && m.rpr.y.bounces > 0 && m.rpr.x.bounces > 0) bounced = true;
        const std::string diff = Differences(f, m, model_offsets);
        if (!diff.empty()) {
            ADD_FAILURE() << "frame " << k << " (" << State_Label(f.state) << ", frame " << frame_in_state
                          << " of the state) differs from the choreography:\n"
                          << diff;
            return;
        }
        ++frame_in_state;
    }
    EXPECT_TRUE(bounced) << "scene 7 should reach the floor and a wall";
}

TEST(Choreography, EveryFieldOfEveryRecordOnEveryFrame) {
    struct Case {
        const char* what;
        Rig_Files files;
    };
    Rig_Files plain;
    // The pitch of 250 is even, so this case covers a ship that levels out during scene 3. The
    // visibility values differ from those the scenes set, which shows that entering a scene
    // overwrites them.
    Rig_Files odd;  // every field set, the ship pitched and the bouncers off centre
    odd.rp = {5, 3, 250, 7, 11, -13, 100, 1};
    odd.dship = {6, 250, 10, 20, 5, -40, 200, 0};
    odd.rpr = {7, 1, 2, 3, 30, 40, 700, 2};
    odd.rpp = {8, 4, 5, 6, -30, 60, 900, 0};
    Rig_Files pitched = plain;
    pitched.dship.angle_x = 3;  // odd: the ship never levels out
    for (const Case& c :
         {Case{"the rig's records", plain}, Case{"every field set", odd}, Case{"an odd pitch", pitched}}) {
        SCOPED_TRACE(c.what);
        Compare_With_The_Choreography(c.files);
    }
}

}  // namespace
}  // namespace zdemo
