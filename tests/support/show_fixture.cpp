/*
 * Sets up what a test of the show runs in: a temporary directory that becomes the process's
 * current one, and a machine joined to its clock and show state. Relative paths lead into the
 * scratch directory until its destructor goes back to the previous one. Exits turns the exception
 * that unwinds an ending show into a bool.
 */
#include "support/show_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace zdemo::testing {

Scratch_Dir::Scratch_Dir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zdemo-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
}

Scratch_Dir::~Scratch_Dir() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
    // A test may have taken permissions away; without the owner's, remove_all could not empty the
    // directory.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

void Scratch_Dir::Write(const std::string& name, std::string_view bytes) const {
    std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void Scratch_Dir::Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    Write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Show::Show(std::vector<Sample_Time> key_times, std::uint32_t memory_bytes)
    : pc(std::make_unique<Pc>()), clock(std::make_unique<Virtual_Clock>(std::move(key_times))) {
    // The machine gets a bare pointer; the Show keeps owning the clock.
    pc->host = clock.get();
    pc->extender.pool_bytes = memory_bytes;
    demo = std::make_unique<Demo>(*pc);
}

bool Exits(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exit_Unwind&) {
        return true;
    }
    return false;
}

}  // namespace zdemo::testing
