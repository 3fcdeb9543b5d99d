// SDL loaded at run time: the table of functions the hosts call, and what
// the hosts do when the library cannot be had. This test program is not
// linked with SDL; the table is all it has.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "host/sound/audio_output.h"
#include "host/sdl/sdl_library.h"
#include "host/window/window_host.h"

namespace zdemo {
namespace {

constexpr const char* Missing_Library = "libzdemo-no-such-sdl.so.0";

int Entries() {
    int n = 0;
#define ZDEMO_COUNT_ONE(name) ++n;
    ZDEMO_SDL_FUNCTIONS(ZDEMO_COUNT_ONE)
#undef ZDEMO_COUNT_ONE
    return n;
}

// The entries of a table that are null.
int Null_Entries(const Sdl_Functions& t) {
    int nulls = 0;
#define ZDEMO_COUNT_NULL(name) nulls += t.name == nullptr ? 1 : 0;
    ZDEMO_SDL_FUNCTIONS(ZDEMO_COUNT_NULL)
#undef ZDEMO_COUNT_NULL
    return nulls;
}

TEST(Sdl_Library, LoadsEveryFunctionOrSaysWhyNot) {
    struct Case {
        const char* library;
        bool loads;
        const char* error_part;  // in the reason when it does not load
    };
    const Case cases[] = {
        {Sdl_Library_Name, true, ""},
        {Missing_Library, false, "libzdemo-no-such-sdl.so.0: cannot open shared object file"},
        // A library that is there but is not SDL.
        {"libz.so.1", false, "libz.so.1: no function SDL_GetError"},
    };
    for (const Case& c : cases) {
        Sdl_Functions table;
        std::string error;
        EXPECT_EQ(Load_Sdl_Functions(c.library, &table, &error), c.loads) << c.library << ": " << error;
        if (c.loads) {
            EXPECT_EQ(Null_Entries(table), 0) << c.library;
            EXPECT_EQ(error, "");
            // The entries are SDL's own functions, not look-alikes.
            void* handle = dlopen(c.library, RTLD_LAZY | RTLD_NOLOAD);
            ASSERT_NE(handle, nullptr);
            EXPECT_EQ(reinterpret_cast<void*>(table.OpenAudioDevice), dlsym(handle, "SDL_OpenAudioDevice"));
            EXPECT_EQ(reinterpret_cast<void*>(table.CreateWindow), dlsym(handle, "SDL_CreateWindow"));
            dlclose(handle);
        } else {
            EXPECT_NE(error.find(c.error_part), std::string::npos) << c.library << ": " << error;
            // The table is left as it was: empty.
            EXPECT_EQ(Null_Entries(table), Entries()) << c.library;
        }
    }
}

TEST(Sdl_Library, IsLoadedOnceForTheProcess) {
    Use_Sdl_Library_For_Test(Sdl_Library_Name);
    std::string error;
    const Sdl_Functions* first = Sdl(&error);
    ASSERT_NE(first, nullptr) << error;
    EXPECT_EQ(Sdl(), first);
    EXPECT_EQ(Null_Entries(*first), 0);
}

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
    Use_Sdl_Library_For_Test(Missing_Library);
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
    Use_Sdl_Library_For_Test(Sdl_Library_Name);
}

}  // namespace
}  // namespace zdemo
