// A message for the person at the machine: one console line, then a small X11 window.
#pragma once

namespace DURV {
// Prints "<title>: <text>" on the console (type 1 "Warning: " on stdout, type 2 "Error: " on
// stderr, any other type without prefix on stdout). Then, unless "SILENT" or "DURVAK_SILENT"
// is set in the environment (any value), shows the text in a window centred on the display of
// the environment (or ":0") and blocks the calling thread until the window is closed, a key is
// pressed or the window is clicked. Without a display or the "fixed" font only the console line
// is shown. Null title or text count as empty. Installs process-wide X error handlers that
// print X protocol errors and hand broken connections to the handler installed before them;
// they stay installed after the call, and the package's unload puts the handlers from before
// the first box back wherever its own are still the installed ones.
// Thread-safe: each call opens its own display connection.
void MsgBox(char const* title, char const* text, int type);
} // namespace DURV
