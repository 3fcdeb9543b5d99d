// The show's own content, built from assets/ as the builder builds it: the
// shading proof for every model, the palette's special columns, and the data
// file read back by the show's own loader.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <set>

#include "pc/wrap.h"
#include "support/show_fixture.h"
#include "render/render.h"
#include "tools/assets/data_file.h"
#include "tools/assets/preview.h"
#include "tools/assets/show_assets.h"

namespace zdemo::tools::assets {
namespace {

// Built once: every test here reads the same content.
const Show_Content& Content() {
    static const Show_Content content = [] {
        Show_Content c;
        std::vector<std::string> errors;
        // The builder searches every orientation itself; here the proof below
        // does it once more, point by point.
        const bool ok = Make_Show_Content(ZDEMO_ASSETS_DIR, &c, &errors, false);
        for (const auto& e : errors) ADD_FAILURE() << e;
        EXPECT_TRUE(ok);
        return c;
    }();
    return content;
}

// The renderer's brightness is d - 2, where d is how far the shading point
// has come toward the viewer: Pos_Z minus the point's depth after rotation
// and translation, a 16-bit difference that is the negated rotated depth
// whatever Pos_Z is. Above 63 the show stops. The rotation computes the
// depth in its first two steps (about X, then Y); the third (about Z) turns
// only x and y. So the 65,536 pairs of the first two angles, each rotated
// with the renderer's exact integer steps, cover all 256^3 orientations.
TEST(Shading_Proof, NoOrientationOfAnyModelBringsAShadingPointPast65) {
    ASSERT_EQ(Content().models.size(), 4u);
    for (const Built_Model& m : Content().models) {
        std::set<std::uint16_t> shading_points;
        for (const Model_Polygon& p : m.converted.model.polygons) shading_points.insert(p.shade_point);
        ASSERT_FALSE(shading_points.empty()) << m.name;
        for (std::uint16_t index : shading_points) {
            const Model_Point& s = m.converted.model.points[index];
            const int worst = Max_Shade_Distance(s);
            EXPECT_LE(worst, 62) << m.name << " point " << index << ": keep shading points well inside the limit";
            EXPECT_LT(worst, Fatal_Shade_Distance) << m.name << " point " << index;
            // And a face turned straight at the viewer is lit near the top row.
            EXPECT_GE(worst, 58) << m.name << " point " << index;
        }
    }
}

TEST(Shading_Proof, TheThirdAngleNeverChangesTheDistance) {
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> coordinate(-300, 300), angle(0, 255);
    for (int trial = 0; trial < 200; ++trial) {
        const Model_Point p{static_cast<std::int16_t>(coordinate(random)), static_cast<std::int16_t>(coordinate(random)),
                            static_cast<std::int16_t>(coordinate(random))};
        const auto a = static_cast<std::uint8_t>(angle(random)), b = static_cast<std::uint8_t>(angle(random));
        const int d = Shade_Distance(p, a, b, 0);
        for (int c = 1; c < 256; ++c) ASSERT_EQ(Shade_Distance(p, a, b, static_cast<std::uint8_t>(c)), d);
    }
}

TEST(Shading_Proof, TheSearchFindsTheFatalCaseAndRespectsTheLengthBound) {
    // Straight at the viewer with all angles 0, 66 units: brightness 64.
    EXPECT_EQ(Shade_Distance({0, 0, -66}, 0, 0, 0), 66);
    EXPECT_EQ(Max_Shade_Distance({0, 0, -66}), 66);
    EXPECT_EQ(Max_Shade_Distance({66, 0, 0}), 66);  // turned toward the viewer by Angle_Y 192
    Model bad{{{0, 0, 0}, {10, 0, 0}, {0, -10, 0}, {0, 0, -66}}, {{{0, 1, 2, 0}, 3, 1}}};
    const Model_Report report = Check_Model(bad);
    bool fatal = false;
    for (const auto& e : report.errors) fatal = fatal || e.find("comes 66 units") != std::string::npos;
    EXPECT_TRUE(fatal);
    // Each step shrinks and floors once: never more than two units past the
    // point's length.
    std::mt19937 random(99);
    std::uniform_int_distribution<int> coordinate(-70, 70);
    for (int trial = 0; trial < 40; ++trial) {
        const Model_Point p{static_cast<std::int16_t>(coordinate(random)), static_cast<std::int16_t>(coordinate(random)),
                            static_cast<std::int16_t>(coordinate(random))};
        const double length = std::sqrt(double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z);
        EXPECT_LE(Max_Shade_Distance(p), std::floor(length) + 2);
    }
}

TEST(Show_Models, KeepEveryRuleAndFitTheirTables) {
    std::size_t bytes = 0;
    for (const Built_Model& m : Content().models) {
        const Model_Report report = Check_Model(m.converted.model, false);
        EXPECT_TRUE(report.errors.empty()) << m.name << ": " << report.errors[0];
        EXPECT_TRUE(report.closed) << m.name;
        EXPECT_LE(m.converted.model.polygons.size(), 300u) << m.name;
        bytes += 4 + 8 * m.converted.model.points.size() + 12 * m.converted.model.polygons.size();
    }
    EXPECT_LE(bytes, 500000u);
}

double Brightness(const Palette_Design& p, int entry) {
    const Rgb c = p.Colour(entry);
    return 0.3 * c.r + 0.59 * c.g + 0.11 * c.b;
}

// Relative luminance of an entry as the screen shows it (6-bit sRGB).
double Luminance(const Palette_Design& p, int entry) {
    auto linear = [](double v) {
        const double c = v / 63.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const Rgb c = p.Colour(entry);
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

TEST(Show_Palette, SpecialColumnsDoWhatTheScenesNeed) {
    const Palette_Design& p = Content().palette;
    auto shade = [&](int row, int column) { return p.shade[static_cast<std::size_t>(row * 256 + column)]; };
    // Colour 0 is black and stays black: the stars erase with it.
    EXPECT_EQ(Brightness(p, 0), 0);
    for (int row = 0; row < 64; ++row) EXPECT_EQ(shade(row, 0), 0);
    // Stars: faint but visible far off, white close by, never darker nearer.
    EXPECT_GT(Brightness(p, shade(0, 194)), 5);
    EXPECT_LT(Brightness(p, shade(0, 194)), 20);
    EXPECT_GT(Brightness(p, shade(63, 194)), 60);
    for (int row = 1; row < 64; ++row) EXPECT_GE(Brightness(p, shade(row, 194)), Brightness(p, shade(row - 1, 194)));
    // The last scene's background: the beat walks it in hue, at nearly one
    // brightness (a swing of at most 0.06 in linear luminance), from a blue
    // at silence to a colour with more red than blue at a full beat.
    double lowest = 1, highest = 0;
    for (int row = 0; row <= 32; ++row) {
        lowest = std::min(lowest, Luminance(p, shade(row, 200)));
        highest = std::max(highest, Luminance(p, shade(row, 200)));
    }
    EXPECT_LE(highest - lowest, 0.06);
    EXPECT_GT(lowest, 0.03) << "the letters would flash against a background near black";
    const Rgb silence = p.Colour(shade(0, 200)), beat = p.Colour(shade(32, 200));
    EXPECT_GT(silence.b, 2 * silence.r);
    EXPECT_GT(beat.r, beat.b);
    // Every colour a model uses gets brighter as its face turns to the viewer.
    for (const Built_Model& m : Content().models)
        for (const Model_Polygon& poly : m.converted.model.polygons) {
            if (poly.base_colour == p.colours.at("glow")) continue;
            EXPECT_GT(Brightness(p, shade(58, poly.base_colour)), 2 * Brightness(p, shade(0, poly.base_colour)))
                << m.name << " colour " << int(poly.base_colour);
        }
}

// A colour with an ambient of its own starts from it at row 0 and still
// reaches the light's gain at the peak; the others keep the light's ambient.
TEST(Palette_Source, AnAmbientOfItsOwnLightsItsColourFromTheFirstRow) {
    const std::string head = "ramp black 0 1 0:0,0,0\nramp grey 1 63 0:1,1,1 1:63,63,63\n"
                             "colour dim = grey 0.5\ncolour lit = grey 0.6\nlight ambient 0.2 peak 40 gain 1.25\n"
                             "pulse 200 ramp grey\n";
    Palette_Design d;
    std::string error;
    ASSERT_TRUE(Design_Palette(head + "ambient 0.6 lit\n", &d, &error)) << error;
    auto shade = [&](int row, const char* name) { return d.Colour(d.shade[static_cast<std::size_t>(row * 256 + d.colours.at(name))]); };
    const double dim = d.Colour(d.colours.at("dim")).r, lit = d.Colour(d.colours.at("lit")).r;
    EXPECT_NEAR(shade(0, "lit").r, 0.6 * lit, 1.0);
    EXPECT_NEAR(shade(0, "dim").r, 0.2 * dim, 1.0);
    EXPECT_NEAR(shade(40, "lit").r, 1.25 * lit, 1.0);
    EXPECT_NEAR(shade(20, "lit").r, (0.6 + 0.65 / 2) * lit, 1.0);
    struct Case {
        const char* statement;
        const char* error;
    };
    for (const Case& c : {Case{"ambient 0.6 bright", "line 7: no colour \"bright\" above"},
                          Case{"ambient 0.6", "line 7: ambient names no colour"},
                          Case{"ambient 1.3 lit", "line 7: ambient reads"}, Case{"ambient x lit", "line 7: ambient reads"}}) {
        EXPECT_FALSE(Design_Palette(head + c.statement + "\n", &d, &error)) << c.statement;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.statement << ": " << error;
    }
}

TEST(Show_Pictures, CoverTheScreenAndUseTheirColours) {
    const Palette_Design& p = Content().palette;
    ASSERT_EQ(Content().sky.pixels.size(), 76800u);
    ASSERT_EQ(Content().splash.pixels.size(), 76800u);
    // The logo stands out: its lit front is far brighter than the sky
    // behind the middle of the screen.
    double sky = 0;
    int count = 0;
    for (int y = 60; y < 180; ++y)
        for (int x = 60; x < 260; ++x, ++count) sky += Brightness(p, Content().sky.pixels[static_cast<std::size_t>(y * 320 + x)]);
    sky /= count;
    const int gold = p.shade[57 * 256 + p.colours.at("gold")];
    EXPECT_GT(Brightness(p, gold), sky + 20) << "sky " << sky;
    // The closing picture carries the logo and its text in bright colours.
    int bright = 0;
    for (std::uint8_t v : Content().splash.pixels) bright += Brightness(p, v) > 35;
    EXPECT_GT(bright, 2000);
}

// A 2x2 block whose diagonals hold two different colours: the screen-door
// look of a 50 % ordered dither.
int Checkerboards(const Image& image) {
    int found = 0;
    for (int y = 0; y + 1 < image.height; ++y)
        for (int x = 0; x + 1 < image.width; ++x) {
            const auto at = [&](int dx, int dy) { return image.pixels[static_cast<std::size_t>((y + dy) * image.width + x + dx)]; };
            found += at(0, 0) == at(1, 1) && at(1, 0) == at(0, 1) && at(0, 0) != at(1, 0);
        }
    return found;
}

TEST(Show_Pictures, MendingLeavesNoCheckerboard) {
    // A 50 % ordered dither over a whole picture, the worst case.
    Image image;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) image.At(x, y) = static_cast<std::uint8_t>(7 + ((x + y) & 1));
    ASSERT_EQ(Checkerboards(image), 319 * 239);
    EXPECT_GT(Mend_Checkerboards(&image), 0);
    EXPECT_EQ(Checkerboards(image), 0);
    // A picture without one is left as it is.
    Image plain;
    for (int y = 0; y < plain.height; ++y)
        for (int x = 0; x < plain.width; ++x) plain.At(x, y) = static_cast<std::uint8_t>(y / 5 + (x % 7 == 0));
    const Image before = plain;
    EXPECT_EQ(Mend_Checkerboards(&plain), 0);
    EXPECT_EQ(plain.pixels, before.pixels);
}

TEST(Show_Pictures, TheSkyIsSmoothAndItsCloudsHaveShape) {
    const Palette_Design& p = Content().palette;
    const Image& sky = Content().sky;
    EXPECT_EQ(Checkerboards(sky), 0);
    // The gradients themselves make none: only a few at cloud edges needed
    // mending.
    int mended = -1;
    Make_Sky(p, &mended);
    EXPECT_GE(mended, 0);
    EXPECT_LE(mended, 20);
    const Ramp* sky_ramp = p.Find_Ramp("sky");
    const Ramp* cloud = p.Find_Ramp("cloud");
    ASSERT_TRUE(sky_ramp && cloud);
    auto on = [](const Ramp* r, std::uint8_t v) { return v >= r->first && v < r->first + r->count; };
    // Down every column the open sky walks its ramp one entry at a time, and
    // it uses most of the ramp.
    std::set<std::uint8_t> used;
    int jumps = 0;
    for (int x = 0; x < sky.width; ++x)
        for (int y = 1; y < sky.height; ++y) {
            const std::uint8_t above = sky.pixels[static_cast<std::size_t>((y - 1) * sky.width + x)];
            const std::uint8_t here = sky.pixels[static_cast<std::size_t>(y * sky.width + x)];
            if (on(sky_ramp, here)) used.insert(here);
            if (on(sky_ramp, above) && on(sky_ramp, here) && std::abs(int(here) - int(above)) > 1) ++jumps;
        }
    EXPECT_GE(static_cast<int>(used.size()), sky_ramp->count * 3 / 4);
    // The sun's rim is the only place where the sky jumps.
    EXPECT_LT(jumps, 150);
    // Clouds are bodies, not a scatter: their largest patch (4-connected)
    // is hundreds of pixels, and most cloud pixels sit in patches of 20 or more.
    std::vector<int> patch(sky.pixels.size(), -1);
    std::vector<int> sizes;
    int clouded = 0;
    for (std::size_t start = 0; start < sky.pixels.size(); ++start) {
        if (!on(cloud, sky.pixels[start]) || patch[start] >= 0) continue;
        const int id = static_cast<int>(sizes.size());
        sizes.push_back(0);
        std::vector<std::size_t> stack{start};
        patch[start] = id;
        while (!stack.empty()) {
            const std::size_t i = stack.back();
            stack.pop_back();
            ++sizes.back();
            const int x = static_cast<int>(i % 320), y = static_cast<int>(i / 320);
            const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
            for (int k = 0; k < 4; ++k) {
                if (nx[k] < 0 || ny[k] < 0 || nx[k] >= 320 || ny[k] >= 240) continue;
                const std::size_t j = static_cast<std::size_t>(ny[k] * 320 + nx[k]);
                if (patch[j] < 0 && on(cloud, sky.pixels[j])) {
                    patch[j] = id;
                    stack.push_back(j);
                }
            }
        }
    }
    for (int size : sizes) clouded += size;
    int in_bodies = 0;
    for (int size : sizes) in_bodies += size >= 20 ? size : 0;
    ASSERT_FALSE(sizes.empty());
    EXPECT_GT(clouded, 2000);
    EXPECT_GT(*std::max_element(sizes.begin(), sizes.end()), 300);
    EXPECT_GT(in_bodies, clouded * 9 / 10);
}

TEST(Show_Pictures, TheClosingPictureIsCentredAndCreditsTheShow) {
    std::string source;
    ASSERT_TRUE(Read_Text(std::filesystem::path(ZDEMO_ASSETS_DIR) / "pictures" / "splash.txt", &source));
    for (const char* words : {"THE ZDEMO DEVELOPERS", "2026", "MIT LICENCE", "REAL-TIME 3D SHOW"})
        EXPECT_NE(source.find(words), std::string::npos) << words;
    // Every band of rows that carries text is centred: its strokes (bright
    // pixels with a bright neighbour to the right or below, which the
    // single-pixel stars do not have) leave the same margin, within a glyph,
    // on either side. (The logo, turned and lit from one side, is centred
    // by all its pixels, which the background hides from this count.)
    const Palette_Design& p = Content().palette;
    const Image& splash = Content().splash;
    auto bright = [&](int x, int y) {
        return x < splash.width && y < splash.height &&
               Brightness(p, splash.pixels[static_cast<std::size_t>(y * splash.width + x)]) > 20;
    };
    auto stroke = [&](int x, int y) { return bright(x, y) && (bright(x + 1, y) || bright(x, y + 1)); };
    int bands = 0;
    for (int y = 0; y < splash.height;) {
        int lo = splash.width, hi = -1, y_end = y;
        for (; y_end < splash.height; ++y_end) {
            int row_lo = splash.width, row_hi = -1;
            for (int x = 0; x < splash.width; ++x)
                if (stroke(x, y_end)) {
                    row_lo = std::min(row_lo, x);
                    row_hi = std::max(row_hi, x);
                }
            if (row_hi < 0) break;
            lo = std::min(lo, row_lo);
            hi = std::max(hi, row_hi);
        }
        if (y_end - y >= 5 && y_end - y <= 25 && hi - lo > 20) {
            ++bands;
            EXPECT_NEAR(lo, splash.width - 1 - hi, 6) << "rows " << y << " to " << y_end;
        }
        y = y_end + 1;
    }
    EXPECT_GE(bands, 6);
}

const Object_Source& Object(const char* name) {
    const auto& objects = Content().manifest.objects;
    for (const auto& o : objects)
        if (o.name == name) return o;
    ADD_FAILURE() << "no object " << name;
    return objects.front();
}

TEST(Show_Models, TheLogoCatchesManyShadesAsItTurns) {
    // The second scene: "rp" 400 units further off than it starts, turned
    // half round, turning by 6 a frame.
    const Built_Model* rp = Find_Model(Content(), "rp");
    ASSERT_NE(rp, nullptr);
    Pose pose;
    pose.angle_x = Object("rp").start.angle_x;
    pose.angle_y = 128;
    pose.pos_x = Object("rp").start.pos_x;
    pose.pos_y = Object("rp").start.pos_y;
    pose.pos_z = static_cast<std::int16_t>(Object("rp").start.pos_z + 400);
    const Shade_Spread s = Turn_Shades(rp->converted.model, Content().palette.shade.data(), pose, 6);
    EXPECT_EQ(s.poses, 128);
    EXPECT_GE(s.median, 8);
    EXPECT_GE(s.six_or_more, s.poses * 9 / 10);
}

TEST(Show_Models, TheShipIsAQuarterOfTheScreenWideForHalfItsFlightAway) {
    // The third scene's arithmetic: the ship, heading 64 and rolled to 192,
    // pitches by 2 until level, speeds up by one a frame (two while it
    // pitches) and sways; its width on the screen is measured each frame
    // until it is past 6000.
    const Built_Model* ship = Find_Model(Content(), "dship");
    ASSERT_NE(ship, nullptr);
    const Object_Source& o = Object("dship");
    Pose pose;
    pose.angle_x = o.start.angle_x;
    pose.angle_y = 64;
    pose.angle_z = 192;
    pose.pos_x = o.start.pos_x;
    pose.pos_y = o.start.pos_y;
    pose.pos_z = o.start.pos_z;
    std::int16_t speed = 0;
    int sway = 0, frames = 0, wide = 0;
    std::vector<float> depth;
    do {
        if (pose.angle_x != 0) {
            pose.angle_x = Add8u(pose.angle_x, 2);
            speed = Add16(speed, 1);
        }
        pose.pos_z = Add16(pose.pos_z, speed);
        speed = Add16(speed, 1);
        if (sway <= 5) {
            pose.angle_y = Add8u(pose.angle_y, 1);
        } else {
            if (sway >= 10) sway = 0;
            pose.angle_y = Add8u(pose.angle_y, -1);
        }
        ++sway;
        Image image;
        depth.assign(image.pixels.size(), 1e30f);
        Draw_Model(ship->converted.model, Content().palette.shade.data(), pose, &image, &depth);
        int lo = image.width, hi = -1;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                if (image.At(x, y) != 0) {
                    lo = std::min(lo, x);
                    hi = std::max(hi, x);
                }
        wide += hi - lo + 1 >= 80;
        ++frames;
    } while (pose.pos_z <= 6000 && frames < 1000);
    EXPECT_GE(wide, frames / 2) << wide << " of " << frames << " frames";
}

TEST(Show_Data_File, LoadsWithTheShowsLoader) {
    const std::vector<std::uint8_t> file = Data_File_Bytes(Content());
    const Data_File_Report back = Read_Data_File(file);
    EXPECT_TRUE(back.errors.empty()) << back.errors[0];

    testing::Scratch_Dir dir;
    dir.Write("datapath.prf", std::string(Data_File_Name) + "^");
    dir.Write(Data_File_Name, file);
    testing::Show show;
    Demo& d = show.d();
    constexpr std::uint32_t heap = 100000;
    d.heap.assign(heap, 0);
    d.model_data.assign(Model_Data_Size, 0);
    d.data.slot_area = heap - Slot_Area_Bytes;
    Heap_Init(d);
    Init_Object_Slots(d);
    ASSERT_FALSE(testing::Exits([&] {
        Read_Data_Path(d);
        Load_Data_File(d, reinterpret_cast<const char*>(d.data.Data_Path.data()));
    })) << show.Transcript();
    for (int i = 0; i < d.files.next_free; ++i) ::close(d.files.Open_File_Stack[static_cast<std::size_t>(i)].File_Handle);
    d.files.next_free = 0;

    ASSERT_EQ(d.data.model_count, 4);
    for (const Object_Source& o : Content().manifest.objects) {
        std::uint32_t at = 0;
        ASSERT_FALSE(testing::Exits([&] { at = Objreftable_Find_Object(d, Make_Name(o.name.c_str())); })) << o.name;
        const std::uint8_t* record = &d.heap[at];
        EXPECT_EQ(record[rec::Angle_X], o.start.angle_x) << o.name;
        EXPECT_EQ(Get_S16(record + rec::Pos_Z), o.start.pos_z) << o.name;
        EXPECT_EQ(record[rec::Visible], o.start.visible) << o.name;
        // The record points at its model's bytes, as the converter made them.
        const Built_Model* m = Find_Model(Content(), o.model);
        ASSERT_NE(m, nullptr);
        const std::vector<std::uint8_t> bytes = Encode_Model(m->converted.model);
        const std::uint32_t offset = Get_U32(record + rec::Model_Offset);
        ASSERT_LE(offset + bytes.size(), d.model_data.size());
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), d.model_data.begin() + offset)) << o.name;
    }
    const std::vector<std::uint8_t> record = Content().palette.Record();
    EXPECT_TRUE(std::equal(record.begin(), record.end(), d.data.palette_record.begin()));
}

