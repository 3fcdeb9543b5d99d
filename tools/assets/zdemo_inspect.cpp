// zdemo-inspect: prints what a data file holds and checks it against every
// limit of the show's loader and every rule of its renderer; draws a model
// into a PNG at given angles.
//
//   zdemo-inspect FILE
//   zdemo-inspect FILE --png OUT.png --model NAME [--angles A,B,C] [--pos X,Y,Z]
//   zdemo-inspect FILE --shades NAME [--angles A,B,C] [--pos X,Y,Z] [--turn STEP]
//   zdemo-inspect --help | --version
//
// --shades counts the distinct colours (16 pixels or more) the model shows
// as it turns about y from the given angles by STEP (default 6) a frame, one
// count per distinct pose, and prints the least, the median and the most.
//
// Exit code 0 when the file keeps every rule, 1 when it breaks one, 2 when it
// cannot be read or the command line is wrong.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/assets/data_file.h"
#include "tools/assets/png_file.h"
#include "tools/assets/preview.h"

using namespace zdemo::tools::assets;

namespace {

// Both Usage and Help print this, one to stderr and one to stdout. It carries its own newline
// because fputs adds none.
constexpr const char* Usage_Line =
    "usage: zdemo-inspect FILE [--png OUT.png --model NAME | --shades NAME [--turn STEP]] [--angles A,B,C] "
    "[--pos X,Y,Z]\n";

// A usage error: what is wrong, then the usage.
int Usage(const std::string& mistake) {
    // Returning 2 from here lets main write "return Usage(...)" for each mistake, so the message
    // and the exit code cannot drift apart.
    std::fprintf(stderr, "zdemo-inspect: %s\n", mistake.c_str());
    std::fputs(Usage_Line, stderr);
    std::fputs("Try 'zdemo-inspect --help' for more information.\n", stderr);
    return 2;
}

int Help() {
    std::fputs(Usage_Line, stdout);
    std::fputs("       zdemo-inspect --help | --version\n"
               "\n"
               "Prints what a zdemo data file holds (its directory, models, objects and\n"
               "palette record) and checks it against every limit of the show's loader\n"
               "and every rule of its renderer.\n"
               "\n"
               "  --png OUT.png      draw a model of the file into a 320x240 PNG picture\n"
               "  --model NAME       the model to draw (with --png)\n"
               "  --angles A,B,C     its angles about x, y and z, 0 to 255 (256 is a full turn)\n"
               "  --pos X,Y,Z        its position, -32768 to 32767 each (default: far enough\n"
               "                     off to fit)\n"
               "  --shades NAME      count the shades the model shows as it turns about y\n"
               "  --turn STEP        the turn a frame for --shades, 1 to 255 (default 6)\n"
               "  --help             show this help and exit\n"
               "  --version          show the version and exit\n"
               "\n"
               "Exit status: 0 when the file keeps every rule, 1 when it breaks one,\n"
               "2 when it cannot be read or the command line is wrong.\n",
               stdout);
    return 0;
}

// A whole number from min to max, and nothing else: digits, a '-' before
// them at most (no blank, no '+', no other character after them).
bool Whole_Number(std::string_view text, int min, int max, int* value) {
    // Parsed into a local so that the caller's value stays as it was on failure; main relies on
    // this form to keep defaults intact until a value has passed every test.
    int v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars stops at the first character it cannot use and still reports success, so "12x"
    // gives 12 with end at the 'x'; comparing end with the end of the text is what refuses it. A
    // number too big for an int comes back in ec, before the range test could see a wrong value.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < min || v > max) return false;
    *value = v;
    return true;
}

// Three whole numbers from min to max separated by commas: "8,144,250".
bool Three(std::string_view text, int min, int max, int* values) {
    // Cuts one number off the front in each pass. For "8,144,250" the passes see "8", "144" and
    // "250". Numbers already stored stay in values when a later one fails, so a caller must not
    // use the array after false.
    for (int k = 0; k < 3; ++k) {
        const std::size_t comma = text.find(',');
        // A comma must follow the first two numbers and must not follow the third: "8,144" fails
        // in the second pass, "1,2,3,4" in the third. In the last pass comma is npos, and
        // substr(0, npos) takes all that is left.
        if ((comma == std::string_view::npos) != (k == 2)) return false;
        if (!Whole_Number(text.substr(0, comma), min, max, &values[k])) return false;
        text = k == 2 ? std::string_view() : text.substr(comma + 1);
    }
    return true;
}

// Type numbers outside 1 to 3 are not treated as errors here; they are listed as "ignored".
const char* Type_Name(int type) {
    switch (type) {
        case 1: return "model";
        case 2: return "object";
        case 3: return "palette";
        default: return "ignored";
    }
}

// Prints to stdout from the finished report alone and judges nothing itself, so it also has to
// cope with a report of a broken file: models without points and palette records of any length.
void Print_Report(const Data_File_Report& r) {
    std::printf("Directory: %u entries at offset %u\n", static_cast<unsigned>(r.dir_count), static_cast<unsigned>(r.dir_offset));
    std::printf("  %-3s %-8s %-8s %10s %10s\n", "#", "name", "type", "offset", "size");
    for (std::size_t i = 0; i < r.entries.size(); ++i) {
        const Directory_Entry& e = r.entries[i];
        std::printf("  %-3zu %-8s %-8s %10u %10u%s\n", i, e.name.c_str(), Type_Name(e.type), static_cast<unsigned>(e.offset),
                    static_cast<unsigned>(e.size), e.in_file ? "" : "  (past the end)");
    }
    std::printf("\nModels:\n");
    for (const Read_Model& m : r.models) {
        // Each low bound starts at the top of the 16-bit range and each high bound at the bottom,
        // so the first point replaces both. A model without points would keep these reversed
        // bounds, which is why the bounds line is printed only when there are points.
        int lo[3] = {32767, 32767, 32767}, hi[3] = {-32768, -32768, -32768};
        for (const auto& p : m.model.points) {
            const int c[3] = {p.x, p.y, p.z};
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], c[k]);
                hi[k] = std::max(hi[k], c[k]);
            }
        }
        int quads = 0;
        // A polygon has four vertex slots, and a triangle repeats its first vertex in the fourth.
        // The comparison adds 1 for a quad and 0 for a triangle; the triangles are then what is
        // left of the total.
        for (const auto& poly : m.model.polygons) quads += poly.vertex[3] != poly.vertex[0];
        std::printf("  %-8s %5zu points, %4zu polygons (%d quads, %zu triangles)\n", m.name.c_str(), m.model.points.size(),
                    m.model.polygons.size(), quads, m.model.polygons.size() - static_cast<std::size_t>(quads));
        if (!m.model.points.empty())
            std::printf("           bounds x %d..%d, y %d..%d, z %d..%d\n", lo[0], hi[0], lo[1], hi[1], lo[2], hi[2]);
        // The brightness figure is the shading distance less 2, held at 0 from below: a distance
        // of 10 prints 8, and a distance of 1 prints 0 rather than -1.
        std::printf("           %s, largest shading distance %d of 65 (brightness %d of 63)\n",
                    m.report.closed ? "closed, faces wind clockwise seen from outside" : "not closed",
                    m.report.max_shade_distance, std::max(0, m.report.max_shade_distance - 2));
    }
    std::printf("\nObjects (drawn in this order):\n");
    std::printf("  %-8s %-8s %5s %5s %5s %7s %7s %7s %7s %10s\n", "name", "model", "ax", "ay", "az", "x", "y", "z", "visible",
                "point base");
    for (const Read_Object& o : r.objects)
        std::printf("  %-8s %-8s %5d %5d %5d %7d %7d %7d %7d %10d\n", o.name.c_str(), o.model.c_str(), o.start.angle_x,
                    o.start.angle_y, o.start.angle_z, o.start.pos_x, o.start.pos_y, o.start.pos_z, o.start.visible,
                    o.start.point_base);
    std::printf("\nPalette record: %zu bytes\n", r.palette_record.size());
    // 256 entries of three bytes each need 768 bytes; with fewer, the comparisons below would read
    // past the end of the record.
    if (r.palette_record.size() >= 768) {
        int distinct = 0;
        // An entry counts only if no earlier entry has the same three bytes, so each colour is
        // counted once, at its lowest index. The pairwise search is at most 32,640 comparisons,
        // small enough to need no set.
        for (int i = 0; i < 256; ++i) {
            bool seen = false;
            for (int j = 0; j < i && !seen; ++j)
                seen = std::equal(r.palette_record.begin() + 3 * i, r.palette_record.begin() + 3 * i + 3,
                                  r.palette_record.begin() + 3 * j);
            distinct += !seen;
        }
        std::printf("  %d distinct colours; colour 0 is %d,%d,%d\n", distinct, r.palette_record[0], r.palette_record[1],
                    r.palette_record[2]);
    }
    // 17,152 is 768 palette bytes plus 64 rows of 256 shade bytes. Only a record of exactly this
    // length is read as holding a whole table.
    if (r.palette_record.size() == 17152) {
        // The table is stored row by row after the palette. Row 63 of column 194 is at 768 +
        // 16,128 + 194 = 17,090, inside the 17,152 bytes.
        auto shade = [&](int row, int column) { return r.palette_record[768 + static_cast<std::size_t>(row) * 256 + static_cast<std::size_t>(column)]; };
        auto show_column = [&](int column, int last_row, const char* what) {
            std::printf("  column %d (%s), rows 0..%d:", column, what, last_row);
            // The step keeps the line short: rows 0, 9, 18 up to 63 for the longer column, and 0,
            // 4, 8 up to 32 for the shorter one.
            for (int row = 0; row <= last_row; row += (last_row > 32 ? 9 : 4)) std::printf(" %d", shade(row, column));
            std::printf(" .. %d\n", shade(last_row, column));
        };
        show_column(194, 63, "stars");
        show_column(200, 32, "last scene's background");
    }
}

}  // namespace

