// The show's page: the options from the page's address, the start screen,
// the show on the web host, and at its end the closing text screen kept on
// the canvas with a control to play again.
#include <emscripten.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "host/run/show_length.h"
#include "host/run/viewer.h"
#include "host/web/page.h"
#include "host/web/page_options.h"
#include "host/web/web_host.h"

namespace {

using namespace zdemo;

// How often the page's start and end controls are looked at.
constexpr int Control_Look_Ms = 10;

// The last refresh of a run, presented once more: the closing text screen
// stays on the canvas.
void Show_Last_Screen(Pc& pc, void* host) { static_cast<Web_Host*>(host)->Present(pc); }

int Run_Page() {
    std::string error;
    const std::optional<Options> options = Page_Options(Page_Query(), &error);
    if (!options) {
        Page_Show_Usage(("zdemo: " + error).c_str(), Page_Usage_Text());
        return 2;
    }
    // The show's files, preloaded into the page's file system.
    if (chdir("/demo") != 0) {
        Page_Note("zdemo: the show's files are missing from the page (/demo)");
        return 2;
    }
    Web_Settings settings;
    settings.no_sound = options->no_sound;
    settings.key_times = Key_Sample_Times(*options);
    settings.length = Length_Bound(*options);
    Web_Host host(settings);
    for (;;) {
        Page_Show_Start();
        double at_ms = 0;
        while (!Page_Started(&at_ms)) emscripten_sleep(Control_Look_Ms);
        host.Start_At(at_ms);
        Run_Viewer(host, *options, STDOUT_FILENO, Show_Last_Screen, &host);
        // The closing line ends without a line end; the browser's console
        // takes it as a line of its own.
        std::fputs("\n", stdout);
        std::fflush(stdout);
        Page_Show_Ended();
        while (!Page_Play_Again()) emscripten_sleep(Control_Look_Ms);
    }
}

}  // namespace

int main() {
    try {
        return Run_Page();
    } catch (const std::bad_alloc&) {
        Page_Note("zdemo: out of memory");
    } catch (const std::exception& e) {
        Page_Note(("zdemo: " + std::string(e.what())).c_str());
    } catch (...) {
        Page_Note("zdemo: unexpected failure");
    }
    return 2;
}
