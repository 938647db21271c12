// The SDK's message box entries: a message shown to the person at the machine.
#pragma once

namespace DURVPrivate {
// Shows the text with DURV::MsgBox under the title "Durvak Engine" (engineTitle true) or
// "Durvak"; type 1 warning, 2 error, other values a plain message; the level is not used.
// Blocks until the box is closed (not at all when "SILENT" or "DURVAK_SILENT" is set).
// Thread-safe, as DURV::MsgBox; the box blocks only the calling thread.
void MessageBox(char const* text, int type, int level, bool engineTitle);
} // namespace DURVPrivate

namespace DURV {
// DURVPrivate::MessageBox under the title "Durvak".
void MessageBox(char const* text, int type, int level);
} // namespace DURV
