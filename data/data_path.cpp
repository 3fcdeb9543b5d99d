// The data path preference file: "datapath.prf" names the data file, ended
// by '^'. The name is read one byte at a time into Data_Path, shown on the
// console and kept, zero-terminated, for the loader.
#include "data/data.h"
#include "driver/demo.h"
#include "pc/wrap.h"
#include "platform/platform.h"

namespace zdemo {

void Read_Data_Path(Demo& d) {
    auto& path = d.data.Data_Path;
    const std::uint16_t handle = File_Open(d, "datapath.prf", Mode_Read);

    // At most 127 bytes are read, the '^' included. A file that ends before
    // its '^' goes on delivering the last byte read (with the EOF message for
    // each) until the limit ends the run.
    std::uint16_t limit = Data_Path_Bytes;
    std::size_t at = 0;
    for (;;) {
        if (limit == 0) {
            Print_Text(d, "Data file path too long.$");
            Print_Crlf(d);
            Common_Exit(d);
        }
        File_Read(d, handle, 1, path, static_cast<std::uint32_t>(at));
        if (path[at] == '^') break;
        ++at;
        limit = Add16u(limit, -1);
    }

    // Shown up to the first '$': a '$' inside the path cuts the printed name
    // short but not the stored one.
    path[at] = '$';
    Print_Text(d, "Data file: $");
    Print_Text(d, reinterpret_cast<const char*>(path.data()));
    path[at] = 0;
    File_Close(d, handle);
}

}  // namespace zdemo
