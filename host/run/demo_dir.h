// Where the show's files are: --dir if given; else the current directory
// if it holds "datapath.prf"; else the installed data directory (looked for
// beside the program first, so a moved or packaged installation finds its
// own; then, for a program in a build tree, that tree's demo directory; then
// where the build installs it).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zdemo {

inline constexpr const char* Data_Path_File = "datapath.prf";

struct Demo_Dir_Places {
    std::optional<std::filesystem::path> dir_option;  // --dir
    std::filesystem::path current;                    // the directory zdemo was started in
    std::vector<std::filesystem::path> installed;     // in order of preference
};

struct Demo_Dir_Choice {
    std::filesystem::path dir;
    std::string note;  // for standard error when no demo directory was found
};

// The places of a program at the path exe: beside it (../share/zdemo); the
// build tree's demo directory when exe is a build tree's host/zdemo (its
// ../../CMakeCache.txt exists), so the program holds no path of the tree it
// was built in; and the installed data directory.
std::vector<std::filesystem::path> Installed_Demo_Dirs(const std::filesystem::path& exe);

// The same for this program (/proc/self/exe).
std::vector<std::filesystem::path> Installed_Demo_Dirs();

// The demo directory, or nothing with a one-line message when --dir names
// no directory. With no place found at all the current directory is used,
// with a note.
std::optional<Demo_Dir_Choice> Choose_Demo_Dir(const Demo_Dir_Places& places, std::string* error);

}  // namespace zdemo
