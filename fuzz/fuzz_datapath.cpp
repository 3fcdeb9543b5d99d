// "datapath.prf" of any bytes through Read_Data_Path. The path is either
// refused through Common_Exit ("Data file path too long." or a failed open)
// or kept zero-terminated inside Data_Path and shown after "Data file: ".
#include <algorithm>
#include <string>
#include <string_view>

#include "fuzz/fuzz_rig.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    zdemo::fuzz::Initialize(argc, argv, {"-max_len=512"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zdemo;
    using namespace zdemo::fuzz;
    In_Private_Dir here;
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
    return 0;
}
