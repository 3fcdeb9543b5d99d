// Placeholder definitions until the data subsystem lands; delete with it.
#include "driver/demo.h"
namespace zdemo {
// Builds blank-padded names and exposes the palette record's two parts, while loading, heap and
// table calls do nothing or return constants and object lookup goes straight to Fatal_Error.
Object_Name Make_Name(const char* text) {
    Object_Name n;
    n.fill(' ');
    // Text past eight characters is cut; "SHIP" keeps four trailing blanks.
    for (std::size_t i = 0; i < n.size() && text[i]; ++i) n[i] = static_cast<std::uint8_t>(text[i]);
    return n;
}
// The member initializers zero palette_record, so every shade reads as colour 0.
Data_State::Data_State() {}
void Read_Data_Path(Demo&) {}
void Load_Data_File(Demo&, const char*) {}
void Heap_Init(Demo&) {}
int Heap_Best_Fit(Demo&, std::uint32_t) { return 1; }
std::uint32_t Heap_Carve(Demo&, int, std::uint32_t) { return 0; }
void Init_Object_Slots(Demo&) {}
std::uint32_t Find_Free_Slot(Demo&) { return 0; }
void Create_Object(Demo&) {}
std::uint32_t Refer_Model(Demo&, const Object_Name&) { return 0; }
std::uint32_t Objreftable_Find_Object(Demo& d, const Object_Name&) { Fatal_Error(d, Message::Object_Not_Found); }
const std::uint8_t* Data_Palette(const Demo& d) { return d.data.palette_record.data(); }
// Shade rows follow the 768 palette bytes; row r starts 256 * r further on.
const std::uint8_t* Shade_Table(const Demo& d) { return d.data.palette_record.data() + Palette_Bytes; }
}  // namespace zdemo
