// The pipelines as the packages export and run them, also the CUDA ones on a machine without a GPU.
#include <cctype>
#include <cstdio>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <HalideRuntime.h>

#include "host_kernel.h"

namespace {

// A pipeline a package exports, with its output group size and the target its metadata names
// (null: the CPU pipelines' dispatch wrapper, whose metadata names the baseline it dispatches
// from, not the target that runs).
struct Exported {
    // Exported symbol name; the export test also expects this name with _argv and _metadata
    // appended, and the metadata test expects it as the metadata name.
    const char* function;
    // Bytes in one output group: the extent estimate the metadata must give for the output's
    // innermost dimension, and the length of the repeating byte pattern the run check compares
    // against.
    int outGroup;
    const char* target;
};

// Target string the GPU pipelines' metadata must report exactly; it names AVX-512 features, which
// is why the CUDA test skips hosts without avx512f.
const char* const kGpuTarget = "x86-64-linux-avx-avx2-avx512-avx512_cannonlake-avx512_skylake-"
                               "cuda-cuda_capability_50-f16c-fma-no_runtime-sse41";
// The CPU package exports only the two CPU pipelines; their target is null, so their metadata
// target is not compared.
const Exported kCpuPipelines[] = {{"csi2decoder_yuv422_8_cpu", 6, nullptr},
                                  {"csi2decoder_raw12_cpu", 4, nullptr}};
// The GPU package exports the same two CPU pipelines plus the two CUDA ones; the CUDA ones are
// described but not run in the load test.
const Exported kGpuPipelines[] = {{"csi2decoder_yuv422_8_cpu", 6, nullptr},
                                  {"csi2decoder_raw12_cpu", 4, nullptr},
                                  {"csi2decoder_yuv422_8_gpu", 6, kGpuTarget},
                                  {"csi2decoder_raw12_gpu", 4, kGpuTarget}};

struct Package {
    const char* path;
    std::vector<Exported> pipelines;
};

// DURV_CPU_PACKAGE and DURV_GPU_PACKAGE come from the build as paths, and each package is checked
// against its own list.
const Package kPackages[] = {
    {DURV_CPU_PACKAGE, {std::begin(kCpuPipelines), std::end(kCpuPipelines)}},
    {DURV_GPU_PACKAGE, {std::begin(kGpuPipelines), std::end(kGpuPipelines)}},
};

// Names of the dynamic symbols the file defines, as nm lists them.
std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
    std::set<std::string> names;
    // The pipe is closed by pclose on every return path, including the early one; the path is
    // single-quoted for the shell.
    std::unique_ptr<FILE, int (*)(FILE*)> nm(
        popen(("nm -D --defined-only '" + path + "'").c_str(), "r"), pclose);
    if (!nm) {
        ADD_FAILURE() << "cannot run nm";
        return names;
    }
    char line[1024];
    while (std::fgets(line, sizeof line, nm.get()) != nullptr) {
        std::string text(line);
        // Strips the trailing line ending; on a line of only newlines find_last_not_of gives npos,
        // and npos + 1 wraps to 0, emptying the text.
        text.erase(text.find_last_not_of("\r\n") + 1);
        // Keeps the last space-separated field, the name after nm's address and type letter; with
        // no space rfind gives npos, npos + 1 is 0, and the whole line is kept.
        names.insert(text.substr(text.rfind(' ') + 1));
    }
    return names;
}

// A package loaded with dlopen and bound to a stand-in engine that keeps its reports.
class LoadedPackage {
public:
    // RTLD_NOW resolves every symbol at load, so an unresolved reference fails here; RTLD_LOCAL
    // keeps one package's symbols from resolving references of the other.
    explicit LoadedPackage(const char* path)
        : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL), dlclose) {
        host.SetEcho(false);
        if (!handle) {
            ADD_FAILURE() << dlerror();
            return;
        }
        using Init = int (*)(DURVKernelInterface*, int);
        const auto init = reinterpret_cast<Init>(dlsym(handle.get(), "DURVPckInit"));
        // Binding fails both when DURVPckInit is missing and when it returns 0.
        if (init == nullptr || init(&host, 0x80538) == 0) {
            ADD_FAILURE() << "the package does not bind";
            // Unloading on a failed bind makes Loaded() false, so the tests stop before looking up
            // any pipeline.
            handle.reset();
        }
    }
    bool Loaded() const { return handle != nullptr; }
    // Uses EXPECT rather than ASSERT because gtest's fatal assertions need a void function;
    // callers assert on the returned pointer themselves.
    template <class Function> Function Find(const std::string& name) const {
        void* symbol = dlsym(handle.get(), name.c_str());
        EXPECT_NE(symbol, nullptr) << name;
        return reinterpret_cast<Function>(symbol);
    }

    // Declared before handle, and members are destroyed in reverse order, so dlclose runs before
    // the engine is destroyed.
    HostKernel host; // outlives the package
