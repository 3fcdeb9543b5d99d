/*
 * Turns the text sources of the assets directory into one Show_Content, and packs its models,
 * objects and palette record into the bytes of the data file. The order of work follows what each
 * step needs: the manifest's material names resolve to palette colours, the manifest names the OBJ
 * files to convert and check, and the closing picture needs the font and a converted model. A
 * failure in the palette, the manifest or the font ends the run at once, while a bad model,
 * closing picture or song is noted and the work goes on.
 */
#include "tools/assets/show_assets.h"

#include <fstream>
#include <sstream>

namespace zdemo::tools::assets {

namespace {

// Gives 1, 2 or 3 for x, y or z, negative when the axis is reversed: "-z" gives -3, "+y" gives 2.
// A sign alone leaves an empty word, which matches no axis and fails; *axis is written only on
// success.
bool Parse_Axis(const std::string& word, int* axis) {
    std::string w = word;
    int sign = 1;
    if (!w.empty() && (w[0] == '-' || w[0] == '+')) {
        sign = w[0] == '-' ? -1 : 1;
        w.erase(0, 1);
    }
    if (w == "x") *axis = sign * 1;
    else if (w == "y") *axis = sign * 2;
    else if (w == "z") *axis = sign * 3;
    else return false;
    return true;
}

}  // namespace

// False means that the file did not open. An empty file gives an empty text and true, since
// inserting nothing only marks the local stream s as failed, and its str() is still valid. Binary
// mode keeps the line ends as they are stored.
bool Read_Text(const std::filesystem::path& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    *text = s.str();
    return true;
}

// Takes one statement a line and stops at the first bad one, with its line number in *error. The
// result grows in a local, so *manifest stays as it was when parsing fails.
bool Parse_Manifest(std::string_view source, const Palette_Design& palette, Manifest* manifest, std::string* error) {
    Manifest m;
    std::istringstream in{std::string(source)};
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& what) {
        *error = "models.txt line " + std::to_string(number) + ": " + what;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        // A '#' starts a comment wherever it stands, even inside a word, so names and file names
        // cannot hold one. A line left without words is skipped but still counted.
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string key;
        if (!(words >> key)) continue;
        if (key == "model") {
            Model_Source entry;
            entry.line = number;
            std::string scale_word, axes_word, a, b, c;
            // The chain stops at the first word that is missing or not a number, so a single test
            // covers all eight reads; the fixed words and the scale are looked at only after that.
            if (!(words >> entry.name >> entry.file >> scale_word >> entry.options.scale >> axes_word >> a >> b >> c) ||
                scale_word != "scale" || axes_word != "axes" || !(entry.options.scale > 0))
                return fail("a model reads: model NAME FILE scale S axes A B C MATERIAL=COLOUR ...");
            if (entry.name.size() > 8) return fail("a name has at most 8 characters");
            if (!Parse_Axis(a, &entry.options.axes[0]) || !Parse_Axis(b, &entry.options.axes[1]) ||
                !Parse_Axis(c, &entry.options.axes[2]))
                return fail("axes are x, y or z, each with an optional sign");
            std::string pair;
            // The rest of the line is pairs, split at the first '='. When a material is given
            // twice, the later colour replaces the earlier one.
            while (words >> pair) {
                const auto eq = pair.find('=');
                if (eq == std::string::npos) return fail("\"" + pair + "\" is not MATERIAL=COLOUR");
                const std::string colour = pair.substr(eq + 1);
                auto it = palette.colours.find(colour);
                if (it == palette.colours.end()) return fail("palette.txt has no colour \"" + colour + "\"");
                entry.options.materials[pair.substr(0, eq)] = it->second;
            }
            m.models.push_back(entry);
        } else if (key == "object") {
            Object_Source o;
            // Read as ints so that the ranges can be tested before narrowing: an angle of 300 is
            // refused below, where a bare cast would store 44.
            int ax = 0, ay = 0, az = 0, px = 0, py = 0, pz = 0, visible = 0;
            if (!(words >> o.name >> o.model >> ax >> ay >> az >> px >> py >> pz >> visible))
                return fail("an object reads: object NAME MODEL ANGLE_X ANGLE_Y ANGLE_Z POS_X POS_Y POS_Z VISIBLE");
            if (o.name.size() > 8) return fail("a name has at most 8 characters");
            // The visible flag shares the test of the angles, so it may hold any value from 0 to
            // 255, not just 0 and 1.
            for (int v : {ax, ay, az, visible})
                if (v < 0 || v > 255) return fail("angles and the visible flag are bytes");
            for (int v : {px, py, pz})
                if (v < -32768 || v > 32767) return fail("positions are signed 16-bit values");
            o.start.angle_x = static_cast<std::uint8_t>(ax);
            o.start.angle_y = static_cast<std::uint8_t>(ay);
            o.start.angle_z = static_cast<std::uint8_t>(az);
            o.start.pos_x = static_cast<std::int16_t>(px);
            o.start.pos_y = static_cast<std::int16_t>(py);
            o.start.pos_z = static_cast<std::int16_t>(pz);
            o.start.visible = static_cast<std::uint8_t>(visible);
            // The model must be declared on an earlier line; an object line placed before its
            // model's line is refused.
            bool known = false;
            for (const auto& entry : m.models) known = known || entry.name == o.model;
            if (!known) return fail("no model \"" + o.model + "\" above");
            m.objects.push_back(o);
        } else {
            return fail("unknown statement \"" + key + "\"");
        }
    }
    *manifest = m;
    return true;
}

