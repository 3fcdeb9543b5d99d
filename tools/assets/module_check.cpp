#include "tools/assets/module_check.h"

#include <xmp.h>

#include <cstdlib>

#include "pc/wrap.h"

namespace zdemo::tools::assets {

Module_Check Check_Module(const std::vector<std::uint8_t>& module, int until) {
    Module_Check r;
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module_from_memory(ctx, module.data(), static_cast<long>(module.size())) != 0) {
        xmp_free_context(ctx);
        return r;
    }
    r.loaded = true;
    xmp_module_info info;
    xmp_get_module_info(ctx, &info);
    r.orders = info.mod->len;
    r.order_start_s.assign(static_cast<std::size_t>(r.orders), -1.0);
    if (xmp_start_player(ctx, 48000, 0) == 0) {
        long frames = 0;
        xmp_frame_info fi;
        while (frames < 48000L * 3600 && xmp_play_frame(ctx) == 0) {
            xmp_get_frame_info(ctx, &fi);
            if (fi.loop_count > 0) break;
            if (fi.pos >= 0 && fi.pos < r.orders && r.order_start_s[static_cast<std::size_t>(fi.pos)] < 0)
                r.order_start_s[static_cast<std::size_t>(fi.pos)] = frames / 48000.0;
            if (fi.pos == until) {
                r.reaches_last = true;
                break;
            }
            const auto* samples = static_cast<const std::int16_t*>(fi.buffer);
            const int count = fi.buffer_size / 2;
            for (int i = 0; i < count; ++i) {
                const int v = std::abs(static_cast<int>(samples[i]));
                if (v > r.peak) r.peak = v;
                if (v >= 32767) ++r.full_scale_samples;
            }
            frames += fi.buffer_size / 4;
        }
        r.length_s = frames / 48000.0;
        xmp_end_player(ctx);
    }
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    return r;
}

Ship_Frames Simulate_Ship(std::int16_t pos_z, std::uint8_t angle_x) {
    Ship_Frames f;
    std::int16_t speed = 0, z = pos_z;
    std::int32_t sway = 0;
    std::uint8_t heading = 64;
    do {
        if (angle_x != 0) {
            angle_x = Add8u(angle_x, 2);
            speed = Add16(speed, 1);
        }
        z = Add16(z, speed);
        speed = Add16(speed, 1);
        if (sway <= 5) {
            heading = Add8u(heading, 1);
        } else {
            if (sway >= 10) sway = 0;
            heading = Add8u(heading, -1);
        }
        ++sway;
        ++f.scene3;
    } while (z <= 6000 && f.scene3 < 100000);
    do {
        heading = Add8u(heading, 2);
        ++f.scene4;
    } while (heading != 191 && heading != 192 && f.scene4 < 1000);
    return f;
}

}  // namespace zdemo::tools::assets
