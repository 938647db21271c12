// The host's own use of X beside a package: its error handlers and a connection of its own.
// The header leaves Xlib out: its macros clash with the kernel interface's names.
#pragma once

#include <string>
#include <utility>

struct _XDisplay; // Xlib's Display

// Opens a connection to a display that watches the windows mapped on it, and installs the
// host's own X error handlers: the error handler counts the protocol errors, the I/O error
// handler ends the process with IOErrorStatus. Reentrant.
class HostXDisplay {
public:
    using Handlers = std::pair<void const*, void const*>; // error handler, I/O error handler
    // The exit status of the process once an I/O error (a lost server) reached the host.
    static constexpr int IOErrorStatus = 71;

    explicit HostXDisplay(std::string const& displayName);
    // Puts the library's default handlers back and closes the connection.
    ~HostXDisplay();
    HostXDisplay(HostXDisplay const&) = delete;
    HostXDisplay& operator=(HostXDisplay const&) = delete;

    bool Opened() const { return m_display != nullptr; }
    // Closes the next window mapped on the display (a message box) with a key press; false when
    // none comes within the generous wait.
    bool CloseNextBox();
    // The next window mapped on the display (a message box), or 0 when none comes within the
    // generous wait; CloseBox closes it.
    unsigned long NextBox();
    void CloseBox(unsigned long box);
    // The host's two handlers.
    static Handlers HostHandlers();
    // The handlers installed now; the host's are installed afterwards.
    Handlers InstalledHandlers();
    // Installs the host's error handler again and leaves the I/O error handler installed, as an
    // error trap of the host does.
    static void InstallErrorHandler();
    // Maps a window that does not exist and waits for the error; the number of errors the
    // host's handler has counted since the handlers were installed.
    int ErrorsAfterABadRequest();

private:
    _XDisplay* m_display = nullptr;
};