// The order of these calls becomes the order of the directory. The writer throws on names over 8
// bytes, which Parse_Manifest has refused already.
std::vector<std::uint8_t> Data_File_Bytes(const Show_Content& content) {
    Data_File_Writer writer;
    for (const Built_Model& m : content.models) writer.Add_Model(m.name, m.converted.model);
    for (const Object_Source& o : content.manifest.objects) writer.Add_Object(o.name, o.start, o.model);
    writer.Add_Palette_Record(content.palette.Record());
    return writer.Bytes();
}

// Returns the first match or null. The pointer leads into content.models, so it holds only while
// that vector is neither changed nor destroyed.
const Built_Model* Find_Model(const Show_Content& content, const std::string& name) {
    for (const Built_Model& m : content.models)
        if (m.name == name) return &m;
    return nullptr;
}

bool Make_Show_Content(const std::filesystem::path& assets_dir, Show_Content* content, std::vector<std::string>* errors,
                       bool exhaustive_shading) {
    Show_Content c;
    // The caller's list may already hold errors; success is judged by whether this call adds more.
    const std::size_t errors_before = errors->size();
    std::string text, error;

    if (!Read_Text(assets_dir / "palette.txt", &text)) {
        errors->push_back("cannot read " + (assets_dir / "palette.txt").string());
        return false;
    }
    if (!Design_Palette(text, &c.palette, &error)) {
        errors->push_back("palette.txt " + error);
        return false;
    }

    if (!Read_Text(assets_dir / "models" / "models.txt", &text)) {
        errors->push_back("cannot read models.txt");
        return false;
    }
    if (!Parse_Manifest(text, c.palette, &c.manifest, &error)) {
        errors->push_back(error);
        return false;
    }
    // A model that cannot be read or parsed is left out and the loop goes on, so one run reports
    // every broken model. One with conversion or rule errors is still added, and its errors make
    // the call fail.
    for (const Model_Source& source : c.manifest.models) {
        const auto path = assets_dir / "models" / source.file;
        if (!Read_Text(path, &text)) {
            errors->push_back("cannot read " + path.string());
            continue;
        }
        Obj_Mesh mesh;
        if (!Parse_Obj(text, &mesh, &error)) {
            errors->push_back(source.file + " " + error);
            continue;
        }
        Built_Model built;
        built.name = source.name;
        built.converted = Convert_Obj(mesh, source.options);
        for (const auto& e : built.converted.errors) errors->push_back(source.file + ": " + e);
        built.report = Check_Model(built.converted.model, exhaustive_shading);
        for (const auto& e : built.report.errors) errors->push_back("model " + source.name + ": " + e);
        c.models.push_back(built);
    }

    if (!Read_Text(assets_dir / "pictures" / "font.txt", &text) || !Parse_Font(text, &c.font, &error)) {
        errors->push_back("font.txt: " + (error.empty() ? std::string("cannot read it") : error));
        return false;
    }
    c.sky = Make_Sky(c.palette);
    const Built_Model* logo = Find_Model(c, "rp");
    // The closing picture is tried only when the logo model was built. logo points into c.models,
    // so nothing may be added to that vector before Make_Splash is done.
    if (!logo) {
        errors->push_back("there is no model \"rp\" to draw on the closing picture");
    } else if (!Read_Text(assets_dir / "pictures" / "splash.txt", &text) ||
               !Make_Splash(text, c.palette, c.font, logo->converted.model, &c.splash, &error)) {
        errors->push_back("splash.txt: " + (error.empty() ? std::string("cannot read it") : error));
    }

    if (!Read_Text(assets_dir / "music" / "song.txt", &text)) {
        errors->push_back("cannot read song.txt");
    } else if (!Compose(text, &c.music, &error)) {
        errors->push_back("song.txt " + error);
    }
    *content = std::move(c);
    // By now *content has been filled even if errors were added, so callers must go by the result
    // or the error list. The early returns above leave *content untouched.
    return errors->size() == errors_before;
}

}  // namespace zdemo::tools::assets
