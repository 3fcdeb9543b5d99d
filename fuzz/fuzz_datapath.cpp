// "datapath.prf" of any bytes through Read_Data_Path, then the path it kept
// opened as the start-up opens the data file, among a fixed tree of files
// and directories whose names differ in letter case. The path is either
// refused through Common_Exit ("Data file path too long." or a failed open)
// or kept zero-terminated inside Data_Path and shown after "Data file: ".
//
// The open takes the DOS name as the host's file system sees it: backslashes
// separate directories, and a component that does not exist as written is
// the entry of its directory that differs only in case, the first in byte
// order when there are several. For a plain relative path (no empty, "." or
// ".." component) the file opened is the one the tree says, or none.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_rig.h"

namespace {

// The tree, '/' after a directory's name.
constexpr const char* Tree[] = {
    "Data/",     "Data/Show.Dat", "Data/SHOW.DAT", "Data/show.dat.bak", "Data/Sub/", "Data/Sub/Deep.Dat",
    "DATA/",     "DATA/Other.Dat", "ZDEMO.DAT",    "Zdemo.Dat",         "readme",
};

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The entries of each directory of the tree ("" is the top).
std::map<std::string, std::set<std::string>>& Listing() {
    static std::map<std::string, std::set<std::string>> listing;
    return listing;
}

void Make_Tree() {
    static bool made = false;
    if (made) return;
    made = true;
    Listing()[""].insert("datapath.prf");
    for (std::string_view entry : Tree) {
        const bool dir = entry.back() == '/';
        const std::string path(dir ? entry.substr(0, entry.size() - 1) : entry);
        const std::size_t slash = path.rfind('/');
        Listing()[slash == std::string::npos ? "" : path.substr(0, slash)].insert(
            slash == std::string::npos ? path : path.substr(slash + 1));
        if (dir) {
            zdemo::fuzz::Require(::mkdir(path.c_str(), 0755) == 0, "the tree's directories can be made");
            Listing()[path];
        } else {
            zdemo::fuzz::Write_File(path.c_str(), reinterpret_cast<const std::uint8_t*>(path.data()), path.size());
        }
    }
}

// Where a plain relative path leads in the tree, or nothing for a path that
// is not plain.
std::optional<std::string> Expected_Path(std::string_view dos) {
    std::string path(dos);
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.empty() || path.front() == '/') return std::nullopt;
    std::string resolved;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string c = path.substr(start, end - start);
        if (c.empty() || c == "." || c == "..") return std::nullopt;
        std::string chosen = c;
        const auto dir = Listing().find(resolved);
        if (dir != Listing().end() && !dir->second.count(c))
            for (const std::string& e : dir->second)  // in byte order
                if (Lower(e) == Lower(c)) {
                    chosen = e;
                    break;
                }
        resolved += resolved.empty() ? chosen : "/" + chosen;
        start = end + 1;
    }
    return resolved;
}

bool Tree_Holds(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const auto dir = Listing().find(slash == std::string::npos ? "" : path.substr(0, slash));
    return dir != Listing().end() && dir->second.count(slash == std::string::npos ? path : path.substr(slash + 1));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    zdemo::fuzz::Initialize(argc, argv, {"-max_len=512", "-dict=" ZDEMO_FUZZ_DIR "/datapath.dict"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zdemo;
    using namespace zdemo::fuzz;
    In_Private_Dir here;
    Make_Tree();
    Write_File("datapath.prf", data, size);
    Open_File_Guard files;
    Fuzz_Show show;
    Demo& d = show.d();
    if (Exits([&] { Read_Data_Path(d); })) return 0;

    // The run went on, so the file holds a '^' within its first 127 bytes,
    // and the path is exactly what stands before it.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t caret = input.find('^');
    Require(caret != std::string_view::npos && caret < Data_Path_Bytes, "a kept path was ended by a '^' in time");
    const auto& path = d.data.Data_Path;
    Require(std::equal(data, data + caret, path.begin()) &&
                path[caret] == 0,
            "the kept path is the bytes before the '^', zero-terminated");
    std::string expected = "Data file: ";
    expected += input.substr(0, std::min(caret, input.find('$')));
    Require(show.pc->console.transcript == expected, "the console shows \"Data file: \" and the path up to its first '$'");

    // The open, as the loader makes it: the name ends at its first NUL.
    const char* name = reinterpret_cast<const char*>(path.data());
    std::uint16_t handle = 0;
    const bool opened = !Exits([&] { handle = File_Open(d, name, Mode_Read); });
    const std::optional<std::string> want = Expected_Path(name);
    if (!want) return 0;
    // A directory cannot be opened, as DOS could not open one.
    const bool is_file = Tree_Holds(*want) && !Listing().count(*want);
    Require(opened == is_file, "a plain path opens exactly when the tree holds a file where it leads");
    if (!opened) return 0;
    struct stat got {}, wanted {};
    Require(::fstat(handle, &got) == 0 && ::stat(want->c_str(), &wanted) == 0, "the opened file can be looked at");
    Require(got.st_ino == wanted.st_ino && got.st_dev == wanted.st_dev,
            "the file opened is the one of that name, or its first case variant where there is none");
    return 0;
}
