// zdemo-assets: builds the show's files from the sources in assets/.
//
//   zdemo-assets ASSETS_DIR OUT_DIR
//
// Writes datapath.prf, zdemo.dat, sky.raw, splash.raw and sound.s3m into
// OUT_DIR, the same bytes on every run. Refuses (exit code 1, nothing
// written) when a source does not parse, a model breaks a rule of the
// renderer (shading distances are searched over every orientation), the data
// file does not read back, or the music does not reach order 19 or its mix
// peaks above -1 dBFS. Prints the figures of the content: each model's
// shading, and the music's loudness, balance, bands and onsets per order.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/assets/data_file.h"
#include "tools/assets/module_check.h"
#include "tools/assets/preview.h"
#include "tools/assets/show_assets.h"
#include "tools/datafile/datafile_writer.h"
#include "tools/s3m/s3m_writer.h"

using namespace zdemo::tools;
using namespace zdemo::tools::assets;

namespace {

// -1 dBFS: 32,768 x 10^(-1/20) is 29,205.1.
constexpr int Peak_Limit = 29204;

void Print_Music(const Module_Check& check) {
    std::printf("  music: %d orders, order 19 at %.2f s, peak %d of 32767 (%.1f dBFS), %ld clipped samples\n", check.orders,
                check.length_s, check.peak, Dbfs(check.peak), check.full_scale_samples);
    std::printf("  music: left %.1f dBFS, right %.1f dBFS RMS (%+.2f dB); last half second peaks at %.1f dBFS, "
                "silent for the last %.2f s\n",
                check.whole.left_db, check.whole.right_db, check.whole.left_db - check.whole.right_db, check.tail_peak_db,
                check.silent_tail_s);
    std::printf("  %5s %7s %7s %7s %6s %6s %6s %6s %6s\n", "order", "start s", "length", "left", "right", "low", "mid",
                "high", "onsets");
    for (std::size_t i = 0; i < check.per_order.size(); ++i) {
        const Loudness& l = check.per_order[i];
        if (l.seconds <= 0) continue;
        std::printf("  %5zu %7.2f %7.2f %7.1f %6.1f %6.1f %6.1f %6.1f %6d\n", i, check.order_start_s[i], l.seconds, l.left_db,
                    l.right_db, l.low_db, l.mid_db, l.high_db, l.onsets);
    }
}

bool Write_File(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    const auto partial = path.string() + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) return false;
    }
    std::error_code ec;
    std::filesystem::rename(partial, path, ec);
    return !ec;
}

// Where the script shows each object: the depth it adds to the start and
// the heading it sets. The shades are counted as it turns about y from there
// by 6 a frame, as the logo turns in the second scene.
Pose Shown_Pose(const Object_Source& o) {
    Pose pose;
    const bool letter = o.name == "rpr" || o.name == "rpp";
    pose.angle_x = o.start.angle_x;
    pose.angle_y = o.name == "dship" ? 64 : 128;
    pose.angle_z = o.name == "dship" ? 192 : o.start.angle_z;
    pose.pos_x = letter ? 0 : o.start.pos_x;
    pose.pos_y = letter ? 0 : o.start.pos_y;
    pose.pos_z = static_cast<std::int16_t>(o.start.pos_z + (o.name == "rp" ? 400 : letter ? 1200 : 0));
    return pose;
}

void Print_Models(const Show_Content& content) {
    for (const Built_Model& m : content.models) {
        std::printf("  model %-6s %4zu points %4zu polygons, shading at most %d of 65", m.name.c_str(),
                    m.converted.model.points.size(), m.converted.model.polygons.size(), m.report.max_shade_distance);
        for (const Object_Source& o : content.manifest.objects) {
            if (o.model != m.name) continue;
            const Shade_Spread s = Turn_Shades(m.converted.model, content.palette.shade.data(), Shown_Pose(o), 6);
            std::printf("; shades as \"%s\" turns: least %d, median %d, most %d (%d of %d poses with 6 or more)",
                        o.name.c_str(), s.least, s.median, s.most, s.six_or_more, s.poses);
            break;
        }
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zdemo-assets ASSETS_DIR OUT_DIR\n");
        return 2;
    }
    const std::filesystem::path assets_dir = argv[1], out_dir = argv[2];
    std::vector<std::string> errors;
    Show_Content content;
    Make_Show_Content(assets_dir, &content, &errors);

    const std::vector<std::uint8_t> data = Data_File_Bytes(content);
    const Data_File_Report back = Read_Data_File(data, false);
    for (const auto& e : back.errors) errors.push_back("the data file does not read back: " + e);

    const std::vector<std::uint8_t> music = s3m::Write_S3m(content.music.song);
    const Module_Check check = Check_Module(music);
    if (!check.loaded) errors.push_back("libxmp does not load the music");
    else if (!check.reaches_last) errors.push_back("the music never reaches order 19, where the show ends");
    if (check.peak > Peak_Limit)
        errors.push_back("the music's mix peaks at " + std::to_string(check.peak) + ", above " + std::to_string(Peak_Limit) +
                         ": lower the levels in song.txt");

    if (!errors.empty()) {
        for (const auto& e : errors) std::fprintf(stderr, "zdemo-assets: %s\n", e.c_str());
        return 1;
    }

    std::error_code ec;
    std::filesystem::create_directories(out_dir, ec);
    const std::string prf = std::string(Data_File_Name) + "^";
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } files[] = {
        {"datapath.prf", {prf.begin(), prf.end()}},
        {Data_File_Name, data},
        {"sky.raw", content.sky.pixels},
        {"splash.raw", content.splash.pixels},
        {"sound.s3m", music},
    };
    for (const auto& f : files) {
        if (!Write_File(out_dir / f.name, f.bytes)) {
            std::fprintf(stderr, "zdemo-assets: cannot write %s\n", (out_dir / f.name).string().c_str());
            return 1;
        }
    }

    std::printf("zdemo-assets: wrote %s\n", out_dir.string().c_str());
    Print_Models(content);
    Print_Music(check);
    return 0;
}
