// A small software renderer for pictures of models: the show's own
// transform, facing test, near test and shading through the shade table, and
// a plain scanline fill with a depth buffer. It makes the inspector's
// previews and draws the logo into the closing picture.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/assets/palette.h"
#include "tools/datafile/datafile_writer.h"

namespace zdemo::tools::assets {

struct Image {
    int width = 320;
    int height = 240;
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(320 * 240, 0);
    std::uint8_t& At(int x, int y) { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

struct Pose {
    std::uint8_t angle_x = 0;
    std::uint8_t angle_y = 0;
    std::uint8_t angle_z = 0;
    std::int16_t pos_x = 0;
    std::int16_t pos_y = 0;
    std::int16_t pos_z = 256;
};

struct Preview_Stats {
    int drawn = 0;        // polygons that passed the facing and near tests
    int brightest = 0;    // the highest shade row used
    int pixels = 0;       // pixels written
};

// Draws the model into the image over what it holds; depth is the image's
// own buffer (cleared by the caller for a new frame: all +infinity).
Preview_Stats Draw_Model(const Model& model, const std::uint8_t* shade_table, const Pose& pose, Image* image,
                         std::vector<float>* depth);

// How many distinct colours the model shows at this pose, alone on a black
// screen: colours that cover at least `min_pixels` pixels, colour 0 aside.
int Distinct_Shades(const Model& model, const std::uint8_t* shade_table, const Pose& pose, int min_pixels = 16);

// The model turning about y from the pose by `step` a frame, as the logo
// turns in the second scene: the distinct shades of every distinct pose.
struct Shade_Spread {
    int poses = 0;
    int least = 0;
    int median = 0;
    int most = 0;
    int six_or_more = 0;  // poses that show 6 shades or more
};
Shade_Spread Turn_Shades(const Model& model, const std::uint8_t* shade_table, const Pose& from, int step);

}  // namespace zdemo::tools::assets
