// A private X server (Xvfb) for the tests that show windows, and a window watcher on it. The
// header leaves Xlib out: its macros (Bool, CurrentTime) clash with the kernel interface's names.
#pragma once

#include <string>
#include <sys/types.h>

struct _XDisplay; // Xlib's Display

// Starts Xvfb on a free display number (never :0) with one 640x480 screen and stops it when the
// object goes. Available() tells whether Xvfb is installed at all (a test then skips, saying so);
// Started() whether this object's server answers. The server also ends with the thread that
// made the object, so that a test that crashes leaves none behind. Reentrant.
class XvfbServer {
public:
    static bool Available();

    XvfbServer();
    ~XvfbServer();
    XvfbServer(XvfbServer const&) = delete;
    XvfbServer& operator=(XvfbServer const&) = delete;

    bool Started() const { return m_server > 0; }
    // ":<number>", for DISPLAY and XOpenDisplay.
    std::string const& DisplayName() const { return m_displayName; }

private:
    bool WaitForServer(std::string const& lock);
    void Stop();

    pid_t m_server = 0;
    std::string m_displayName;
};

// The next window mapped among the children of the root window of probe, whose events the
// caller selected (SubstructureNotifyMask); 0 when none comes within the generous wait.
unsigned long WaitForMappedWindow(_XDisplay* probe);

// Sends a key press to the window, which closes a message box.
void PressKeyIn(_XDisplay* probe, unsigned long window);
