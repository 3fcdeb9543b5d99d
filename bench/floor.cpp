// The frame's floor: the store and copy kernels and the choice between them.
#include "bench/floor.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "pc/vector_path.h"

#if ZDEMO_X86_VECTORS
#include <immintrin.h>
#endif

namespace zdemo {

namespace {

#if ZDEMO_X86_VECTORS
// Whole cache lines, from a line boundary: bytes is a multiple of 64.
__attribute__((target("avx2"))) void Store_Avx2(std::uint8_t* to, std::size_t bytes, std::uint8_t value) {
    // The intrinsic takes a signed char, so the cast only changes the type; the bit pattern of
    // value reaches all 32 bytes.
    const __m256i v = _mm256_set1_epi8(static_cast<char>(value));
    // Each pass writes a full 128 bytes however few remain, so the caller passes a length rounded
    // by Steps_Of and a buffer with room for it.
    for (std::size_t i = 0; i < bytes; i += 128) {
        // The aligned store faults unless the address is a multiple of 32.
        _mm256_store_si256(reinterpret_cast<__m256i*>(to + i), v);
        _mm256_store_si256(reinterpret_cast<__m256i*>(to + i + 32), v);
        _mm256_store_si256(reinterpret_cast<__m256i*>(to + i + 64), v);
        _mm256_store_si256(reinterpret_cast<__m256i*>(to + i + 96), v);
    }
}

// The target attribute compiles this one function for AVX-512 whatever the build's flags, so it
// may run only after Vector_Path_Available has agreed. Its stores need 64-byte alignment.
__attribute__((target("avx512f,avx512bw"))) void Store_Avx512(std::uint8_t* to, std::size_t bytes, std::uint8_t value) {
    const __m512i v = _mm512_set1_epi8(static_cast<char>(value));
    for (std::size_t i = 0; i < bytes; i += 128) {
        _mm512_store_si512(to + i, v);
        _mm512_store_si512(to + i + 64, v);
    }
}

__attribute__((target("avx2"))) void Copy_Avx2(std::uint8_t* to, const std::uint8_t* from, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; i += 128) {
        // Both the source and the destination must be aligned, and the two buffers must not
        // overlap, since four blocks are loaded before the first is stored.
        const __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(from + i));
        const __m256i b = _mm256_load_si256(reinterpret_cast<const __m256i*>(from + i + 32));
        const __m256i c = _mm256_load_si256(reinterpret_cast<const __m256i*>(from + i + 64));
        const __m256i d = _mm256_load_si256(reinterpret_cast<const __m256i*>(from + i + 96));
        _mm256_store_si256(reinterpret_cast<__m256i*>(to + i), a);
        _mm256_store_si256(reinterpret_cast<__m256i*>(to + i + 32), b);
        _mm256_store_si256(reinterpret_cast<__m256i*>(to + i + 64), c);
        _mm256_store_si256(reinterpret_cast<__m256i*>(to + i + 96), d);
    }
}

__attribute__((target("avx512f"))) void Copy_Avx512(std::uint8_t* to, const std::uint8_t* from, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; i += 128) {
        const __m512i a = _mm512_load_si512(from + i);
        const __m512i b = _mm512_load_si512(from + i + 64);
        _mm512_store_si512(to + i, a);
        _mm512_store_si512(to + i + 64, b);
    }
}
#endif

// Rounded up to whole 128-byte steps of the kernels.
constexpr std::size_t Steps_Of(std::size_t bytes) { return (bytes + 127) / 128 * 128; }

std::int64_t Now_Ns() {
    // steady_clock never goes backwards, so the difference of two readings is never negative.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The fastest of a few runs of f, in nanoseconds.
template <typename F>
std::int64_t Fastest_Of(F f) {
    std::int64_t best = INT64_MAX;
    // Interruptions and cold caches can only lengthen a run, so the minimum of 40 is the steadiest
    // estimate.
    for (int i = 0; i < 40; ++i) {
        const std::int64_t start = Now_Ns();
        f();
        best = std::min(best, Now_Ns() - start);
    }
    return best;
}

}  // namespace

