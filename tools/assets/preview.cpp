/*
 * Renders a model into an indexed picture in software and measures how many shades it shows.
 * Points are rotated, moved and projected once; polygons then refer to them by index, are culled
 * and shaded, and are filled as triangles against a depth buffer. The caller owns that buffer,
 * must size it to the picture and must fill it with a large value before a fresh drawing. The two
 * measuring functions draw into pictures of their own, for one pose or for a whole turn.
 */
#include "tools/assets/preview.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "pc/wrap.h"
#include "tools/assets/model_rules.h"

namespace zdemo::tools::assets {

namespace {

struct Screen_Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int16_t z = 0;
};

void Fill_Triangle(const std::array<Screen_Point, 3>& t, std::uint8_t colour, Image* image, std::vector<float>* depth,
                   int* pixels) {
    const double x0 = t[0].x, y0 = t[0].y, x1 = t[1].x, y1 = t[1].y, x2 = t[2].x, y2 = t[2].y;
    // Twice the signed area. Dividing the weights by it cancels the sign, so either winding fills,
    // as the second half of a quad may need.
    const double area = (x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0);
    if (area == 0) return;
    // Clamping the box to the picture keeps the buffer index in range; a triangle wholly outside
    // gives an empty loop.
    const int min_x = std::max(0, static_cast<int>(std::floor(std::min({x0, x1, x2}))));
    const int max_x = std::min(image->width - 1, static_cast<int>(std::ceil(std::max({x0, x1, x2}))));
    const int min_y = std::max(0, static_cast<int>(std::floor(std::min({y0, y1, y2}))));
    const int max_y = std::min(image->height - 1, static_cast<int>(std::ceil(std::max({y0, y1, y2}))));
    for (int y = min_y; y <= max_y; ++y) {
        for (int x = min_x; x <= max_x; ++x) {
            // Pixel corners on the grid, as the show's rows and columns are.
            const double px = x, py = y;
            // Each weight is the share of one corner. For (0,0), (10,0), (0,10) and pixel (2,3)
            // they are 0.5, 0.2 and 0.3.
            const double w0 = ((x1 - px) * (y2 - py) - (y1 - py) * (x2 - px)) / area;
            const double w1 = ((x2 - px) * (y0 - py) - (y2 - py) * (x0 - px)) / area;
            const double w2 = 1.0 - w0 - w1;
            if (w0 < 0 || w1 < 0 || w2 < 0) continue;
            const float z = static_cast<float>(w0 * t[0].z + w1 * t[1].z + w2 * t[2].z);
            float& here = (*depth)[static_cast<std::size_t>(y * image->width + x)];
            // Edges count as inside, so two triangles sharing one both test its pixels; the strict
            // comparison keeps the first at equal depth. The pixel count is of writes, so
            // overdrawn pixels count again.
            if (z < here) {
                here = z;
                image->At(x, y) = colour;
                ++*pixels;
            }
        }
    }
}

}  // namespace

