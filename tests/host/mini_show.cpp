#include "mini_show.h"

#include <fstream>
#include <vector>

#include "tools/datafile/datafile_writer.h"

namespace zdemo::testing {

namespace {

void Write(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

void Write_Mini_Show(const std::filesystem::path& dir) {
    tools::Model triangle;
    triangle.points = {{-20, -20, 0}, {20, -20, 0}, {0, 20, 0}, {0, 0, -30}};
    triangle.polygons = {{{0, 2, 1, 0}, 3, 16}};
    tools::Data_File_Writer w;
    w.Add_Model("tri", triangle);
    for (const char* name : {"rp", "rpr", "rpp", "dship"}) {
        tools::Object_Start start;
        start.pos_z = 600;
        w.Add_Object(name, start, "tri");
    }
    std::vector<std::uint8_t> record(768 + 64 * 256);
    for (std::size_t i = 0; i < 768; ++i) record[i] = static_cast<std::uint8_t>(i % 64);
    for (std::size_t i = 768; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(i % 256);
    w.Add_Palette_Record(record);
    Write(dir / "mini.dat", w.Bytes());
    std::ofstream(dir / "datapath.prf", std::ios::binary) << "MINI.DAT^";
    std::vector<std::uint8_t> sky(76800);
    for (std::size_t i = 0; i < sky.size(); ++i) sky[i] = static_cast<std::uint8_t>(i / 320);
    Write(dir / "sky.raw", sky);
    Write(dir / "splash.raw", sky);
}

}  // namespace zdemo::testing
