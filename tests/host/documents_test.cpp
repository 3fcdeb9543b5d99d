// One description of the command line: --help, the manual page zdemo(6) and
// the README's Options tables tell every option and every exit code in the
// same words, those of the program's own table (host/run/options.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string_view>

#include "host/run/options.h"
#include "support/program.h"

namespace zdemo {
namespace {

namespace fs = std::filesystem;

std::string Read_Text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines_Of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Each run of blanks and line ends one blank.
std::string Flat(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\n';
        if (blank && !out.empty() && out.back() == ' ') continue;
        out.push_back(blank ? ' ' : c);
    }
    return out;
}

// A table row's cells, "\|" inside a cell kept as '|'; empty when the line
// is no row.
std::vector<std::string> Cells(const std::string& line) {
    if (!line.starts_with("| ") || !line.ends_with(" |")) return {};
    std::vector<std::string> cells;
    std::string cell;
    for (std::size_t i = 2; i + 2 <= line.size(); ++i) {
        if (line.compare(i, 2, "\\|") == 0) {
            cell.push_back('|');
            ++i;
        } else if (line.compare(i, 3, " | ") == 0 || i + 2 == line.size()) {
            cells.push_back(cell);
            cell.clear();
            i += 2;
        } else {
            cell.push_back(line[i]);
        }
    }
    return cells;
}

std::string Replace_All(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// The words an option is told with: its name and value ("--fps N").
std::string Tag(const Option_Description& d) {
    return d.value.empty() ? std::string(d.name) : std::string(d.name) + " " + std::string(d.value);
}

// Its meaning with its default, as --help and the manual page give it.
std::string Told(const Option_Description& d) {
    std::string text(d.meaning);
    if (!d.fallback.empty()) text += " Default: " + std::string(d.fallback) + ".";
    return text;
}

// ---------------------------------------------------------------- roff

// The arguments of a macro line, quotes taken off.
std::vector<std::string> Macro_Arguments(const std::string& rest) {
    std::vector<std::string> args;
    std::size_t at = 0;
    while (at < rest.size()) {
        if (rest[at] == ' ') {
            ++at;
        } else if (rest[at] == '"') {
            const std::size_t end = rest.find('"', at + 1);
            args.push_back(rest.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1));
            at = end == std::string::npos ? rest.size() : end + 1;
        } else {
            const std::size_t end = rest.find(' ', at);
            args.push_back(rest.substr(at, end == std::string::npos ? std::string::npos : end - at));
            at = end == std::string::npos ? rest.size() : end;
        }
    }
    return args;
}

// Lines of roff as the text a reader sees, its fonts dropped: the font
// macros' words (.B and .I one blank apart, the alternating ones run
// together), the escapes for a hyphen, a backslash and nothing undone, and
// the lines joined by blanks.
std::string Roff_Text(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        std::string text;
        if (line.starts_with(".")) {
            const std::size_t space = line.find(' ');
            const std::string macro = line.substr(1, space == std::string::npos ? std::string::npos : space - 1);
            const std::vector<std::string> args =
                Macro_Arguments(space == std::string::npos ? std::string() : line.substr(space + 1));
            const bool joined = macro == "B" || macro == "I";
            const bool alternating =
                macro == "BR" || macro == "RB" || macro == "BI" || macro == "IB" || macro == "IR" || macro == "RI";
            if (!joined && !alternating) continue;  // layout: .TP, .PP, .br
            for (std::size_t i = 0; i < args.size(); ++i) text += (joined && i > 0 ? " " : "") + args[i];
        } else {
            text = line;
        }
        text = Replace_All(Replace_All(Replace_All(text, "\\-", "-"), "\\&", ""), "\\e", "\\");
        if (text.empty()) continue;
        if (!out.empty()) out += ' ';
        out += text;
    }
    return out;
}

