// The decoder component run on its own thread by the stand-in host, as the engine runs it: a
// grabber module writes frames to "raw_image", a viewer module reads the images of "ipl_image".
// Shared by the decoder's tests and the component benchmark.
#pragma once

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "durv_csi2ipl.h"
#include "durv_event.h"
#include "durv_fastio.h"
#include "durv_input.h"
#include "durv_io_elt.h"
#include "durv_ipl_image.h"
#include "durv_output.h"
#include "durv_property.h"
#include "generous_wait.h"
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
        return changed_.wait_for(lock, GenerousWait, [&] { return Has(part); });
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
    std::vector<uint8_t> pixels; // imageSize bytes, when read with its pixels
    int64_t timestamp = 0;
};

// A decoder between a grabber and a viewer on its own stand-in host, which it installs as the
// SDK's kernel: one rig at a time. The caller's thread feeds and reads; the decoder runs Core
// on its own thread, or on the thread that calls Birth and Core when it was not started.
class Csi2iplRig {
public:
    Csi2iplRig() {
        host.SetEcho(false);
        host.Install();
        HostComponents::Serve(host);
    }
    ~Csi2iplRig() { Destroy(); }
    Csi2iplRig(Csi2iplRig const&) = delete;
    Csi2iplRig& operator=(Csi2iplRig const&) = delete;

    // A decoder with the settings, its input fed by a grabber output of grabberSlots elements
    // of slotBytes bytes, its output read by the viewer; started unless run is false (the
    // caller then calls Birth and Core itself). False when a part could not be made or
    // connected.
    bool Start(std::vector<Csi2iplSetting> const& settings, uint32_t slotBytes, bool run = true) {
        decoder = static_cast<DURVcsi2ipl*>(
            HostComponents::Instantiate(host, DURVcsi2ipl::s_componentDefinition, "dec"));
        if (decoder == nullptr)
            return false;
        bool ok = true;
        for (Csi2iplSetting const& setting : settings)
            ok = Set(setting) && ok;
        grabber.Start();
        ok = ConnectGrabber(slotBytes) && ok;
        viewer.threaded = true; // its reads wait for the next image
        viewer.Start();
        DURVInputDefinition const images{"images", nullptr, nullptr, 1 /* NeverSkippingReader */,
                                         1};
        std::string const name = "images" + std::to_string(++viewerInputs);
        viewerInput = viewer.NewInput(images, name.c_str());
        ok = host.Attach(*decoder->Output(0), *viewerInput) && ok;
        if (run)
            decoder->Start();
        return ok;
    }

    // A new grabber output of slotBytes-byte elements for the decoder's input.
    bool ConnectGrabber(uint32_t slotBytes) {
        if (grabberOutput != nullptr && connected)
            host.Detach(*grabberOutput, *decoder->Input(0));
        DURVOutputDefinition frames{"frames",
                                    0,
                                    DURVTypeInfo(DURVType::Stream8),
                                    static_cast<int32_t>(slotBytes),
                                    grabberSlots,
                                    1,
                                    0};
        std::string const name = "frames" + std::to_string(++grabberOutputs);
        grabberOutput = grabber.NewOutput(frames, name.c_str());
        slots.clear();
        connected = host.Attach(*grabberOutput, *decoder->Input(0));
        return connected;
    }

    // False when the property is missing.
    bool Set(Csi2iplSetting const& setting) {
        DURVProperty* property = decoder->Property(setting.name);
        if (property == nullptr)
            return false;
        std::string const value = setting.value;
        if (value == "true" || value == "false")
            decoder->Set(*property, value == "true");
        else
            decoder->Set(*property, setting.value);
        return true;
    }

