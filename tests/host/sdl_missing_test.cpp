// What the hosts do when SDL cannot be had. This test program is linked with
// the dynamic loader's dlopen wrapped (ld's --wrap, tests/host/CMakeLists.txt):
// the hosts' call that loads SDL by its name asks for a library that is
// nowhere, so the process's table finds none, as on a system without SDL.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "host/sdl/sdl_library.h"
#include "host/sound/audio_output.h"
#include "host/window/window_host.h"

namespace {
constexpr const char* Missing_Library = "libzdemo-no-such-sdl.so.0";
}

extern "C" void* __real_dlopen(const char* file, int mode);

extern "C" void* __wrap_dlopen(const char* file, int mode) {
    if (file && std::strcmp(file, zdemo::Sdl_Library_Name) == 0) file = Missing_Library;
    return __real_dlopen(file, mode);
}

namespace zdemo {
namespace {

class Silent_Source : public Audio_Source {
public:
    void Render(std::int16_t* stereo, int frames) override {
        for (int i = 0; i < frames * 2; ++i) stereo[i] = 0;
    }
    Sample_Time Next_Tick_Start() const override { return 0; }
};

// Without the library the window cannot be had (and says why), and the
// sound card plays on without sound, with the one note.
TEST(Sdl_Library, WithoutItTheWindowFailsAndTheCardPlaysSilently) {
    std::string error;
    EXPECT_EQ(Sdl(&error), nullptr);
    EXPECT_NE(error.find(Missing_Library), std::string::npos) << error;

    std::string window_error;
    EXPECT_EQ(Window_Host::Open(Realtime_Settings{}, Window_Settings{}, &window_error), nullptr);
    EXPECT_NE(window_error.find(Missing_Library), std::string::npos) << window_error;

    Silent_Source source;
    Audio_Output out;
    out.Set_Note_Fd(-1);
    ASSERT_TRUE(out.Open(source, false));
    EXPECT_TRUE(out.Is_Silent());
    ASSERT_EQ(out.Notes().size(), 1u);
    EXPECT_EQ(out.Notes()[0].rfind("zdemo: no audio device (" + std::string(Missing_Library), 0), 0u) << out.Notes()[0];
    EXPECT_NE(out.Notes()[0].find("); playing without sound"), std::string::npos) << out.Notes()[0];
    out.Close();
}

}  // namespace
}  // namespace zdemo
