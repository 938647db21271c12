// The stand-in engine's kernel interface: the slots it serves.
#include "host_kernel.h"

#include <cstdio>

#include "durv_action.h"
#include "durv_property.h"
#include "durv_severity.h"
#include "host_element_name.h"

namespace {
constexpr char const* SeverityNames[] = {"info", "warning", "error"};

// Severities 0 to 2 index SeverityNames; any other value, such as 3 or -1, prints as "report"
// instead of reading outside the array.
char const* SeverityName(int severity) {
    return severity >= 0 && severity <= 2 ? SeverityNames[severity] : "report";
}

// Maps a null C string to an empty one, so map lookups and log texts never build a std::string
// from null.
std::string Text(char const* text) {
    return text ? text : "";
}
} // namespace

// The three defaults are ordinary property entries, so a test can overwrite them with the setters
// or drop them with RemoveProperty.
HostKernel::HostKernel(HostClock::Mode clockMode, HostSymbolLock::Kind symbolLock)
    : symbolLock_(symbolLock), clock_(clockMode) {
    SetIntegerProperty("Engine.shutdownTimeout", 10000000);
    SetBoolProperty("Engine.sequentialStart", false);
    SetTextProperty("Engine.version", "4.10");
}

// Clears the global only while it still points here, so destroying a kernel that a later Install
// replaced leaves the newer one installed.
HostKernel::~HostKernel() {
    if (DURVPrivate::kernel == this)
        DURVPrivate::kernel = nullptr;
}

void HostKernel::Install() {
    DURVPrivate::kernel = this;
}

// Returns a copy taken under the lock, so the caller can walk it while other threads go on
// reporting.
std::vector<HostKernel::ReportEntry> HostKernel::Reports() const {
    std::lock_guard<std::mutex> lock(reportMutex_);
    return reports_;
}

void HostKernel::ClearReports() {
    std::lock_guard<std::mutex> lock(reportMutex_);
    reports_.clear();
}

void HostKernel::SetEcho(bool echo, int leastSeverity) {
    std::lock_guard<std::mutex> lock(reportMutex_);
    echo_ = echo;
    echoLeastSeverity_ = leastSeverity;
}

void HostKernel::SetCheckLevel(int level) {
    checkLevel_ = level;
}

void HostKernel::SetBoolProperty(std::string const& name, bool value) {
    std::lock_guard<std::mutex> lock(propertyMutex_);
    // Only the field matching kind carries the value; the others are zeroed. Setting a name again
    // replaces its kind as well: after SetBoolProperty("Engine.version", true), EngineText finds
    // nothing for it.
    properties_[name] = EngineProperty{EngineProperty::Bool, value, 0, 0.0, {}};
}

void HostKernel::SetIntegerProperty(std::string const& name, long value) {
    std::lock_guard<std::mutex> lock(propertyMutex_);
    properties_[name] = EngineProperty{EngineProperty::Integer, false, value, 0.0, {}};
}

void HostKernel::SetFloatProperty(std::string const& name, double value) {
    std::lock_guard<std::mutex> lock(propertyMutex_);
    properties_[name] = EngineProperty{EngineProperty::Float, false, 0, value, {}};
}

void HostKernel::SetTextProperty(std::string const& name, std::string const& value) {
    std::lock_guard<std::mutex> lock(propertyMutex_);
    properties_[name] = EngineProperty{EngineProperty::Text, false, 0, 0.0, value};
}

void HostKernel::RemoveProperty(std::string const& name) {
    std::lock_guard<std::mutex> lock(propertyMutex_);
    properties_.erase(name);
}

// The caller must not hold propertyMutex_, which this takes. value is written only when a text
// property was found, and may be null to test presence alone.
bool HostKernel::EngineText(std::string const& name, std::string* value) const {
    std::lock_guard<std::mutex> lock(propertyMutex_);
    bool found = false;
    EngineProperty const* property = FindProperty(name.c_str(), EngineProperty::Text, &found);
    if (property && value)
        *value = property->text;
    return found;
}

// Emplacing a null entry first leaves a taken name's symbol untouched and returns false; only a
// fresh name gets a Symbol. The record lives in that separate allocation, and the pointer
// FindSymbol returns to it stays valid until the name is erased.
bool HostKernel::AddSymbol(std::string const& fullName, DURVModule* owner, DURVProperty* property) {
    std::lock_guard<std::mutex> lock(symbolsMutex_);
    auto inserted = symbols_.emplace(fullName, nullptr);
    if (!inserted.second)
        return false;
    inserted.first->second.reset(new Symbol{EngineSymbolRecord{owner}, property});
    return true;
}

bool HostKernel::HasSymbol(std::string const& fullName) const {
    std::lock_guard<std::mutex> lock(symbolsMutex_);
    return symbols_.count(fullName) != 0;
}

int HostKernel::SymbolLockDepth() const {
    return symbolLockDepth_;
}

int HostKernel::StructureChangeDepth() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return structureDepth_;
}

std::vector<std::string> HostKernel::StructureChanges() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return structureChanges_;
}

int HostKernel::ComponentState(std::string const& moduleName) const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    auto it = componentStates_.find(moduleName);
    return it == componentStates_.end() ? -1 : it->second;
}

int HostKernel::ExitCalls() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return exitCalls_;
}

int HostKernel::ReleaseCalls() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return releaseCalls_;
}

void HostKernel::BeginStructureChange(char const* activity) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    ++structureDepth_;
    structureChanges_.push_back(Text(activity));
    elementCalls_.push_back("BeginStructureChange " + Text(activity));
}