    // Writes a frame with the timestamp; the element offers `visible` bytes (default: the
    // frame's) of its slot to the decoder as its buffer size. False, writing nothing, when the
    // frame is larger than the grabber's slots.
    bool Push(std::vector<uint8_t> const& frame, int64_t timestamp, long visible = -1) {
        DURVIOElt* element = grabber.StartWriting(*grabberOutput);
        // A slot keeps the size it offered last time: remember what it holds.
        auto const slot = slots.emplace(element->Data(), Slot{element->BufferSize(), false}).first;
        if (frame.size() > static_cast<size_t>(slot->second.capacity)) {
            grabber.StopWriting(element, true);
            return false;
        }
        if (!frame.empty() && (!keepSlotBytes || !slot->second.filled))
            std::memcpy(element->Data(), frame.data(), frame.size());
        slot->second.filled = true;
        int32_t const offered = static_cast<int32_t>(visible < 0 ? frame.size() : visible);
        element->BufferSize() = offered;
        element->VectorSize() = offered;
        element->Timestamp() = timestamp;
        grabber.StopWriting(element);
        return true;
    }

    // Blocks until the decoder publishes an image; its pixels are copied when asked for.
    Csi2iplImage Read(bool withPixels = true) {
        Csi2iplImage image;
        DURVIOElt* element = viewer.StartReading(*viewerInput);
        std::memcpy(&image.header, element->IplImage(), sizeof image.header);
        if (withPixels) {
            auto const* data = reinterpret_cast<uint8_t const*>(image.header.imageData);
            image.pixels.assign(data, data + image.header.imageSize);
        }
        image.timestamp = element->Timestamp();
        viewer.StopReading(*viewerInput);
        return image;
    }

    // Waits (generously bounded) until an image is waiting or the decoder's life has ended;
    // true when an image is waiting. Sleeps on the viewer's event in the decoder output's FIFO,
    // which a publish sets, and on the decoder's kill event, which the end of its life sets.
    // (The FIFO's condition runs on the FIFO's mutex through an alias the lock analysis cannot
    // follow.)
    bool WaitForImage() DURV_NO_THREAD_SAFETY_ANALYSIS {
        auto& input = static_cast<DURVInputImplementation&>(*viewerInput);
        DURVInputImplementation::Fifo& fifo = *input.fifo.load();
        int const reader = input.readerIndex.load();
        DURVEvent* events[2] = {nullptr, &decoder->killEvent};
        DURVEvent* cut = nullptr;
        // Armed before the look, so that a publish right after it still sets the event.
        fifo.mutex.Lock();
        fifo.readerCondition->WaitX(reader, &events[0], &cut);
        if (!ImageWaiting() && !decoder->IsDying() && !decoder->IsDead())
            DURVEvent::Wait(2, events, GenerousWaitMicroseconds);
        fifo.readerCondition->AbortWaitX(reader);
        fifo.mutex.Release();
        return ImageWaiting();
    }

    // Ends the decoder's life: after this every frame it took is done and Death has run.
    void Shutdown() { decoder->Shutdown(); }

    bool ImageWaiting() { return viewer.DataAvailableInFIFO(*viewerInput); }

    void Destroy() {
        if (decoder == nullptr)
            return;
        if (!decoder->IsDead())
            decoder->Shutdown();
        // A test that ran Core by hand, outside a life, lets go of the frame it left held, as
        // the end of a life does: the engine detaches only a reader that holds nothing.
        auto& frames = static_cast<DURVInputImplementation&>(*decoder->Input(0));
        if (frames.heldCount.load() != 0)
            decoder->StopReading(frames);
        if (connected)
            host.Detach(*grabberOutput, frames);
        connected = false;
        host.Detach(*decoder->Output(0), *viewerInput);
        HostComponents::Destroy(host, decoder);
        decoder = nullptr;
    }

    // --- Set before Start ---
    int32_t grabberSlots = 32; // FIFO size of the grabber outputs
    // A slot that held a frame keeps its bytes, as a grabber's DMA would leave them: for a rig
    // fed one frame throughout.
    bool keepSlotBytes = false;

    WatchedHost host;
    DURVModule grabber{"grabber", false, false};
    DURVModule viewer{"viewer", false, false};
    DURVOutput* grabberOutput = nullptr;
    DURVInput* viewerInput = nullptr;
    DURVcsi2ipl* decoder = nullptr;

private:
    struct Slot {
        int32_t capacity; // bytes of the slot
        bool filled;      // holds a frame's bytes
    };

    int grabberOutputs = 0;
    int viewerInputs = 0;
    std::map<void*, Slot> slots; // of the grabber output in use
    bool connected = false;      // the grabber output feeds the decoder
};
