// The model and object tables: Modeltable (model name to its place in the
// model-data area), Objreftable (object name to its slot), the 100 object
// slots at the heap's end, and the creation of an object from the loader's
// staging buffer.
#include <algorithm>

#include "data/data.h"
#include "data/heap_bytes.h"
#include "driver/demo.h"
#include "pc/wrap.h"
#include "platform/platform.h"

namespace zdemo {

namespace {

constexpr std::uint8_t Slot_Filled = 2;
constexpr std::size_t Staging_Model_Name = 16;
constexpr std::size_t Staging_Object_Name = 24;

std::uint32_t Slot_Offset(const Demo& d, int k) {
    return Wrap32u(static_cast<std::int64_t>(d.data.slot_area) + static_cast<std::int64_t>(Object_Slot_Bytes) * k);
}

// Names are compared as two 32-bit halves; only all 8 bytes equal count.
bool Same_Name(const Object_Name& a, const std::uint8_t* b) {
    return Get_U32(a.data()) == Get_U32(b) && Get_U32(a.data() + 4) == Get_U32(b + 4);
}

}  // namespace

Object_Name Make_Name(const char* text) {
    Object_Name n;
    n.fill(' ');
    for (std::size_t i = 0; i < n.size() && text[i]; ++i) n[i] = static_cast<std::uint8_t>(text[i]);
    return n;
}

Data_State::Data_State() {
    // The staging buffer starts as a visible object at the origin that shows
    // the model "12345678" and is called "12345678".
    staging.fill(0);
    staging[rec::Visible] = 1;
    std::copy_n("1234567812345678", 16, staging.begin() + Staging_Model_Name);
    // Until a palette record is loaded, every shade is colour 3 and the
    // palette repeats 58, 45, 80.
    constexpr std::uint8_t Default_Colour[3] = {58, 45, 80};
    for (std::size_t i = 0; i < Palette_Bytes; ++i) palette_record[i] = Default_Colour[i % 3];
    std::fill(palette_record.begin() + Palette_Bytes, palette_record.end(), std::uint8_t{3});
}

const std::uint8_t* Data_Palette(const Demo& d) { return d.data.palette_record.data(); }
const std::uint8_t* Shade_Table(const Demo& d) { return d.data.palette_record.data() + Palette_Bytes; }

void Init_Object_Slots(Demo& d) {
    // Only the first name byte of each slot is written.
    for (int k = Object_Slots - 1; k >= 0; --k) *heap_bytes::At(d, Slot_Offset(d, k), 1) = 0;
}

std::uint32_t Find_Free_Slot(Demo& d) {
    for (int k = Object_Slots - 1; k >= 0; --k) {
        const std::uint32_t offset = Slot_Offset(d, k);
        if (*heap_bytes::At(d, offset, Object_Slot_Bytes) == 0) return offset;
    }
    Fatal_Error(d, Message::Out_Of_Slots);
}

void Create_Object(Demo& d) {
    Data_State& data = d.data;
    // The DOS version appended an eleventh object past the end of
    // Objreftable; we refuse the data file instead.
    if (data.object_count >= Objreftable_Entries) Fatal_Error(d, Message::Too_Many_Objects);

    const std::uint32_t slot_offset = Find_Free_Slot(d);
    const std::uint32_t block = Heap_Carve(d, Heap_Best_Fit(d, Object_Record_Bytes), Object_Record_Bytes);

    std::uint8_t* s = heap_bytes::At(d, slot_offset, Object_Slot_Bytes);
    s[slot::State] = Slot_Filled;
    Put_U32(s + slot::Record, block);
    Put_U32(s + slot::Size, Object_Record_Bytes);
    std::copy_n(data.staging.begin() + Staging_Object_Name, 8, s + slot::Name);

    Objref_Entry& ref = data.Objreftable[data.object_count];
    std::copy_n(data.staging.begin() + Staging_Object_Name, 8, ref.Name.begin());
    ref.Slot = slot_offset;

    std::uint8_t* record = heap_bytes::At(d, block, Object_Record_Bytes);
    std::copy_n(data.staging.begin(), Object_Record_Bytes, record);
    Object_Name model;
    std::copy_n(data.staging.begin() + Staging_Model_Name, 8, model.begin());
    Put_U32(record + rec::Model_Offset, Refer_Model(d, model));
    ++data.object_count;
}

std::uint32_t Refer_Model(Demo& d, const Object_Name& name) {
    for (std::size_t i = 0; i < std::min<std::size_t>(d.data.model_count, Modeltable_Entries); ++i) {
        const Model_Entry& m = d.data.Modeltable[i];
        if (Same_Name(name, m.Name.data())) return m.Offset;
    }
    Fatal_Error(d, Message::Model_Not_Found);
}

std::uint32_t Objreftable_Find_Object(Demo& d, const Object_Name& name) {
    for (std::size_t i = 0; i < std::min<std::size_t>(d.data.object_count, Objreftable_Entries); ++i) {
        const Objref_Entry& o = d.data.Objreftable[i];
        if (Same_Name(name, o.Name.data())) return Get_U32(heap_bytes::At(d, o.Slot, Object_Slot_Bytes) + slot::Record);
    }
    Fatal_Error(d, Message::Object_Not_Found);
}

}  // namespace zdemo
