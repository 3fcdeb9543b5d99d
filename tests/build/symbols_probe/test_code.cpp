// Routines named as the tests' and benchmarks' own code is named, one for
// each rule of program_symbols_check.py, and one that breaks none: the check
// must tell every one of them but Star_Field_Step.
namespace zdemo {

void Use_Sdl_Library_For_Test(const char*) {}
void Reset_End_Signal_For_Test() {}
unsigned Adler32_Plain(unsigned adler) { return adler; }
int Step_Flip_Page(int page) { return page; }
int Frame_Floor(int frame) { return frame; }
int Profile_Frame(int frame) { return frame; }
int Bench_Frames(int frames) { return frames; }

namespace testing {
int Frames_Seen() { return 0; }
}  // namespace testing

struct Rig {
    int TestBody();
};
int Rig::TestBody() { return 0; }

// A show's routine, a step of it with the word at its end.
int Star_Field_Step(int star) { return star; }

}  // namespace zdemo

extern "C" int __wrap_Flip_Page(int page) { return page; }
