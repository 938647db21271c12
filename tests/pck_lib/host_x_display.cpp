// The host's own use of X beside a package: its error handlers and a connection of its own.
#include "host_x_display.h"

#include <atomic>
#include <cstdlib>

#include <X11/Xlib.h>

#include "xvfb_server.h"

namespace {

// A window number the server never gave out.
constexpr Window kNoSuchWindow = 0x7fffff01;

// Counted by CountingErrorHandler from whichever thread Xlib calls it on, reset to zero by the
// constructor, and read by ErrorsAfterABadRequest.
std::atomic<int> errors{0};

int CountingErrorHandler(Display*, XErrorEvent*) {
    ++errors;
    return 0;
}

int HostIOErrorHandler(Display*) {
    // _Exit skips atexit handlers and static destructors, so the parent sees IOErrorStatus
    // unchanged.
    std::_Exit(HostXDisplay::IOErrorStatus);
}

} // namespace

HostXDisplay::HostXDisplay(std::string const& displayName) {
    m_display = XOpenDisplay(displayName.c_str());
    if (!m_display)
        return;
    // Root substructure events report each window mapped on the display; XSync sends the selection
    // before any box can appear.
    XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
    XSync(m_display, False);
    XSetErrorHandler(CountingErrorHandler);
    XSetIOErrorHandler(HostIOErrorHandler);
    // Zeroed after the handlers go in, so the count covers only errors since this connection
    // opened.
    errors = 0;
}

HostXDisplay::~HostXDisplay() {
    XSetErrorHandler(nullptr);
    XSetIOErrorHandler(nullptr);
    if (m_display)
        XCloseDisplay(m_display);
}

bool HostXDisplay::CloseNextBox() {
    Window const box = NextBox();
    if (box == 0)
        return false;
    CloseBox(box);
    return true;
}

unsigned long HostXDisplay::NextBox() {
    return WaitForMappedWindow(m_display);
}

void HostXDisplay::CloseBox(unsigned long box) {
    PressKeyIn(m_display, box);
}

HostXDisplay::Handlers HostXDisplay::HostHandlers() {
    return {reinterpret_cast<void const*>(CountingErrorHandler),
            reinterpret_cast<void const*>(HostIOErrorHandler)};
}

HostXDisplay::Handlers HostXDisplay::InstalledHandlers() {
    // XSetErrorHandler and XSetIOErrorHandler return the previous handler, so reading what is
    // installed also installs the host's.
    return {reinterpret_cast<void const*>(XSetErrorHandler(CountingErrorHandler)),
            reinterpret_cast<void const*>(XSetIOErrorHandler(HostIOErrorHandler))};
}

void HostXDisplay::InstallErrorHandler() {
    XSetErrorHandler(CountingErrorHandler);
}

int HostXDisplay::ErrorsAfterABadRequest() {
    XMapWindow(m_display, kNoSuchWindow);
    // XSync waits for the server's reply, so the error has reached the handler before the count is
    // read.
    XSync(m_display, False);
    return errors.load();
}
