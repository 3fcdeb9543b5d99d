// A window closed at each moment of moments.h, on a virtual X server: the
// window manager's close (WM_DELETE_WINDOW) asks the show to end, exactly as
// a signal does, and each run gives its moment's output with the closing
// line last and exit code 0. Skipped, with a line saying why, where Xvfb or
// the X library is not there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "moments.h"
#include "support/xvfb.h"

#ifdef ZDEMO_FAULTS_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace zdemo::testing {
namespace {

using namespace std::chrono_literals;

#ifdef ZDEMO_FAULTS_HAVE_X11
Window Find_Window(Display* display, Window under, const char* name) {
    char* title = nullptr;
    if (XFetchName(display, under, &title) && title) {
        const bool found = std::string(title) == name;
        XFree(title);
        if (found) return under;
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, under, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i) found = Find_Window(display, children[i], name);
        if (children) XFree(children);
    }
    return found;
}

// Closes the window titled "zdemo" as a window manager does: it sends the
// window's client WM_DELETE_WINDOW. False when no such window appears.
bool Close_Zdemo_Window(const std::string& display_name, std::chrono::milliseconds limit) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display) return false;
    const auto until = std::chrono::steady_clock::now() + limit;
    Window window = 0;
    while (!window && std::chrono::steady_clock::now() < until) {
        window = Find_Window(display, DefaultRootWindow(display), "zdemo");
        if (!window) std::this_thread::sleep_for(20ms);
    }
    if (window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
    }
    XCloseDisplay(display);
    return window != 0;
}
#endif

class Window_Closed : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
#ifndef ZDEMO_FAULTS_HAVE_X11
        GTEST_SKIP() << "the X library was not found when this was built: the window-close tests are skipped";
#endif
        if (Find_On_Path("Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed: the window-close tests are skipped";
        server_ = std::make_unique<Xvfb>("1024x768x24");
        if (server_->Display().empty()) GTEST_SKIP() << "Xvfb did not start: the window-close tests are skipped";
    }
    // The show in a window on the server, run to the moment.
    std::unique_ptr<Running_Program> Start_At(const Moment& m, const Scratch_Dir& dir) {
        Write_Demo_Dir(dir.Path(), m.files);
        std::vector<std::string> args = {"--window", "--dir", dir.Path().string()};
        args.insert(args.end(), m.args.begin(), m.args.end());
        // The X libraries that SDL loads leave allocations that are not ours.
        auto program = std::make_unique<Running_Program>(
            args, Environment_Changes{
                      {"DISPLAY", server_->Display()}, {"SDL_VIDEODRIVER", "x11"}, {"ASAN_OPTIONS", "detect_leaks=0"}},
            -1);
        EXPECT_TRUE(m.reach(*program)) << "the program never reached the " << m.what << ": " << program->Out();
        return program;
    }
    // The window went at `gone`: the run ends within 5 s as at a close, its
    // closing line last and exit code 0.
    static void Expect_Ended_As_A_Close(Running_Program& program, const Moment& m, std::chrono::steady_clock::time_point gone) {
        const Program_Result r = program.Finish(30s);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - gone).count(), 5.0);
        EXPECT_TRUE(r.out == m.expected_out) << "standard output differs; its last 300 bytes:\n"
                                             << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
    }
    std::unique_ptr<Xvfb> server_;
};

TEST_P(Window_Closed, EndsTheShowWithTheClosingLineAndExitCodeZero) {
#ifdef ZDEMO_FAULTS_HAVE_X11
    const Moment m = All_Moments()[static_cast<std::size_t>(GetParam())];
    Scratch_Dir dir;
    const auto program = Start_At(m, dir);
    if (HasFailure()) return;
    ASSERT_TRUE(Close_Zdemo_Window(server_->Display(), 10s)) << "no window titled zdemo";
    Expect_Ended_As_A_Close(*program, m, std::chrono::steady_clock::now());
#endif
}

// The X server gone at each moment (the connection lost, as when the
// window's client is killed): the window has closed, and the run ends as at
// a close, its closing line last and exit code 0, not with the X library's
// exit code 1.
TEST_P(Window_Closed, LostXConnectionEndsTheShowAsAClose) {
#ifdef ZDEMO_FAULTS_HAVE_X11
    const Moment m = All_Moments()[static_cast<std::size_t>(GetParam())];
    Scratch_Dir dir;
    const auto program = Start_At(m, dir);
    if (HasFailure()) return;
    server_.reset();
    Expect_Ended_As_A_Close(*program, m, std::chrono::steady_clock::now());
#endif
}

// Every moment but the start-up's, which exists only when no key can come:
// a window is a person who may press one, so its messages all wait.
std::vector<int> Window_Moments() {
    std::vector<int> out;
    const std::vector<Moment> moments = All_Moments();
    for (int i = 0; i < static_cast<int>(moments.size()); ++i)
        if (!moments[static_cast<std::size_t>(i)].needs_unattended) out.push_back(i);
    return out;
}

std::string Name(const ::testing::TestParamInfo<int>& info) {
    std::string name = All_Moments()[static_cast<std::size_t>(info.param)].what;
    for (char& c : name)
        if (c == ' ' || c == '-') c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Moments, Window_Closed, ::testing::ValuesIn(Window_Moments()), Name);

}  // namespace
}  // namespace zdemo::testing
