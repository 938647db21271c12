// The SDK's message box entries: a message shown to the person at the machine.
#include "durv_message_box.h"

#include "durv_msgbox.h"

void DURVPrivate::MessageBox(char const* text, int type, int, bool engineTitle) {
    DURV::MsgBox(engineTitle ? "Durvak Engine" : "Durvak", text, type);
}

void DURV::MessageBox(char const* text, int type, int level) {
    DURVPrivate::MessageBox(text, type, level, false);
}
