// A viewer of the engine's own: a threaded engine module that reads the decoder's images with the
// engine's copy of the reads (this program's), the steps an engine's viewer takes.
#pragma once

#include <string>
#include <thread>

#include "csi2ipl_package_rig.h"
#include "durv_input.h"
#include "durv_module.h"

// Reads "ipl_image" on a thread of its own, over and over (each read lets go of the image before
// it), until it is stopped. Made after the rig's decoder, it goes before it.
class ThreadedEngineViewer {
public:
    enum class Read { Plain, Message, Window }; // StartReading, MsgStartReading, 2 last

    ThreadedEngineViewer(Csi2iplPackageRig& rig, int readerType, Read read)
        : rig_(rig), module_(("viewer" + std::to_string(++count_)).c_str(), false, false),
          read_(read) {
        module_.threaded = true;
        DURVInputDefinition const images{"images", nullptr, nullptr, readerType, 1};
        input_ = static_cast<DURVInputImplementation*>(module_.NewInput(images, "images"));
        connected_ = rig_.host.Connections().Connect(*rig_.output, *input_);
        if (connected_)
            thread_ = std::thread([this] { Run(); });
    }
    // Tells the module to die, waits for its thread, forgets what its read left, as the engine's
    // clean-up of a stopped module does, and detaches it.
    ~ThreadedEngineViewer() {
        module_.Die();
        if (thread_.joinable())
            thread_.join();
        if (input_->heldCount.load() != 0)
            module_.StopReading(*input_);
        {
            DURVMutexGuard guard(input_->inputMutex);
            input_->insideStartReading = 0;
        }
        if (connected_)
            rig_.host.Connections().Disconnect(*rig_.output, *input_);
    }
    ThreadedEngineViewer(ThreadedEngineViewer const&) = delete;
    ThreadedEngineViewer& operator=(ThreadedEngineViewer const&) = delete;

    bool Connected() const { return connected_; }
    DURVInputImplementation& Input() { return *input_; }

private:
    // Until it is told to die, or a read fails.
    void Run() {
        try {
            for (;;) {
                switch (read_) {
                case Read::Plain:
                    module_.StartReading(*input_);
                    break;
                case Read::Message:
                    module_.MsgStartReading(*input_);
                    break;
                case Read::Window: {
                    DURVIOElt* window[2] = {};
                    module_.NLastStartReading(*input_, 2, window);
                    break;
                }
                }
            }
        } catch (int) {
        }
    }

    static inline int count_ = 0;
    Csi2iplPackageRig& rig_;
    DURVModule module_;
    DURVInputImplementation* input_ = nullptr;
    Read const read_;
    bool connected_ = false;
    std::thread thread_;
};
