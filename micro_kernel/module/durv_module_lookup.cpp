// Element lookup by name and position, presence tests, and the module's reports and errors.
#include <cstring>

#include "durv_action.h"
#include "durv_input.h"
#include "durv_kernel_interface.h"
#include "durv_module.h"
#include "durv_output.h"
#include "durv_property.h"
#include "durv_report.h"
#include "durv_streamed_string.h"
#include "durv_value_lock_given_back.h"

namespace {

// Inputs, outputs and actions compare their short names exactly; a null name matches nothing.
bool SameText(char const* shortName, char const* wanted) {
    return shortName != nullptr && wanted != nullptr && std::strcmp(shortName, wanted) == 0;
}

bool Matches(DURVInput* input, char const* wanted) {
    return SameText(input->ShortName(), wanted);
}

bool Matches(DURVOutput* output, char const* wanted) {
    // An output's short name is read from its DURVOutputImplementation, so any output in the list
    // must be one.
    return SameText(static_cast<DURVOutputImplementation*>(output)->shortName.data, wanted);
}

// A property's short name is a string; a null name equals the empty one.
bool Matches(DURVProperty* property, char const* wanted) {
    return property->ShortName() == DURVStackedString<40>(wanted);
}

bool Matches(DURVAction* action, char const* wanted) {
    return SameText(action->ShortName().data, wanted);
}

// The tail of a lookup failure: " of <kind> <module name>".
void AppendOwner(DURVStreamedString& text, DURVModule const& module) {
    text << " of " << module.Kind() << " " << module.NameText();
}

// The caller's guard holds module.ioLock, which guards list; a failure gives it back before it
// reports.
template <typename T>
T* FindByName(DURVModule& module, DURVMutexGuard& guard, DURVList<T*>& list, char const* wanted,
              char const* word) DURV_REQUIRES(guard) {
    // This is a linear search in list order, so when two elements share a name, the first one
    // wins.
    for (T* element : list) {
        if (Matches(element, wanted))
            return element;
    }
    guard.Unlock();
    DURVStreamedString text;
    // For example, a missing input named gain gives "Trying to access unknown input gain of <kind>
    // <module name>".
    text << "Trying to access unknown " << word << " " << wanted;
    AppendOwner(text, module);
    DURVPrivate::KernelError(text.data, 1);
}

template <typename T>
T* FindByIndex(DURVModule& module, DURVMutexGuard& guard, DURVList<T*>& list, int i,
               char const* word) DURV_REQUIRES(guard) {
    // Positions count from 0 in list order. With three elements, i = 2 follows Next twice from
    // First and yields the third. i = 3 or i = -1 fails with a text such as "Trying to access
    // unknown output #3".
    if (i >= 0 && i < list.count) {
        DURVListItem<T*>* item = list.First();
        for (int k = 0; k < i; ++k)
            item = item->Next();
        return item->value;
    }
    guard.Unlock();
    DURVStreamedString text;
    text << "Trying to access unknown " << word << " #" << i;
    AppendOwner(text, module);
    DURVPrivate::KernelError(text.data, 1);
}

// Only the elements before the re-declaration cursor count (the whole list without one). The
// caller holds the module's ioLock.
template <typename T>
bool IsPresent(DURVList<T*>& list, DURVListItem<T*>* cursor, char const* wanted) {
    // With elements a, b, c and the cursor at c, "c" is not found and "a" is. A null cursor lets
    // the walk run to the end of the list.
    for (DURVListItem<T*>* item = list.First(); item != nullptr && item != cursor;
         item = item->Next()) {
        if (Matches(item->value, wanted))
            return true;
    }
    return false;
}

} // namespace

// The lookup takes ioLock, which guards the element lists, with valueLock given back for that
// time. This keeps ioLock ahead of valueLock when the call comes from a callback whose thread
// already holds valueLock.
DURVInput* DURVModule::Input(const char* elementName) {
    DURVPrivate::ValueLockGivenBack inOrder(*this);
    DURVMutexGuard guard(ioLock);
    return FindByName(*this, guard, inputs, elementName, "input");
}

