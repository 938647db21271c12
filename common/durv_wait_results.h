// The int values that SDK operations throw when a wait or an operation cannot go on, and the
// results of event waits that are not the index of a set event.
#pragma once

namespace DURVPrivate {
// Thrown after an error report.
constexpr int ModuleError = -5;
// Thrown when the module was told to die or a wait was cut.
constexpr int ModuleDeath = 0xDEAD;
// Thrown when a wait's time-out passed; also the time-out result of event waits.
constexpr int WaitTimeout = -3;
// Thrown when a wait ended in any other way than expected.
constexpr int WaitFailure = -4;
// The result of a message-aware event wait that a message ended.
constexpr int MessageArrived = -2;
} // namespace DURVPrivate
