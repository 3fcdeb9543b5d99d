#include "host/monitor.h"

#include <algorithm>

namespace zdemo {

namespace {

constexpr int Planar_Row_Bytes = Monitor_Width / 4;
constexpr int Chained_Rows = 200;

void Read_Planar(const Vga& vga, Monitor_Image* image) {
    const int rows = std::clamp(vga.Display_Rows(), 0, Monitor_Height);
    const std::uint32_t start = vga.Start_Address();
    const std::uint8_t* plane[4] = {vga.planes[0].data(), vga.planes[1].data(), vga.planes[2].data(),
                                    vga.planes[3].data()};
    for (int y = 0; y < rows; ++y) {
        std::uint8_t* out = image->pixels.data() + static_cast<std::size_t>(y) * Monitor_Width;
        const std::uint32_t row = (start + static_cast<std::uint32_t>(y * Planar_Row_Bytes)) & (Vga_Plane_Bytes - 1);
        if (row + Planar_Row_Bytes <= Vga_Plane_Bytes) {
            const std::uint8_t* p0 = plane[0] + row;
            const std::uint8_t* p1 = plane[1] + row;
            const std::uint8_t* p2 = plane[2] + row;
            const std::uint8_t* p3 = plane[3] + row;
            for (int column = 0; column < Planar_Row_Bytes; ++column) {
                out[column * 4] = p0[column];
                out[column * 4 + 1] = p1[column];
                out[column * 4 + 2] = p2[column];
                out[column * 4 + 3] = p3[column];
            }
            continue;
        }
        // A row that runs past the end of the plane goes on at its start.
        for (int column = 0; column < Planar_Row_Bytes; ++column) {
            const std::uint32_t at = (row + static_cast<std::uint32_t>(column)) & (Vga_Plane_Bytes - 1);
            for (int p = 0; p < 4; ++p) out[column * 4 + p] = plane[p][at];
        }
    }
}

void Read_Chained(const Vga& vga, Monitor_Image* image) {
    // With chain-4 the CRTC counts in double words: the start address is a
    // quarter of the byte address, and byte a of the picture sits in plane
    // a mod 4 at offset a.
    const std::uint32_t start = static_cast<std::uint32_t>(vga.Start_Address()) * 4;
    for (int i = 0; i < Monitor_Width * Chained_Rows; ++i) {
        const std::uint32_t a = start + static_cast<std::uint32_t>(i);
        image->pixels[static_cast<std::size_t>(i)] = vga.planes[a & 3][a & (Vga_Plane_Bytes - 1)];
    }
}

}  // namespace

void Capture_Monitor(const Vga& vga, Monitor_Image* image) {
    const Display_Kind kind = vga.Kind();
    image->pixels.fill(0);
    if (kind == Display_Kind::Text) {
        image->palette.fill(0);
        return;
    }
    for (std::size_t i = 0; i < image->palette.size(); ++i) image->palette[i] = Dac_To_8bit(vga.dac[i]);
    if (kind == Display_Kind::Planar)
        Read_Planar(vga, image);
    else
        Read_Chained(vga, image);
}

}  // namespace zdemo
