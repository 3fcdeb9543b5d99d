// Placeholder definitions until the music player lands; delete with it.
#include "driver/demo.h"
namespace zdemo {
// Succeeds without opening the host's audio; type 2 is the Sound Blaster, and port, IRQ and DMA
// keep their values.
bool Music_Init(Demo& d, int, int, int) { d.music.card_type = 2; d.music.initialised = true; return true; }
// Reports Format_S3m without opening the file; the title buffer stays as the caller filled it.
int Music_Read_Title(Demo&, const char*, std::uint8_t*) { return 1; }
bool Music_Load(Demo&, const char*, std::uint8_t*, int) { return true; }
bool Music_Start(Demo&, std::uint8_t*, int) { return true; }
void Music_Shutdown(Demo&) {}
std::uint16_t Sounding_Order(const Demo& d) { return d.music.queries.Sounding_Order.load(); }
std::uint16_t Advanced_Order(const Demo& d) { return d.music.queries.Advanced_Order.load(); }
std::uint8_t Channel_Level(const Demo& d) { return d.music.queries.Channel_Level.load(); }
// 960 frames at 48,000 Hz are 20 ms, the same as Silent_Tick_Frames.
void Music_Wait_Tick(Demo& d) { d.pc.Sleep_Until(d.pc.Now() + 960); }
}  // namespace zdemo
