// A message for the person at the machine: one console line, then a small X11 window.
#include "durv_msgbox.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr int TypeWarning = 1;
constexpr int TypeError = 2;
constexpr int MarginWidth = 80;
constexpr int MinimumWidth = 100;
constexpr int MarginHeight = 100;
constexpr useconds_t PollInterval = 10000; // microseconds between two looks at the event queue

// The handlers that were installed before ours; never ours themselves, nor another package's.
std::atomic<XErrorHandler> X_handler{nullptr};
std::atomic<XIOErrorHandler> XIO_handler{nullptr};
std::mutex handlerMutex;
// The boxes whose connection is open, and whether ours were installed for them; guarded by
// handlerMutex.
int boxesShown = 0;
bool installedForBoxes = false;

int x_errhandler(Display* display, XErrorEvent* event) {
    char text[1024];
    XGetErrorText(display, event->error_code, text, sizeof text);
    std::printf("X11 error: %s\n", text);
    return 0;
}

int xio_errhandler(Display* display) {
    XIOErrorHandler previous = XIO_handler.load();
    return previous ? previous(display) : 0;
}

// Whether handler is code of another package: of a loaded object, not the program, that exports
// the package entry point. Two packages of this tree in one process each have their own
// handlers; neither may save the other's as its predecessor, since it would put it back when
// its own last box closes, after the other's boxes closed or the other was unloaded.
bool AnotherPackagesHandler(void* handler) {
    Dl_info info;
    if (handler == nullptr || dladdr(handler, &info) == 0)
        return false;
    void* const object = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    void* const program = dlopen(nullptr, RTLD_LAZY);
    // The program's handle would look the name up in every object of the global scope.
    bool const package =
        object != nullptr && object != program && dlsym(object, "DURVPckInit") != nullptr;
    if (object != nullptr)
        dlclose(object);
    if (program != nullptr)
        dlclose(program);
    return package;
}

// Installs previous in place of ours, unless another handler has replaced ours since: that one
// stays.
template <typename Handler>
void PutBack(Handler (*install)(Handler), Handler ours, Handler previous) {
    Handler const installed = install(previous);
    if (installed != ours)
        install(installed);
}

// Under handlerMutex.
void PutBackPrevious() {
    PutBack(XSetErrorHandler, x_errhandler, X_handler.load());
    PutBack(XSetIOErrorHandler, xio_errhandler, XIO_handler.load());
}

// Puts the handlers from before the first box back when the package is unloaded (or the
// process ends), where ours are still installed although no box is shown: the host may have
// put them back after one of its own. After an unload an X error must not jump into the
// package's unmapped code.
class HandlersRestoredAtExit {
public:
    HandlersRestoredAtExit() = default;
    ~HandlersRestoredAtExit() {
        std::lock_guard<std::mutex> lock(handlerMutex);
        PutBackPrevious();
    }
    HandlersRestoredAtExit(HandlersRestoredAtExit const&) = delete;
    HandlersRestoredAtExit& operator=(HandlersRestoredAtExit const&) = delete;
};

// Our handlers, installed while at least one box's connection is open and put back when the
// last one closes. Where another package's handlers are installed (its box is shown), they stay
// and serve our boxes too: ours are not installed over them, so that neither package saves the
// other's. Left installed between boxes, ours would be saved as another package's predecessors.
class ErrorHandlersInstalled {
public:
    // A handler replaced is kept only when it is not ours: saving xio_errhandler as its own
    // predecessor would make it recurse without end.
    ErrorHandlersInstalled() {
        std::lock_guard<std::mutex> lock(handlerMutex);
        // Registered for exit before the first install, so that it undoes it.
        static HandlersRestoredAtExit const restored;
        if (boxesShown++ > 0)
            return;
        XErrorHandler const previousError = XSetErrorHandler(x_errhandler);
        XIOErrorHandler const previous = XSetIOErrorHandler(xio_errhandler);
        if (AnotherPackagesHandler(reinterpret_cast<void*>(previousError))) {
            XSetErrorHandler(previousError);
            XSetIOErrorHandler(previous);
            installedForBoxes = false;
            return;
        }
        installedForBoxes = true;
        if (previousError != x_errhandler)
            X_handler = previousError;
        // Another package's I/O error handler may be installed under the host's error handler
        // (the host put its own back while that package's box was shown), or two packages'
        // first boxes install at once: Xlib's default stands in for it, as that package may be
        // unloaded before this one puts it back.
        if (previous != xio_errhandler)
            XIO_handler =
                AnotherPackagesHandler(reinterpret_cast<void*>(previous)) ? nullptr : previous;
    }
    ~ErrorHandlersInstalled() {
        std::lock_guard<std::mutex> lock(handlerMutex);
        if (--boxesShown == 0 && installedForBoxes)
            PutBackPrevious();
    }
    ErrorHandlersInstalled(ErrorHandlersInstalled const&) = delete;
    ErrorHandlersInstalled& operator=(ErrorHandlersInstalled const&) = delete;
};

