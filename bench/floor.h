// The least a frame must do to memory, done with the fastest plain stores and
// copies this processor has, for the benchmarks and the frame accounts to
// measure beside the frames they bound: the Z_Buffer's 307,200 bytes stored,
// 5 bytes stored for every pixel drawn (a depth and a colour), and the page's
// 76,800 bytes copied from the background buffer (or stored, for a frame
// whose page is cleared). The buffers lie on cache lines, as the show's do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pc/aligned.h"

namespace zdemo {

class Frame_Floor {
public:
    static constexpr std::size_t Z_Bytes = 307200;
    static constexpr std::size_t Page_Copy_Bytes = 76800;
    static constexpr std::size_t Bytes_Per_Pixel = 5;

    // Room for up to max_pixels drawn pixels. Times each store and copy
    // kernel this processor has a few times and keeps the fastest of each.
    explicit Frame_Floor(std::size_t max_pixels = 76800);

    // One floor frame for a frame that drew pixels (held to max_pixels).
    void Frame(std::size_t pixels, bool page_by_copy = true);
    // Its parts.
    void Store_Z();
    void Store_Pixels(std::size_t pixels);
    void Copy_Page();
    void Store_Page();

    // The kernels chosen, for the reports: "avx512", "avx2" or "memset";
    // "avx512", "avx2" or "memcpy".
    const char* Store_Kernel() const;
    const char* Copy_Kernel() const;

private:
    enum class Kernel : std::uint8_t { Library, Avx2, Avx512 };
    void Store(std::uint8_t* to, std::size_t bytes);

    Line_Aligned_Vector<std::uint8_t> z_;
    Line_Aligned_Vector<std::uint8_t> pixels_;
    Line_Aligned_Vector<std::uint8_t> pages_;
    Line_Aligned_Vector<std::uint8_t> background_;
    std::size_t page_ = 0;
    std::uint8_t value_ = 0;
    Kernel store_ = Kernel::Library;
    Kernel copy_ = Kernel::Library;
};

}  // namespace zdemo
