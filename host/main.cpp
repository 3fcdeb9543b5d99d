// Placeholder entry until the hosts land: the show on the virtual clock.
#include <cstdio>
#include <memory>

#include "driver/demo.h"
#include "host/virtual_clock.h"

int main() {
    auto pc = std::make_unique<zdemo::Pc>();
    zdemo::Virtual_Clock clock;
    pc->host = &clock;
    auto demo = std::make_unique<zdemo::Demo>(*pc);
    const int code = zdemo::Demo_Main(*demo);
    std::fwrite(pc->console.transcript.data(), 1, pc->console.transcript.size(), stdout);
    return code;
}
