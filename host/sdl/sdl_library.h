// SDL2, loaded only by the hosts that need it: the window, and the audio
// device of the real-time hosts. The headless host without sound and the
// capture and record hosts never load it, so they start without the dynamic
// loader's work on SDL and the fifty-odd libraries it pulls in.
//
// The functions the hosts call are looked up once, on first use, into one
// table; every caller goes through it. SDL's headers give the types; the
// program is not linked with the library.
#pragma once

#include <SDL2/SDL.h>

#include <string>

namespace zdemo {

// The library's name as the dynamic loader finds it (the soname of SDL 2).
constexpr const char* Sdl_Library_Name = "libSDL2-2.0.so.0";

#define ZDEMO_SDL_FUNCTIONS(X) \
    X(GetError)                \
    X(SetHint)                 \
    X(InitSubSystem)           \
    X(QuitSubSystem)           \
    X(OpenAudioDevice)         \
    X(CloseAudioDevice)        \
    X(PauseAudioDevice)        \
    X(LockAudioDevice)         \
    X(UnlockAudioDevice)       \
    X(GetAudioDeviceStatus)    \
    X(GetNumVideoDrivers)      \
    X(GetVideoDriver)          \
    X(GetDisplayUsableBounds)  \
    X(CreateWindow)            \
    X(DestroyWindow)           \
    X(SetWindowMinimumSize)    \
    X(SetWindowFullscreen)     \
    X(SetWindowTitle)          \
    X(SetWindowIcon)           \
    X(CreateRGBSurfaceWithFormatFrom) \
    X(FreeSurface)             \
    X(GetWindowFlags)          \
    X(CreateRenderer)          \
    X(DestroyRenderer)         \
    X(GetRendererOutputSize)   \
    X(SetRenderDrawColor)      \
    X(RenderClear)             \
    X(RenderCopy)              \
    X(RenderTargetSupported)   \
    X(SetRenderTarget)         \
    X(RenderPresent)           \
    X(CreateTexture)           \
    X(DestroyTexture)          \
    X(LockTexture)             \
    X(UnlockTexture)           \
    X(SetTextureScaleMode)     \
    X(ShowCursor)              \
    X(StopTextInput)           \
    X(PollEvent)               \
    X(WaitEventTimeout)        \
    X(TLSCleanup)

struct Sdl_Functions {
#define ZDEMO_SDL_MEMBER(name) decltype(&::SDL_##name) name = nullptr;
    ZDEMO_SDL_FUNCTIONS(ZDEMO_SDL_MEMBER)
#undef ZDEMO_SDL_MEMBER
};

// Loads the library named `library` and looks up every function of the
// table; false, with the loader's reason in *error, when the library or
// one of its functions is not there. The library stays loaded for the life
// of the process.
bool Load_Sdl_Functions(const char* library, Sdl_Functions* table, std::string* error);

// The process's table, loaded on the first call from any thread (later
// calls wait for it and then only look): nullptr, with the reason in *error
// (when error is not null), when SDL cannot be loaded.
const Sdl_Functions* Sdl(std::string* error = nullptr);

}  // namespace zdemo
