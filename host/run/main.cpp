// The zdemo program: the command line, the demo directory, the host, and
// the show on the emulated PC.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <system_error>

#include "driver/driver.h"
#include "host/virtual/capture.h"
#include "host/run/demo_dir.h"
#include "host/realtime/headless_host.h"
#include "host/run/options.h"
#include "host/run/show_length.h"
#include "host/run/signals.h"
#include "host/run/terminal.h"
#include "host/run/viewer.h"
#include "host/window/window_host.h"

namespace {

using namespace zdemo;

int Fail(const std::string& message) {
    Write_Note("zdemo: " + message);
    return 2;
}

std::unique_ptr<Host> Make_Host(const Options& options, const std::filesystem::path& start_dir, int* exit_code) {
    Realtime_Settings settings;
    settings.no_sound = options.no_sound;
    settings.key_times = Key_Sample_Times(options);
    settings.console_fd = STDOUT_FILENO;
    settings.length = Length_Bound(options);

    if (options.display != Display_Choice::Headless) {
        Window_Settings window;
        window.fullscreen = options.display == Display_Choice::Fullscreen;
        window.vsync = options.fps != 0;  // unpaced, nothing may wait for the display
        window.screenshot_dir = start_dir;
        window.scale = options.scale;
        std::string error;
        if (auto host = Window_Host::Open(settings, window, &error)) return host;
        if (options.display != Display_Choice::Automatic) {
            *exit_code = Fail("cannot open a window: " + error);
            return nullptr;
        }
        Write_Note("zdemo: no display available (" + error + "); running headless");
    }
    const int keys_fd = Terminal_Enter_Raw(STDIN_FILENO) ? STDIN_FILENO : -1;
    // Nothing else calls SDL headless: the audio device may be opened on a
    // thread of its own while the show starts up, the music waiting for it
    // a while, the silent card carrying the music if it takes longer.
    settings.audio_in_background = true;
    return std::make_unique<Headless_Host>(settings, keys_fd);
}

// The program with the end signals already installed. Whatever a host or a
// library throws before the show is a host error (exit 2); the show catches
// its own (Demo_Main), and what the hosts throw around it still lets the
// console's last bytes out.
int Run_Zdemo(int argc, char** argv) {
    std::string error;
    const std::optional<Options> parsed = Parse_Options(argc, argv, &error);
    if (!parsed) return Fail(error);
    Options options = *parsed;
    if (options.help) {
        std::fputs(Usage_Text().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("zdemo %s\n", ZDEMO_VERSION);
        return 0;
    }

    std::error_code ec;
    const std::filesystem::path start_dir = std::filesystem::current_path(ec);
    // The capture's paths are the user's, named from where zdemo started,
    // not from the demo directory it is about to enter.
    if (options.capture_dir) options.capture_dir = (start_dir / *options.capture_dir).string();
    if (options.record_file) options.record_file = (start_dir / *options.record_file).string();
    Demo_Dir_Places places;
    if (options.dir) places.dir_option = std::filesystem::path(*options.dir);
    places.current = start_dir;
    places.installed = Installed_Demo_Dirs();
    const std::optional<Demo_Dir_Choice> demo_dir = Choose_Demo_Dir(places, &error);
    if (!demo_dir) return Fail(error);
    if (!demo_dir->note.empty()) Write_Note("zdemo: " + demo_dir->note);
    std::filesystem::current_path(demo_dir->dir, ec);
    if (ec) return Fail(demo_dir->dir.string() + ": " + ec.message());

    if (options.capture_dir || options.record_file) {
        const int code = Run_Capture(options, Run_Show);
        // Exit code 2 is a refusal before the show: no closing line then.
        if (code != 2) {
            std::fflush(stdout);
            Terminal_End_Line(STDOUT_FILENO);
        }
        return code;
    }

    int exit_code = 0;
    std::unique_ptr<Host> host = Make_Host(options, start_dir, &exit_code);
    if (!host) return exit_code;

    const int code = Run_Viewer(*host, options, STDOUT_FILENO);
    Terminal_End_Line(STDOUT_FILENO);
    host.reset();
    Terminal_Restore();
    return code;
}

// Descriptors 0, 1 and 2 that the program was started without are opened
// on /dev/null before anything else, so that none of the program's own (the
// signal pipe, a file of the show) lands there and is taken for its input
// or written as its output.
void Open_Missing_Standard_Descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor: this one, the lower ones being open.
        const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Open_Missing_Standard_Descriptors();
    // First of all, so that an end signal at any moment ends the orderly
    // way: one that comes before the show is remembered, and the show ends
    // at its first look at the keyboard, with its closing line.
    Install_End_Signals();
    try {
        return Run_Zdemo(argc, argv);
    } catch (const std::bad_alloc&) {
        Terminal_Restore();
        return Fail("out of memory");
    } catch (const std::exception& e) {
        Terminal_Restore();
        return Fail(e.what());
    } catch (...) {
        Terminal_Restore();
        return Fail("unexpected failure");
    }
}
