// The console-and-X11 message box: console lines, silencing, and the window on a private Xvfb.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "durv_msgbox.h"
#include "generous_wait.h"
#include "xvfb_server.h"

namespace {

// Only SILENT is toggled here. DURVAK_SILENT is always cleared, so it cannot keep boxes quiet
// across tests.
void Silence(bool silent) {
    if (silent)
        setenv("SILENT", "1", 1);
    else
        unsetenv("SILENT");
    unsetenv("DURVAK_SILENT");
}

TEST(DURVMsgBox, ConsoleLineFollowsTheType) {
    // While silenced, each call only prints its console line, so no window appears.
    Silence(true);
    struct Case {
        char const* title;
        char const* text;
        int type;
        char const* out;
        char const* err;
    };
    // Type 1 adds "Warning: ", and type 2 goes to stderr with "Error: ". Other types print plain
    // to stdout, and a null title or text prints as empty.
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

// A private X server for the tests of one suite.
class XvfbTest : public testing::Test {
protected:
    // One server serves every test of the suite and is deleted after the last one. Boxes are then
    // silenced again, so later suites open no windows.
    static void SetUpTestSuite() { server = new XvfbServer; }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
        Silence(true);
    }

    void SetUp() override {
        if (!XvfbServer::Available())
            GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
        ASSERT_TRUE(server->Started()) << "Xvfb did not start";
        setenv("DISPLAY", server->DisplayName().c_str(), 1);
        Silence(false);
        // A separate connection, the probe, watches the root window for substructure events, so
        // each box's top-level window is seen when it is mapped. XSync makes sure the server has
        // the selection before any box starts.
        probe = XOpenDisplay(server->DisplayName().c_str());
        ASSERT_NE(probe, nullptr);
        root = DefaultRootWindow(probe);
        XSelectInput(probe, root, SubstructureNotifyMask);
        XSync(probe, False);
    }
    void TearDown() override {
        if (probe)
            XCloseDisplay(probe);
        // Silence is set again, so a test that fails midway leaves no later box opening a window.
        Silence(true);
    }

    Window WaitForMappedWindow() { return ::WaitForMappedWindow(probe); }

    static XvfbServer* server;
    Display* probe = nullptr;
    Window root = 0;
};

XvfbServer* XvfbTest::server = nullptr;

enum class Closer { Key, Button, Delete };

TEST_F(XvfbTest, WindowHasTheComputedGeometryAndClosesOnInput) {
    XFontStruct* font = XLoadQueryFont(probe, "fixed");
    ASSERT_NE(font, nullptr) << "font \"fixed\" missing (xfonts-base)";
    // Worked value: a font with ascent 11 and descent 2 gives 13 × 3 / 2 = 19 pixels a line, with
    // integer division dropping the half.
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
    // Width is the widest line plus 80, at least 100 and capped at 640. Height is the number of
    // lines times the line height plus 100, and the empty text counts as one line.
    Case const cases[] = {
        {"empty text", "", Closer::Key, 100, lineHeight + 100},
        {"three lines", "a\nlonger line\nccc", Closer::Button, widthOf("longer line") + 80,
         3 * lineHeight + 100},
        {"wider than the screen", wide, Closer::Delete, 640, lineHeight + 100},
    };
    // The font is only needed for the expected widths, so it is freed before any box runs.
    XFreeFont(probe, font);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The box blocks until it is closed, so it runs on its own thread. c is captured by
        // reference, which holds because the future is waited for within the same iteration.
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
        // The box is centred on a 640 by 480 screen; for the three-line case, x is (640 − width) /
        // 2.
        EXPECT_EQ(x, (640 - c.width) / 2);
        EXPECT_EQ(y, (480 - c.height) / 2);

        // Each case closes the box in a different way, all as events sent to its window: a key
        // press, a button press, or the window manager's delete request.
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
        // The box must return once its event arrives.
        ASSERT_EQ(box.wait_for(GenerousWait), std::future_status::ready);
    }
}