private:
    std::unique_ptr<void, int (*)(void*)> handle;
};

using PipelineFunction = int (*)(halide_buffer_t*, halide_buffer_t*);

// Takes name by value and lowercases the copy, so the match ignores case: "Halide_Buffer" mentions
// "halide".
bool Mentions(std::string name, const char* word) {
    for (char& c : name) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return name.find(word) != std::string::npos;
}

// RAW12 or YUV422 views of `lines` lines of 32 pixel pairs over host memory, input bytes 0x5A,
// output bytes 0xA5.
struct SmallFrame {
    // For RAW12 over two lines: inGroup 3 gives 2*32*3 = 192 input bytes with strides 1, 3 and 96;
    // outGroup 4 gives 256 output bytes with strides 1, 4 and 128.
    SmallFrame(int inGroup, int outGroup, int lines)
        : input(size_t(lines) * 32 * inGroup, 0x5A),
          output(size_t(lines) * 32 * outGroup, 0xA5), inDims{{0, inGroup, 1},
                                                              {0, 32, inGroup},
                                                              {0, lines, 32 * inGroup}},
          outDims{{0, outGroup, 1}, {0, 32, outGroup}, {0, lines, 32 * outGroup}} {
        in.host = input.data();
        in.type = halide_type_t(halide_type_uint, 8);
        in.dimensions = 3;
        in.dim = inDims;
        // Copies type and dimension count from in, then repoints host and dim; dim points into
        // this object's own arrays, so a test can reshape out by editing outDims.
        out = in;
        out.host = output.data();
        out.dim = outDims;
    }
    std::vector<uint8_t> input, output;
    halide_dimension_t inDims[3], outDims[3];
    halide_buffer_t in{}, out{};
};

TEST(PipelinePackages, ExportThePipelinesWithTheirCompanionsAndNothingElseOfHalide) {
    for (const Package& package : kPackages) {
        SCOPED_TRACE(package.path);
        std::set<std::string> expected;
        for (const Exported& pipeline : package.pipelines) {
            // Each pipeline must export exactly its entry point, its _argv wrapper and its
            // _metadata function.
            for (const char* suffix : {"", "_argv", "_metadata"}) {
                expected.insert(std::string(pipeline.function) + suffix);
            }
        }
        std::set<std::string> pipelines;
        for (const std::string& name : DefinedDynamicSymbols(package.path)) {
            // rfind starting at position 0 matches only a prefix.
            if (name.rfind("csi2decoder", 0) == 0) {
                pipelines.insert(name);
            }
            // Case-insensitive, so no dynamic symbol may mention Halide or CUDA in any spelling.
            EXPECT_FALSE(Mentions(name, "halide") || Mentions(name, "cuda")) << name;
        }
        // Set equality: a missing companion and an extra csi2decoder symbol both fail.
        EXPECT_EQ(pipelines, expected);
    }
}

