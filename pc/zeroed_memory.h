// Memory that reads as zero until it is written, without being written up
// front: blocks come from calloc, which for a large block maps fresh pages
// that the kernel zero-fills on first touch, so a 16 MB heap costs nothing
// until the show uses a page of it.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>
#include <utility>
#include <vector>

namespace zdemo {

template <typename T>
struct Zeroed_Allocator {
    using value_type = T;

    Zeroed_Allocator() = default;
    template <typename U>
    Zeroed_Allocator(const Zeroed_Allocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
        void* p = std::calloc(n == 0 ? 1 : n, sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }

    // An element made without a value keeps the bytes its memory holds: in
    // a block just allocated, calloc's zeros. (So a vector made with n
    // elements reads as zero; one grown again within its capacity after
    // shrinking keeps what the old elements held: use assign for a value.)
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    friend bool operator==(const Zeroed_Allocator&, const Zeroed_Allocator&) noexcept { return true; }
};

// A vector whose elements read as zero when it is made with a size.
template <typename T>
using Zeroed_Vector = std::vector<T, Zeroed_Allocator<T>>;

}  // namespace zdemo