// The whole command line is checked before the file is opened, so a usage mistake prints no
// report. After that the report always comes first, and the shades or the picture follow it.
int main(int argc, char** argv) {
    if (argc < 2) return Usage("no data file given");
    const std::string first = argv[1];
    if (first == "--help" || first == "-h") return argc == 2 ? Help() : Usage(first + " takes nothing after it");
    if (first == "--version") {
        if (argc != 2) return Usage(first + " takes nothing after it");
        std::printf("zdemo-inspect %s\n", ZDEMO_VERSION);
        return 0;
    }
    if (first.empty()) return Usage("an empty data file name");
    // A file whose name starts with '-' is given as ./-name.
    if (first[0] == '-')
        return Usage("the data file comes first, not '" + first + "' (a file whose name begins with '-' is given as ./" +
                     first + ")");
    std::string file = first, png, model_name, shades_name;
    int turn = 6;
    int angles[3] = {0, 0, 0}, pos[3] = {0, 0, 0};
    bool have_pos = false;
    // Each option takes exactly one value, and the value is taken as it stands even if it begins
    // with '-', which "--pos -10,0,500" needs. When an option is repeated, the last one counts.
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // Names are tested before the value is fetched, so a misspelt option at the end of the
        // line is reported as unknown and not as lacking a value. It also means the final else
        // below can only be --pos; a new option must be added here as well as to the chain.
        if (a != "--png" && a != "--model" && a != "--shades" && a != "--turn" && a != "--angles" && a != "--pos")
            return Usage(a.starts_with("-") ? "unknown option '" + a + "'" : "unexpected argument '" + a + "'");
        if (i + 1 >= argc) return Usage("option " + a + " needs a value");
        const std::string v = argv[++i];
        if (a == "--png") {
            png = v;
        } else if (a == "--model") {
            model_name = v;
        } else if (a == "--shades") {
            shades_name = v;
        } else if (a == "--turn") {
            if (!Whole_Number(v, 1, 255, &turn))
                return Usage("bad value for --turn: '" + v + "' (a whole number from 1 to 255)");
        } else if (a == "--angles") {
            if (!Three(v, 0, 255, angles))
                return Usage("bad value for --angles: '" + v + "' (three whole numbers from 0 to 255, such as 8,144,250)");
        } else {
            if (!Three(v, -32768, 32767, pos))
                return Usage("bad value for --pos: '" + v +
                             "' (three whole numbers from -32768 to 32767, such as 0,0,500)");
            // Needed because 0,0,0 is a position the user may ask for, so the numbers alone cannot
            // show whether --pos was given.
            have_pos = true;
        }
    }
    // Checked after the loop because the options may come in any order.
    if (!png.empty() && !shades_name.empty()) return Usage("--png and --shades cannot be used together");
    if (!png.empty() && model_name.empty()) return Usage("--png needs --model NAME");
    if (png.empty() && !model_name.empty()) return Usage("--model needs --png OUT.png");
    // From here one name serves both modes, and the lookup below is shared. This must follow the
    // check above, or --shades on its own would be refused as --model without --png.
    if (!shades_name.empty()) model_name = shades_name;

    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "zdemo-inspect: cannot read %s\n", file.c_str());
        return 2;
    }
    // The stream buffer iterators copy every byte, blanks and line ends included, where formatted
    // reading would skip them.
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const Data_File_Report r = Read_Data_File(bytes);
    Print_Report(r);
    std::printf("\n");
    for (const auto& n : r.notes) std::printf("note: %s\n", n.c_str());
    for (const auto& e : r.errors) std::printf("error: %s\n", e.c_str());
    std::printf("%s\n", r.errors.empty() ? "The file keeps every rule." : "The file breaks the rules above.");

    // Reached even when the file breaks rules, so a model that could be read can still be looked
    // at; the exit code at the end still tells of the broken rules.
    if (!model_name.empty()) {
        // The search does not stop at a match, so of several models with the same name the last is
        // used. The pointer is into r.models, which lives to the end of main.
        const Read_Model* model = nullptr;
        for (const auto& m : r.models)
            if (m.name == model_name) model = &m;
        if (!model) {
            std::fprintf(stderr, "zdemo-inspect: no model \"%s\" in %s\n", model_name.c_str(), file.c_str());
            return 2;
        }
        std::array<std::uint8_t, 768> palette{};
        // Cells that the record does not reach keep entry 3, so the renderer gets a table of full
        // size however short the record is.
        std::vector<std::uint8_t> shade(64 * 256, 3);
        for (std::size_t i = 0; i < 768; ++i) palette[i] = i < r.palette_record.size() ? r.palette_record[i] : static_cast<std::uint8_t>(i % 3 == 0 ? 58 : i % 3 == 1 ? 45 : 80);
        // The bound is written as 768 + i against the size; size minus 768 would wrap round to a
        // huge number for a record shorter than the palette.
        for (std::size_t i = 0; i < shade.size() && 768 + i < r.palette_record.size(); ++i) shade[i] = r.palette_record[768 + i];
        Pose pose;
        pose.angle_x = static_cast<std::uint8_t>(angles[0] & 255);
        pose.angle_y = static_cast<std::uint8_t>(angles[1] & 255);
        pose.angle_z = static_cast<std::uint8_t>(angles[2] & 255);
        if (have_pos) {
            // These casts lose nothing, since Three has held each number to the 16-bit range.
            pose.pos_x = static_cast<std::int16_t>(pos[0]);
            pose.pos_y = static_cast<std::int16_t>(pos[1]);
            pose.pos_z = static_cast<std::int16_t>(pos[2]);
        } else {
            // Far enough off that the whole model fits in 200 of the 240 rows.
            double radius = 1;
            // Measured from the model's origin, which it turns about, so the distance suits any
            // angles. The coordinates are widened first because three squares near 32,767 add up
            // to about 3.2 billion, more than a 32-bit int holds. Starting at 1 keeps the distance
            // above zero for a model with no extent.
            for (const auto& p : model->model.points) radius = std::max(radius, std::sqrt(double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z));
            // The distance is 3.56 radii: a radius of 100 gives 100 + 256 = 356, which leaves 256
            // between the viewer and the nearest point of the sphere. The cap keeps the result
            // within 16 bits and takes effect from a radius of about 8,427; x and y stay 0.
            pose.pos_z = static_cast<std::int16_t>(std::min(30000.0, radius + radius * 256.0 / 100.0));
        }
        if (!shades_name.empty()) {
            const Shade_Spread spread = Turn_Shades(model->model, shade.data(), pose, turn);
            std::printf("Shades of \"%s\" turning by %d from angles %d,%d,%d at %d,%d,%d over %d poses: least %d, median %d, "
                        "most %d; %d with 6 or more\n",
                        model_name.c_str(), turn, pose.angle_x, pose.angle_y, pose.angle_z, pose.pos_x, pose.pos_y, pose.pos_z,
                        spread.poses, spread.least, spread.median, spread.most, spread.six_or_more);
            return r.errors.empty() ? 0 : 1;
        }
        Image image;
        // One depth for each pixel, set so far off that any ordinary depth is nearer; it stands
        // for the +infinity Draw_Model asks of a new frame.
        std::vector<float> depth(static_cast<std::size_t>(image.width * image.height), 1e30f);
        const Preview_Stats stats = Draw_Model(model->model, shade.data(), pose, &image, &depth);
        std::string error;
        // A picture that cannot be written gives 2, whether or not the data file keeps its rules.
        if (!Write_Png(png, image, palette, &error)) {
            std::fprintf(stderr, "zdemo-inspect: %s\n", error.c_str());
            return 2;
        }
        std::printf("Wrote %s: \"%s\" at angles %d,%d,%d and position %d,%d,%d; %d polygons drawn, %d pixels, brightest row %d\n",
                    png.c_str(), model_name.c_str(), pose.angle_x, pose.angle_y, pose.angle_z, pose.pos_x, pose.pos_y,
                    pose.pos_z, stats.drawn, stats.pixels, stats.brightest);
    }
    return r.errors.empty() ? 0 : 1;
}