TEST(PipelinePackages, LoadWithoutAGpuDescribeAndRunTheirPipelines) {
    for (const Package& package : kPackages) {
        SCOPED_TRACE(package.path);
        LoadedPackage loaded(package.path);
        ASSERT_TRUE(loaded.Loaded());
        for (const Exported& pipeline : package.pipelines) {
            SCOPED_TRACE(pipeline.function);
            const std::string name = pipeline.function;
            using Metadata = const halide_filter_metadata_t* (*)();
            const auto metadata = loaded.Find<Metadata>(name + "_metadata");
            ASSERT_NE(metadata, nullptr);
            const halide_filter_metadata_t& m = *metadata();
            EXPECT_STREQ(m.name, pipeline.function);
            if (pipeline.target != nullptr) {
                EXPECT_STREQ(m.target, pipeline.target);
            }
            ASSERT_EQ(m.num_arguments, 2);
            const halide_filter_argument_t& in = m.arguments[0];
            const halide_filter_argument_t& out = m.arguments[1];
            EXPECT_STREQ(in.name, "input");
            EXPECT_EQ(in.kind, halide_argument_kind_input_buffer);
            EXPECT_STREQ(out.name, "output");
            EXPECT_EQ(out.kind, halide_argument_kind_output_buffer);
            for (const halide_filter_argument_t* argument : {&in, &out}) {
                EXPECT_EQ(argument->dimensions, 3);
                EXPECT_EQ(argument->type, halide_type_t(halide_type_uint, 8));
            }
            // Only the extent of the output group is estimated.
            for (int i = 0; i < 6; ++i) {
                // Halide keeps a min and an extent estimate per dimension, 6 pointers for 3
                // dimensions; index 1 is the extent of the innermost group dimension.
                const int64_t* estimate = out.buffer_estimates[i];
                if (i == 1) {
                    ASSERT_NE(estimate, nullptr);
                    EXPECT_EQ(*estimate, pipeline.outGroup);
                } else {
                    EXPECT_EQ(estimate, nullptr) << "estimate " << i;
                }
                // The input may have no estimate table at all, or one whose entries are all null.
                EXPECT_EQ(in.buffer_estimates == nullptr ? nullptr : in.buffer_estimates[i],
                          nullptr);
            }
            // GPU pipelines are only described here; running them is covered by the CUDA test
            // below.
            if (pipeline.target != nullptr) {
                continue;
            }
            // The CPU pipelines run on the package's own run time: bytes 0x5A decode to 0x5A,
            // except RAW12's low nibbles (0xA0 and 0x50), ...
            const int inGroup = pipeline.outGroup == 6 ? 4 : 3;
            using Argv = int (*)(void**);
            const auto argv = loaded.Find<Argv>(name + "_argv");
            ASSERT_NE(argv, nullptr);
            SmallFrame frame(inGroup, pipeline.outGroup, 2);
            void* args[] = {&frame.in, &frame.out};
            ASSERT_EQ(argv(args), 0);
            // RAW12: three 0x5A bytes give two samples stored little-endian; the third byte's low
            // nibble 0xA becomes the first sample's low byte 0xA0, its high nibble 0x5 the
            // second's 0x50, and each high byte is 0x5A.
            const std::vector<uint8_t> group = pipeline.outGroup == 6
                                                   ? std::vector<uint8_t>(6, 0x5A)
                                                   : std::vector<uint8_t>{0xA0, 0x5A, 0x50, 0x5A};
            for (size_t i = 0; i < frame.output.size(); ++i) {
                ASSERT_EQ(frame.output[i], group[i % group.size()]) << "byte " << i;
            }
            // ... and a refusal reaches the engine's reports through the package's handler.
            loaded.host.ClearReports();
            // 31 pixel pairs no longer cover the 32 the input holds, so the call is expected to
            // return a negative code.
            --frame.outDims[1].extent;
            EXPECT_LT(loaded.Find<PipelineFunction>(name)(&frame.in, &frame.out), 0);
            const auto reports = loaded.host.Reports();
            // Exactly one report at severity 2 shows the refusal went through the handler once.
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].severity, 2);
        }
    }
}

TEST(PipelinePackages, CudaPipelinesReportAnErrorWithoutACudaDriver) {
    // The temporary handle is closed at once; it only probes whether the driver library loads.
    if (std::unique_ptr<void, int (*)(void*)>(dlopen("libcuda.so.1", RTLD_NOW | RTLD_LOCAL),
                                              dlclose)) {
        GTEST_SKIP() << "a CUDA driver is installed";
    }
    // Without AVX-512 the host code of the CUDA pipelines could not run on this CPU.
    if (!__builtin_cpu_supports("avx512f")) {
        GTEST_SKIP() << "the host code of the CUDA pipelines is built for AVX-512";
    }
    LoadedPackage loaded(DURV_GPU_PACKAGE);
    ASSERT_TRUE(loaded.Loaded());
    for (const Exported& pipeline : kGpuPipelines) {
        if (pipeline.target == nullptr) {
            continue;
        }
        SCOPED_TRACE(pipeline.function);
        loaded.host.ClearReports();
        // 32 lines in the pipeline's own group sizes, with the output prefilled with 0xA5.
        SmallFrame frame(pipeline.outGroup == 6 ? 4 : 3, pipeline.outGroup, 32);
        // Any nonzero return counts as failure here, whereas the CPU refusal must be negative.
        EXPECT_NE(loaded.Find<PipelineFunction>(pipeline.function)(&frame.in, &frame.out), 0);
        const auto reports = loaded.host.Reports();
        ASSERT_FALSE(reports.empty());
        // The last report must name CUDA, in any case, and carry severity 2.
        EXPECT_TRUE(Mentions(reports.back().text, "cuda")) << reports.back().text;
        EXPECT_EQ(reports.back().severity, 2);
        // The failed run must leave every output byte at its 0xA5 prefill.
        EXPECT_EQ(frame.output, std::vector<uint8_t>(frame.output.size(), 0xA5));
    }
}

} // namespace
