// A message for the person at the machine: one console line, then a small X11 window.
#pragma once

namespace DURV {
// Prints "<title>: <text>" on the console (type 1 "Warning: " on stdout, type 2 "Error: " on
// stderr, any other type without prefix on stdout). Then, unless "SILENT" or "DURVAK_SILENT"
// is set in the environment (any value), shows the text in a window centred on the display of
// the environment (or ":0") and blocks the calling thread until the window is closed, a key is
// pressed or the window is clicked. Without a display or the "fixed" font only the console line
// is shown. Null title or text count as empty. While a window is shown, process-wide X error
// handlers print X protocol errors and hand broken connections to the handler installed before
// them; when the last window shown closes, the handlers from before are put back wherever the
// box's are still the installed ones (so are they at the package's unload).
// Thread-safe: each call opens its own display connection.
void MsgBox(char const* title, char const* text, int type);
} // namespace DURV