Frame_Floor::Frame_Floor(std::size_t max_pixels)
    : z_(Z_Bytes),
      pixels_(Steps_Of(Bytes_Per_Pixel * max_pixels)),
      pages_(3 * Page_Copy_Bytes),
      background_(Page_Copy_Bytes, 7) {
    // The kernels this processor has, each timed on the Z_Buffer's bytes and
    // on the page copy; the fastest of each is kept.
    Kernel candidates[3] = {Kernel::Library, Kernel::Library, Kernel::Library};
    // Slot 0 is the library kernel, which needs no processor check, so there is at least one
    // candidate.
    int count = 1;
    if (Vector_Path_Available(Vector_Path::Avx2)) candidates[count++] = Kernel::Avx2;
    if (Vector_Path_Available(Vector_Path::Avx512)) candidates[count++] = Kernel::Avx512;
    std::int64_t best_store = INT64_MAX;
    std::int64_t best_copy = INT64_MAX;
    Kernel store = Kernel::Library;
    Kernel copy = Kernel::Library;
    // Going round all candidates three times spreads a slow spell of the machine over them instead
    // of charging it to one.
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < count; ++i) {
            // Store_Z and Copy_Page dispatch on these members, so the candidate has to be
            // installed before it is timed.
            store_ = copy_ = candidates[i];
            const std::int64_t s = Fastest_Of([&] { Store_Z(); });
            const std::int64_t c = Fastest_Of([&] { Copy_Page(); });
            // Stores and copies are judged apart and may end with different kernels. On a tie the
            // earlier candidate stays.
            if (s < best_store) best_store = s, store = candidates[i];
            if (c < best_copy) best_copy = c, copy = candidates[i];
        }
    // The loop leaves the last candidate installed, so the winners must be put back.
    store_ = store;
    copy_ = copy;
}

void Frame_Floor::Store(std::uint8_t* to, std::size_t bytes) {
    // Successive stores write different bytes; the value wraps from 255 to 0.
    ++value_;
    switch (store_) {
#if ZDEMO_X86_VECTORS
    case Kernel::Avx512:
        // The vector kernels may write up to 127 bytes past the requested length: 505 bytes become
        // 512. The buffer must have that room.
        Store_Avx512(to, Steps_Of(bytes), value_);
        return;
    case Kernel::Avx2:
        Store_Avx2(to, Steps_Of(bytes), value_);
        return;
#endif
    default:
        std::memset(to, value_, bytes);
        return;
    }
}

void Frame_Floor::Store_Z() { Store(z_.data(), Z_Bytes); }

void Frame_Floor::Store_Pixels(std::size_t pixels) {
    // The buffer's size is already a multiple of 128, so rounding a clamped length up stays inside
    // it. Built for 100 pixels it holds 512 bytes, and a request for 200 pixels is cut from 1,000
    // to 512.
    const std::size_t bytes = std::min(Bytes_Per_Pixel * pixels, pixels_.size());
    // An empty vector's data() may be null, which memset must not be given even for zero bytes.
    if (bytes > 0) Store(pixels_.data(), bytes);
}

void Frame_Floor::Copy_Page() {
    // With page_ at 2 the copy starts at byte 153,600, and the next one returns to 0.
    // Page_Copy_Bytes is 600 steps of 128, so every page starts on a cache line.
    std::uint8_t* to = pages_.data() + page_ * Page_Copy_Bytes;
    page_ = (page_ + 1) % 3;
    switch (copy_) {
#if ZDEMO_X86_VECTORS
    case Kernel::Avx512:
        Copy_Avx512(to, background_.data(), Page_Copy_Bytes);
        return;
    case Kernel::Avx2:
        Copy_Avx2(to, background_.data(), Page_Copy_Bytes);
        return;
#endif
    default:
        std::memcpy(to, background_.data(), Page_Copy_Bytes);
        return;
    }
}

void Frame_Floor::Store_Page() {
    std::uint8_t* to = pages_.data() + page_ * Page_Copy_Bytes;
    // The page counter is shared with Copy_Page, so mixed calls still take the three pages in
    // turn.
    page_ = (page_ + 1) % 3;
    Store(to, Page_Copy_Bytes);
}

void Frame_Floor::Frame(std::size_t pixels, bool page_by_copy) {
    Store_Z();
    Store_Pixels(pixels);
    if (page_by_copy)
        Copy_Page();
    else
        Store_Page();
}

namespace {
const char* Kernel_Name(int kernel, const char* library) {
    // The numbers follow the order of the Kernel enum, which is private to the class and so
    // arrives as an int. Reordering the enum would mislabel the reports.
    return kernel == 2 ? "avx512" : kernel == 1 ? "avx2" : library;
}
}  // namespace

const char* Frame_Floor::Store_Kernel() const { return Kernel_Name(static_cast<int>(store_), "memset"); }
const char* Frame_Floor::Copy_Kernel() const { return Kernel_Name(static_cast<int>(copy_), "memcpy"); }

}  // namespace zdemo
