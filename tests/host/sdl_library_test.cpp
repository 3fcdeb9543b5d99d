// SDL loaded at run time: the table of functions the hosts call. This test
// program is not linked with SDL; the table is all it has. What the hosts do
// when the library cannot be had: sdl_missing_test.cpp.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "host/sdl/sdl_library.h"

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
    std::string error;
    const Sdl_Functions* first = Sdl(&error);
    ASSERT_NE(first, nullptr) << error;
    EXPECT_EQ(Sdl(), first);
    EXPECT_EQ(Null_Entries(*first), 0);
}

}  // namespace
}  // namespace zdemo
