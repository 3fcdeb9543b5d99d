// The frame steps that every scene is built from.
#include <algorithm>

#include "data/data.h"
#include "display/display.h"
#include "driver/demo.h"
#include "driver/driver.h"
#include "music/music.h"
#include "pc/vector_path.h"
#include "pc/wrap.h"
#include "platform/platform.h"
#include "render/render.h"

#if ZDEMO_X86_VECTORS
#include <immintrin.h>
#endif

namespace zdemo {

constexpr std::int32_t Farthest_Depth = 0x7FFFFFFF;

namespace {

#if ZDEMO_X86_VECTORS
// 128 bytes a step in aligned 32-byte stores, where the processor has them,
// after the entries up to the first 32-byte boundary, then 32 bytes a step.
// Returns the entries done: all but fewer than 8 at the end.
__attribute__((target("avx2"))) std::size_t Fill_Farthest_Avx2(std::int32_t* z, std::size_t n) {
    const __m256i farthest = _mm256_set1_epi32(Farthest_Depth);
    std::size_t i = 0;
    while (i < n && (reinterpret_cast<std::uintptr_t>(z + i) & 31) != 0) z[i++] = Farthest_Depth;
    for (; i + 32 <= n; i += 32) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(z + i), farthest);
        _mm256_store_si256(reinterpret_cast<__m256i*>(z + i + 8), farthest);
        _mm256_store_si256(reinterpret_cast<__m256i*>(z + i + 16), farthest);
        _mm256_store_si256(reinterpret_cast<__m256i*>(z + i + 24), farthest);
    }
    for (; i + 8 <= n; i += 8) _mm256_store_si256(reinterpret_cast<__m256i*>(z + i), farthest);
    return i;
}

// The entries from to to - 1 of rows top to bottom of a buffer of whole
// rows, 8 entries a store; from and to are multiples of 8.
__attribute__((target("avx2"))) void Fill_Farthest_Rows_Avx2(std::int32_t* z, int top, int bottom, int from, int to) {
    const __m256i farthest = _mm256_set1_epi32(Farthest_Depth);
    for (int y = top; y <= bottom; ++y) {
        std::int32_t* const row = z + y * Screen_Width;
        for (int x = from; x < to; x += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x), farthest);
    }
}
#endif

// Every entry from z to z + n gets the farthest depth; the order of the
// writes does not matter. The compiler leaves a plain fill as one 32-bit
// store after another, so the vector paths store many bytes at a time (the
// AVX-512 path by its AVX2 stores).
void Fill_Farthest(std::int32_t* z, std::size_t n, [[maybe_unused]] Vector_Path path) {
    std::size_t i = 0;
#if ZDEMO_X86_VECTORS
    if (path >= Vector_Path::Avx2) i = Fill_Farthest_Avx2(z, n);
    if (path >= Vector_Path::Sse2) {
        const __m128i farthest = _mm_set1_epi32(Farthest_Depth);
        for (; i + 16 <= n; i += 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(z + i), farthest);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(z + i + 4), farthest);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(z + i + 8), farthest);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(z + i + 12), farthest);
        }
    }
#endif
    std::fill(z + i, z + n, Farthest_Depth);
}

}  // namespace

void Clear_Z_Buffer(Demo& d) {
    // Every entry gets the farthest depth. Only the fills write the buffer,
    // and the renderer keeps the box of what they may have written since the
    // last clear: every entry outside it already holds the farthest depth.
    std::int32_t* z = d.Z_Buffer.data();
    const std::size_t n = d.Z_Buffer.size();
    Screen_Box& written = d.render.z_written;
    const Vector_Path path = d.path;
    if (n != std::size_t{Screen_Width} * Screen_Height) {
        Fill_Farthest(z, n, path);
    } else {
        const int top = std::max<int>(written.top, 0);
        const int bottom = std::min<int>(written.bottom, Screen_Height - 1);
        const int left = std::max<int>(written.left, 0);
        const int right = std::min<int>(written.right, Screen_Width - 1);
        // The entries beside the box already hold the farthest depth, so its
        // rows are stored from and to whole blocks of 8 entries: a row (320
        // entries) starts on a cache line, so every store is a whole aligned
        // 32 bytes. 320 is a multiple of 8, so no row reaches the next.
        static_assert(Screen_Width % 8 == 0);
        const int from = left & ~7;
        const int to = (right | 7) + 1;  // one past the last entry stored
        // A box most of the screen wide is stored as whole rows, which lie
        // one after another.
        if (to - from >= Screen_Width * 3 / 4 && top <= bottom) {
            Fill_Farthest(z + top * Screen_Width, static_cast<std::size_t>(bottom - top + 1) * Screen_Width, path);
        } else if (left <= right) {
#if ZDEMO_X86_VECTORS
            if (path >= Vector_Path::Avx2) {
                Fill_Farthest_Rows_Avx2(z, top, bottom, from, to);
            } else
#endif
            {
                for (int y = top; y <= bottom; ++y)
                    Fill_Farthest(z + y * Screen_Width + from, static_cast<std::size_t>(to - from), path);
            }
        }
    }
    written = No_Box;
}

void Draw_Objects(Demo& d) {
    // The first entry is followed before the end of the table is tested. The
    // set-up has found four objects by name, so the table is never empty in a
    // frame; were it so, the first entry would still be read as it stands. A
    // record that would lie past the heap's end is not copied.
    std::uint16_t i = 0;
    do {
        d.render.Point_Budget = Point_List_Entries;
        const std::uint64_t slot = d.data.Objreftable[i].Slot;
        if (slot + slot::Record + 4 <= d.heap.size()) {
            const std::uint32_t record = Get_U32(&d.heap[slot + slot::Record]);
            if (static_cast<std::uint64_t>(record) + Object_Record_Bytes <= d.heap.size()) {
                std::copy_n(d.heap.begin() + record, Object_Record_Bytes, d.render.Work_Record.begin());
                if (d.render.Work_Record[rec::Visible] == 1) Render_Object(d);
            }
        }
        ++i;
    } while (i < std::min<std::size_t>(d.data.object_count, Objreftable_Entries));
}

void Poll_Exit_Key(Demo& d) {
    if (Key_Waiting(d)) Exit_After_Key(d);
}

void Check_Pending_Message(Demo& d) {
    if (d.platform.Pending_Message != Message::None) Exit_With_Message(d);
}

}  // namespace zdemo
