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

namespace {

// Inputs, outputs and actions compare their short names exactly; a null name matches nothing.
bool SameText(char const* shortName, char const* wanted) {
    return shortName != nullptr && wanted != nullptr && std::strcmp(shortName, wanted) == 0;
}

bool Matches(DURVInput* input, char const* wanted) {
    return SameText(input->ShortName(), wanted);
}

bool Matches(DURVOutput* output, char const* wanted) {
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
    text << " of " << module.Kind() << " " << module.name;
}

template <typename T>
T* FindByName(DURVModule& module, DURVList<T*>& list, char const* wanted, char const* word) {
    {
        DURVMutexGuard guard(module.ioLock);
        for (T* element : list) {
            if (Matches(element, wanted))
                return element;
        }
    }
    DURVStreamedString text;
    text << "Trying to access unknown " << word << " " << wanted;
    AppendOwner(text, module);
    DURVPrivate::KernelError(text.data, 1);
}

template <typename T>
T* FindByIndex(DURVModule& module, DURVList<T*>& list, int i, char const* word) {
    {
        DURVMutexGuard guard(module.ioLock);
        if (i >= 0 && i < list.count) {
            DURVListItem<T*>* item = list.First();
            for (int k = 0; k < i; ++k)
                item = item->Next();
            return item->value;
        }
    }
    DURVStreamedString text;
    text << "Trying to access unknown " << word << " #" << i;
    AppendOwner(text, module);
    DURVPrivate::KernelError(text.data, 1);
}

// Only the elements before the re-declaration cursor count (the whole list without one).
template <typename T>
bool IsPresent(DURVModule& module, DURVList<T*>& list, DURVListItem<T*>* cursor,
               char const* wanted) {
    DURVMutexGuard guard(module.ioLock);
    for (DURVListItem<T*>* item = list.First(); item != nullptr && item != cursor;
         item = item->Next()) {
        if (Matches(item->value, wanted))
            return true;
    }
    return false;
}

} // namespace

DURVInput* DURVModule::Input(const char* elementName) {
    return FindByName(*this, inputs, elementName, "input");
}

DURVOutput* DURVModule::Output(const char* elementName) {
    return FindByName(*this, outputs, elementName, "output");
}

DURVProperty* DURVModule::Property(const char* elementName) {
    return FindByName(*this, properties, elementName, "property");
}

DURVAction* DURVModule::Action(const char* elementName) {
    return FindByName(*this, actions, elementName, "action");
}

DURVInput* DURVModule::Input(int i) {
    return FindByIndex(*this, inputs, i, "input");
}

DURVOutput* DURVModule::Output(int i) {
    return FindByIndex(*this, outputs, i, "output");
}

DURVProperty* DURVModule::Property(int i) {
    return FindByIndex(*this, properties, i, "property");
}

DURVAction* DURVModule::Action(int i) {
    return FindByIndex(*this, actions, i, "action");
}

bool DURVModule::HasInput(const char* elementName) {
    return IsPresent(*this, inputs, inputCursor, elementName);
}

bool DURVModule::HasOutput(const char* elementName) {
    return IsPresent(*this, outputs, outputCursor, elementName);
}

bool DURVModule::HasProperty(const char* elementName) {
    return IsPresent(*this, properties, propertyCursor, elementName);
}

bool DURVModule::HasAction(const char* elementName) {
    return IsPresent(*this, actions, actionCursor, elementName);
}

void DURVModule::Report(const char* text, int severity, int level) {
    DURVStreamedString prefixed;
    prefixed << Kind() << " " << name << ": " << text;
    DURVPrivate::Report(prefixed.data, severity, level, false);
}

void DURVModule::Error(const char* text, int level, ErrorCode code) {
    lastErrorCode = code;
    lastErrorText = text;
    SetErrorState(true);
    DURVPrivate::kernel->SignalComponentState(name, GetState());
    Report(text, DURVSeverity::Error, level);
    throw DURVPrivate::ModuleError;
}
