// The decoder component run on its own thread by the stand-in host: a grabber module writes
// frames to "raw_image", a viewer module reads the images of "ipl_image".
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "csi2_core_decode.h"
#include "csi2_synth.h"
#include "durv_csi2ipl.h"
#include "durv_input.h"
#include "durv_io_elt.h"
#include "durv_ipl_image.h"
#include "durv_output.h"
#include "durv_property.h"
#include "host_components.h"
#include "host_kernel.h"

// The host with a wait for a report: a report is the only sign of a frame that the decoder
// drops.
class WatchedHost : public HostKernel {
public:
    void Report(char const* text, int severity, int level, bool internal) override {
        HostKernel::Report(text, severity, level, internal);
        std::lock_guard<std::mutex> lock(mutex_);
        changed_.notify_all();
    }
    // Waits (generously bounded) for a report containing part; true when it came.
    bool WaitForReport(std::string const& part) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return Has(part); });
    }
    bool Has(std::string const& part) const {
        for (ReportEntry const& entry : Reports()) {
            if (entry.text.find(part) != std::string::npos)
                return true;
        }
        return false;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
};

// A property value given as text: "true" and "false" set a bool, anything else selects the
// enumeration value of that text.
struct Csi2iplSetting {
    char const* name;
    char const* value;
};

// One image as the viewer read it: header fields, the pixel rows and the timestamp.
struct Csi2iplImage {
    IplImage header{};
    std::vector<uint8_t> pixels; // imageSize bytes
    int64_t timestamp = 0;
};

class Csi2iplFixture : public ::testing::Test {
protected:
    Csi2iplFixture() {
        host.SetEcho(false);
        host.Install();
        HostComponents::Serve(host);
    }
    ~Csi2iplFixture() override { Destroy(); }

    // A decoder with the settings, its input fed by a grabber output of slotBytes-byte
    // elements, its output read by the viewer; started unless run is false (the test then
    // calls Birth and Core itself).
    DURVcsi2ipl& Start(std::vector<Csi2iplSetting> const& settings, uint32_t slotBytes,
                       bool run = true) {
        decoder = static_cast<DURVcsi2ipl*>(
            HostComponents::Instantiate(host, DURVcsi2ipl::s_componentDefinition, "dec"));
        EXPECT_NE(decoder, nullptr);
        for (Csi2iplSetting const& setting : settings)
            Set(setting);
        grabber.Start();
        ConnectGrabber(slotBytes);
        viewer.threaded = true; // its reads wait for the next image
        viewer.Start();
        DURVInputDefinition const images{"images", nullptr, nullptr, 1 /* NeverSkippingReader */,
                                         1};
        std::string const name = "images" + std::to_string(++viewerInputs);
        viewerInput = viewer.NewInput(images, name.c_str());
        EXPECT_TRUE(host.Attach(*decoder->Output(0), *viewerInput));
        if (run)
            decoder->Start();
        return *decoder;
    }

    // A new grabber output of slotBytes-byte elements for the decoder's input.
    void ConnectGrabber(uint32_t slotBytes) {
        if (grabberOutput != nullptr && connected)
            host.Detach(*grabberOutput, *decoder->Input(0));
        DURVOutputDefinition frames{
            "frames", 0, DURVTypeInfo(DURVType::Stream8), static_cast<int32_t>(slotBytes), 32,
            1,        0};
        std::string const name = "frames" + std::to_string(++grabberOutputs);
        grabberOutput = grabber.NewOutput(frames, name.c_str());
        connected = host.Attach(*grabberOutput, *decoder->Input(0));
        EXPECT_TRUE(connected);
    }

    void Set(Csi2iplSetting const& setting) {
        DURVProperty& property = *decoder->Property(setting.name);
        std::string const value = setting.value;
        if (value == "true" || value == "false")
            decoder->Set(property, value == "true");
        else
            decoder->Set(property, setting.value);
    }

