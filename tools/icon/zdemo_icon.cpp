// zdemo-icon: draws the program's icon, the show's "rp" logo model as the
// closing picture shows it, into square PNG pictures with a transparent
// background.
//
//   zdemo-icon ASSETS_DIR OUT_DIR SIZE...
//   zdemo-icon ASSETS_DIR --source FILE.cpp SIZE
//
// Writes OUT_DIR/SIZExSIZE/zdemo.png for each SIZE (16..1024); with
// --source, the one SIZE as the C++ table that the window takes for its icon
// (host/window/window_icon.h), the same pixels as the PNG of that size. The model is
// turned and shaded as the show does (its rotation, its shade table, its
// palette) and drawn with 4x4 samples a pixel, the logo filling the square
// but for a small margin. The same sources give the same bytes. Exit code 0,
// 1 when a source cannot be read or a file cannot be written, 2 for a wrong
// command line.
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/assets/model_rules.h"
#include "tools/assets/obj_model.h"
#include "tools/assets/palette.h"
#include "tools/assets/show_assets.h"

using namespace zdemo::tools::assets;
using zdemo::tools::Model;

namespace {

// The closing picture's view of the logo (angles about x, y and z, depth).
constexpr std::uint8_t Angle_X = 8, Angle_Y = 144, Angle_Z = 250;
constexpr int Depth = 1250;
constexpr int Samples = 4;  // per pixel in each direction
constexpr double Margin = 0.06;

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
};

struct Point2 {
    double x = 0, y = 0, z = 0;
};

// The model at the logo's angles, projected as the show projects (x right,
// y up on the screen, 256 / z), then fitted into a square of side n.
std::vector<Point2> Project(const Model& model, int n) {
    std::vector<Point2> p(model.points.size());
    double lo_x = 1e30, hi_x = -1e30, lo_y = 1e30, hi_y = -1e30;
    for (std::size_t i = 0; i < model.points.size(); ++i) {
        const auto& m = model.points[i];
        const Rotated r = Rotate(m.x, m.y, m.z, Angle_X, Angle_Y, Angle_Z);
        const double z = double(r.z) + Depth;
        p[i] = {256.0 * r.x / z, -256.0 * r.y / z, z};
        lo_x = std::min(lo_x, p[i].x), hi_x = std::max(hi_x, p[i].x);
        lo_y = std::min(lo_y, p[i].y), hi_y = std::max(hi_y, p[i].y);
    }
    const double span = std::max({hi_x - lo_x, hi_y - lo_y, 1e-9});
    const double scale = n * (1 - 2 * Margin) / span;
    for (auto& q : p) {
        q.x = n / 2.0 + (q.x - (lo_x + hi_x) / 2) * scale;
        q.y = n / 2.0 + (q.y - (lo_y + hi_y) / 2) * scale;
    }
    return p;
}

void Fill(const Point2& a, const Point2& b, const Point2& c, int colour, int n, std::vector<int>* index,
          std::vector<double>* depth) {
    const double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    if (area == 0) return;
    const int x0 = std::max(0, int(std::floor(std::min({a.x, b.x, c.x}))));
    const int x1 = std::min(n - 1, int(std::ceil(std::max({a.x, b.x, c.x}))));
    const int y0 = std::max(0, int(std::floor(std::min({a.y, b.y, c.y}))));
    const int y1 = std::min(n - 1, int(std::ceil(std::max({a.y, b.y, c.y}))));
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double w0 = ((b.x - px) * (c.y - py) - (b.y - py) * (c.x - px)) / area;
            const double w1 = ((c.x - px) * (a.y - py) - (c.y - py) * (a.x - px)) / area;
            const double w2 = 1 - w0 - w1;
            if (w0 < 0 || w1 < 0 || w2 < 0) continue;
            const double z = w0 * a.z + w1 * b.z + w2 * c.z;
            const std::size_t at = std::size_t(y) * std::size_t(n) + std::size_t(x);
            if (z < (*depth)[at]) {
                (*depth)[at] = z;
                (*index)[at] = colour;
            }
        }
    }
}

std::vector<Rgba> Draw_Icon(const Model& model, const Palette_Design& palette, int size) {
    const int n = size * Samples;
    const std::vector<Point2> p = Project(model, n);
    std::vector<int> index(std::size_t(n) * std::size_t(n), -1);
    std::vector<double> depth(index.size(), 1e30);
    for (const auto& poly : model.polygons) {
        bool valid = poly.shade_point < p.size();
        for (auto v : poly.vertex) valid = valid && v < p.size();
        if (!valid) continue;
        const Point2 &a = p[poly.vertex[0]], &b = p[poly.vertex[1]], &c = p[poly.vertex[2]];
        // The show's facing test: clockwise on the screen (y down) faces the viewer.
        if ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x) <= 0) continue;
        // The show's shading: how far the shading point comes toward the viewer.
        const int d = Depth - int(std::lround(p[poly.shade_point].z));
        const int brightness = std::clamp(d - 2, 0, 63);
        const int colour = palette.shade[std::size_t(brightness) * 256 + poly.base_colour];
        Fill(a, b, c, colour, n, &index, &depth);
        if (poly.vertex[3] != poly.vertex[0]) Fill(a, c, p[poly.vertex[3]], colour, n, &index, &depth);
    }
    // Each pixel: the mean colour of its covered samples, its coverage as alpha.
    std::vector<Rgba> out(std::size_t(size) * std::size_t(size));
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            int sum[3] = {0, 0, 0}, covered = 0;
            for (int sy = 0; sy < Samples; ++sy) {
                for (int sx = 0; sx < Samples; ++sx) {
                    const int i = index[std::size_t(y * Samples + sy) * std::size_t(n) + std::size_t(x * Samples + sx)];
                    if (i < 0) continue;
                    ++covered;
                    for (int k = 0; k < 3; ++k) sum[k] += palette.palette[std::size_t(i) * 3 + std::size_t(k)] * 255 / 63;
                }
            }
            Rgba& o = out[std::size_t(y) * std::size_t(size) + std::size_t(x)];
            if (covered == 0) continue;
            o.r = std::uint8_t((sum[0] + covered / 2) / covered);
            o.g = std::uint8_t((sum[1] + covered / 2) / covered);
            o.b = std::uint8_t((sum[2] + covered / 2) / covered);
            o.a = std::uint8_t((covered * 255 + Samples * Samples / 2) / (Samples * Samples));
        }
    }
    return out;
}

