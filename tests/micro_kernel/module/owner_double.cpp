// Owner operations over the owner test double: Set marks the property changed as the module
// does, Get hands back the preset values.
#include "owner_double.h"

#include "durv_property.h"
#include "durv_property_action_owner.h"

namespace {

// The downcast needs the property to be a DURVPropertyImplementation, as it is in these tests.
// Setting both the flag and the event matches what the module does on a Set.
void Changed(DURVProperty& property) {
    auto& implementation = static_cast<DURVPropertyImplementation&>(property);
    implementation.changed = true;
    implementation.changedEvent.Set();
}

// The double is found from the module reference, and each call is appended in order for the tests
// to compare.
void Log(DURVModule& owner, std::string const& call) {
    OwnerDouble::Of(owner).calls.push_back(call);
}

} // namespace

// The value is only logged, never stored, so a later Get returns the preset fields, not what was
// set.
void DURVPrivate::OwnerSet(DURVModule& owner, DURVProperty& property, bool value) {
    Log(owner, std::string("Set(bool) ") + (value ? "true" : "false"));
    Changed(property);
}

void DURVPrivate::OwnerSet(DURVModule& owner, DURVProperty& property, long value) {
    Log(owner, "Set(long) " + std::to_string(value));
    Changed(property);
}

void DURVPrivate::OwnerSet(DURVModule& owner, DURVProperty& property, double value) {
    Log(owner, "Set(double) " + std::to_string(value));
    Changed(property);
}

void DURVPrivate::OwnerSet(DURVModule& owner, DURVProperty& property,
                           DURVStackedString<40> const& value) {
    // The text is copied by its length, and the brackets keep an empty text visible in the log as
    // "[]".
    Log(owner, "Set(text) [" + std::string(value.data, value.length) + "]");
    Changed(property);
}

void DURVPrivate::OwnerSet(DURVModule& owner, DURVProperty& property, DURVEnumStruct const& value) {
    Log(owner, std::string("Set(enum) ") + value.ToString().data);
    Changed(property);
}

void DURVPrivate::OwnerSet(DURVModule& owner, DURVProperty& property,
                           DURVStackedString<40> const& list, int selected) {
    // The list text is copied up to its terminating zero, followed by the selection.
    Log(owner, "Set(list) " + std::string(list.data) + " " + std::to_string(selected));
    Changed(property);
}

void DURVPrivate::OwnerGet(DURVModule& owner, DURVProperty&, bool& value) {
    Log(owner, "Get(bool)");
    // Any nonzero preset integer reads as true.
    value = OwnerDouble::Of(owner).integer != 0;
}

void DURVPrivate::OwnerGet(DURVModule& owner, DURVProperty&, long& value) {
    Log(owner, "Get(long)");
    value = OwnerDouble::Of(owner).integer;
}

void DURVPrivate::OwnerGet(DURVModule& owner, DURVProperty&, double& value) {
    Log(owner, "Get(double)");
    // The same preset integer, widened to double.
    value = static_cast<double>(OwnerDouble::Of(owner).integer);
}

void DURVPrivate::OwnerGet(DURVModule& owner, DURVProperty&, DURVStackedString<40>& value) {
    Log(owner, "Get(text)");
    // With failGet set, the call throws -5 before touching value, so the caller's text is left
    // unchanged.
    if (OwnerDouble::Of(owner).failGet)
        throw -5;
    // The preset integer in decimal, so 42 reads back as "42".
    value = std::to_string(OwnerDouble::Of(owner).integer).c_str();
}

void DURVPrivate::OwnerGet(DURVModule& owner, DURVProperty&, DURVEnumStruct& value) {
    Log(owner, "Get(enum)");
    if (OwnerDouble::Of(owner).failGet)
        throw -5;
    // The preset enumeration is copied whole, texts and selection.
    value = OwnerDouble::Of(owner).enumeration;
}

int DURVPrivate::OwnerState(DURVModule& owner) {
    // The preset state is returned as it stands.
    return OwnerDouble::Of(owner).state;
}

void DURVPrivate::OwnerReport(DURVModule& owner, char const* text, int severity, int level) {
    // Reports are kept with their severity and level, for tests to inspect.
    OwnerDouble::Of(owner).reports.push_back({text, severity, level});
}