DURVOutput* DURVModule::Output(const char* elementName) {
    DURVPrivate::ValueLockGivenBack inOrder(*this);
    DURVMutexGuard guard(ioLock);
    return FindByName(*this, guard, outputs, elementName, "output");
}

DURVProperty* DURVModule::Property(const char* elementName) {
    DURVPrivate::ValueLockGivenBack inOrder(*this);
    DURVMutexGuard guard(ioLock);
    return FindByName(*this, guard, properties, elementName, "property");
}

DURVAction* DURVModule::Action(const char* elementName) {
    DURVPrivate::ValueLockGivenBack inOrder(*this);
    DURVMutexGuard guard(ioLock);
    return FindByName(*this, guard, actions, elementName, "action");
}

// This uses the same lock order as the lookups by name: valueLock is given back, then ioLock is
// held while the list is walked.
DURVInput* DURVModule::Input(int i) {
    DURVPrivate::ValueLockGivenBack inOrder(*this);
    DURVMutexGuard guard(ioLock);
    return FindByIndex(*this, guard, inputs, i, "input");
}

DURVOutput* DURVModule::Output(int i) {
    DURVPrivate::ValueLockGivenBack inOrder(*this);
    DURVMutexGuard guard(ioLock);
    return FindByIndex(*this, guard, outputs, i, "output");
}

DURVProperty* DURVModule::Property(int i) {
    DURVPrivate::ValueLockGivenBack inOrder(*this);
    DURVMutexGuard guard(ioLock);
    return FindByIndex(*this, guard, properties, i, "property");
}

DURVAction* DURVModule::Action(int i) {
    DURVPrivate::ValueLockGivenBack inOrder(*this);
    DURVMutexGuard guard(ioLock);
    return FindByIndex(*this, guard, actions, i, "action");
}

// Unlike Input, an unknown name here reports nothing and throws nothing; the answer is just false.
bool DURVModule::HasInput(const char* elementName) {
    DURVPrivate::ValueLockGivenBack inOrder(*this);
    DURVMutexGuard guard(ioLock);
    return IsPresent(inputs, inputCursor, elementName);
}

bool DURVModule::HasOutput(const char* elementName) {
    DURVPrivate::ValueLockGivenBack inOrder(*this);
    DURVMutexGuard guard(ioLock);
    return IsPresent(outputs, outputCursor, elementName);
}

bool DURVModule::HasProperty(const char* elementName) {
    DURVPrivate::ValueLockGivenBack inOrder(*this);
    DURVMutexGuard guard(ioLock);
    return IsPresent(properties, propertyCursor, elementName);
}

bool DURVModule::HasAction(const char* elementName) {
    DURVPrivate::ValueLockGivenBack inOrder(*this);
    DURVMutexGuard guard(ioLock);
    return IsPresent(actions, actionCursor, elementName);
}

void DURVModule::Report(const char* text, int severity, int level) {
    DURVStreamedString prefixed;
    // The text is prefixed with the module's kind and name, as in "<kind> <name>: text", before it
    // goes to the kernel's report with the given severity and level.
    prefixed << Kind() << " " << NameCopy() << ": " << text;
    DURVPrivate::Report(prefixed.data, severity, level, false);
}

void DURVModule::Error(const char* text, int level, ErrorCode code) {
    {
        // The last error code and text are stored under moduleRecordLock. This happens before the
        // error state is set and signalled, so they are in place by the time the kernel is told of
        // the new state.
        DURVMutexGuard guard(DURVPrivate::moduleRecordLock);
        lastErrorCode = code;
        lastErrorText = text;
    }
    SetErrorState(true);
    // The kernel is passed the state read after SetErrorState(true), so the signal carries the
    // error state just set.
    DURVPrivate::kernel->SignalComponentState(NameCopy().data, GetState());
    Report(text, DURVSeverity::Error, level);
    // Error always ends by throwing ModuleError after the report, so the code after a call to it
    // runs only when a subclass overrides it.
    throw DURVPrivate::ModuleError;
}