void PrintConsoleLine(char const* title, char const* text, int type) {
    if (type == TypeWarning)
        std::printf("Warning: %s: %s\n", title, text);
    else if (type == TypeError)
        std::fprintf(stderr, "Error: %s: %s\n", title, text);
    else
        std::printf("%s: %s\n", title, text);
    // The window may block until the process is ended: the line must not wait in a buffer.
    std::fflush(stdout);
}

std::vector<std::string> SplitLines(char const* text) {
    std::vector<std::string> lines(1);
    for (char const* c = text; *c; ++c) {
        if (*c == '\n')
            lines.emplace_back();
        else
            lines.back() += *c;
    }
    return lines;
}

// Shows the window on an open display and blocks until it is closed; frees what it made.
void ShowWindow(Display* display, XFontStruct* font, char const* title,
                std::vector<std::string> const& lines) {
    int const screen = DefaultScreen(display);
    int const screenWidth = DisplayWidth(display, screen);
    int const screenHeight = DisplayHeight(display, screen);
    int const lineCount = static_cast<int>(lines.size());
    int const lineHeight = (font->max_bounds.ascent + font->max_bounds.descent) * 3 / 2;

    int textWidth = 0;
    for (std::string const& line : lines) {
        int direction, ascent, descent;
        XCharStruct overall{};
        XTextExtents(font, line.data(), static_cast<int>(line.size()), &direction, &ascent,
                     &descent, &overall);
        textWidth = std::max(textWidth, static_cast<int>(overall.width));
    }
    int const windowWidth = std::min(std::max(textWidth + MarginWidth, MinimumWidth), screenWidth);
    int const windowHeight = lineCount * lineHeight + MarginHeight;
    int const x = (screenWidth - windowWidth) / 2;
    int const y = (screenHeight - windowHeight) / 2;

    unsigned long const black = BlackPixel(display, screen);
    unsigned long const white = WhitePixel(display, screen);
    Window const window = XCreateSimpleWindow(display, RootWindow(display, screen), x, y,
                                              windowWidth, windowHeight, 0, black, white);
    XSelectInput(display, window, KeyPressMask | ButtonPressMask | ExposureMask);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteWindow, 1);
    XStoreName(display, window, title);

    XGCValues values{};
    values.foreground = black;
    values.background = white;
    values.font = font->fid;
    values.graphics_exposures = False;
    GC const gc = XCreateGC(display, window,
                            GCForeground | GCBackground | GCFont | GCGraphicsExposures, &values);
    XMoveWindow(display, window, x, y);
    XMapWindow(display, window);
    XMoveWindow(display, window, x, y);

    int const textX = (windowWidth - textWidth) / 2;
    int const firstBaseline = (windowHeight - (lineCount - 1) * lineHeight) / 2;
    for (;;) {
        while (XPending(display) == 0)
            usleep(PollInterval);
        XEvent event;
        XNextEvent(display, &event);
        if (event.xany.window == window) {
            if (event.type == KeyPress || event.type == ButtonPress)
                break;
            if (event.type == ClientMessage &&
                static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow)
                break;
            if (event.type == Expose) {
                XClearWindow(display, window);
                for (int i = 0; i < lineCount; ++i)
                    XDrawString(display, window, gc, textX, firstBaseline + i * lineHeight,
                                lines[i].data(), static_cast<int>(lines[i].size()));
            }
        }
        usleep(PollInterval);
    }
    XFreeGC(display, gc);
    XDestroyWindow(display, window);
}

} // namespace

void DURV::MsgBox(char const* title, char const* text, int type) {
    if (!title)
        title = "";
    if (!text)
        text = "";
    PrintConsoleLine(title, text, type);
    if (std::getenv("SILENT") || std::getenv("DURVAK_SILENT"))
        return;

    Display* display = XOpenDisplay(nullptr);
    if (!display)
        display = XOpenDisplay(":0");
    if (!display)
        return;
    ErrorHandlersInstalled const handlers;
    XFontStruct* font = XLoadQueryFont(display, "fixed");
    if (!font) {
        XCloseDisplay(display);
        return;
    }
    ShowWindow(display, font, title, SplitLines(text));
    XFreeFont(display, font);
    XCloseDisplay(display);
}
