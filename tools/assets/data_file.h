// Reads a data file back for inspection: the directory, the models decoded
// from their bytes, the objects and the palette record, with every limit the
// show's loader and renderer rely on checked and explained.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/assets/model_rules.h"
#include "tools/datafile/datafile_writer.h"

namespace zdemo::tools::assets {

struct Directory_Entry {
    std::string name;  // the 8 bytes, trailing blanks removed
    std::uint8_t type = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    bool in_file = false;  // the payload lies wholly inside the file
};

struct Read_Model {
    std::string name;
    Model model;
    Model_Report report;
};

struct Read_Object {
    std::string name;
    std::string model;
    Object_Start start;
};

struct Data_File_Report {
    std::uint32_t dir_offset = 0;
    std::uint16_t dir_count = 0;
    std::vector<Directory_Entry> entries;
    std::vector<Read_Model> models;
    std::vector<Read_Object> objects;
    std::vector<std::uint8_t> palette_record;  // the last type-3 payload
    std::vector<std::string> errors;           // what breaks a limit or a rule
    std::vector<std::string> notes;            // what is allowed but worth knowing
};

Data_File_Report Read_Data_File(const std::vector<std::uint8_t>& bytes, bool exhaustive_shading = true);

}  // namespace zdemo::tools::assets
