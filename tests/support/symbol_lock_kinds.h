// The two kinds of the stand-in engine's symbol-table lock, for test suites run under each.
#pragma once

#include <gtest/gtest.h>
#include <ostream>
#include <string>

#include "host_symbol_lock.h"

// Both kinds, as the parameters of a suite:
//     INSTANTIATE_TEST_SUITE_P(SymbolLocks, Suite, SymbolLockKinds(), SymbolLockKindName);
inline auto SymbolLockKinds() {
    return testing::Values(HostSymbolLock::Kind::Plain, HostSymbolLock::Kind::Recursive);
}

// "Plain" or "Recursive", in the names of the suite's tests.
inline std::string SymbolLockKindName(testing::TestParamInfo<HostSymbolLock::Kind> const& kind) {
    return kind.param == HostSymbolLock::Kind::Plain ? "Plain" : "Recursive";
}

// The same in the test's messages and in the name CTest gives it.
inline void PrintTo(HostSymbolLock::Kind kind, std::ostream* out) {
    *out << SymbolLockKindName(testing::TestParamInfo<HostSymbolLock::Kind>(kind, 0));
}