TEST(Show_Objects, StartWhereTheScriptWantsThem) {
    const auto& objects = Content().manifest.objects;
    auto find = [&](const char* name) -> const Object_Source& {
        for (const auto& o : objects)
            if (o.name == name) return o;
        ADD_FAILURE() << "no object " << name;
        return objects.front();
    };
    // The ship levels out: an even pitch.
    EXPECT_EQ(find("dship").start.angle_x % 2, 0);
    // The letters, upright, stay inside the picture at the walls (x = +-1250)
    // and on the floor (-800) where the scene moves them 1200 further off,
    // and stand at least a third of the picture high there.
    for (const char* letter : {"rpr", "rpp"}) {
        const Built_Model* m = Find_Model(Content(), letter);
        ASSERT_NE(m, nullptr) << letter;
        int half_width = 0, half_height = 0;
        for (const auto& q : m->converted.model.points) {
            half_width = std::max<int>(half_width, std::abs(q.x));
            half_height = std::max<int>(half_height, std::abs(q.y));
        }
        const int depth = find(letter).start.pos_z + 1200;
        EXPECT_LE(160 + (1250 + half_width) * 256 / depth, 319) << letter;
        EXPECT_LE(120 + (800 + half_height) * 256 / depth, 239) << letter;
        EXPECT_GE(2 * half_height * 256 / depth, 80) << letter;
    }
    // The logo a little over 200 pixels wide where the set-up puts it.
    const Built_Model* rp = Find_Model(Content(), "rp");
    ASSERT_NE(rp, nullptr);
    int lo = 0, hi = 0;
    for (const auto& p : rp->converted.model.points) {
        lo = std::min<int>(lo, p.x);
        hi = std::max<int>(hi, p.x);
    }
    const int width = (hi - lo) * 256 / (find("rp").start.pos_z + 400);
    EXPECT_GT(width, 180);
    EXPECT_LT(width, 260);
}

}  // namespace
}  // namespace zdemo::tools::assets