// The manual page's sections by name, each its lines.
std::map<std::string, std::vector<std::string>> Sections(const std::string& page) {
    std::map<std::string, std::vector<std::string>> sections;
    std::string current;
    for (const std::string& line : Lines_Of(page)) {
        if (line.starts_with(".SH ")) {
            current = Replace_All(line.substr(4), "\"", "");
            sections[current];
        } else if (!current.empty()) {
            sections[current].push_back(line);
        }
    }
    return sections;
}

// A section's .TP entries: the tag line's text, and the text below it.
std::vector<std::pair<std::string, std::string>> Tagged_Paragraphs(const std::vector<std::string>& section) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (std::size_t i = 0; i < section.size(); ++i) {
        if (section[i] != ".TP" || i + 1 >= section.size()) continue;
        std::vector<std::string> body;
        std::size_t j = i + 2;
        for (; j < section.size() && section[j] != ".TP" && section[j] != ".PP"; ++j) body.push_back(section[j]);
        entries.emplace_back(Roff_Text({section[i + 1]}), Roff_Text(body));
        i = j - 1;
    }
    return entries;
}

const std::string Page = Read_Text(fs::path(ZDEMO_SOURCE_DIR) / "man" / "zdemo.6");
const std::string Readme = Read_Text(fs::path(ZDEMO_SOURCE_DIR) / "README.md");

TEST(Documents, TheManualTellsEveryOptionInTheProgramsWords) {
    ASSERT_FALSE(Page.empty());
    auto sections = Sections(Page);
    const auto entries = Tagged_Paragraphs(sections["OPTIONS"]);
    std::map<std::string, std::string> told(entries.begin(), entries.end());
    EXPECT_EQ(told.size(), entries.size()) << "an option told twice";
    for (const Option_Description& d : Option_Descriptions()) {
        SCOPED_TRACE(Tag(d));
        ASSERT_EQ(told.count(Tag(d)), 1u) << "not in zdemo(6)'s OPTIONS";
        EXPECT_EQ(told[Tag(d)], Told(d));
        told.erase(Tag(d));
    }
    for (const auto& [tag, text] : told) ADD_FAILURE() << "zdemo(6) tells an option the program does not: " << tag;

    const std::string synopsis = Roff_Text(sections["SYNOPSIS"]);
    for (const Option_Description& d : Option_Descriptions())
        EXPECT_NE(synopsis.find(std::string(d.name)), std::string::npos) << d.name << " is not in the SYNOPSIS";
}

TEST(Documents, TheManualTellsEveryExitCodeInTheProgramsWords) {
    auto sections = Sections(Page);
    const auto entries = Tagged_Paragraphs(sections["EXIT STATUS"]);
    ASSERT_EQ(entries.size(), Exit_Statuses().size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].first, std::to_string(Exit_Statuses()[i].code));
        EXPECT_EQ(entries[i].second, Exit_Statuses()[i].meaning);
    }
}

// Every variable the program's sources read (getenv) is in ENVIRONMENT; the
// data path's closing '^' is in FILES.
TEST(Documents, TheManualTellsTheEnvironmentAndTheFiles) {
    auto sections = Sections(Page);
    const std::string environment = Roff_Text(sections["ENVIRONMENT"]);
    std::set<std::string> read;
    for (const char* dir : {"pc", "platform", "data", "render", "display", "music", "driver", "host"})
        for (const auto& e : fs::recursive_directory_iterator(fs::path(ZDEMO_SOURCE_DIR) / dir)) {
            if (e.path().extension() != ".cpp" && e.path().extension() != ".h") continue;
            const std::string source = Read_Text(e.path());
            const std::string call = "getenv(\"";
            for (std::size_t at = source.find(call); at != std::string::npos; at = source.find(call, at + 1)) {
                const std::size_t begin = at + call.size();
                read.insert(source.substr(begin, source.find('"', begin) - begin));
            }
        }
    EXPECT_TRUE(read.count("ULTRASND")) << "the search for the variables found nothing";
    for (const std::string& name : read) EXPECT_NE(environment.find(name), std::string::npos) << name;
    EXPECT_NE(environment.find("SDL_AUDIODRIVER"), std::string::npos);

    const std::string files = Roff_Text(sections["FILES"]);
    for (const char* file : {"datapath.prf", "zdemo.dat^", "sky.raw", "splash.raw", "sound.s3m"})
        EXPECT_NE(files.find(file), std::string::npos) << file;
}