// The Report runs after stateMutex_ is released, so stateMutex_ and reportMutex_ are never held
// together. An unmatched End logs no element call and leaves the depth at 0.
void HostKernel::EndStructureChange() {
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (structureDepth_ > 0) {
            --structureDepth_;
            elementCalls_.push_back("EndStructureChange");
            return;
        }
    }
    Report("HostKernel: EndStructureChange without an open bracket", DURVSeverity::Error, 0, false);
}

// For the thread DeleteComponent marked, this returns a lock that owns nothing, since that thread
// already holds symbolLock_ and a Plain lock cannot be taken twice.
std::unique_lock<HostSymbolLock> HostKernel::LockForSymbolChange() {
    if (symbolLockDeleter_.load() == std::this_thread::get_id())
        return {};
    return std::unique_lock<HostSymbolLock>(symbolLock_);
}

EngineSymbolRecord* HostKernel::FindSymbol(char const* fullName) {
    std::lock_guard<std::mutex> lock(symbolsMutex_);
    auto it = symbols_.find(Text(fullName));
    return it == symbols_.end() ? nullptr : &it->second->record;
}

// The symbol-table lock comes before symbolsMutex_, as in registration. The call is logged only
// after both are released, since LogElementCall takes stateMutex_.
void HostKernel::UnregisterSymbol(char const* fullName) {
    {
        std::unique_lock<HostSymbolLock> const change = LockForSymbolChange();
        std::lock_guard<std::mutex> lock(symbolsMutex_);
        symbols_.erase(Text(fullName));
    }
    LogElementCall("UnregisterSymbol " + Text(fullName));
}

std::vector<std::string> HostKernel::ElementCalls() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return elementCalls_;
}

void HostKernel::ClearElementCalls() {
    std::lock_guard<std::mutex> lock(stateMutex_);
    elementCalls_.clear();
    structureChanges_.clear();
}

void HostKernel::LogElementCall(std::string call) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    elementCalls_.push_back(std::move(call));
}

bool HostKernel::RegisterProperty(DURVProperty* property) {
    if (!property)
        return false;
    std::unique_lock<HostSymbolLock> const change = LockForSymbolChange();
    return AddSymbol(HostElementName(property->Name()), property->Owner(), property);
}

// An action's symbol gets no owner and no property, so Property() returns null for its name.
bool HostKernel::RegisterAction(DURVAction* action) {
    if (!action)
        return false;
    std::unique_lock<HostSymbolLock> const change = LockForSymbolChange();
    return AddSymbol(HostElementName(action->Name()), nullptr);
}

// The depth rises only after the lock is taken and falls before it is given back, so it changes
// only while the lock is held. With the Recursive kind it counts nested holds.
void HostKernel::LockSymbols() {
    symbolLock_.lock();
    ++symbolLockDepth_;
}

void HostKernel::UnlockSymbols() {
    --symbolLockDepth_;
    symbolLock_.unlock();
}

// A later call for the same name overwrites the earlier flags; ComponentState gives -1 until the
// first call.
void HostKernel::SignalComponentState(char const* moduleName, int flags) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    componentStates_[Text(moduleName)] = flags;
}

DURVProperty* HostKernel::Property(char const* fullName) {
    std::lock_guard<std::mutex> lock(symbolsMutex_);
    auto it = symbols_.find(Text(fullName));
    return it == symbols_.end() ? nullptr : it->second->property;
}

void HostKernel::Exit() {
    std::lock_guard<std::mutex> lock(stateMutex_);
    ++exitCalls_;
}

// Every report is logged whatever the echo setting. The echo prints only severities at or above
// the threshold: severity 2, level 3, internal prints "[error 3 internal] boom".
void HostKernel::Report(char const* text, int severity, int level, bool internal) {
    std::lock_guard<std::mutex> lock(reportMutex_);
    reports_.push_back(ReportEntry{Text(text), severity, level, internal});
    if (echo_ && severity >= echoLeastSeverity_)
        std::fprintf(stderr, "[%s %d%s] %s\n", SeverityName(severity), level,
                     internal ? " internal" : "", text ? text : "");
}

int HostKernel::CheckLevel() {
    return checkLevel_;
}

// The caller holds propertyMutex_. An entry of another kind counts as absent, and found may be
// null.
HostKernel::EngineProperty const*
HostKernel::FindProperty(char const* name, EngineProperty::Kind kind, bool* found) const {
    auto it = properties_.find(Text(name));
    EngineProperty const* property =
        it != properties_.end() && it->second.kind == kind ? &it->second : nullptr;
    if (found)
        *found = property != nullptr;
    return property;
}

bool HostKernel::GetBoolProperty(char const* name, bool* found) {
    std::lock_guard<std::mutex> lock(propertyMutex_);
    EngineProperty const* property = FindProperty(name, EngineProperty::Bool, found);
    // An absent or mistyped property reads as false, as the integer and float getters read as 0.
    return property ? property->boolValue : false;
}

long HostKernel::GetIntegerProperty(char const* name, bool* found) {
    std::lock_guard<std::mutex> lock(propertyMutex_);
    EngineProperty const* property = FindProperty(name, EngineProperty::Integer, found);
    return property ? property->integerValue : 0;
}

double HostKernel::GetFloatProperty(char const* name, bool* found) {
    std::lock_guard<std::mutex> lock(propertyMutex_);
    EngineProperty const* property = FindProperty(name, EngineProperty::Float, found);
    return property ? property->floatValue : 0.0;
}

// Release is only counted; nothing is freed here.
void HostKernel::Release() {
    std::lock_guard<std::mutex> lock(stateMutex_);
    ++releaseCalls_;
}