TEST_F(XvfbTest, EitherSilenceVariableReturnsWithoutAWindowEvenWhenEmpty) {
    for (char const* variable : {"SILENT", "DURVAK_SILENT"}) {
        SCOPED_TRACE(variable);
        // An empty value already counts as set.
        setenv(variable, "", 1);
        auto box = std::async(std::launch::async, [] { DURV::MsgBox("quiet", "text", 1); });
        ASSERT_EQ(box.wait_for(GenerousWait), std::future_status::ready);
        // After the sync, no pending event on the probe means no window was mapped for the box.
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
            // The child's stdout becomes the pipe, which makes it fully buffered.
            dup2(pipeEnds[1], STDOUT_FILENO);
            close(pipeEnds[0]);
            close(pipeEnds[1]);
            DURV::MsgBox("kept", "line", c.type);
            _exit(0);
        }
        // The parent closes its write end, so the read loop ends once the killed child's end is
        // closed too.
        close(pipeEnds[1]);
        const Window window = WaitForMappedWindow();
        // SIGKILL ends the child without running any exit flush, so whatever the pipe holds was
        // written before the window blocked.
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

// Counts calls of the handler that was installed before any box.
int previousCalls = 0;
int RecordingIOHandler(Display*) {
    ++previousCalls;
    return 0;
}

// Two boxes shown at once install the handlers once: the saved handler is the one from before the
// first box, not the box's own (which would call itself without end). It is back once both boxes
// are closed, so that nothing of the box stays installed for another package's box to save.
TEST_F(XvfbTest, HandlersChainToThePreviousOneWhileBoxesShowAndAreBackAfterwards) {
    XSetIOErrorHandler(RecordingIOHandler);
    // XSetErrorHandler returns the handler it replaces. Setting null and putting the result back
    // reads the current handler without changing it.
    XErrorHandler const hostError = XSetErrorHandler(nullptr);
    XSetErrorHandler(hostError);
    auto first = std::async(std::launch::async, [] { DURV::MsgBox("first", "x", 0); });
    Window const firstWindow = WaitForMappedWindow();
    ASSERT_NE(firstWindow, 0u);
    auto second = std::async(std::launch::async, [] { DURV::MsgBox("second", "x", 0); });
    Window const secondWindow = WaitForMappedWindow();
    ASSERT_NE(secondWindow, 0u);

    // The same swap reads the IO handler. The one installed while boxes show must differ from the
    // recording handler, and calling it once must reach the recording handler exactly once.
    XIOErrorHandler const installed = XSetIOErrorHandler(nullptr);
    XSetIOErrorHandler(installed);
    ASSERT_NE(installed, RecordingIOHandler);
    previousCalls = 0;
    installed(probe);
    EXPECT_EQ(previousCalls, 1);

    PressKeyIn(probe, firstWindow);
    ASSERT_EQ(first.wait_for(GenerousWait), std::future_status::ready);
    // After the first box closes, its handler is still installed, since the second box still
    // shows.
    EXPECT_EQ(XSetIOErrorHandler(installed), installed) << "put back while a box shows";
    PressKeyIn(probe, secondWindow);
    ASSERT_EQ(second.wait_for(GenerousWait), std::future_status::ready);
    // With both boxes closed, the recording handler and the original error handler are in place
    // again.
    EXPECT_EQ(XSetIOErrorHandler(nullptr), RecordingIOHandler);
    EXPECT_EQ(XSetErrorHandler(nullptr), hostError);
}

TEST(DURVMsgBoxWithoutDisplay, PrintsOnlyTheConsoleLine) {
    // A display :0 that answers makes the test skip.
    if (Display* fallback = XOpenDisplay(":0")) {
        XCloseDisplay(fallback);
        GTEST_SKIP() << "a display :0 answers here";
    }
    Silence(false);
    // Display :199 is expected not to answer, so the box can only print its console line and
    // return.
    setenv("DISPLAY", ":199", 1);
    testing::internal::CaptureStdout();
    DURV::MsgBox("T", "nowhere", 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "T: nowhere\n");
    Silence(true);
}

} // namespace
