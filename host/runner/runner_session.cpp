// One run of pixunpack-run: a package, a decoder instance, a capture file in, image files out.
#include "runner_session.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture_file.h"
#include "durv_component.h"
#include "durv_fastio.h"
#include "durv_input.h"
#include "durv_io_elt.h"
#include "durv_ipl_image.h"
#include "durv_output.h"
#include "durv_property.h"
#include "durv_severity.h"
#include "durv_type_info.h"
#include "host_components.h"
#include "host_fifo_reader.h"
#include "host_kernel.h"
#include "host_package.h"
#include "image_file.h"
#include "runner_listing.h"
#include "runner_values.h"

namespace {

constexpr char const* kInstanceName = "decoder";
constexpr char const* kDecoderInput = "raw_image";
constexpr char const* kDecoderOutput = "ipl_image";
// Frames waiting for the decoder; the writer blocks beyond that.
constexpr int kFeedSlots = 4;
// Timestamp step between frames, microseconds; the images carry their frame's stamp.
constexpr long kStampStep = 1000;
// The decoder's report when its pipelines refuse a frame that its hand-written routines take.
constexpr char const* kChooseLegacyReport = "Choose CPU_LEGACY implementation!";

std::string Text(char const* text) {
    return text ? text : "";
}

// dlopen searches the library path for a bare file name; a package named on the command line
// is a file.
std::string PackagePath(std::string const& path) {
    return path.find('/') == std::string::npos ? "./" + path : path;
}

// Sets one property of the component from its command-line text, by its module's virtual Set
// as the engine does; false with *error for an unknown name, a text that is not a value of the
// property's kind, or a refusal by the component (an exception or an error report).
bool SetPropertyValue(HostKernel& host, DURVComponent& component, PropertySetting const& setting,
                      std::string* error);

bool SetProperty(HostKernel& host, DURVComponent& component, PropertySetting const& setting,
                 std::string* error) {
    size_t const reportsBefore = host.Reports().size();
    if (!SetPropertyValue(host, component, setting, error))
        return false;
    std::vector<HostKernel::ReportEntry> const reports = host.Reports();
    for (size_t i = reportsBefore; i < reports.size(); ++i) {
        if (reports[i].severity == 2) {
            *error = "property " + setting.name + ": the component refused '" + setting.value +
                     "': " + reports[i].text;
            return false;
        }
    }
    return true;
}

bool SetPropertyValue(HostKernel& host, DURVComponent& component, PropertySetting const& setting,
                      std::string* error) {
    std::string const fullName = std::string(kInstanceName) + "." + setting.name;
    DURVProperty* property = host.Property(fullName.c_str());
    std::string const what = "property " + setting.name + ": ";
    if (!property) {
        *error = what + "the component has no such property (see --list)";
        return false;
    }
    bool ok = false;
    try {
        switch (property->Type()) {
        case PropertyBool: {
            bool value = false;
            ok = ParseBoolText(setting.value, value);
            if (ok)
                component.Set(*property, value);
            else
                *error = what + "'" + setting.value + "' is not true or false";
            break;
        }
        case PropertyInteger: {
            long value = 0;
            ok = ParseIntegerText(setting.value, value);
            if (ok)
                component.Set(*property, value);
            else
                *error = what + "'" + setting.value + "' is not an integer";
            break;
        }
        case PropertyFloat: {
            double value = 0;
            ok = ParseFloatText(setting.value, value);
            if (ok)
                component.Set(*property, value);
            else
                *error = what + "'" + setting.value + "' is not a number";
            break;
        }
        case PropertyString:
            component.Set(*property, DURVStackedString<40>(setting.value.c_str()));
            ok = true;
            break;
        case PropertyEnum: {
            DURVEnumStruct value(property->EnumValues());
            std::vector<std::string> texts;
            for (int i = 0; value.values && i < value.values->count; ++i)
                texts.push_back(Text((*value.values)[i].data));
            int const index = FindEnumText(texts, setting.value);
            ok = index >= 0;
            if (ok) {
                value.selected = index;
                component.Set(*property, value);
            } else {
                *error = what + "'" + setting.value + "' is not one of " + JoinEnumTexts(texts);
            }
            break;
        }
        default:
            *error = what + "kind " + std::to_string(property->Type()) + " cannot be set here";
            break;
        }
    } catch (int code) {
        *error =
            what + "the component refused '" + setting.value + "' (" + std::to_string(code) + ")";
        return false;
    }
    return ok;
}

// Waits until the FIFO holds nothing unread and nothing held: its reader took and released
// everything written. False when that does not happen within timeout or the decoder, at one
// end of it, dies first.
bool WaitDrained(HostFifo& fifo, DURVComponent const& decoder, std::chrono::seconds timeout) {
    auto const deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int slots = 0;
        {
            DURVMutexGuard guard(fifo.mutex);
            slots = fifo.slots.count;
        }
        if (fifo.NbFreeSlots() == slots)
            return true;
        if (decoder.IsDead() || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// What the image reader thread hands back to the session.
struct ImageTally {
    std::mutex mutex;
    unsigned written = 0;
    std::vector<std::string> failures;
};

// Writes one decoded image; runs in the reader's thread while the slot is held.
void WriteImage(DURVIOElt& element, RunnerOptions const& options, FILE* out, ImageTally& tally) {
    long const stamp = element.Timestamp();
    std::string name;
    unsigned index = 0;
    if (stamp >= kStampStep && stamp % kStampStep == 0) {
        index = static_cast<unsigned>(stamp / kStampStep - 1);
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "frame_%05u", index);
        name = buffer;
    } else {
        std::lock_guard<std::mutex> lock(tally.mutex);
        name = "image_" + std::to_string(tally.written) + "_stamp_" + std::to_string(stamp);
    }
    std::string error;
    ImageFileInfo info{};
    // Slot areas follow each other at any byte count, so the header in the element need not be
    // aligned: it is read through a copy.
    void const* header = element.IplImage();
    IplImage image{};
    if (header)
        std::memcpy(&image, header, sizeof image);
    bool const ok =
        header && WriteImageFile(image, options.outputDir + "/" + name, options.yuv, &info, &error);
    std::lock_guard<std::mutex> lock(tally.mutex);
    if (!ok) {
        tally.failures.push_back(name + ": " + (header ? error : "the element holds no image"));
        return;
    }
    ++tally.written;
    if (!options.quiet) {
        std::fprintf(out, "%s\n", ImageSummary(index, info).c_str());
        std::fflush(out);
    }
}

// The decoder instance and everything connected to it, torn down in the right order.
class DecoderRun {
public:
    DecoderRun(RunnerOptions const& options, HostKernel& host, FILE* out, FILE* err)
        : options_(options), host_(host), out_(out), err_(err) {}
    ~DecoderRun() { TearDown(); }
    DecoderRun(DecoderRun const&) = delete;
    DecoderRun& operator=(DecoderRun const&) = delete;

    int Go(DURVComponentDefinition& model);
    // The component would not die: it was not destroyed and its thread may still run.
    bool DecoderAlive() const { return decoder_ != nullptr; }

private:
    bool Fail(std::string const& text) {
        std::fprintf(err_, "pixunpack-run: %s\n", text.c_str());
        return false;
    }
    bool Prepare(DURVComponentDefinition& model);
    bool StartDecoder();
    bool Feed();
    // Why the decoder gave no image, as far as the command line and its reports tell.
    std::string NoImageReason() const;
    void TearDown();

    RunnerOptions const& options_;
    HostKernel& host_;
    FILE* out_;
    FILE* err_;
    CaptureFile capture_;
    DURVComponent* decoder_ = nullptr;
    DURVInputImplementation* decoderInput_ = nullptr;
    DURVOutputImplementation* decoderOutput_ = nullptr;
    std::unique_ptr<DURVModule> source_;
    DURVOutputImplementation* feed_ = nullptr;
    bool connected_ = false;
    ImageTally tally_;
    std::unique_ptr<HostReader> reader_;
    unsigned fed_ = 0;
};

bool DecoderRun::Prepare(DURVComponentDefinition& model) {
    std::string error;
    if (!capture_.Open(options_.capture, options_.frameSize, &error))
        return Fail(error);
    std::error_code folderError;
    std::filesystem::create_directories(options_.outputDir, folderError);
    if (folderError)
        return Fail("cannot create the folder " + options_.outputDir + ": " +
                    folderError.message());

    decoder_ = HostComponents::Instantiate(host_, model, kInstanceName);
    if (!decoder_)
        return Fail("model " + Text(model.modelName) + " could not be instantiated");
    if (!decoder_->HasInput(kDecoderInput) || !decoder_->HasOutput(kDecoderOutput))
        return Fail("model " + Text(model.modelName) + " has no input " + kDecoderInput +
                    " and output " + kDecoderOutput);
    decoderInput_ = static_cast<DURVInputImplementation*>(decoder_->Input(kDecoderInput));
    decoderOutput_ = static_cast<DURVOutputImplementation*>(decoder_->Output(kDecoderOutput));

    // No frame is lost: the decoder's input holds the feeding back instead of skipping. The
    // command line may still choose another reader type.
    std::vector<PropertySetting> settings = {
        {std::string(kDecoderInput) + ".readerType", std::to_string(NeverSkippingReader)}};
    settings.insert(settings.end(), options_.properties.begin(), options_.properties.end());
    for (PropertySetting const& setting : settings) {
        if (!SetProperty(host_, *decoder_, setting, &error))
            return Fail(error);
    }

    // The engine-side upstream: a module with one byte-stream output as large as the largest
    // frame, its writes bounded by the time-out.
    try {
        source_ = std::make_unique<DURVModule>("capture", false, false);
        DURVOutputDefinition definition{};
        definition.name = "frames";
        definition.type = DURVTypeInfo(DURVType::Stream8);
        definition.bufferSize = static_cast<int32_t>(capture_.LargestFrame());
        definition.fifoSize = kFeedSlots;
        definition.outputSubsampling = 1;
        definition.shareable = 1;
        feed_ = static_cast<DURVOutputImplementation*>(source_->NewOutput(definition, nullptr));
    } catch (int code) {
        return Fail("the capture output could not be created (" + std::to_string(code) + ")");
    }
    {
        DURVMutexGuard guard(feed_->monitor->mutex);
        feed_->monitor->writerTimeout = static_cast<int32_t>(options_.timeoutSeconds * 1000000);
    }
    if (!host_.Connections().Connect(*feed_, *decoderInput_))
        return Fail(std::string("cannot connect the capture to ") + kDecoderInput);
    connected_ = true;

    reader_ = std::make_unique<HostReader>(
        *decoderOutput_, NeverSkippingReader,
        [this](DURVIOElt& element) { WriteImage(element, options_, out_, tally_); });
    if (!reader_->Registered())
        return Fail(std::string("cannot read ") + kDecoderOutput + ": no free reader");
    return true;
}

bool DecoderRun::Feed() {
    std::vector<CaptureFile::Frame> const& frames = capture_.Frames();
    for (size_t i = 0; i < frames.size(); ++i) {
        if (decoder_->IsDead())
            return Fail("the decoder died after " + std::to_string(i) + " frames");
        DURVIOElt* element = nullptr;
        auto const started = std::chrono::steady_clock::now();
        try {
            element = source_->StartWriting(*feed_, static_cast<long>(i + 1) * kStampStep);
        } catch (int code) {
            // The module turns a writer time-out into its own error after reporting it.
            if (std::chrono::steady_clock::now() - started >=
                std::chrono::seconds(options_.timeoutSeconds))
                return Fail("the decoder did not take frame " + std::to_string(i) + " within " +
                            std::to_string(options_.timeoutSeconds) + " s");
            return Fail("cannot write frame " + std::to_string(i) + " (" + std::to_string(code) +
                        ")");
        }
        if (!element)
            return Fail("cannot write frame " + std::to_string(i));
        std::string error;
        uint8_t* data = static_cast<uint8_t*>(element->Data());
        if (!capture_.Read(i, data, capture_.LargestFrame(), &error)) {
            source_->StopWriting(element, true);
            return Fail(error);
        }
        // The decoder examines the whole buffer: it gets exactly the frame, so that a short
        // frame is not taken for a zero-padded full one. Every slot holds LargestFrame bytes.
        element->BufferSize() = static_cast<int32_t>(frames[i].size);
        element->VectorSize() = static_cast<int32_t>(frames[i].size);
        source_->StopWriting(element);
        ++fed_;
    }
    auto const timeout = std::chrono::seconds(options_.timeoutSeconds);
    if (!WaitDrained(*feed_->monitor, *decoder_, timeout))
        return Fail(decoder_->IsDead() ? "the decoder died before it took the last frame"
                                       : "the decoder did not take the last frame within " +
                                             std::to_string(options_.timeoutSeconds) + " s");
    if (decoderOutput_->monitor && !WaitDrained(*decoderOutput_->monitor, *decoder_, timeout))
        return Fail("the decoded images were not all written within " +
                    std::to_string(options_.timeoutSeconds) + " s");
    return true;
}

bool DecoderRun::StartDecoder() {
    try {
        decoder_->Start();
    } catch (int code) {
        return Fail("the decoder did not start (" + std::to_string(code) + ")");
    }
    return decoder_->IsStarted() || Fail("the decoder did not start");
}

int DecoderRun::Go(DURVComponentDefinition& model) {
    if (!Prepare(model) || !StartDecoder()) {
        // No frame was fed and the decoder never ran: it goes now, so that the package can be
        // unloaded after it.
        TearDown();
        return 1;
    }
    bool ok = Feed();
    if (ok && decoder_->IsDead())
        ok = Fail("the decoder died during the run");
    TearDown();

    std::lock_guard<std::mutex> lock(tally_.mutex);
    for (std::string const& failure : tally_.failures)
        Fail(failure);
    unsigned const overflows = static_cast<unsigned>(host_.GetNbFifoOverflows());
    // A decoded image whose file failed is not a frame without an image.
    unsigned const images = tally_.written + static_cast<unsigned>(tally_.failures.size());
    std::fprintf(out_,
                 "%u frames fed, %u images written to %s, %u frames without an image, "
                 "%zu image files failed, %u FIFO overflows\n",
                 fed_, tally_.written, options_.outputDir.c_str(),
                 fed_ > images ? fed_ - images : 0u, tally_.failures.size(), overflows);
    std::fflush(out_);
    if (ok && images > 0 && tally_.written == 0) {
        ok = Fail("no image file could be written (see above)");
    } else if (ok && images == 0) {
        ok = Fail("the decoder gave no image " + NoImageReason());
    }
    return ok && tally_.failures.empty() ? 0 : 1;
}

std::string DecoderRun::NoImageReason() const {
    // Why a frame gave no image is an informational report, shown only with -v.
    std::string const why =
        options_.verbose ? "its reports above say why" : "-v shows its reports, which say why";
    // The decoder asks for its hand-written routines when its pipelines cannot take a frame
    // (lines off their grid, an image too narrow); that choice is the user's to make.
    for (HostKernel::ReportEntry const& report : host_.Reports()) {
        if (report.text.find(kChooseLegacyReport) != std::string::npos)
            return "(these frames need -p decoding_implementation=CPU_LEGACY; " + why + ")";
    }
    bool skipping = true;
    for (PropertySetting const& setting : options_.properties)
        skipping = setting.name == "skip_first_frames" ? setting.value != "false" : skipping;
    if (skipping)
        return "(it skips the first 10 frames after its start unless skip_first_frames=false)";
    return "(" + why + ")";
}

void DecoderRun::TearDown() {
    if (reader_)
        reader_->Stop();
    if (decoder_ && !decoder_->IsDead())
        decoder_->Shutdown();
    if (connected_)
        host_.Connections().Disconnect(*feed_, *decoderInput_);
    connected_ = false;
    reader_.reset();
    if (decoder_ && HostComponents::Destroy(host_, decoder_))
        decoder_ = nullptr;
    source_.reset();
}

DURVComponentDefinition* ChooseModel(HostPackage const& package, std::string const& name,
                                     std::string* error) {
    if (!name.empty()) {
        DURVComponentDefinition* model = package.FindModel(name.c_str());
        if (!model)
            *error = "the package has no model " + name;
        return model;
    }
    if (package.Models().size() != 1) {
        *error = "the package has " + std::to_string(package.Models().size()) +
                 " models: choose one with --model";
        return nullptr;
    }
    return package.Models().front();
}

} // namespace

int RunSession(RunnerOptions const& options, FILE* out, FILE* err) {
    HostKernel host;
    host.SetEcho(true, options.verbose ? DURVSeverity::Information : DURVSeverity::Warning);
    host.Install();
    HostComponents::Serve(host);
    HostPackage package;
    std::string error;
    std::string const path = PackagePath(options.package);
    if (!package.Load(path.c_str(), host, &error)) {
        std::fprintf(err, "pixunpack-run: %s\n", error.c_str());
        return 1;
    }
    std::string names;
    for (DURVComponentDefinition* model : package.Models())
        names += " " + Text(model->modelName);
    std::fprintf(out, "package %s: %zu model(s):%s\n", options.package.c_str(),
                 package.Models().size(), names.c_str());
    std::fflush(out);
    if (options.list && options.model.empty()) {
        for (DURVComponentDefinition* model : package.Models())
            ListModel(*model, out);
        return 0;
    }
    DURVComponentDefinition* model = ChooseModel(package, options.model, &error);
    if (!model) {
        std::fprintf(err, "pixunpack-run: %s\n", error.c_str());
        return 1;
    }
    if (options.list) {
        ListModel(*model, out);
        return 0;
    }
    // The run ends, and its component is gone, before the package is unloaded.
    DecoderRun run(options, host, out, err);
    int const status = run.Go(*model);
    if (run.DecoderAlive()) {
        // Unloading the package or freeing the kernel under a running component would crash.
        std::fprintf(err, "pixunpack-run: the decoder did not end; leaving without unloading\n");
        std::fflush(out);
        std::fflush(err);
        std::_Exit(1);
    }
    return status;
}
