// Input and output endpoints: type texts, renaming, free-slot counts and the slot order of
// their virtual tables.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "durv_io_fixture.h"
#include "durv_test_module.h"
#include "host_reader_registration.h"
#include "host_reports.h"
#include "manual_clock_host.h"
#include "virtual_slot.h"

namespace {

// Every endpoint is made for module "cam", so the rename cases replace "cam". The kill event is
// handed to outputs when they are created.
class EndpointsTest : public HostReportsTest {
protected:
    TestModule camera{"cam"};
    DURVEvent kill{false, nullptr};
};

// A fresh output has empty unit texts and a null type name until they are set. SetTypeValue
// changes only the type code. Monitor() returns the `monitor` field viewed as a DURVIOMonitor*.
TEST_F(EndpointsTest, OutputTypeTexts) {
    auto output = MakeOutput(camera, "ipl_image", DURVType::IplImage, 2, kill);
    EXPECT_STREQ(output->TypeUnit(), "");
    EXPECT_STREQ(output->Unit(), "");
    EXPECT_EQ(output->TypeName(), nullptr);
    output->SetUnit("px");
    output->SetTypeName("frame");
    EXPECT_STREQ(output->TypeUnit(), "px");
    EXPECT_STREQ(output->TypeName(), "frame");
    output->SetTypeValue(DURVType::Float64);
    EXPECT_EQ(output->Type().code, DURVType::Float64);
    EXPECT_EQ(output->Monitor(), static_cast<DURVIOMonitor*>(output->monitor));
}

TEST_F(EndpointsTest, RenameChangesOnlyTheModulePart) {
    struct Case {
        char const* before;
        char const* after;
    };
    // Only a module part equal to "cam" is replaced, either as the whole name or before a dot.
    // "camera" and "cam2" merely start with "cam" and stay unchanged.
    Case const outputCases[] = {
        {"cam.ipl_image", "front.ipl_image"},
        {"cam", "front"},
        {"camera.ipl_image", "camera.ipl_image"},
        {"cam2.x.y", "cam2.x.y"},
    };
    for (Case const& c : outputCases) {
        SCOPED_TRACE(c.before);
        DURVOutputImplementation output;
        output.name = c.before;
        output.secondName = c.before;
        output.Rename("cam", "front");
        EXPECT_STREQ(output.name.data, c.after);
        EXPECT_STREQ(output.secondName.data, c.after);
        // With secondNameLock set, Rename leaves secondName as it was.
        output.secondNameLock = 1;
        output.Rename("front", "back");
        EXPECT_STREQ(output.secondName.data, c.after) << "locked by the engine";
    }
    // Unlike an output, an input's bare "cam" stays as it is, and Rename never touches the short
    // name.
    Case const inputCases[] = {
        {"cam.raw_image", "front.raw_image"},
        {"camera.raw_image", "camera.raw_image"},
        {"cam", "cam"},
    };
    for (Case const& c : inputCases) {
        SCOPED_TRACE(c.before);
        DURVInputImplementation input;
        input.name = c.before;
        input.shortName = "raw_image";
        input.Rename("cam", "front");
        EXPECT_STREQ(input.name.data, c.after);
        EXPECT_STREQ(input.ShortName(), "raw_image");
    }
}

// All 16 slots start free. Once a FifoReader is registered, one published element is unread and no
// longer counts as free, leaving 15.
TEST_F(EndpointsTest, FreeSlotsLeaveOutUnreadOnes) {
    auto output = MakeOutput(camera, "out", DURVType::Integer32, 16, kill);
    EXPECT_EQ(output->NbFreeSlotsInFIFO(), 16);
    ASSERT_TRUE(HostReaderRegistration::Register(*output->monitor, 0, FifoReader, 1));
    output->monitor->PublishStep(output->monitor->StartWriting(), false);
    EXPECT_EQ(output->NbFreeSlotsInFIFO(), 15);
}

// An input with no connected output reports type code 0 and no data, and holds capacity for one
// element.
TEST_F(EndpointsTest, UnconnectedInputHasNothing) {
    auto input = MakeInput(camera, "in", FifoReader);
    EXPECT_FALSE(input->IsConnected());
    EXPECT_FALSE(input->DataAvailableInFIFO());
    EXPECT_EQ(input->NbDataAvailableInFIFO(), 0);
    EXPECT_EQ(input->Type().code, 0u);
    EXPECT_EQ(input->heldCapacity, 1);
}

// The engine calls inputs and outputs through their virtual tables.
TEST(DURVInput, OperationsSitInTheirSlots) {
    using I = DURVInput;
    // Each entry pairs a member with its expected table index. Adding, removing or reordering
    // virtual members ahead of these shifts the indexes and fails the check.
    ExpectSlots({
        {"IsConnected", 0, SlotOf(&I::IsConnected)},
        {"ConnectedOutput", 1, SlotOf(&I::ConnectedOutput)},
        {"Type", 2, SlotOf(&I::Type)},
        {"Name", 3, SlotOf(&I::Name)},
        {"ShortName", 4, SlotOf(&I::ShortName)},
        {"DataAvailableInFIFO", 5, SlotOf(&I::DataAvailableInFIFO)},
        {"NbDataAvailableInFIFO", 6, SlotOf(&I::NbDataAvailableInFIFO)},
    });
}

TEST(DURVOutput, OperationsSitInTheirSlots) {
    using O = DURVOutput;
    // The output's table runs from the buffer allocators at 0 to TypeName at 20, in exactly this
    // order.
    ExpectSlots({
        {"AllocOutputBuffer", 0, SlotOf(&O::AllocOutputBuffer)},
        {"AllocOutputBufferIplImage", 1, SlotOf(&O::AllocOutputBufferIplImage)},
        {"AllocOutputBufferImage", 2, SlotOf(&O::AllocOutputBufferImage)},
        {"AllocOutputBufferDURVImage", 3, SlotOf(&O::AllocOutputBufferDURVImage)},
        {"AllocOutputBufferMatrix", 4, SlotOf(&O::AllocOutputBufferMatrix)},
        {"AllocOutputBufferAudioSignal", 5, SlotOf(&O::AllocOutputBufferAudioSignal)},
        {"Name", 6, SlotOf(&O::Name)},
        {"NbFIFOOverflows", 7, SlotOf(&O::NbFIFOOverflows)},
        {"Monitor", 8, SlotOf(&O::Monitor)},
        {"MakeShareable", 9, SlotOf(&O::MakeShareable)},
        {"MakeUnshareable", 10, SlotOf(&O::MakeUnshareable)},
        {"IOEltSizeBytes", 11, SlotOf(&O::IOEltSizeBytes)},
        {"NbFreeSlotsInFIFO", 12, SlotOf(&O::NbFreeSlotsInFIFO)},
        {"Type", 13, SlotOf(&O::Type)},
        {"SetTypeValue", 14, SlotOf(&O::SetTypeValue)},
        {"SetTypeUnit", 15, SlotOf(&O::SetTypeUnit)},
        {"SetUnit", 16, SlotOf(&O::SetUnit)},
        {"TypeUnit", 17, SlotOf(&O::TypeUnit)},
        {"Unit", 18, SlotOf(&O::Unit)},
        {"SetTypeName", 19, SlotOf(&O::SetTypeName)},
        {"TypeName", 20, SlotOf(&O::TypeName)},
    });
}

} // namespace
