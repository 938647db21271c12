// The engine's side and the package's side of the SDK as two copies, as in production: the
// stand-in engine runs this program's copy on a package whose components run the package's own.
#include <algorithm>
#include <gtest/gtest.h>
#include <string>

#include "durv_component.h"
#include "durv_output.h"
#include "host_components.h"
#include "host_fifo_reader.h"
#include "host_kernel.h"
#include "host_package.h"

namespace {

constexpr int ElementBytes = 1 << 16;

// The stand-in engine with the test package loaded, for the rest of the process: the tests are
// about the two copies, not about unloading (tests/pck_lib).
struct Engine {
    Engine() {
        host.SetEcho(false);
        host.Install();
        HostComponents::Serve(host);
        std::string error;
        loaded = package.Load(DURV_TWO_COPY_TEST_PACKAGE, host, &error);
        EXPECT_TRUE(loaded) << error;
    }

    HostKernel host;
    HostPackage package;
    bool loaded = false;
};

Engine& TheEngine() {
    static Engine* const engine = new Engine;
    return *engine;
}

// An engine-side viewer keeps the element it read while the engine shuts the writer down, starts
// it and shuts it down again: the engine's copy ends the reads, the package's frees the buffers,
// and the element stays whole until the viewer lets go.
TEST(TwoCopyReader, AnElementHeldAcrossTheWritersShutdownStaysWhole) {
    Engine& engine = TheEngine();
    ASSERT_TRUE(engine.loaded);
    HostKernel& host = engine.host;
    DURVComponentDefinition* model = engine.package.FindModel("two_copy_writer");
    ASSERT_NE(model, nullptr);
    DURVComponent* writer = HostComponents::Instantiate(host, *model, "w");
    ASSERT_NE(writer, nullptr);
    auto& output = *static_cast<DURVOutputImplementation*>(writer->Output(0));
    HostFifo& fifo = *output.monitor;
    int const r = HostReaderRegistration::FreeIndex(fifo);
    ASSERT_TRUE(HostReaderRegistration::Register(fifo, r, SamplingReader, 1));

    writer->Start();
    DURVListIterator held;
    ASSERT_EQ(HostReadSlot(fifo, r, nullptr, &held), HostReadResult::Taken);
    writer->Shutdown();
    writer->Start();
    writer->Shutdown();

    DURVIOElt& element = static_cast<DURVFastIOSlotItem*>(held.item)->value.element;
    auto const* data = static_cast<int8_t const*>(element.Data());
    EXPECT_EQ(std::count(data, data + ElementBytes, 42), ElementBytes);
    fifo.StopReading(r, held);
    HostReaderRegistration::Unregister(fifo, r);
    EXPECT_TRUE(HostComponents::Destroy(host, writer));
}

} // namespace