namespace zdemo::tools::assets {
namespace {

// The proof above and the previews rotate with their own copy of the
// renderer's steps; here that copy meets the renderer itself.
TEST(Shading_Proof, RotatesExactlyAsTheRenderer) {
    const auto& table = Sine();
    for (int k = 0; k < 320; ++k) ASSERT_EQ(table[static_cast<std::size_t>(k)], zdemo::Sine_Table[static_cast<std::size_t>(k)]) << k;
    testing::Show show;
    Demo& d = show.d();
    d.model_data.assign(Model_Data_Size, 0);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> angle(0, 255);
    for (const Built_Model& m : Content().models) {
        const std::vector<std::uint8_t> bytes = Encode_Model(m.converted.model);
        std::copy(bytes.begin(), bytes.end(), d.model_data.begin() + Model_Data_Start);
        for (int trial = 0; trial < 50; ++trial) {
            const auto a = static_cast<std::uint8_t>(angle(random)), b = static_cast<std::uint8_t>(angle(random)),
                       c = static_cast<std::uint8_t>(angle(random));
            auto& w = d.render.Work_Record;
            Put_U32(&w[rec::Model_Offset], Model_Data_Start);
            w[rec::Angle_X] = a;
            w[rec::Angle_Y] = b;
            w[rec::Angle_Z] = c;
            Put_S16(&w[rec::Pos_X], 0);
            Put_S16(&w[rec::Pos_Y], 0);
            Put_S16(&w[rec::Pos_Z], 1000);
            Transform_Points(d);
            for (std::size_t i = 0; i < m.converted.model.points.size(); ++i) {
                const Model_Point& p = m.converted.model.points[i];
                const Rotated r = Rotate(p.x, p.y, p.z, a, b, c);
                const std::uint8_t* entry = &d.model_data[Point_List_Start + 8 * i];
                ASSERT_EQ(Get_S16(entry + 4), r.z + 1000) << m.name << " point " << i;
                ASSERT_EQ(Get_S16(entry), 160 + 256 * r.x / (r.z + 1000)) << m.name << " point " << i;
                ASSERT_EQ(Get_S16(entry + 2), 120 - 256 * r.y / (r.z + 1000)) << m.name << " point " << i;
            }
        }
    }
}

}  // namespace
}  // namespace zdemo::tools::assets
