// The music's ticks, for bench/hosts: plays a module through the show's own
// player, from its first tick, and prints one line per tick,
//   FRAME SOUNDING ADVANCED LEVEL
// the frame (at 48,000 Hz, from the first tick's first frame) at which the
// tick begins and the three queries from it on. With a second argument the
// sound is written there as raw 16-bit stereo, so that a run's sound can be
// found in a recording. Ends after Log_Seconds of sound (the show is
// shorter).
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "music/player.h"

constexpr int Log_Seconds = 120;

int main(int argc, char** argv) {
    using namespace zdemo;
    if (argc < 2) {
        std::fprintf(stderr, "usage: zdemo_tick_log MODULE [RAW_OUT]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Music_Queries queries;
    Music_Player player(queries);
    if (!player.Load(bytes.data(), bytes.size()) || !player.Start()) {
        std::fprintf(stderr, "zdemo_tick_log: the module does not load\n");
        return 1;
    }
    std::FILE* raw = argc > 2 ? std::fopen(argv[2], "wb") : nullptr;
    std::vector<std::int16_t> buffer;
    const auto render = [&](Sample_Time frames) {
        buffer.assign(static_cast<std::size_t>(frames) * 2, 0);
        player.Render(buffer.data(), static_cast<int>(frames));
        if (raw) std::fwrite(buffer.data(), sizeof(std::int16_t), buffer.size(), raw);
    };
    const auto print = [&](Sample_Time at) {
        std::printf("%lld %u %u %u\n", static_cast<long long>(at), queries.Sounding_Order.load(),
                    queries.Advanced_Order.load(), queries.Channel_Level.load());
    };
    // The first tick's values are out once its first frame is rendered;
    // every later tick's once the frames before it are.
    render(1);
    print(0);
    const Sample_Time end = Sample_Time{Log_Seconds} * Audio_Rate_Hz;
    while (player.Rendered() < end) {
        const Sample_Time next = player.Next_Tick_Start();
        render(next - player.Rendered());
        print(next);
    }
    if (raw) std::fclose(raw);
    return 0;
}