Preview_Stats Draw_Model(const Model& model, const std::uint8_t* shade_table, const Pose& pose, Image* image,
                         std::vector<float>* depth) {
    Preview_Stats stats;
    std::vector<Screen_Point> screen(model.points.size());
    for (std::size_t i = 0; i < model.points.size(); ++i) {
        const Model_Point& p = model.points[i];
        const Rotated r = Rotate(p.x, p.y, p.z, pose.angle_x, pose.angle_y, pose.angle_z);
        const std::int16_t z = Add16(r.z, pose.pos_z);
        const std::int16_t xw = Add16(r.x, pose.pos_x);
        const std::int16_t yw = Add16(r.y, pose.pos_y);
        Screen_Point s;
        s.z = z;
        // A point at depth 0 cannot be divided and keeps x and y at 0; the near test below drops
        // polygons that use it.
        if (z != 0) {
            // The projection is centred on (160, 120) with scale 256: x = 100 at depth 512 lands
            // on column 210. Y is subtracted because rows grow downward.
            s.x = Add16(160, Wrap16(Div32(Mul32(256, xw), z)));
            s.y = Sub16(120, Wrap16(Div32(Mul32(256, yw), z)));
        }
        screen[i] = s;
    }
    for (const Model_Polygon& poly : model.polygons) {
        bool valid = poly.shade_point < model.points.size();
        for (auto v : poly.vertex) valid = valid && v < model.points.size();
        if (!valid) continue;
        const Screen_Point& p0 = screen[poly.vertex[0]];
        const Screen_Point& p1 = screen[poly.vertex[1]];
        const Screen_Point& p2 = screen[poly.vertex[2]];
        // Positive when the first three corners run clockwise on screen; others, including edge-on
        // ones, are skipped. Coordinate differences can reach 65535, whose product needs 64 bits.
        const std::int64_t cross = static_cast<std::int64_t>(p1.x - p0.x) * (p2.y - p0.y) -
                                   static_cast<std::int64_t>(p1.y - p0.y) * (p2.x - p0.x);
        if (cross <= 0) continue;
        bool near = false;
        // One corner at depth 0 or behind drops the whole polygon, as there is no clipping against
        // the viewer.
        for (auto v : poly.vertex) near = near || screen[v].z < 1;
        if (near) continue;
        // Shading depends on how much nearer the shade point is than the model's origin: origin
        // 500 and point 470 give 30, hence row 28. The clamp keeps the row within the table's 64.
        const int d = Wrap16(static_cast<std::int64_t>(pose.pos_z) - screen[poly.shade_point].z);
        const int brightness = std::clamp(d >= 2 ? d - 2 : 0, 0, 63);
        stats.brightest = std::max(stats.brightest, brightness);
        ++stats.drawn;
        const std::uint8_t colour = shade_table[brightness * 256 + poly.base_colour];
        Fill_Triangle({p0, p1, p2}, colour, image, depth, &stats.pixels);
        // A fourth index equal to the first marks a triangle; otherwise the quad is split along
        // the diagonal from corner 0 to corner 2.
        if (poly.vertex[3] != poly.vertex[0])
            Fill_Triangle({p0, p2, screen[poly.vertex[3]]}, colour, image, depth, &stats.pixels);
    }
    return stats;
}

int Distinct_Shades(const Model& model, const std::uint8_t* shade_table, const Pose& pose, int min_pixels) {
    Image image;
    std::vector<float> depth(image.pixels.size(), 1e30f);
    Draw_Model(model, shade_table, pose, &image, &depth);
    std::array<int, 256> count{};
    for (std::uint8_t v : image.pixels) ++count[v];
    int distinct = 0;
    // Starts at 1 so that entry 0, the background, is not counted as a shade.
    for (std::size_t c = 1; c < count.size(); ++c) distinct += count[c] >= min_pixels;
    return distinct;
}

Shade_Spread Turn_Shades(const Model& model, const std::uint8_t* shade_table, const Pose& from, int step) {
    std::vector<int> counts;
    std::array<bool, 256> seen{};
    // Turns until an angle repeats. A step of 16 gives 16 poses, 3 visits all 256 angles, and 0
    // gives one, so the list is never empty.
    for (int a = from.angle_y; !seen[static_cast<std::size_t>(a)]; a = (a + step) & 255) {
        seen[static_cast<std::size_t>(a)] = true;
        Pose turned = from;
        turned.angle_y = static_cast<std::uint8_t>(a);
        counts.push_back(Distinct_Shades(model, shade_table, turned));
    }
    std::sort(counts.begin(), counts.end());
    Shade_Spread s;
    s.poses = static_cast<int>(counts.size());
    s.least = counts.front();
    // With an even number of poses this is the upper of the two middle values.
    s.median = counts[counts.size() / 2];
    s.most = counts.back();
    s.six_or_more = static_cast<int>(std::count_if(counts.begin(), counts.end(), [](int c) { return c >= 6; }));
    return s;
}

}  // namespace zdemo::tools::assets
