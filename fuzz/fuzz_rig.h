// What every fuzz target shares: a private scratch directory that is the
// current directory, a fresh machine and show for each input, the areas the
// start-up would take, and the files a run leaves open closed again.
//
// A target hands its input to the show as a file, runs the show's own code
// on it, and treats the one sound way out, Common_Exit, as a normal end. Any
// other end (a sanitizer report, an abort from Require) is a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "data/data.h"
#include "display/display.h"
#include "driver/demo.h"
#include "driver/driver.h"
#include "host/virtual/virtual_clock.h"
#include "music/music.h"
#include "platform/platform.h"
#include "render/render.h"

namespace zdemo::fuzz {

// The targets' LLVMFuzzerInitialize: makes a private temporary directory
// (removed with what it holds when the process ends) and makes sure that
// libFuzzer writes its findings where it was started, even when a finding
// comes while a run has the private directory current. `defaults` are
// libFuzzer flags ("-max_len=65536") that apply unless the command line
// gives the same flag.
void Initialize(int* argc, char*** argv, std::initializer_list<const char*> defaults = {});

// The private directory is the current directory while this lives; the show
// opens its files by plain name there. Outside a run the directory libFuzzer
// was started in is current, so corpus paths may be relative.
class In_Private_Dir {
public:
    In_Private_Dir();
    ~In_Private_Dir();
    In_Private_Dir(const In_Private_Dir&) = delete;
    In_Private_Dir& operator=(const In_Private_Dir&) = delete;
};

// Writes the bytes to a file of that name in the current directory.
void Write_File(const char* name, const std::uint8_t* data, std::size_t size);

// A fresh machine on a virtual clock, by default without scripted keys: a
// message's key wait returns at once, so nothing a file holds can make a run
// wait.
struct Fuzz_Show {
    Pc* pc;  // built anew in memory kept from one run to the next
    Virtual_Clock clock;
    std::unique_ptr<Demo> demo;

    explicit Fuzz_Show(std::vector<Sample_Time> key_times = {});
    ~Fuzz_Show();
    Fuzz_Show(const Fuzz_Show&) = delete;
    Fuzz_Show& operator=(const Fuzz_Show&) = delete;
    Demo& d() { return *demo; }
};

// The areas as the start-up takes them, with a small heap (the object slots
// at its end, the heap and the slots set up). Their memory is kept from one
// run to the next (cleared, as the start-up leaves it), which spares a
// megabyte of fresh pages per run; Fuzz_Show gives it back when it goes.
void Take_Areas(Demo& d, std::uint32_t heap_bytes);

// Hands the kept memory to the areas without sizing them, for a run whose
// start-up takes the areas itself: its assignments then reuse it.
void Lend_Kept_Areas(Demo& d);

// Clear_Z_Buffer without the fuzzer's and the sanitizers' checks on each of
// its 76,800 steps, which cost more than all the drawing of a small model.
void Clear_Z_Buffer_Fast(Demo& d);

// Runs f; true when it left through Common_Exit.
bool Exits(const std::function<void()>& f);

// The files the show opened during a run and never closed (the data file is
// never closed, and a fatal error leaves any file open): closed when the
// guard goes, so that a long run does not run out of descriptors.
class Open_File_Guard {
public:
    Open_File_Guard();
    ~Open_File_Guard();
    Open_File_Guard(const Open_File_Guard&) = delete;
    Open_File_Guard& operator=(const Open_File_Guard&) = delete;

private:
    static constexpr int Watched = 32;
    bool open_before_[Watched] = {};
};

// A property of the show's state that must hold whatever the input; when it
// does not, the run aborts with the text, which libFuzzer reports.
void Require(bool holds, const char* what);

}  // namespace zdemo::fuzz
