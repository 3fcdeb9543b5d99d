// Routines named as the tests' and benchmarks' own code is named, one for
// each rule of program_symbols_check.py, and one that breaks none: the check
// must tell every one of them but Star_Field_Step and Set_Workers.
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

// The hooks by which tests once set the program's ways.
struct Capture_Host {
    void Set_Thread_Starter(int start);
    void Set_File_Way(int way);
    int Set_Workers(int workers);
};
void Capture_Host::Set_Thread_Starter(int) {}
void Capture_Host::Set_File_Way(int) {}
int Capture_Host::Set_Workers(int workers) { return workers; }
struct Listener {
    void Set_Added_Latency_Ns(long ns);
};
void Listener::Set_Added_Latency_Ns(long) {}

// A show's routine, a step of it with the word at its end.
int Star_Field_Step(int star) { return star; }

}  // namespace zdemo

extern "C" int __wrap_Flip_Page(int page) { return page; }