// The README's Options tables: a row for each option (its name and value,
// its meaning, its default) and each exit code, in the program's words, the
// backticks around names aside.
TEST(Documents, TheReadmeTellsEveryOptionAndExitCodeInTheProgramsWords) {
    ASSERT_FALSE(Readme.empty());
    std::map<std::string, std::pair<std::string, std::string>> rows;
    std::map<std::string, std::string> codes;
    const std::size_t options = Readme.find("\n## Options\n");
    ASSERT_NE(options, std::string::npos);
    const std::string section = Readme.substr(options, Readme.find("\n## ", options + 1) - options);
    for (const std::string& line : Lines_Of(Replace_All(section, "`", ""))) {
        const std::vector<std::string> cells = Cells(line);
        if (cells.size() == 3 && cells[0].starts_with("--"))
            rows[cells[0]] = {cells[1], cells[2]};
        else if (cells.size() == 2 && cells[0].size() == 1 && std::isdigit(static_cast<unsigned char>(cells[0][0])))
            codes[cells[0]] = cells[1];
    }
    for (const Option_Description& d : Option_Descriptions()) {
        SCOPED_TRACE(Tag(d));
        ASSERT_EQ(rows.count(Tag(d)), 1u) << "no row in the README's Options table";
        EXPECT_EQ(rows[Tag(d)].first, d.meaning);
        EXPECT_EQ(rows[Tag(d)].second, d.fallback);
        rows.erase(Tag(d));
    }
    for (const auto& [tag, text] : rows) ADD_FAILURE() << "the README tells an option the program does not: " << tag;
    ASSERT_EQ(codes.size(), Exit_Statuses().size());
    for (const Exit_Status_Description& e : Exit_Statuses())
        EXPECT_EQ(codes[std::to_string(e.code)], e.meaning) << e.code;
    // The usage lines above the table.
    const std::string usage = section.substr(0, section.find("| option |"));
    for (const Option_Description& d : Option_Descriptions())
        EXPECT_NE(usage.find(std::string(d.name)), std::string::npos) << d.name << " is not in the README's usage";
}

// The real program's --help: each option at the start of a line with its
// value, its words below it; each exit code.
TEST(Documents, HelpTellsEveryOptionAndExitCode) {
    const testing::Program_Result help = testing::Run_Zdemo(testing::Unattended({"--help"}));
    ASSERT_EQ(help.exit_code, 0);
    const std::string flat = Flat(help.out);
    // Each text put together by appending (GCC 12 warns falsely on a chain
    // of + over strings).
    const auto joined = [](std::initializer_list<std::string_view> parts) {
        std::string text;
        for (std::string_view part : parts) text.append(part);
        return text;
    };
    for (const Option_Description& d : Option_Descriptions()) {
        const std::string tag = Tag(d);
        EXPECT_NE(help.out.find(joined({"\n  ", tag, " "})), std::string::npos) << tag;
        EXPECT_NE(flat.find(joined({" ", tag, " ", Told(d), " "})), std::string::npos) << tag;
    }
    for (const Exit_Status_Description& e : Exit_Statuses())
        EXPECT_NE(flat.find(joined({" ", std::to_string(e.code), " ", e.meaning})), std::string::npos) << e.code;
}

// The table and the parser agree: every option told is taken.
TEST(Documents, EveryOptionToldIsTaken) {
    for (const Option_Description& d : Option_Descriptions()) {
        std::string arg = std::string(d.name);
        std::vector<std::string> args = {"zdemo", arg};
        if (!d.value.empty()) args.push_back(d.name == "--scale" ? "nearest" : "1");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        std::string error;
        Parse_Options(static_cast<int>(argv.size()), argv.data(), &error);
        EXPECT_EQ(error.find("unknown option"), std::string::npos) << d.name << ": " << error;
    }
}

}  // namespace
}  // namespace zdemo
