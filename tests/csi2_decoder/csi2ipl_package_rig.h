// The decoder of a package file as the stand-in engine runs it: the package loaded and bound,
// the model instantiated through its factory, an engine-side grabber feeding "raw_image" and
// engine-side readers on "ipl_image".
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "durv_component.h"
#include "durv_fastio.h"
#include "durv_input.h"
#include "durv_io_elt.h"
#include "durv_output.h"
#include "durv_property.h"
#include "durv_type_info.h"
#include "host_components.h"
#include "host_fifo_reader.h"
#include "host_kernel.h"
#include "host_package.h"

// The stand-in engine, counting the component states published with the error flag.
class StateCountingKernel : public HostKernel {
public:
    void SignalComponentState(char const* moduleName, int flags) override {
        if ((flags & DURVModule::ErrorFlag) != 0)
            ++errorStates;
        HostKernel::SignalComponentState(moduleName, flags);
    }
    std::atomic<int> errorStates{0};
};

// One decoder instance "decoder" of the package's only model on its own stand-in engine, which
// it installs as the SDK's kernel: one rig at a time. The caller's thread sets properties,
// starts and stops the decoder and feeds it; the readers run on threads of their own.
class Csi2iplPackageRig {
public:
    explicit Csi2iplPackageRig(char const* packagePath) {
        host.SetEcho(false);
        host.Install();
        HostComponents::Serve(host);
        std::string error;
        if (!package.Load(packagePath, host, &error) || package.Models().size() != 1) {
            loadError = error.empty() ? "the package has not one model" : error;
            return;
        }
        decoder = HostComponents::Instantiate(host, *package.Models().front(), "decoder");
        if (decoder == nullptr)
            return;
        input = static_cast<DURVInputImplementation*>(decoder->Input("raw_image"));
        output = static_cast<DURVOutputImplementation*>(decoder->Output("ipl_image"));
    }
    ~Csi2iplPackageRig() {
        readers.clear();
        if (decoder != nullptr && !decoder->IsDead())
            decoder->Shutdown();
        if (connected)
            host.Connections().Disconnect(*feed, *input);
        if (decoder != nullptr)
            HostComponents::Destroy(host, decoder);
    }
    Csi2iplPackageRig(Csi2iplPackageRig const&) = delete;
    Csi2iplPackageRig& operator=(Csi2iplPackageRig const&) = delete;

    bool Ready() const { return decoder != nullptr && input != nullptr && output != nullptr; }

    // Sets a property by the component's virtual Set, as the engine does: "true" and "false" a
    // bool, digits an integer, any other text the enumeration value of that text. False when
    // the property is missing, the text names no value or the component threw.
    bool Set(char const* name, std::string const& value) {
        std::string const fullName = std::string("decoder.") + name;
        DURVProperty* property = host.Property(fullName.c_str());
        if (property == nullptr)
            return false;
        try {
            switch (property->Type()) {
            case PropertyBool:
                decoder->Set(*property, value == "true");
                return true;
            case PropertyInteger:
                decoder->Set(*property, std::stol(value));
                return true;
            case PropertyEnum: {
                DURVEnumStruct choice(property->EnumValues());
                for (int i = 0; choice.values && i < choice.values->count; ++i) {
                    char const* text = (*choice.values)[i].data;
                    if (text != nullptr && value == text) {
                        choice.selected = i;
                        decoder->Set(*property, choice);
                        return true;
                    }
                }
                return false;
            }
            default:
                return false;
            }
        } catch (int) {
            return false;
        }
    }

    // Connects a new engine-side grabber output of `slots` slots of slotBytes bytes to
    // "raw_image", read with the reader type (any of the five) and input subsampling; a
    // never-skipping reader makes the grabber wait for the decoder, up to the generous bound per
    // frame. A stopped decoder's input is moved off the previous output, whose frames stay
    // behind, as an engine reconnects it between lives.
    bool ConnectGrabber(uint32_t slotBytes, int slots, int readerType = NeverSkippingReader,
                        int subsampling = 1) {
        if (connected)
            host.Connections().Disconnect(*feed, *input);
        connected = false;
        // The property switches an input among the FIFO reader types only: an engine registers
        // a sampling or wait-for-next reader from the input's definition, as Connect does.
        if (readerType > LastOrNextReader)
            input->definition.readerType = readerType;
        else if (!Set("raw_image.readerType", std::to_string(readerType)))
            return false;
        if (!Set("raw_image.subsampling", std::to_string(subsampling)))
            return false;
        feedBytes = slotBytes;
        feedSlots = slots;
        std::string const name = "frames" + std::to_string(++grabberOutputs);
        DURVOutputDefinition definition{};
        definition.name = "frames";
        definition.type = DURVTypeInfo(DURVType::Stream8);
        definition.bufferSize = static_cast<int32_t>(slotBytes);
        definition.fifoSize = slots;
        definition.outputSubsampling = 1;
        definition.shareable = 1;
        feed = static_cast<DURVOutputImplementation*>(grabber.NewOutput(definition, name.c_str()));
        {
            DURVMutexGuard guard(feed->monitor->mutex);
            feed->monitor->writerTimeout = kFeedTimeoutMicroseconds;
        }
        connected = host.Connections().Connect(*feed, *input);
        return connected;
    }

