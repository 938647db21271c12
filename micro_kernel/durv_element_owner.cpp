// Stand-ins for the owner operations, used only while no module class defines them.
#include "durv_element_owner.h"

#include "durv_report.h"

// Weak definitions: the module's source provides the real ones, which replace these at link
// time. Until then a property refuses typed access (there is no owner to check, lock and store
// the value) and an action sees a live owner and reports through the engine.

namespace {

char const kNoOwnerText[] = "Property access impossible : no module class handles properties in "
                            "this build.";

} // namespace

[[gnu::weak]] void DURVPrivate::OwnerSet(DURVModule&, DURVProperty&, bool) {
    KernelError(kNoOwnerText, 1);
}

[[gnu::weak]] void DURVPrivate::OwnerSet(DURVModule&, DURVProperty&, long) {
    KernelError(kNoOwnerText, 1);
}

[[gnu::weak]] void DURVPrivate::OwnerSet(DURVModule&, DURVProperty&, double) {
    KernelError(kNoOwnerText, 1);
}

[[gnu::weak]] void DURVPrivate::OwnerSet(DURVModule&, DURVProperty&, DURVStackedString<40> const&) {
    KernelError(kNoOwnerText, 1);
}

[[gnu::weak]] void DURVPrivate::OwnerSet(DURVModule&, DURVProperty&, DURVEnumStruct const&) {
    KernelError(kNoOwnerText, 1);
}

[[gnu::weak]] void DURVPrivate::OwnerSet(DURVModule&, DURVProperty&, DURVStackedString<40> const&,
                                         int) {
    KernelError(kNoOwnerText, 1);
}

[[gnu::weak]] void DURVPrivate::OwnerGet(DURVModule&, DURVProperty&, bool&) {
    KernelError(kNoOwnerText, 1);
}

[[gnu::weak]] void DURVPrivate::OwnerGet(DURVModule&, DURVProperty&, long&) {
    KernelError(kNoOwnerText, 1);
}

[[gnu::weak]] void DURVPrivate::OwnerGet(DURVModule&, DURVProperty&, double&) {
    KernelError(kNoOwnerText, 1);
}

[[gnu::weak]] void DURVPrivate::OwnerGet(DURVModule&, DURVProperty&, DURVStackedString<40>&) {
    KernelError(kNoOwnerText, 1);
}

[[gnu::weak]] void DURVPrivate::OwnerGet(DURVModule&, DURVProperty&, DURVEnumStruct&) {
    KernelError(kNoOwnerText, 1);
}

[[gnu::weak]] int DURVPrivate::OwnerState(DURVModule&) {
    return 0;
}

[[gnu::weak]] void DURVPrivate::OwnerReport(DURVModule&, char const* text, int severity,
                                            int level) {
    DURV::Report(text, severity, level);
}
