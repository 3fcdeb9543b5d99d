// Memory on whole cache lines: an allocator whose blocks start on a 64-byte
// boundary, for the buffers that the vector paths sweep (a 32- or 64-byte
// store that straddles two lines costs twice).
#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace zdemo {

constexpr std::size_t Cache_Line_Bytes = 64;

template <typename T>
struct Cache_Line_Allocator {
    using value_type = T;
    Cache_Line_Allocator() = default;
    template <typename U>
    Cache_Line_Allocator(const Cache_Line_Allocator<U>&) {}

    T* allocate(std::size_t n) {
        return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t{Cache_Line_Bytes}));
    }
    void deallocate(T* p, std::size_t) { ::operator delete(p, std::align_val_t{Cache_Line_Bytes}); }

    template <typename U>
    bool operator==(const Cache_Line_Allocator<U>&) const {
        return true;
    }
};

// A vector whose elements start on a cache line.
template <typename T>
using Line_Aligned_Vector = std::vector<T, Cache_Line_Allocator<T>>;

}  // namespace zdemo
