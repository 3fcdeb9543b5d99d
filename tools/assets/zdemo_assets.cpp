// zdemo-assets: builds the show's files from the sources in assets/.
//
//   zdemo-assets ASSETS_DIR OUT_DIR
//
// Writes datapath.prf, zdemo.dat, sky.raw, splash.raw and sound.s3m into
// OUT_DIR, the same bytes on every run. Refuses (exit code 1, nothing
// written) when a source does not parse, a model breaks a rule of the
// renderer (shading distances are searched over every orientation), the data
// file does not read back, or the music does not reach order 19 or its mix
// peaks above 30,000.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/assets/data_file.h"
#include "tools/assets/module_check.h"
#include "tools/assets/show_assets.h"
#include "tools/datafile/datafile_writer.h"
#include "tools/s3m/s3m_writer.h"

using namespace zdemo::tools;
using namespace zdemo::tools::assets;

namespace {

constexpr int Peak_Limit = 30000;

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
    for (const Built_Model& m : content.models)
        std::printf("  model %-6s %4zu points %4zu polygons, shading at most %d of 65\n", m.name.c_str(),
                    m.converted.model.points.size(), m.converted.model.polygons.size(), m.report.max_shade_distance);
    std::printf("  music: %d orders, order 19 at %.2f s, peak %d of 32767\n", check.orders, check.length_s, check.peak);
    return 0;
}
