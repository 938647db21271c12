// Action objects: running the handler and renaming.
#include "durv_action.h"

#include <cstring>

#include "durv_element_name.h"
#include "durv_property_action_owner.h"

namespace {

// Bit of the owner's state word that DoIt tests: while it is set, only an action allowed when
// stopped runs.
constexpr int kDeadFlag = 0x1;

} // namespace

// The action gets its own copy of the handler pair. A definition with no function leaves it null,
// and DoIt then returns without doing anything.
DURVActionImplementation::DURVActionImplementation(DURVActionDefinition const& source,
                                                   DURVModule* ownerModule, int actionIndex)
    : definition{source.name,
                 source.function != nullptr ? new DURVActionFunction(*source.function) : nullptr,
                 source.allowedWhenStopped},
      owner(ownerModule), index(actionIndex) {}

void DURVActionImplementation::DoIt(char const* parameter) {
    if (!definition.allowedWhenStopped && (DURVPrivate::OwnerState(*owner) & kDeadFlag) != 0) {
        DURVPrivate::OwnerReport(
            *owner, "This action is not allowed when the component is not running.", 1, 0);
        return;
    }
    DURVActionFunction const* const handlers = definition.function;
    if (handlers == nullptr) {
        return;
    }
    // When both handlers are set, the one that takes a parameter wins. The parameter is passed on
    // as the caller gave it, null included.
    if (handlers->handlerWithParameter != nullptr) {
        handlers->handlerWithParameter(owner, index, parameter);
    } else if (handlers->handler != nullptr) {
        handlers->handler(owner, index);
    }
}

void DURVActionImplementation::Rename(char const* oldName, char const* newName) {
    char const* const dot = static_cast<char const*>(
        std::memchr(fullName.data, '.', static_cast<size_t>(fullName.length)));
    // leading is the length of the part before the first '.', or the whole name when there is no
    // dot. For example, "cam.grab" gives 3.
    int const leading = dot != nullptr ? static_cast<int>(dot - fullName.data) : fullName.length;
    size_t const oldLength = oldName != nullptr ? std::strlen(oldName) : 0;
    // A null oldName compares as empty. With fullName "cam.grab", oldName "cam" matches (3 == 3,
    // same bytes), but "ca" or "came" changes nothing.
    if (oldLength != static_cast<size_t>(leading) ||
        std::memcmp(fullName.data, oldName != nullptr ? oldName : "", oldLength) != 0) {
        return;
    }
    DURVPrivate::RenameFullName(owner, fullName, newName, leading);
}
