/*
 * Builds small closed models, loads them into a Demo's memory and reads back what drawing left
 * there. Each model builder passes its faces through Add_Face, which orders the corners and
 * appends a shading point behind the points already present. A test places the encoded model,
 * fills Work_Record with Set_Object and calls Render, or writes the point list itself to drive a
 * later stage alone. These steps all act on the one Demo held by show, so their order matters.
 * Pixels, depths, draw colours and hashes are then read from that same memory.
 */
#include "render_rig.h"

#include <algorithm>
#include <cmath>

#include "pc/wrap.h"
#include "support/hash.h"

namespace zdemo::testing {

namespace {

// Doubles, because a product of two 16-bit coordinate differences can pass the 32-bit range, while
// a double still holds it exactly.
struct Vec {
    double x, y, z;
};
Vec Of(const Test_Point& p) { return {double(p.x), double(p.y), double(p.z)}; }
Vec Minus(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Adds a face with its corners put in the order that makes (v1 - v0) x (v2 - v0)
// point along outward, which is clockwise on the screen seen from outside.
// A triangle is stored with vertex 3 equal to vertex 0, or to vertex 2 when
// repeat_last is set.
void Add_Face(Test_Model& m, std::vector<std::uint16_t> corners, Vec outward, std::uint8_t colour,
              std::int16_t shade_length, bool repeat_last = false) {
    // The first three corners speak for a quad too, so a quad has to be convex and flat, or nearly
    // so.
    const Vec n = Cross(Minus(Of(m.points[corners[1]]), Of(m.points[corners[0]])),
                        Minus(Of(m.points[corners[2]]), Of(m.points[corners[0]])));
    // Corner 0 stays first and only the others turn round: the box's {0, 1, 3, 2} has its normal
    // along +z, against the outward -z, and becomes {0, 2, 3, 1}.
    if (Dot(n, outward) < 0) std::reverse(corners.begin() + 1, corners.end());
    const double length = std::sqrt(Dot(outward, outward));
    // The shading point is measured from the model's origin, not from the face, and only the
    // direction of outward counts. Its length is the divisor, so outward must not be zero.
    m.points.push_back({static_cast<std::int16_t>(std::lround(outward.x / length * shade_length)),
                        static_cast<std::int16_t>(std::lround(outward.y / length * shade_length)),
                        static_cast<std::int16_t>(std::lround(outward.z / length * shade_length))});
    Test_Polygon p;
    p.vertex = {corners[0], corners[1], corners[2], corners.size() == 4 ? corners[3] : (repeat_last ? corners[2] : corners[0])};
    // The shading point was pushed just above, so it is the last point. Corner indices stay valid
    // because points are only ever appended.
    p.shade_point = static_cast<std::uint16_t>(m.points.size() - 1);
    p.base_colour = colour;
    m.polygons.push_back(p);
}

}  // namespace

std::vector<std::uint8_t> Encode_Test_Model(const Test_Model& model) {
    std::vector<std::uint8_t> bytes = tools::Encode_Model(model);
    // Points start after the 4-byte header. The position runs on from the first loop into the
    // second, since the 12-byte polygons follow the 8-byte points directly.
    std::size_t at = 4;
    for (std::size_t i = 0; i < model.points.size(); ++i, at += 8) bytes[at + 6] = bytes[at + 7] = 0xEE;
    for (std::size_t i = 0; i < model.polygons.size(); ++i, at += 12) bytes[at + 11] = Unwritten_Draw_Colour;
    return bytes;
}

Test_Model Box_Model(std::int16_t hx, std::int16_t hy, std::int16_t hz, std::uint8_t colour, std::int16_t shade_length) {
    Test_Model m;
    // The bits of a corner's index give its signs: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5
    // is therefore (hx, -hy, hz), and the face lists below rely on this.
    for (int i = 0; i < 8; ++i)
        m.points.push_back({static_cast<std::int16_t>(i & 1 ? hx : -hx), static_cast<std::int16_t>(i & 2 ? hy : -hy),
                            static_cast<std::int16_t>(i & 4 ? hz : -hz)});
    const std::uint8_t c = colour;
    // Opposite faces get different colours, but four colours serve six faces: the -z and -y faces
    // share c, and the +z and +y faces share c + 1.
    Add_Face(m, {0, 1, 3, 2}, {0, 0, -1}, c, shade_length);
    Add_Face(m, {4, 5, 7, 6}, {0, 0, 1}, static_cast<std::uint8_t>(c + 1), shade_length);
    Add_Face(m, {0, 2, 6, 4}, {-1, 0, 0}, static_cast<std::uint8_t>(c + 2), shade_length);
    Add_Face(m, {1, 3, 7, 5}, {1, 0, 0}, static_cast<std::uint8_t>(c + 3), shade_length);
    Add_Face(m, {0, 1, 5, 4}, {0, -1, 0}, c, shade_length);
    Add_Face(m, {2, 3, 7, 6}, {0, 1, 0}, static_cast<std::uint8_t>(c + 1), shade_length);
    return m;
}

// Needs at least 2 stacks, or there is no ring for the caps to join, and at least 3 slices for the
// faces to enclose a volume. Each slice yields one face per stack, so 6 stacks and 8 slices give
// 42 surface points, 48 faces and 90 points in all.
Test_Model Sphere_Model(int radius, int stacks, int slices, std::uint8_t colour, std::int16_t shade_length) {
    Test_Model m;
    const double pi = 3.14159265358979323846;
    auto add = [&](double x, double y, double z) {
        m.points.push_back({static_cast<std::int16_t>(std::lround(x)), static_cast<std::int16_t>(std::lround(y)),
                            static_cast<std::int16_t>(std::lround(z))});
        return static_cast<std::uint16_t>(m.points.size() - 1);
    };
    const std::uint16_t north = add(0, radius, 0);
    std::vector<std::vector<std::uint16_t>> rings;
    for (int i = 1; i < stacks; ++i) {
        const double theta = pi * i / stacks;
        std::vector<std::uint16_t> ring;
        for (int j = 0; j < slices; ++j) {
            const double phi = 2 * pi * j / slices;
            ring.push_back(add(radius * std::sin(theta) * std::cos(phi), radius * std::cos(theta),
                               radius * std::sin(theta) * std::sin(phi)));
        }
        rings.push_back(ring);
    }
    const std::uint16_t south = add(0, -radius, 0);
    // Returns the sum of the corners, not their mean. The sphere is centred on the origin, so the
    // sum points outward, and Add_Face ignores its length.
    auto centre = [&](const std::vector<std::uint16_t>& c) {
        Vec s{0, 0, 0};
        for (auto i : c) s = {s.x + m.points[i].x, s.y + m.points[i].y, s.z + m.points[i].z};
        return s;
    };
    int face = 0;
    auto colour_of = [&]() { return static_cast<std::uint8_t>(colour + (face++ % 3)); };
    for (int j = 0; j < slices; ++j) {
        // The last slice joins back to column 0, which closes the seam.
        const int k = (j + 1) % slices;
        std::vector<std::uint16_t> cap{north, rings.front()[static_cast<std::size_t>(j)], rings.front()[static_cast<std::size_t>(k)]};
        // Odd slices repeat the last corner here and even slices do so at the south cap, so both
        // ways of storing a triangle occur at each pole.
        Add_Face(m, cap, centre(cap), colour_of(), shade_length, j % 2 == 1);
        for (std::size_t i = 0; i + 1 < rings.size(); ++i) {
            std::vector<std::uint16_t> quad{rings[i][static_cast<std::size_t>(j)], rings[i][static_cast<std::size_t>(k)],
                                            rings[i + 1][static_cast<std::size_t>(k)], rings[i + 1][static_cast<std::size_t>(j)]};
            Add_Face(m, quad, centre(quad), colour_of(), shade_length);
        }
        std::vector<std::uint16_t> bottom{south, rings.back()[static_cast<std::size_t>(j)], rings.back()[static_cast<std::size_t>(k)]};
        Add_Face(m, bottom, centre(bottom), colour_of(), shade_length, j % 2 == 0);
    }
    return m;
}

Test_Model Dart_Model(std::uint8_t colour) {
    Test_Model m;
    // A nose, two wing tips, a fin top and a keel: a convex hull of six faces.
    m.points = {{0, 0, 120}, {-60, 0, -40}, {60, 0, -40}, {0, 30, -20}, {0, -20, -30}};
    // The mean of the five points, (0, 2, -2), lies strictly inside the hull, so the direction
    // from it to a face's centre always leaves through that face. The first face gives (-20, 8,
    // 22).
    Vec inside{0, 0, 0};
    for (const auto& p : m.points) inside = {inside.x + p.x / 5.0, inside.y + p.y / 5.0, inside.z + p.z / 5.0};
    const std::vector<std::vector<std::uint16_t>> faces = {{0, 1, 3}, {0, 3, 2}, {0, 2, 4}, {0, 4, 1}, {1, 2, 3}, {1, 4, 2}};
    bool repeat_last = false;
    int n = 0;
    for (const auto& f : faces) {
        Vec centre{0, 0, 0};
        for (auto i : f) centre = {centre.x + m.points[i].x / 3.0, centre.y + m.points[i].y / 3.0, centre.z + m.points[i].z / 3.0};
        Add_Face(m, f, Minus(centre, inside), static_cast<std::uint8_t>(colour + n++), 50, repeat_last);
        repeat_last = !repeat_last;
    }
    return m;
}

Render_Rig::Render_Rig() {
    Demo& demo = d();
    demo.model_data.assign(Model_Data_Size, 0);
    demo.Z_Buffer.assign(76800, 0x7FFFFFFF);
    // The shade table follows the palette in the same record, which must already have room for its
    // 64 rows of 256 bytes.
    std::uint8_t* shade = demo.data.palette_record.data() + Palette_Bytes;
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 256; ++c) shade[256 * r + c] = Rig_Shade(r, c);
    demo.display.back_page = 0;
}

// The caller keeps offset plus the model's size within Model_Data_Size, and clear of the point
// list when both are in use.
std::uint32_t Render_Rig::Place_Model(const std::vector<std::uint8_t>& bytes, std::uint32_t offset) {
    std::copy(bytes.begin(), bytes.end(), d().model_data.begin() + offset);
    return offset;
}

void Render_Rig::Set_Object(std::uint32_t model_offset, std::uint8_t angle_x, std::uint8_t angle_y, std::uint8_t angle_z,
                            std::int16_t pos_x, std::int16_t pos_y, std::int16_t pos_z, std::uint16_t point_base) {
    auto& w = d().render.Work_Record;
    Put_U32(&w[rec::Model_Offset], model_offset);
    Put_U16(&w[rec::Point_Base], point_base);
    w[rec::Angle_X] = angle_x;
    w[rec::Angle_Y] = angle_y;
    w[rec::Angle_Z] = angle_z;
    Put_S16(&w[rec::Pos_X], pos_x);
    Put_S16(&w[rec::Pos_Y], pos_y);
    Put_S16(&w[rec::Pos_Z], pos_z);
    w[rec::Visible] = 1;
}

void Render_Rig::Set_Point_List(const std::vector<Test_Point>& screen_points) {
    // Replaces the point base that Set_Object stored, so call this after Set_Object. The last two
    // bytes of each 8-byte entry keep what they held.
    Put_U16(&d().render.Work_Record[rec::Point_Base], Point_List_Start);
    std::uint8_t* at = d().model_data.data() + Point_List_Start;
    for (const auto& p : screen_points) {
        Put_S16(at, p.x);
        Put_S16(at + 2, p.y);
        Put_S16(at + 4, p.z);
        at += 8;
    }
}

Test_Point Render_Rig::Point_List_Entry(int i) const {
    const std::uint8_t* at = show.demo->model_data.data() + Point_List_Start + 8 * i;
    return {Get_S16(at), Get_S16(at + 2), Get_S16(at + 4)};
}

std::uint8_t Render_Rig::Draw_Colour(std::uint32_t model_offset, int polygon) const {
    const std::uint8_t* model = show.demo->model_data.data() + model_offset;
    // The point count in the model's first two bytes locates the polygons. With a box's 14 points,
    // polygon 2 has its colour at 4 + 112 + 24 + 11 = 151.
    return model[4 + 8 * Get_U16(model) + 12 * polygon + 11];
}

void Render_Rig::Render() {
    // Set on every call, so each rendering starts with the full budget whatever the previous one
    // left.
    d().render.Point_Budget = Point_List_Entries;
    Render_Object(d());
}

std::uint8_t Render_Rig::Pixel(int x, int y, std::uint32_t page_offset) const {
    // Four neighbouring pixels share one byte offset, one in each plane, and a row takes 80 bytes.
    // Pixel (7, 100) is byte 8001 of plane 3, counted from the page's start.
    return show.pc->vga.planes[static_cast<std::size_t>(x % 4)][page_offset + 80 * static_cast<std::uint32_t>(y) +
                                                                static_cast<std::uint32_t>(x / 4)];
}

int Render_Rig::Pixels_Of_Colour(std::uint8_t colour, std::uint32_t page_offset) const {
    int n = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) n += Pixel(x, y, page_offset) == colour;
    return n;
}

std::uint64_t Page_Hash(const Demo& d, std::uint32_t page_offset) {
    std::uint64_t h = Fnv1a_Offset;
    // Each plane's hash seeds the next, so the same bytes in a different plane change the result.
    for (const auto& plane : d.pc.vga.planes) h = Fnv1a({plane.data() + page_offset, Page_Bytes}, h);
    return h;
}

std::uint64_t Z_Buffer_Hash(const Demo& d) {
    std::uint64_t h = Fnv1a_Offset;
    for (const std::int32_t depth : d.Z_Buffer) {
        std::uint8_t bytes[4];
        Put_S32(bytes, depth);
        h = Fnv1a(bytes, h);
    }
    return h;
}

}  // namespace zdemo::testing
