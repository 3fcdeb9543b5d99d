// Placeholder until the scene script lands.
#include "driver/demo.h"
namespace zdemo {
void Run_Scenes(Demo& d) { Common_Exit(d); }
void Bounce_Object(Demo&, const char*, Bouncer&) {}
std::int8_t Reverse_Spin(std::int8_t s) { return s; }
}  // namespace zdemo
