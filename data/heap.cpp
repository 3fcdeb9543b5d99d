// The heap: one block taken at start-up that holds the object records and,
// in its last 2,800 bytes, the object slots. A table of two free regions
// sits in its first 16 bytes; blocks are chosen by best fit and cut off the
// top of their region, and never given back.
#include "data/data.h"
#include "data/heap_bytes.h"
#include "driver/demo.h"
#include "pc/wrap.h"
#include "platform/platform.h"

namespace zdemo {

namespace {

constexpr std::uint32_t Region_Entry_Bytes = 8;
constexpr std::uint32_t Region_Start = 0;  // 32-bit unsigned
constexpr std::uint32_t Region_Size = 4;   // 32-bit signed
constexpr std::uint32_t Table_Bytes = 16;
constexpr std::uint16_t Regions = 2;

std::uint8_t* Region(Demo& d, int entry) {
    return heap_bytes::At(d, static_cast<std::uint32_t>(entry) * Region_Entry_Bytes, Region_Entry_Bytes);
}

}  // namespace

void Heap_Init(Demo& d) {
    const auto heap_size = static_cast<std::uint32_t>(d.heap.size());
    // Entry 0 is an empty region that never serves a request; entry 1 is
    // everything between the table and the slot area. For a heap under
    // 2,816 bytes its size is negative and no request ever fits.
    Put_U32(Region(d, 0) + Region_Start, Table_Bytes);
    Put_S32(Region(d, 0) + Region_Size, 0);
    Put_U32(Region(d, 1) + Region_Start, Table_Bytes);
    Put_S32(Region(d, 1) + Region_Size, Wrap32(static_cast<std::int64_t>(heap_size) - Heap_Reserved_Bytes));
    d.data.region_count = Regions;
}

int Heap_Best_Fit(Demo& d, std::uint32_t n) {
    int best = -1;
    std::uint32_t best_remainder = 0xFFFFFFFFu;
    for (int entry = d.data.region_count - 1; entry >= 0; --entry) {
        const std::int32_t remainder = Sub32(Get_S32(Region(d, entry) + Region_Size), n);
        if (remainder < 0) continue;
        if (remainder == 0) return entry;
        if (static_cast<std::uint32_t>(remainder) < best_remainder) {
            best = entry;
            best_remainder = static_cast<std::uint32_t>(remainder);
        }
    }
    if (best >= 0) return best;
    Print_Decimal(d, n);
    Fatal_Error(d, Message::Out_Of_Memory);
}

std::uint32_t Heap_Carve(Demo& d, int entry, std::uint32_t n) {
    std::uint8_t* region = Region(d, entry);
    const std::int32_t size = Sub32(Get_S32(region + Region_Size), n);
    Put_S32(region + Region_Size, size);
    return Wrap32u(static_cast<std::int64_t>(Get_U32(region + Region_Start)) + size);
}

}  // namespace zdemo
