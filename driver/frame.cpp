// The frame steps that every scene is built from.
#include <algorithm>

#include "driver/demo.h"
#include "pc/wrap.h"

namespace zdemo {

constexpr std::int32_t Farthest_Depth = 0x7FFFFFFF;

void Clear_Z_Buffer(Demo& d) { std::fill(d.Z_Buffer.begin(), d.Z_Buffer.end(), Farthest_Depth); }

void Draw_Objects(Demo& d) {
    // The set-up has found four objects by name, so the table is never empty
    // here; a file that makes it so has already ended the run.
    for (std::uint16_t i = 0; i < d.data.object_count; ++i) {
        d.render.Point_Budget = Point_List_Entries;
        const std::uint32_t slot = d.data.Objreftable[i].Slot;
        const std::uint32_t record = Get_U32(&d.heap[slot + slot::Record]);
        std::copy_n(d.heap.begin() + record, Object_Record_Bytes, d.render.Work_Record.begin());
        if (d.render.Work_Record[rec::Visible] == 1) Render_Object(d);
    }
}

void Poll_Exit_Key(Demo& d) {
    if (Key_Waiting(d)) Exit_After_Key(d);
}

void Check_Pending_Message(Demo& d) {
    if (d.platform.Pending_Message != Message::None) Exit_With_Message(d);
}

}  // namespace zdemo
