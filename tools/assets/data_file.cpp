/*
 * Decodes the bytes of a data file into one Data_File_Report, checking them on the way. The
 * helpers append their findings to that shared report and mostly carry on, so one pass can list
 * many problems; a header or directory that does not fit ends the reading early. Control runs from
 * the header through the directory entries in order, and an entry's type picks the payload reader,
 * which gets a bare pointer and relies on the in_file test made before the call. Checks that need
 * the whole file, on table limits and names, come after the last entry.
 */
#include "tools/assets/data_file.h"

#include <algorithm>
#include <array>
#include <string>

#include "pc/wrap.h"

namespace zdemo::tools::assets {

namespace {

// The messages below spell these limits out as digits (5, 10, 500,000, 24 and 17,152), so a
// changed constant needs its message changed with it.
constexpr std::size_t Max_Models = 5;
constexpr std::size_t Max_Objects = 10;
constexpr std::uint64_t Model_Room = 500000;
constexpr std::uint32_t Object_Bytes = 24;
constexpr std::uint32_t Record_Bytes = 17152;

// Takes exactly 8 bytes from p and does not stop at a zero byte: a name padded with zeros keeps
// them and so differs from the same name padded with blanks. Eight blanks give an empty name.
std::string Name_Of(const std::uint8_t* p) {
    std::string s(reinterpret_cast<const char*>(p), 8);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

bool Printable(const std::uint8_t* p) {
    for (int i = 0; i < 8; ++i)
        if (p[i] < 0x20 || p[i] > 0x7E) return false;
    return true;
}

// The 6-byte header and the directory's place: false when the file is too
// short for either.
bool Read_Header(const std::vector<std::uint8_t>& bytes, Data_File_Report& r) {
    const std::uint64_t file_size = bytes.size();
    if (file_size < 6) {
        r.errors.push_back("the file has " + std::to_string(file_size) + " bytes: too short for the 6-byte header");
        return false;
    }
    r.dir_offset = Get_U32(bytes.data());
    r.dir_count = Get_U16(bytes.data() + 4);
    // Summed in 64 bits because the offset can be near the 32-bit limit: one entry at
    // 4,294,967,290 ends at 4,294,967,307, which 32 bits would wrap to 11 and let through. A
    // directory that ends exactly with the file is accepted.
    const std::uint64_t dir_end = std::uint64_t{r.dir_offset} + 17ull * r.dir_count;
    if (dir_end > file_size) {
        r.errors.push_back("the directory (" + std::to_string(r.dir_count) + " entries at " + std::to_string(r.dir_offset) +
                           ") runs past the end of the file (" + std::to_string(file_size) + " bytes)");
        return false;
    }
    // Still a success: the caller skips its loop, and the table and palette checks add their own
    // notes about what is absent.
    if (r.dir_count == 0) r.notes.push_back("the directory is empty: the show finds no object and stops at once");
    return true;
}

// Directory entry i: 8 name bytes, the type, the payload's offset and size.
Directory_Entry Read_Entry(const std::vector<std::uint8_t>& bytes, std::uint16_t i, Data_File_Report& r) {
    const std::uint8_t* e = bytes.data() + r.dir_offset + 17ull * i;
    Directory_Entry entry;
    entry.name = Name_Of(e);
    entry.type = e[8];
    entry.offset = Get_U32(e + 9);
    entry.size = Get_U32(e + 13);
    // A payload that ends exactly with the file is inside, and so is an empty one placed at the
    // very end.
    entry.in_file = std::uint64_t{entry.offset} + entry.size <= bytes.size();
    const std::string what = "entry " + std::to_string(i) + " (\"" + entry.name + "\")";
    if (!Printable(e)) r.notes.push_back(what + ": the name holds bytes that are not printable ASCII");
    if (entry.type >= 1 && entry.type <= 3 && !entry.in_file)
        r.errors.push_back(what + ": its payload (" + std::to_string(entry.size) + " bytes at " +
                           std::to_string(entry.offset) + ") runs past the end of the file");
    if (entry.type < 1 || entry.type > 3)
        r.notes.push_back(what + ": type " + std::to_string(entry.type) + " is not a model, object or palette record; the loader skips it");
    return entry;
}

// A type-1 payload: the point and polygon counts, the points, the polygons,
// then the model's own rules.
Read_Model Read_Model_Payload(const Directory_Entry& entry, const std::uint8_t* p, bool exhaustive_shading,
                              Data_File_Report& r) {
    Read_Model m;
    m.name = entry.name;
    // Keeps the two count reads below inside the payload; the model comes back with its name and
    // nothing else.
    if (entry.size < 4) {
        r.errors.push_back("model \"" + entry.name + "\": " + std::to_string(entry.size) + " bytes, less than its 4-byte header");
        return m;
    }
    const std::uint16_t n = Get_U16(p);
    const std::uint16_t count = Get_U16(p + 2);
    // For 8 points and 6 polygons this is 4 + 64 + 72 = 140 bytes.
    const std::uint64_t need = 4ull + 8ull * n + 12ull * count;
    if (need != entry.size) {
        r.errors.push_back("model \"" + entry.name + "\": " + std::to_string(n) + " points and " +
                           std::to_string(count) + " polygons need " + std::to_string(need) + " bytes, the entry has " +
                           std::to_string(entry.size));
    }
    // Surplus bytes are an error, yet the model is still decoded and checked. A payload that is
    // too short stops here, because the loops below trust the counts and would read past its end.
    if (need > entry.size) return m;
    for (std::uint16_t k = 0; k < n; ++k) {
        const std::uint8_t* q = p + 4 + 8ull * k;
        // Points lie 8 bytes apart but the coordinates fill six; the last two are not read.
        // Likewise the last of a polygon's 12 bytes.
        m.model.points.push_back({Get_S16(q), Get_S16(q + 2), Get_S16(q + 4)});
    }
    for (std::uint16_t k = 0; k < count; ++k) {
        const std::uint8_t* q = p + 4 + 8ull * n + 12ull * k;
        Model_Polygon poly;
        for (std::size_t v = 0; v < 4; ++v) poly.vertex[v] = Get_U16(q + 2 * v);
        poly.shade_point = Get_U16(q + 8);
        poly.base_colour = q[10];
        m.model.polygons.push_back(poly);
    }
    m.report = Check_Model(m.model, exhaustive_shading);
    for (const auto& e2 : m.report.errors) r.errors.push_back("model \"" + entry.name + "\": " + e2);
    for (const auto& n2 : m.report.notes) r.notes.push_back("model \"" + entry.name + "\": " + n2);
    return m;
}

// A type-2 payload: 24 bytes, the object's start and its model's name.
Read_Object Read_Object_Payload(const Directory_Entry& entry, const std::uint8_t* p, Data_File_Report& r) {
    Read_Object o;
    o.name = entry.name;
    std::array<std::uint8_t, 24> payload{};
    // The buffer starts as zeros, so fields beyond a short payload decode as 0 and the reads below
    // stay inside 24 bytes whatever the entry's size. A payload of 16 bytes gives a model name of
    // eight zero bytes, which Check_Tables then looks up like any other.
    std::copy_n(p, std::min<std::uint32_t>(entry.size, Object_Bytes), payload.begin());
    if (entry.size < Object_Bytes)
        r.errors.push_back("object \"" + entry.name + "\": " + std::to_string(entry.size) +
                           " bytes, less than 24: the loader keeps the rest from the object before");
    if (entry.size > Object_Bytes)
        r.errors.push_back("object \"" + entry.name + "\": " + std::to_string(entry.size) +
                           " bytes, more than the 24 an object holds");
    o.start.point_base = Get_U16(payload.data() + 4);
    o.start.angle_x = payload[6];
    o.start.angle_y = payload[7];
    o.start.angle_z = payload[8];
    o.start.pos_x = Get_S16(payload.data() + 9);
    o.start.pos_y = Get_S16(payload.data() + 11);
    o.start.pos_z = Get_S16(payload.data() + 13);
    o.start.visible = payload[15];
    o.model = Name_Of(payload.data() + 16);
    return o;
}

// A type-3 payload: the palette record, up to 17,152 bytes.
void Read_Palette_Payload(const Directory_Entry& entry, const std::uint8_t* p, Data_File_Report& r) {
    // An earlier record of zero bytes leaves the vector empty and so does not count as one here;
    // Check_Palette treats it as absent too.
    if (!r.palette_record.empty()) r.notes.push_back("more than one palette record: the last one counts");
    r.palette_record.assign(p, p + std::min<std::uint32_t>(entry.size, Record_Bytes));
    if (entry.size > Record_Bytes)
        r.errors.push_back("the palette record has " + std::to_string(entry.size) + " bytes, more than 17,152");
    else if (entry.size < Record_Bytes)
        r.notes.push_back("the palette record has " + std::to_string(entry.size) +
                          " bytes: the rest keeps the loader's start values (shade entries 3)");
}

// What the whole file must hold for the show's tables and script.
void Check_Tables(const std::vector<std::string>& model_names, std::uint64_t model_bytes, Data_File_Report& r) {
    // The names cover every type-1 entry whose payload lies in the file, even one that failed to
    // decode, so an object showing a damaged model is not also reported as showing a missing one.
    // Duplicate names count separately against the limit.
    if (model_names.size() > Max_Models)
        r.errors.push_back(std::to_string(model_names.size()) + " models: the model table holds 5");
    if (model_bytes > Model_Room)
        r.errors.push_back("the models take " + std::to_string(model_bytes) + " bytes: the model area holds 500,000");
    if (r.objects.size() > Max_Objects)
        r.errors.push_back(std::to_string(r.objects.size()) + " objects: the object table holds 10");
    for (const Read_Object& o : r.objects)
        if (std::find(model_names.begin(), model_names.end(), o.model) == model_names.end())
            r.errors.push_back("object \"" + o.name + "\" shows model \"" + o.model + "\", which the file does not hold");
    // Compared exactly, in lower case and after the trailing blanks are gone. A missing one is a
    // note, so it does not count among the errors.
    for (const char* needed : {"rp", "dship", "rpr", "rpp"}) {
        bool found = false;
        for (const Read_Object& o : r.objects) found = found || o.name == needed;
        if (!found) r.notes.push_back(std::string("no object \"") + needed + "\": the show's script needs it");
    }
}

void Check_Palette(Data_File_Report& r) {
    if (r.palette_record.empty()) {
        r.notes.push_back("no palette record: every polygon and star is drawn in colour 3");
        return;
    }
    // Colour bytes above 63 lose their high bits, so 64 would act as 0. The search covers the
    // first 768 bytes, or fewer in a short record, and stops at the first hit to give one note
    // instead of hundreds.
    for (std::size_t i = 0; i < std::min<std::size_t>(768, r.palette_record.size()); ++i)
        if (r.palette_record[i] > 63) {
            r.notes.push_back("palette byte " + std::to_string(i) + " is " + std::to_string(r.palette_record[i]) +
                              ": the DAC keeps only its low 6 bits");
            break;
        }
}

}  // namespace

Data_File_Report Read_Data_File(const std::vector<std::uint8_t>& bytes, bool exhaustive_shading) {
    Data_File_Report r;
    if (!Read_Header(bytes, r)) return r;
    std::uint64_t model_bytes = 0;
    std::vector<std::string> model_names;
    for (std::uint16_t i = 0; i < r.dir_count; ++i) {
        const Directory_Entry entry = Read_Entry(bytes, i, r);
        r.entries.push_back(entry);
        // The entry is already in the report's list, but its payload is not touched and its name
        // is not counted, so an object that shows such a model gets an error of its own.
        if (!entry.in_file) continue;
        const std::uint8_t* p = bytes.data() + entry.offset;
        if (entry.type == 1) {
            model_names.push_back(entry.name);
            model_bytes += entry.size;
            r.models.push_back(Read_Model_Payload(entry, p, exhaustive_shading, r));
        } else if (entry.type == 2) {
            r.objects.push_back(Read_Object_Payload(entry, p, r));
        } else if (entry.type == 3) {
            Read_Palette_Payload(entry, p, r);
        }
    }
    // Waits until the loop is done because an object may stand in the directory before the model
    // it shows.
    Check_Tables(model_names, model_bytes, r);
    Check_Palette(r);
    return r;
}

}  // namespace zdemo::tools::assets
