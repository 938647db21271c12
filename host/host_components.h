// The component side of the stand-in engine: creating, running and destroying components.
#pragma once

#include "durv_definitions.h"

class DURVComponent;
class HostKernel;

// What the engine does with components, over a HostKernel: the thread bodies of slots 74 and 76
// and the creation and destruction of components from their definitions. Kept apart from
// durv_host because it links the component code. Use in a test (link durv_host_components):
//     HostKernel host;
//     host.Install();
//     HostComponents::Serve(host);
//     DURVComponent* c = HostComponents::Instantiate(host, definition, "cam");
//     c->Start();
//     ...
//     HostComponents::Destroy(host, c);
namespace HostComponents {

// Installs the thread bodies in host. The main body lists its thread in the component's thread
// list and counts a life, runs Birth, sets birthEvent, runs Core until the component is dying or
// its kill event is set, then unlists the thread, loses the life, calls Banzai, waits for the other
// lives (Wait4Death), calls Death (CallDeath) and marks the component dead with Die4Good, its last
// access. The other body copies its start block, lists the thread, counts a life, sets `started`
// (for the free-function form after writing `ok` and the thread id) and runs the function. Whatever
// component code raises is reported, never raised out of a thread.
void Serve(HostKernel& host);

// Replaces the element counts of -1 (HostPackage::CountElements), calls the definition's
// factory and lists the component under its name. Null, with a report, when a table has no
// end or the factory raised.
DURVComponent* Instantiate(HostKernel& host, DURVComponentDefinition& definition,
                           char const* instanceName);

// Shuts the component down when it is not dead, then deletes it (HostKernel::DeleteComponent).
// Refused (false, reported, the component kept) while its dead bit is clear.
bool Destroy(HostKernel& host, DURVComponent* component);

} // namespace HostComponents
