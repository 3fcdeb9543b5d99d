// The show's content, worked out from the sources in assets/: the palette
// record, the models and objects (models.txt and its OBJ files), the two
// pictures and the music. Everything here is a pure function of the source
// files, so the builder writes the same bytes on every run.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/assets/model_rules.h"
#include "tools/assets/music.h"
#include "tools/assets/obj_model.h"
#include "tools/assets/palette.h"
#include "tools/assets/pictures.h"
#include "tools/datafile/datafile_writer.h"

namespace zdemo::tools::assets {

struct Model_Source {
    std::string name;
    std::string file;
    Convert_Options options;
    int line = 0;
};

struct Object_Source {
    std::string name;
    std::string model;
    Object_Start start;
};

struct Manifest {
    std::vector<Model_Source> models;
    std::vector<Object_Source> objects;
};

// models.txt; material names are looked up in the palette's colours.
bool Parse_Manifest(std::string_view source, const Palette_Design& palette, Manifest* manifest, std::string* error);

struct Built_Model {
    std::string name;
    Convert_Result converted;
    Model_Report report;
};

struct Show_Content {
    Palette_Design palette;
    Manifest manifest;
    std::vector<Built_Model> models;
    Font font;
    Image sky;
    Image splash;
    Composition music;
};

// Reads and works out everything. Any error (a source that does not parse,
// a model that breaks a rule) is appended to errors and makes it fail.
// exhaustive_shading as for Check_Model.
bool Make_Show_Content(const std::filesystem::path& assets_dir, Show_Content* content, std::vector<std::string>* errors,
                       bool exhaustive_shading = true);

// The data file: the models and objects in the order of models.txt (the
// objects' order is the drawing order), then the palette record.
std::vector<std::uint8_t> Data_File_Bytes(const Show_Content& content);

// The show's data file's name, which datapath.prf holds followed by '^'.
inline constexpr const char* Data_File_Name = "zdemo.dat";

const Built_Model* Find_Model(const Show_Content& content, const std::string& name);

bool Read_Text(const std::filesystem::path& path, std::string* text);

}  // namespace zdemo::tools::assets
