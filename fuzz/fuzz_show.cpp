// The whole show on the virtual clock from a fuzzed demo directory: the
// input is a pack (fuzz/show_pack.h) of files (datapath.prf, the data file
// it names, sky.raw, splash.raw, sound.s3m, or anything else under any
// name) and the run's length, memory pool and key press. The files are
// written into the private directory, and Demo_Main runs the start-up, the
// scene script with its frames, waits and pictures, and the way out, as the
// show does, for at most a few seconds of show.
//
// The data path names the data file as DOS did (backslashes, any letter
// case), so the host's path translation and its case search see fuzzed
// names; the scene script looks its objects up by name in every frame, so
// the object table's look-up sees fuzzed tables.
//
// Whatever the files hold, Demo_Main returns 0 having stopped the music,
// gone back to text mode and printed the closing line last.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "fuzz/fuzz_rig.h"
#include "fuzz/show_pack.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view Closing_Line = "Greets to Morsk and Valti / Ulvane. Thank you for Pmode and Starplay.";

void Clear_Current_Dir() {
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(".", ec)) fs::remove_all(e.path(), ec);
}

// Writes a file of the pack where its name says; a name that clashes with a
// directory or a file already written as a directory is left out.
void Write_Pack_File(const zdemo::fuzz::Pack_File& f) {
    const std::string name = zdemo::fuzz::Safe_Name(f.name);
    if (name.empty()) return;
    const fs::path path(name);
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    if (ec) return;
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::size_t written = 0;
    while (written < f.bytes.size()) {
        const ssize_t n = ::write(fd, f.bytes.data() + written, f.bytes.size() - written);
        zdemo::fuzz::Require(n > 0, "a pack's file can be written");
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// ZDEMO_FUZZ_VERBOSE=1 prints where each run stopped and its console, for
// looking at one input: build/fuzz/fuzz/fuzz_show FILE.
bool Verbose() {
    static const bool verbose = std::getenv("ZDEMO_FUZZ_VERBOSE") != nullptr;
    return verbose;
}

}  // namespace

// Packs of two full pictures and the show's 130 KB module, with room to grow.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    zdemo::fuzz::Initialize(argc, argv, {"-max_len=524288", "-entropic_scale_per_exec_time=1"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zdemo;
    using namespace zdemo::fuzz;
    const Show_Pack pack = Unpack(data, size);
    In_Private_Dir here;
    Clear_Current_Dir();
    for (const Pack_File& f : pack.files) Write_Pack_File(f);

    Open_File_Guard files;
    Fuzz_Show show(Key_Times(pack));
    show.clock.Request_End_At(Show_Length(pack));
    show.pc->extender.pool_bytes = Pool_Bytes(pack);
    Demo& d = show.d();
    Lend_Kept_Areas(d);

    const int status = Demo_Main(d);
    if (Verbose()) {
        std::fprintf(stderr, "zdemo fuzz_show: stopped in script step %d at %.3f s, after %lld refreshes:\n",
                     static_cast<int>(d.driver.state), static_cast<double>(show.clock.Now()) / Audio_Rate_Hz,
                     static_cast<long long>(show.clock.Next_Refresh()));
        // The whole console, NULs of a title included.
        std::fwrite(show.pc->console.transcript.data(), 1, show.pc->console.transcript.size(), stderr);
        std::fputc('\n', stderr);
    }
    Require(status == 0, "Demo_Main returns 0");
    Require(!d.music.initialised, "the music is stopped");
    Require(show.pc->vga.bios_mode == Text_Mode, "the display is back in text mode");
    const std::string& t = show.pc->console.transcript;
    Require(t.size() >= Closing_Line.size() && t.compare(t.size() - Closing_Line.size(), Closing_Line.size(), Closing_Line) == 0,
            "the closing line is printed last");
    return 0;
}
