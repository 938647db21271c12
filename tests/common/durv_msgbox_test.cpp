// The console-and-X11 message box: console lines, silencing, and the window on a private Xvfb.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "durv_msgbox.h"
#include "generous_wait.h"

namespace {

void Silence(bool silent) {
    if (silent)
        setenv("SILENT", "1", 1);
    else
        unsetenv("SILENT");
    unsetenv("DURVAK_SILENT");
}

TEST(DURVMsgBox, ConsoleLineFollowsTheType) {
    Silence(true);
    struct Case {
        char const* title;
        char const* text;
        int type;
        char const* out;
        char const* err;
    };
    Case const cases[] = {
        {"T", "plain", 0, "T: plain\n", ""},
        {"T", "careful", 1, "Warning: T: careful\n", ""},
        {"T", "broken", 2, "", "Error: T: broken\n"},
        {"T", "other", 3, "T: other\n", ""},
        {nullptr, nullptr, 2, "", "Error: : \n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.type);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        DURV::MsgBox(c.title, c.text, c.type);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    }
}

// A private X server on a free display number (never :0), for the tests of one suite.
class XvfbTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (access("/usr/bin/Xvfb", X_OK) != 0)
            return;
        // Spread parallel test processes over the numbers; each one checks it owns its server.
        int const first = 101 + static_cast<int>(getpid() % 500);
        for (int number = first; number < first + 100 && server == 0; ++number) {
            std::string const lock = "/tmp/.X" + std::to_string(number) + "-lock";
            std::string const socket = "/tmp/.X11-unix/X" + std::to_string(number);
            if (access(lock.c_str(), F_OK) == 0 || access(socket.c_str(), F_OK) == 0)
                continue;
            displayName = ":" + std::to_string(number);
            server = fork();
            if (server == 0) {
                execl("/usr/bin/Xvfb", "Xvfb", displayName.c_str(), "-screen", "0", "640x480x24",
                      "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
                _exit(127);
            }
            if (!WaitForServer(lock)) {
                StopServer();
                server = 0;
            }
        }
    }
    static void TearDownTestSuite() {
        if (server > 0)
            StopServer();
        server = 0;
        Silence(true);
    }
    // True once our own server answers: the display's lock file names our child.
    static bool WaitForServer(std::string const& lock) {
        auto const end = std::chrono::steady_clock::now() + GenerousWait;
        while (std::chrono::steady_clock::now() < end) {
            if (Display* display = XOpenDisplay(displayName.c_str())) {
                XCloseDisplay(display);
                return LockOwner(lock) == server;
            }
            if (waitpid(server, nullptr, WNOHANG) == server)
                return false; // the display number was taken after all
            usleep(20000);
        }
        return false;
    }
    static pid_t LockOwner(std::string const& lock) {
        std::ifstream file(lock);
        long pid = 0;
        file >> pid;
        return static_cast<pid_t>(pid);
    }
    static void StopServer() {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }

    void SetUp() override {
        if (access("/usr/bin/Xvfb", X_OK) != 0)
            GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
        ASSERT_GT(server, 0) << "Xvfb did not start";
        setenv("DISPLAY", displayName.c_str(), 1);
        Silence(false);
        probe = XOpenDisplay(displayName.c_str());
        ASSERT_NE(probe, nullptr);
        root = DefaultRootWindow(probe);
        XSelectInput(probe, root, SubstructureNotifyMask);
        XSync(probe, False);
    }
    void TearDown() override {
        if (probe)
            XCloseDisplay(probe);
        Silence(true);
    }

    // The next window mapped on the display, 0 when none comes in time.
    Window WaitForMappedWindow() {
        auto const end = std::chrono::steady_clock::now() + GenerousWait;
        while (std::chrono::steady_clock::now() < end) {
            while (XPending(probe)) {
                XEvent event;
                XNextEvent(probe, &event);
                if (event.type == MapNotify)
                    return event.xmap.window;
            }
            pollfd fd{ConnectionNumber(probe), POLLIN, 0};
            poll(&fd, 1, 100);
        }
        return 0;
    }

    static pid_t server;
    static std::string displayName;
    Display* probe = nullptr;
    Window root = 0;
};

pid_t XvfbTest::server = 0;
std::string XvfbTest::displayName;

enum class Closer { Key, Button, Delete };

TEST_F(XvfbTest, WindowHasTheComputedGeometryAndClosesOnInput) {
    XFontStruct* font = XLoadQueryFont(probe, "fixed");
    ASSERT_NE(font, nullptr) << "font \"fixed\" missing (xfonts-base)";
    int const lineHeight = (font->max_bounds.ascent + font->max_bounds.descent) * 3 / 2;
    auto widthOf = [font](std::string const& line) {
        return XTextWidth(font, line.data(), static_cast<int>(line.size()));
    };
    std::string const wide(200, 'W');
    struct Case {
        char const* name;
        std::string text;
        Closer closer;
        int width;
        int height;
    };
    Case const cases[] = {
        {"empty text", "", Closer::Key, 100, lineHeight + 100},
        {"three lines", "a\nlonger line\nccc", Closer::Button, widthOf("longer line") + 80,
         3 * lineHeight + 100},
        {"wider than the screen", wide, Closer::Delete, 640, lineHeight + 100},
    };
    XFreeFont(probe, font);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto box =
            std::async(std::launch::async, [&c] { DURV::MsgBox("Box title", c.text.c_str(), 0); });
        Window const window = WaitForMappedWindow();
        ASSERT_NE(window, 0u);

        char* title = nullptr;
        XFetchName(probe, window, &title);
        EXPECT_STREQ(title, "Box title");
        XFree(title);
        Window parent;
        int x, y;
        unsigned width, height, border, depth;
        XGetGeometry(probe, window, &parent, &x, &y, &width, &height, &border, &depth);
        EXPECT_EQ(static_cast<int>(width), c.width);
        EXPECT_EQ(static_cast<int>(height), c.height);
        EXPECT_EQ(x, (640 - c.width) / 2);
        EXPECT_EQ(y, (480 - c.height) / 2);

        XEvent event{};
        long mask = 0;
        switch (c.closer) {
        case Closer::Key:
            event.type = KeyPress;
            mask = KeyPressMask;
            break;
        case Closer::Button:
            event.type = ButtonPress;
            mask = ButtonPressMask;
            break;
        case Closer::Delete:
            event.type = ClientMessage;
            event.xclient.message_type = XInternAtom(probe, "WM_PROTOCOLS", False);
            event.xclient.format = 32;
            event.xclient.data.l[0] =
                static_cast<long>(XInternAtom(probe, "WM_DELETE_WINDOW", False));
            break;
        }
        event.xany.window = window;
        XSendEvent(probe, window, False, mask, &event);
        XFlush(probe);
        ASSERT_EQ(box.wait_for(GenerousWait), std::future_status::ready);
    }
}

TEST_F(XvfbTest, EitherSilenceVariableReturnsWithoutAWindowEvenWhenEmpty) {
    for (char const* variable : {"SILENT", "DURVAK_SILENT"}) {
        SCOPED_TRACE(variable);
        setenv(variable, "", 1);
        auto box = std::async(std::launch::async, [] { DURV::MsgBox("quiet", "text", 1); });
        ASSERT_EQ(box.wait_for(GenerousWait), std::future_status::ready);
        XSync(probe, False);
        EXPECT_EQ(XPending(probe), 0);
        unsetenv(variable);
    }
}

// With stdout a pipe (fully buffered), the console line is out before the window blocks: a
// process ended while its box is open has still printed it.
TEST_F(XvfbTest, ConsoleLineIsOutBeforeTheWindowBlocks) {
    struct Case {
        int type;
        char const* line;
    };
    Case const cases[] = {{1, "Warning: kept: line\n"}, {0, "kept: line\n"}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.type);
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        std::fflush(stdout); // nothing of ours may be copied into the child's buffer
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            dup2(pipeEnds[1], STDOUT_FILENO);
            close(pipeEnds[0]);
            close(pipeEnds[1]);
            DURV::MsgBox("kept", "line", c.type);
            _exit(0);
        }
        close(pipeEnds[1]);
        const Window window = WaitForMappedWindow();
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        std::string printed;
        char buffer[256];
        for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
            printed.append(buffer, static_cast<size_t>(n));
        close(pipeEnds[0]);
        EXPECT_NE(window, 0u);
        EXPECT_EQ(printed, c.line);
    }
}

