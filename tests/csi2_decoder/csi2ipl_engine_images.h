// What the tests of the package files under the stand-in engine share: the packages, frames of
// the capture generator, the images readers saw and the checks of them, and an engine viewer
// whose reads a test drives step by step.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

#include "csi2_core_decode.h"
#include "csi2_synth.h"
#include "csi2ipl_package_rig.h"
#include "durv_ipl_image.h"
#include "durv_thrown_by.h"
#include "generous_wait.h"
#include "host_reader_registration.h"

// The package files of this build: the CPU package, and the GPU package where it is built.
inline std::vector<char const*> Packages() {
    return {DURV_CPU_PACKAGE
#ifdef DURV_GPU_PACKAGE
            ,
            DURV_GPU_PACKAGE
#endif
    };
}

inline std::vector<uint8_t> SynthFrame(uint8_t dataType, uint32_t width, uint32_t height,
                                       uint32_t number = 0) {
    DURVcsi2Synth::Options options;
    options.dataType = dataType;
    options.width = width;
    options.height = height;
    EXPECT_EQ(DURVcsi2Synth::Validate(options), "");
    return DURVcsi2Synth::Frame(options, number);
}

// An image as a reader saw it while it held the slot.
struct SeenImage {
    IplImage header{};
    std::vector<uint8_t> pixels;
    int64_t timestamp = 0;
};

inline SeenImage Copy(DURVIOElt& element) {
    SeenImage image;
    image.timestamp = element.Timestamp();
    // Slot headers may start on any byte: read through a copy.
    if (element.IplImage() == nullptr)
        return image;
    std::memcpy(&image.header, element.IplImage(), sizeof image.header);
    auto const* data = reinterpret_cast<uint8_t const*>(image.header.imageData);
    if (data != nullptr && image.header.imageSize > 0)
        image.pixels.assign(data, data + image.header.imageSize);
    return image;
}

// The image has the expected geometry and the pixels of every row (not the alignment bytes
// behind them).
inline bool SamePixels(IplImage const& header, uint8_t const* pixels,
                       Csi2DecodedImage const& expected) {
    IplImage const& model = expected.model;
    if (!expected.ok || pixels == nullptr || header.width != model.width ||
        header.height != model.height || header.depth != model.depth ||
        header.nChannels != model.nChannels || header.widthStep != model.widthStep)
        return false;
    size_t const rowBytes = static_cast<size_t>(model.width) *
                            static_cast<size_t>(model.nChannels) *
                            static_cast<size_t>(model.depth / 8);
    for (int y = 0; y < model.height; ++y) {
        size_t const at = static_cast<size_t>(y) * static_cast<size_t>(model.widthStep);
        if (std::memcmp(pixels + at, expected.Pixels() + at, rowBytes) != 0)
            return false;
    }
    return true;
}

// The reports that contain part.
inline int CountReports(HostKernel& host, std::string const& part) {
    std::vector<HostKernel::ReportEntry> const reports = host.Reports();
    return static_cast<int>(
        std::count_if(reports.begin(), reports.end(), [&](HostKernel::ReportEntry const& entry) {
            return entry.text.find(part) != std::string::npos;
        }));
}

inline bool Reported(HostKernel& host, std::string const& part) {
    return CountReports(host, part) > 0;
}

// The images a reader saw, in order.
class ImageLog {
public:
    HostReader::Sink Sink() {
        return [this](DURVIOElt& element) {
            std::lock_guard<std::mutex> lock(mutex_);
            images_.push_back(Copy(element));
        };
    }
    std::vector<SeenImage> Images() {
        std::lock_guard<std::mutex> lock(mutex_);
        return images_;
    }
    bool Saw(int64_t stamp) {
        std::vector<SeenImage> const images = Images();
        return std::any_of(images.begin(), images.end(),
                           [&](SeenImage const& image) { return image.timestamp == stamp; });
    }

private:
    std::mutex mutex_;
    std::vector<SeenImage> images_;
};

// The timestamps of the images at or after `from`, each of them checked against expected.
inline std::vector<int64_t> StampsOfExpected(std::vector<SeenImage> const& images, int64_t from,
                                             Csi2DecodedImage const& expected) {
    std::vector<int64_t> stamps;
    for (SeenImage const& image : images) {
        if (image.timestamp < from)
            continue;
        SCOPED_TRACE(image.timestamp);
        stamps.push_back(image.timestamp);
        EXPECT_TRUE(SamePixels(image.header, image.pixels.data(), expected));
    }
    return stamps;
}

// RAW12 frames of two geometries and the core's decoding of the small one.
struct TwoGeometries {
    std::vector<uint8_t> const large = SynthFrame(0x2C, 256, 32);
    std::vector<uint8_t> const small = SynthFrame(0x2C, 128, 16, 1);
    Csi2DecodedImage const expected = Csi2CoreDecode(small, 0x2C, 0x2C);
};

// A loaded decoder that decodes RAW12 from the first frame on.
inline bool DecodesRaw12FromTheFirstFrame(Csi2iplPackageRig& rig) {
    return rig.Ready() && rig.Set("skip_first_frames", "false") &&
           rig.Set("CSI2_Dataformat", "0x2c_RAW12");
}

// An engine viewer of the decoder's images, registered on its output's FIFO, whose reads the test
// drives with the engine's steps: the first half of a read (which may arm its wait), then its
// second half once a publish woke it. It keeps what it took until it lets go.
class EngineViewer {
public:
    EngineViewer(HostFifo& fifo, int readerType)
        : fifo_(fifo), index_(HostReaderRegistration::FreeIndex(fifo)) {
        registered_ = index_ >= 0 && HostReaderRegistration::Register(fifo_, index_, readerType, 1);
    }
    ~EngineViewer() {
        LetGo();
        if (registered_)
            HostReaderRegistration::Unregister(fifo_, index_);
    }
    EngineViewer(EngineViewer const&) = delete;
    EngineViewer& operator=(EngineViewer const&) = delete;

    bool Registered() const { return registered_; }
    // The first half of a read: true when it took an image at once, false when its wait is
    // armed.
    bool Start() {
        LetGo();
        held_.item = nullptr;
        holding_ = fifo_.StartReadingX(index_, &own_, &cut_, &held_) && held_.item != nullptr;
        return holding_;
    }
    // Whether a publish has woken the armed wait, waiting for it generously.
    bool Woken() const { return own_->Wait(GenerousWaitMicroseconds) == 0; }
    // The second half, woken by the viewer's own event: what the FIFO threw, 0 when it did not.
    int Achieve() {
        return ThrownBy([&] {
            held_.item = fifo_.AchieveStartReadingX(index_, 0);
            holding_ = held_.item != nullptr;
        });
    }
    // A whole read without waiting: the stamp of the image taken and let go of, -1 for none.
    int64_t ReadAndLetGo() {
        if (!Start()) {
            fifo_.AbandonStartReadingX(index_);
            return -1;
        }
        int64_t const stamp = Stamp();
        LetGo();
        return stamp;
    }
    // The timestamp of the image held; -1 for none.
    int64_t Stamp() const {
        return holding_ ? static_cast<HostFifo::SlotItem*>(held_.item)->value.element.timestamp
                        : -1;
    }
    void LetGo() {
        if (holding_)
            fifo_.StopReading(index_, held_);
        holding_ = false;
    }

private:
    HostFifo& fifo_;
    int index_;
    bool registered_ = false;
    bool holding_ = false;
    DURVListIterator held_;
    DURVEvent* own_ = nullptr;
    DURVEvent* cut_ = nullptr;
};
