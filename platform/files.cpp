// Placeholder definitions until file access lands; replace with it.
#include "driver/demo.h"
namespace zdemo {
std::uint16_t File_Open(Demo& d, const char*, std::uint8_t) { Fatal_Error(d, Message::Error_Opening); }
std::uint16_t File_Open_Push(Demo& d, const char*, std::uint8_t) { Fatal_Error(d, Message::Error_Opening); }
void File_Read(Demo&, std::uint16_t, std::uint32_t, std::span<std::uint8_t>, std::uint32_t) {}
void File_Seek(Demo&, std::uint16_t, std::uint32_t) {}
void File_Close(Demo&, std::uint16_t) {}
Open_File_Entry& Current_Open_File(Demo& d) { return d.files.Open_File_Stack[0]; }
}  // namespace zdemo