int previousCalls = 0;
int RecordingIOHandler(Display*) {
    ++previousCalls;
    return 0;
}

// Two boxes install the handlers twice; the saved handler must still be the one from before the
// first box, not the message box's own (which would call itself without end).
TEST_F(XvfbTest, IOErrorHandlerChainsToThePreviousOneAfterTwoBoxes) {
    XSetIOErrorHandler(RecordingIOHandler);
    for (int i = 0; i < 2; ++i) {
        auto box = std::async(std::launch::async, [] { DURV::MsgBox("twice", "x", 0); });
        Window const window = WaitForMappedWindow();
        ASSERT_NE(window, 0u);
        XEvent event{};
        event.type = KeyPress;
        event.xany.window = window;
        XSendEvent(probe, window, False, KeyPressMask, &event);
        XFlush(probe);
        ASSERT_EQ(box.wait_for(GenerousWait), std::future_status::ready);
    }
    XIOErrorHandler installed = XSetIOErrorHandler(nullptr);
    ASSERT_NE(installed, RecordingIOHandler);
    previousCalls = 0;
    installed(probe);
    EXPECT_EQ(previousCalls, 1);
}

TEST(DURVMsgBoxWithoutDisplay, PrintsOnlyTheConsoleLine) {
    if (Display* fallback = XOpenDisplay(":0")) {
        XCloseDisplay(fallback);
        GTEST_SKIP() << "a display :0 answers here";
    }
    Silence(false);
    setenv("DISPLAY", ":199", 1);
    testing::internal::CaptureStdout();
    DURV::MsgBox("T", "nowhere", 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "T: nowhere\n");
    Silence(true);
}

} // namespace