bool Write_Rgba_Png(const std::filesystem::path& path, const std::vector<Rgba>& pixels, int size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info;
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_set_IHDR(png, info, png_uint_32(size), png_uint_32(size), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < size; ++y)
            png_write_row(png, reinterpret_cast<png_const_bytep>(&pixels[std::size_t(y) * std::size_t(size)]));
        png_write_end(png, nullptr);
    } else {
        ok = false;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    return std::fclose(f) == 0 && ok;
}

bool Load_Logo(const std::filesystem::path& assets, Palette_Design* palette, Model* logo, std::string* error) {
    std::string text;
    if (!Read_Text(assets / "palette.txt", &text) || !Design_Palette(text, palette, error)) {
        if (error->empty()) *error = "cannot read palette.txt";
        return false;
    }
    Manifest manifest;
    if (!Read_Text(assets / "models" / "models.txt", &text) || !Parse_Manifest(text, *palette, &manifest, error)) {
        if (error->empty()) *error = "cannot read models.txt";
        return false;
    }
    for (const Model_Source& source : manifest.models) {
        if (source.name != "rp") continue;
        Obj_Mesh mesh;
        if (!Read_Text(assets / "models" / source.file, &text) || !Parse_Obj(text, &mesh, error)) {
            *error = source.file + ": " + (error->empty() ? std::string("cannot read it") : *error);
            return false;
        }
        const Convert_Result converted = Convert_Obj(mesh, source.options);
        if (!converted.errors.empty()) {
            *error = source.file + ": " + converted.errors.front();
            return false;
        }
        *logo = converted.model;
        return true;
    }
    *error = "models.txt names no model \"rp\"";
    return false;
}

// The window's icon as a C++ source: RGBA bytes, row after row.
bool Write_Source(const std::filesystem::path& path, const std::vector<Rgba>& pixels, int size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f,
                 "// Generated by zdemo-icon from the logo model: do not edit.\n"
                 "#include \"host/window/window_icon.h\"\n\n"
                 "namespace zdemo {\n\n"
                 "static_assert(Window_Icon_Size == %d, \"the icon is drawn at the size the window takes\");\n\n"
                 "const std::array<std::uint8_t, Window_Icon_Bytes> Window_Icon_Rgba = {\n",
                 size);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const Rgba& p = pixels[i];
        std::fprintf(f, "%s%u,%u,%u,%u,%s", i % 8 == 0 ? "    " : "", p.r, p.g, p.b, p.a, i % 8 == 7 ? "\n" : " ");
    }
    std::fprintf(f, "};\n\n}  // namespace zdemo\n");
    const bool written = std::ferror(f) == 0;
    return std::fclose(f) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    const bool source = argc >= 3 && std::string(argv[2]) == "--source";
    if (argc < 4 || (source && argc != 5)) {
        std::fprintf(stderr, "usage: zdemo-icon ASSETS_DIR OUT_DIR SIZE...\n"
                             "       zdemo-icon ASSETS_DIR --source FILE.cpp SIZE\n");
        return 2;
    }
    std::vector<int> sizes;
    for (int i = source ? 4 : 3; i < argc; ++i) {
        char* end = nullptr;
        const long s = std::strtol(argv[i], &end, 10);
        if (*argv[i] == '\0' || *end != '\0' || s < 16 || s > 1024) {
            std::fprintf(stderr, "zdemo-icon: SIZE must be 16..1024, not \"%s\"\n", argv[i]);
            return 2;
        }
        sizes.push_back(int(s));
    }
    Palette_Design palette;
    Model logo;
    std::string error;
    if (!Load_Logo(argv[1], &palette, &logo, &error)) {
        std::fprintf(stderr, "zdemo-icon: %s\n", error.c_str());
        return 1;
    }
    if (source) {
        if (!Write_Source(argv[3], Draw_Icon(logo, palette, sizes[0]), sizes[0])) {
            std::fprintf(stderr, "zdemo-icon: cannot write %s\n", argv[3]);
            return 1;
        }
        return 0;
    }
    for (const int size : sizes) {
        const std::filesystem::path dir = std::filesystem::path(argv[2]) / (std::to_string(size) + "x" + std::to_string(size));
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec || !Write_Rgba_Png(dir / "zdemo.png", Draw_Icon(logo, palette, size), size)) {
            std::fprintf(stderr, "zdemo-icon: cannot write %s\n", (dir / "zdemo.png").c_str());
            return 1;
        }
    }
    return 0;
}
