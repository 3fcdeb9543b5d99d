#include "host/sdl/sdl_library.h"

#include <dlfcn.h>

#include <exception>
#include <mutex>

namespace zdemo {

namespace {

struct Loaded_Sdl {
    std::mutex mutex;
    bool tried = false;
    bool ok = false;
    Sdl_Functions table;
    std::string error;
};

Loaded_Sdl& The_Sdl() {
    static Loaded_Sdl loaded;
    return loaded;
}

std::string Loader_Error(const char* fallback) {
    const char* why = dlerror();
    return why ? why : fallback;
}

extern "C" {
// ALSA's library writes its own lines on standard error when it finds no
// card, before SDL gives up on it and says why; that reason is what zdemo
// tells, once, so ALSA's lines are dropped.
static void Drop_Alsa_Error(const char*, int, const char*, int, const char*, ...) {}
}

// Where SDL came with ALSA's library, ALSA reports its errors to nobody.
void Quiet_Alsa() {
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    if (!alsa) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using Set_Handler = int (*)(Handler);
    if (auto set = reinterpret_cast<Set_Handler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(&Drop_Alsa_Error);
    // The reference is kept: the handler must stay set while SDL uses ALSA.
}

}  // namespace

bool Load_Sdl_Functions(const char* library, Sdl_Functions* table, std::string* error) {
    // Lazy binding: SDL's own calls into its libraries are resolved as they
    // are made, not all of them up front.
#if defined(__EMSCRIPTEN__)
    // A WebAssembly program loads no library (its dlopen only aborts); the
    // web page has its own sound and keys.
    *error = std::string("cannot load SDL (") + library + "): a WebAssembly program loads no library";
    return false;
#endif
    void* handle = dlopen(library, RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        *error = Loader_Error("cannot load SDL");
        return false;
    }
    Sdl_Functions found;
    bool all = true;
#define ZDEMO_SDL_LOOK_UP(name)                                                                 \
    if (all) {                                                                                  \
        found.name = reinterpret_cast<decltype(found.name)>(dlsym(handle, "SDL_" #name));       \
        if (!found.name) {                                                                      \
            *error = std::string(library) + ": no function SDL_" #name;                         \
            all = false;                                                                        \
        }                                                                                       \
    }
    ZDEMO_SDL_FUNCTIONS(ZDEMO_SDL_LOOK_UP)
#undef ZDEMO_SDL_LOOK_UP
    // A library without the functions is left loaded: its constructors have
    // run, and unloading it again gains nothing.
    if (!all) return false;
    *table = found;
    Quiet_Alsa();
    return true;
}

const Sdl_Functions* Sdl(std::string* error) {
    Loaded_Sdl& loaded = The_Sdl();
    std::lock_guard<std::mutex> lock(loaded.mutex);
    if (!loaded.tried) {
        loaded.tried = true;
        try {
            loaded.ok = Load_Sdl_Functions(Sdl_Library_Name, &loaded.table, &loaded.error);
        } catch (const std::exception&) {
            // No memory for the reason: SDL is not to be had.
            loaded.ok = false;
            loaded.error.clear();
        }
    }
    if (loaded.ok) return &loaded.table;
    if (error) {
        try {
            *error = loaded.error.empty() ? std::string("cannot load ") + Sdl_Library_Name : loaded.error;
        } catch (const std::exception&) {
            error->clear();
        }
    }
    return nullptr;
}

}  // namespace zdemo
