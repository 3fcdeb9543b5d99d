// Bounded access to the heap's bytes, for the heap allocator and the tables.
//
// Every offset these routines use comes from Heap_Init, Heap_Carve or the
// slot area that the start-up fixes at the heap's last 2,800 bytes, so with
// the heap the start-up makes (at least 4,095 bytes) they are always inside
// it, whatever the data file holds. Only a heap set up wrongly by the caller
// (smaller than its slot area) can miss; that is a fault of the program, not
// of a file, and it stops here instead of touching memory outside the heap.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "data/data.h"
#include "driver/demo.h"
#include "platform/platform.h"

namespace zdemo::heap_bytes {

inline std::uint8_t* At(Demo& d, std::uint32_t offset, std::uint32_t count) {
    if (static_cast<std::uint64_t>(offset) + count > d.heap.size())
        throw std::logic_error("heap access outside the heap: the heap is smaller than its slot area");
    return d.heap.data() + offset;
}

}  // namespace zdemo::heap_bytes