    // Writes a frame with the timestamp; the element offers `visible` bytes (default: the
    // frame's) of its slot to the decoder as its buffer size.
    void Push(std::vector<uint8_t> const& frame, int64_t timestamp, long visible = -1) {
        DURVIOElt* element = grabber.StartWriting(*grabberOutput);
        // A slot keeps the size it offered last time: remember what it holds.
        int32_t const capacity =
            capacities.emplace(element->Data(), element->BufferSize()).first->second;
        ASSERT_LE(frame.size(), static_cast<size_t>(capacity));
        std::memcpy(element->Data(), frame.data(), frame.size());
        int32_t const offered = static_cast<int32_t>(visible < 0 ? frame.size() : visible);
        element->BufferSize() = offered;
        element->VectorSize() = offered;
        element->Timestamp() = timestamp;
        grabber.StopWriting(element);
    }

    // Blocks until the decoder publishes an image (the test's time-out bounds it).
    Csi2iplImage Read() {
        Csi2iplImage image;
        DURVIOElt* element = viewer.StartReading(*viewerInput);
        std::memcpy(&image.header, element->IplImage(), sizeof image.header);
        auto const* data = reinterpret_cast<uint8_t const*>(image.header.imageData);
        image.pixels.assign(data, data + image.header.imageSize);
        image.timestamp = element->Timestamp();
        viewer.StopReading(*viewerInput);
        return image;
    }

    // Ends the decoder's life: after this every frame it took is done and Death has run.
    void Shutdown() { decoder->Shutdown(); }

    bool ImageWaiting() { return viewer.DataAvailableInFIFO(*viewerInput); }

    void Destroy() {
        if (decoder == nullptr)
            return;
        if (!decoder->IsDead())
            decoder->Shutdown();
        if (connected)
            host.Detach(*grabberOutput, *decoder->Input(0));
        connected = false;
        host.Detach(*decoder->Output(0), *viewerInput);
        HostComponents::Destroy(host, decoder);
        decoder = nullptr;
    }

    WatchedHost host;
    DURVModule grabber{"grabber", false, false};
    DURVModule viewer{"viewer", false, false};
    DURVOutput* grabberOutput = nullptr;
    DURVInput* viewerInput = nullptr;
    DURVcsi2ipl* decoder = nullptr;
    int grabberOutputs = 0;
    std::map<void*, int32_t> capacities; // bytes of each grabber slot
    int viewerInputs = 0;
    bool connected = false; // the grabber output feeds the decoder
};

// A frame of the capture generator.
inline std::vector<uint8_t> SynthFrame(uint8_t dataType, uint32_t width, uint32_t height,
                                       uint32_t embeddedPackets = 0, uint8_t virtualChannel = 0) {
    DURVcsi2Synth::Options options;
    options.dataType = dataType;
    options.width = width;
    options.height = height;
    options.embeddedPackets = embeddedPackets;
    options.virtualChannel = virtualChannel;
    EXPECT_EQ(DURVcsi2Synth::Validate(options), "");
    return DURVcsi2Synth::Frame(options, 0);
}

// The pixels of every row (not the alignment bytes behind them) equal the core's decoding.
inline void ExpectSamePixels(Csi2iplImage const& image, Csi2DecodedImage const& expected) {
    ASSERT_TRUE(expected.ok);
    EXPECT_EQ(image.header.width, expected.model.width);
    EXPECT_EQ(image.header.height, expected.model.height);
    EXPECT_EQ(image.header.depth, expected.model.depth);
    EXPECT_EQ(image.header.nChannels, expected.model.nChannels);
    ASSERT_EQ(image.header.widthStep, expected.model.widthStep);
    size_t const rowBytes = static_cast<size_t>(expected.model.width) *
                            static_cast<size_t>(expected.model.nChannels) *
                            static_cast<size_t>(expected.model.depth / 8);
    for (int y = 0; y < expected.model.height; ++y) {
        size_t const at = static_cast<size_t>(y) * static_cast<size_t>(image.header.widthStep);
        ASSERT_EQ(0, std::memcmp(image.pixels.data() + at, expected.Pixels() + at, rowBytes))
            << "row " << y;
    }
}
