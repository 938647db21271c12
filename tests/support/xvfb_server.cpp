// A private X server (Xvfb) for the tests that show windows, and a window watcher on it.
#include "xvfb_server.h"

#include <chrono>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include "generous_wait.h"

namespace {

constexpr char const* kProgram = "/usr/bin/Xvfb";

pid_t LockOwner(std::string const& lock) {
    std::ifstream file(lock);
    long pid = 0;
    file >> pid;
    return static_cast<pid_t>(pid);
}

} // namespace

bool XvfbServer::Available() {
    return access(kProgram, X_OK) == 0;
}

XvfbServer::XvfbServer() {
    if (!Available())
        return;
    // Spread parallel test processes over the numbers; each one checks it owns its server.
    int const first = 101 + static_cast<int>(getpid() % 500);
    for (int number = first; number < first + 100 && m_server == 0; ++number) {
        std::string const lock = "/tmp/.X" + std::to_string(number) + "-lock";
        std::string const socket = "/tmp/.X11-unix/X" + std::to_string(number);
        if (access(lock.c_str(), F_OK) == 0 || access(socket.c_str(), F_OK) == 0)
            continue;
        m_displayName = ":" + std::to_string(number);
        pid_t const parent = getpid();
        m_server = fork();
        if (m_server == 0) {
            // The server ends with the test process, whatever ends it: a crashed test would
            // otherwise leave it running, holding the test's output open.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(127);
            execl(kProgram, "Xvfb", m_displayName.c_str(), "-screen", "0", "640x480x24",
                  "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        if (!WaitForServer(lock)) {
            Stop();
            m_server = 0;
        }
    }
}

XvfbServer::~XvfbServer() {
    if (m_server > 0)
        Stop();
}

// True once our own server answers: the display's lock file names our child.
bool XvfbServer::WaitForServer(std::string const& lock) {
    auto const end = std::chrono::steady_clock::now() + GenerousWait;
    while (std::chrono::steady_clock::now() < end) {
        if (Display* display = XOpenDisplay(m_displayName.c_str())) {
            XCloseDisplay(display);
            return LockOwner(lock) == m_server;
        }
        if (waitpid(m_server, nullptr, WNOHANG) == m_server)
            return false; // the display number was taken after all
        usleep(20000);
    }
    return false;
}

void XvfbServer::Stop() {
    kill(m_server, SIGTERM);
    waitpid(m_server, nullptr, 0);
}

unsigned long WaitForMappedWindow(_XDisplay* probe) {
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

void PressKeyIn(_XDisplay* probe, unsigned long window) {
    XEvent event{};
    event.type = KeyPress;
    event.xany.window = window;
    XSendEvent(probe, window, False, KeyPressMask, &event);
    XFlush(probe);
}
