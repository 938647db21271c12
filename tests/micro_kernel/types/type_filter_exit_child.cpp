// A process that ends while threads of its own test types against a model's static filter with
// name and unit patterns: the filter's destruction at exit must not free a compiled pattern
// under a match.
#include "durv_type_filter.h"
#include "work_until_exit.h"

namespace {

// As a model defines its input's filter: a static object, destroyed at exit.
DURVTypeFilterBase imageFilter(0, 0, 0x20, "^camera_[0-9]+$", "^(px|pixel)$");

void Match(int) {
    DURVTypeInfo type(0x20);
    type.SetName("camera_7");
    type.SetUnit("px");
    DURV::TypeFilter(type, imageFilter);
}

} // namespace

int main() {
    return durv_test::WorkUntilExit(3, Match);
}
