#include "fuzz/fuzz_rig.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace zdemo::fuzz {

namespace {

struct Dirs {
    std::filesystem::path private_path;
    int private_fd = -1;
    int started_fd = -1;
};

Dirs& The_Dirs() {
    static Dirs dirs;
    return dirs;
}

void Remove_Private_Dir() {
    std::error_code ec;
    if (!The_Dirs().private_path.empty()) std::filesystem::remove_all(The_Dirs().private_path, ec);
}

}  // namespace

void Initialize(int* argc, char*** argv, std::initializer_list<const char*> defaults) {
    Dirs& dirs = The_Dirs();
    if (dirs.private_fd >= 0) return;
    std::string tmpl = (std::filesystem::temp_directory_path() / "zdemo-fuzz-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
        std::perror("zdemo fuzz: mkdtemp");
        std::abort();
    }
    dirs.private_path = tmpl;
    // A name the show opens may be "/dev/stdin" or the like: reading it must
    // not wait for a terminal or eat the input of whoever started us.
    const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    Require(null_fd >= 0 && ::dup2(null_fd, 0) == 0, "standard input can be /dev/null");
    ::close(null_fd);
    std::atexit(Remove_Private_Dir);
    dirs.private_fd = ::open(tmpl.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    dirs.started_fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Require(dirs.private_fd >= 0 && dirs.started_fd >= 0, "the directories can be opened");

    // A finding is written to -artifact_prefix, by default the current
    // directory at the moment of the crash. Make it the starting directory,
    // or the given one made absolute.
    static std::vector<std::string> args;
    static std::vector<char*> pointers;
    const std::string started = std::filesystem::current_path().string() + "/";
    const std::string artifact_flag = "-artifact_prefix=";
    std::vector<std::string> flags = {artifact_flag + started};
    for (const char* f : defaults) flags.emplace_back(f);
    for (int i = 0; i < *argc; ++i) {
        std::string arg = (*argv)[i];
        if (arg.rfind(artifact_flag, 0) == 0 && arg.size() > artifact_flag.size() && arg[artifact_flag.size()] != '/')
            arg = artifact_flag + started + arg.substr(artifact_flag.size());
        // A flag given on the command line replaces its default.
        const std::string name = arg.substr(0, arg.find('=') + 1);
        if (i > 0 && name.size() > 1 && name[0] == '-')
            std::erase_if(flags, [&](const std::string& f) { return f.rfind(name, 0) == 0; });
        args.push_back(arg);
    }
    args.insert(args.begin() + 1, flags.begin(), flags.end());
    for (std::string& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    *argc = static_cast<int>(args.size());
    *argv = pointers.data();
}

In_Private_Dir::In_Private_Dir() { Require(::fchdir(The_Dirs().private_fd) == 0, "the private directory can be entered"); }

In_Private_Dir::~In_Private_Dir() { Require(::fchdir(The_Dirs().started_fd) == 0, "the starting directory can be entered again"); }

void Write_File(const char* name, const std::uint8_t* data, std::size_t size) {
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Require(fd >= 0, "the input file can be created");
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        Require(n > 0, "the input file can be written");
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

namespace {

struct Kept_Areas {
    std::vector<std::uint8_t> background;
    decltype(Demo::Z_Buffer) Z_Buffer;
    std::vector<std::uint8_t> model_data;
    Zeroed_Vector<std::uint8_t> heap;
};

Kept_Areas& Kept() {
    static Kept_Areas areas;
    return areas;
}

// The machine, built anew here on every run: its 256 KiB of display memory
// would otherwise be fresh pages every time. Being a global, it still has
// the sanitizer's red zones around it.
alignas(Pc) unsigned char Pc_Storage[sizeof(Pc)];

}  // namespace

Fuzz_Show::Fuzz_Show(std::vector<Sample_Time> key_times) : pc(new (Pc_Storage) Pc), clock(std::move(key_times)) {
    pc->host = &clock;
    demo = std::make_unique<Demo>(*pc);
}

Fuzz_Show::~Fuzz_Show() {
    Kept_Areas& k = Kept();
    if (demo->model_data.capacity() != 0) {
        k.background = std::move(demo->background);
        k.Z_Buffer = std::move(demo->Z_Buffer);
        k.model_data = std::move(demo->model_data);
        k.heap = std::move(demo->heap);
    }
    // As Common_Exit does first: the music off, the audio closed.
    Music_Shutdown(*demo);
    demo.reset();
    pc->~Pc();
}

void Take_Areas(Demo& d, std::uint32_t heap_bytes) {
    Kept_Areas& k = Kept();
    d.background = std::move(k.background);
    d.Z_Buffer = std::move(k.Z_Buffer);
    d.model_data = std::move(k.model_data);
    d.heap = std::move(k.heap);
    d.background.assign(Picture_Bytes, 0);
    d.Z_Buffer.resize(static_cast<std::size_t>(Screen_Width) * Screen_Height);
    Clear_Z_Buffer_Fast(d);
    d.model_data.assign(Model_Data_Size, 0);
    d.driver.Heap_Size = heap_bytes;
    d.heap.assign(heap_bytes, 0);
    d.data.slot_area = heap_bytes - Slot_Area_Bytes;
    Heap_Init(d);
    Init_Object_Slots(d);
}

void Lend_Kept_Areas(Demo& d) {
    Kept_Areas& k = Kept();
    d.background = std::move(k.background);
    d.Z_Buffer = std::move(k.Z_Buffer);
    d.model_data = std::move(k.model_data);
    d.heap = std::move(k.heap);
    d.background.clear();
    d.Z_Buffer.clear();
    d.model_data.clear();
    d.heap.clear();
}

// Plainly inside the buffer, so it may go without the sanitizers' checks too.
__attribute__((no_sanitize("coverage", "address", "undefined"))) void Clear_Z_Buffer_Fast(Demo& d) {
    std::int32_t* z = d.Z_Buffer.data();
    const std::size_t n = d.Z_Buffer.size();
    for (std::size_t i = 0; i < n; ++i) z[i] = 0x7FFFFFFF;
}

bool Exits(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exit_Unwind&) {
        return true;
    }
    return false;
}

Open_File_Guard::Open_File_Guard() {
    for (int fd = 0; fd < Watched; ++fd) open_before_[fd] = ::fcntl(fd, F_GETFD) != -1;
}

Open_File_Guard::~Open_File_Guard() {
    for (int fd = 0; fd < Watched; ++fd)
        if (!open_before_[fd] && ::fcntl(fd, F_GETFD) != -1) ::close(fd);
}

void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "zdemo fuzz: this no longer holds: %s\n", what);
    std::abort();
}

}  // namespace zdemo::fuzz