    // What an engine's stop and start of the grabber do to its output: every slot Free (its
    // frames are gone), the buffer freed and allocated again.
    void RestartGrabber() {
        {
            DURVMutexGuard guard(feed->monitor->mutex);
            for (DURVFastIOSlotItem* slot = feed->monitor->slots.First(); slot != nullptr;
                 slot = slot->Next())
                slot->value.state = Free;
        }
        feed->FreeBuffer();
        feed->AllocOutputBuffer(static_cast<int>(feedBytes), true);
    }

    // The grabber's output deleted with its frames and a new one connected in its place, with
    // the reader type and subsampling the input has; the new one may get the old one's address.
    bool ReplaceGrabber(int readerType, int subsampling) {
        DetachInput();
        DeleteGrabberOutput();
        return ConnectGrabber(feedBytes, feedSlots, readerType, subsampling);
    }

    // The grabber's output deleted with its frames, once the engine has detached "raw_image";
    // ConnectGrabber makes a new one.
    void DeleteGrabberOutput() {
        grabber.RemoveOutput(feed);
        feed = nullptr;
    }

    // The engine detaches "raw_image" and attaches it again to the same output: the new
    // registration has consumed none of the frames there.
    bool ReconnectInput() {
        host.Connections().Disconnect(*feed, *input);
        connected = host.Connections().Connect(*feed, *input);
        return connected;
    }

    // The engine detaches "raw_image" from the grabber, leaving what the decoder holds held.
    void DetachInput() {
        host.Connections().Disconnect(*feed, *input);
        connected = false;
    }

    // The engine attaches the detached "raw_image" again to the grabber's output: the new
    // registration has consumed none of the frames there.
    bool AttachInput() {
        connected = host.Connections().Connect(*feed, *input);
        return connected;
    }

    // The frames the decoder's reader could take now.
    int FramesForTheDecoder() { return feed->monitor->NbDataAvailable(input->readerIndex.load()); }

    // Writes a frame with the timestamp and time of issue (0: the engine's time at the publish,
    // as the engine gives an element that has none); false when it could not be written.
    bool Push(std::vector<uint8_t> const& frame, long timestamp, int64_t timeOfIssue = 0) {
        DURVIOElt* element = nullptr;
        try {
            element = grabber.StartWriting(*feed, timestamp);
        } catch (int) {
            return false;
        }
        if (element == nullptr || frame.size() > static_cast<size_t>(feed->bufferSize)) {
            if (element != nullptr)
                grabber.StopWriting(element, true);
            return false;
        }
        std::memcpy(element->Data(), frame.data(), frame.size());
        element->BufferSize() = static_cast<int32_t>(frame.size());
        element->VectorSize() = static_cast<int32_t>(frame.size());
        element->TimeOfIssue() = timeOfIssue;
        grabber.StopWriting(element);
        return true;
    }

    // Whether the decoder took every frame written so far and released it.
    bool FeedDrained() {
        int slots = 0;
        {
            DURVMutexGuard guard(feed->monitor->mutex);
            slots = feed->monitor->slots.count;
        }
        return feed->monitor->NbFreeSlots() == slots;
    }

    // A reader of "ipl_image" of the reader type, handing each image to sink on its thread.
    // It ends when the decoder's life ends: add it after the Start of the life it reads.
    HostReader& AddReader(int readerType, HostReader::Sink sink) {
        readers.push_back(std::make_unique<HostReader>(*output, readerType, std::move(sink)));
        return *readers.back();
    }

    static constexpr int32_t kFeedTimeoutMicroseconds = 30000000;

    StateCountingKernel host; // outlives the package
    HostPackage package;
    std::string loadError;
    DURVComponent* decoder = nullptr;
    DURVInputImplementation* input = nullptr;
    DURVOutputImplementation* output = nullptr;
    DURVModule grabber{"grabber", false, false};
    DURVOutputImplementation* feed = nullptr;
    std::vector<std::unique_ptr<HostReader>> readers;

private:
    bool connected = false;
    int grabberOutputs = 0;
    uint32_t feedBytes = 0;
    int feedSlots = 0;
};
