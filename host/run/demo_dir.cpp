/*
 * Works out the directory the show's files are read from. The program's own path yields candidate
 * installations, which the caller sets beside the --dir value and the starting directory, and the
 * choice goes through them in order of preference. A --dir that is no directory is the one way to
 * get no answer; otherwise the last fallback is the starting directory, with a note.
 */
#include "host/run/demo_dir.h"

#include <system_error>

namespace zdemo {

namespace {

// Through the error code, a path that cannot be examined counts as no directory instead of
// throwing.
bool Is_Directory(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_directory(p, ec);
}

bool Holds_Data_Path(const std::filesystem::path& dir) {
    std::error_code ec;
    return std::filesystem::exists(dir / Data_Path_File, ec);
}

}  // namespace

std::vector<std::filesystem::path> Installed_Demo_Dirs(const std::filesystem::path& exe) {
    std::vector<std::filesystem::path> dirs;
    if (!exe.empty()) {
        // For /opt/z/bin/zdemo the two steps up give /opt/z, hence /opt/z/share/zdemo.
        const std::filesystem::path prefix = exe.parent_path().parent_path();
        dirs.push_back(prefix / "share" / "zdemo");
        std::error_code ec;
        if (std::filesystem::is_regular_file(prefix / "CMakeCache.txt", ec)) dirs.push_back(prefix / "demo");
    }
#ifdef ZDEMO_INSTALLED_DATA_DIR
    dirs.emplace_back(ZDEMO_INSTALLED_DATA_DIR);
#endif
    return dirs;
}

std::vector<std::filesystem::path> Installed_Demo_Dirs() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // A failed read gives an empty path, which leaves just the compiled-in directory, if any.
    return Installed_Demo_Dirs(ec ? std::filesystem::path() : exe);
}

std::optional<Demo_Dir_Choice> Choose_Demo_Dir(const Demo_Dir_Places& places, std::string* error) {
    if (places.dir_option) {
        if (!Is_Directory(*places.dir_option)) {
            if (error) *error = "--dir " + places.dir_option->string() + ": no such directory";
            return std::nullopt;
        }
        return Demo_Dir_Choice{*places.dir_option, {}};
    }
    if (Holds_Data_Path(places.current)) return Demo_Dir_Choice{places.current, {}};
    // An installation is taken when it holds the show; the last resort is
    // any of them that exists.
    for (const auto& dir : places.installed)
        if (Holds_Data_Path(dir)) return Demo_Dir_Choice{dir, {}};
    // A second pass, so that a bare directory does not win over a later one that holds the file.
    for (const auto& dir : places.installed)
        if (Is_Directory(dir)) return Demo_Dir_Choice{dir, {}};
    std::string looked;
    for (const auto& dir : places.installed) looked += (looked.empty() ? "" : ", ") + dir.string();
    return Demo_Dir_Choice{places.current, "no demo directory found (no " + std::string(Data_Path_File) +
                                               " here, nor in " + (looked.empty() ? "an installation" : looked) +
                                               "); using the current directory"};
}

}  // namespace zdemo
