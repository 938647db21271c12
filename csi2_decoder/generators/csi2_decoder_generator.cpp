// Halide generators of the two CSI-2 decoding pipelines: YUV422 8-bit and RAW12.
#include <functional>
#include <vector>

#include <Halide.h>

#include "csi2_pipeline_tiles.h"

namespace {

using namespace Halide;

// Pixel pairs per step on long lines.
constexpr int kWidePairs = 192;
// Rows per parallel task on the CPU: big enough that a task outweighs its scheduling, small
// enough that a 1080-row frame still gives every core a few tasks.
constexpr int kRowsPerTask = 32;

using PairByte = std::function<Expr(int)>;

// Defines and schedules one decoding pipeline. One packed pixel pair of a line (dimension 0 of
// "input", `inGroup` bytes) becomes one group of output bytes (dimension 0 of "output", `v0`);
// dimension 1 (`v1`) walks the pairs of a line, dimension 2 (`v2`) the lines. `groupBytes`
// gives the output group from the bytes of the input group.
void DefinePipeline(GeneratorInput<Buffer<uint8_t>>& input,
                    GeneratorOutput<Buffer<uint8_t>>& output, int inGroup,
                    const std::function<std::vector<Expr>(const PairByte&)>& groupBytes,
                    const Target& target) {
    Var v0{"v0"}, v1{"v1"}, v2{"v2"};
    // A Func named exactly "output": with several targets Halide builds the pipeline once per
    // target in one process, and a Func made by name there becomes "output$1", "output$2"... in
    // the fallback variants, and so would the buffer in their error messages.
    Func decoded{Internal::Function("output")};

    // The algorithm
    const std::vector<Expr> bytes = groupBytes([&](int k) { return input(k, v1, v2); });
    decoded(v0, v1, v2) = mux(v0, bytes);
    output = decoded;

    // How to schedule it
    const int outGroup = static_cast<int>(bytes.size());
    // Only the extent of the output group is stated as a bound, and so as the pipeline's only
    // size estimate; its start is specialised on below.
    decoded.bound_extent(v0, outGroup).unroll(v0);
    if (target.has_gpu_feature()) {
        // One thread per pixel pair, 32 x 32 pairs per block.
        Var v1i{"v1i"}, v2i{"v2i"};
        decoded.gpu_tile(v1, v2, v1, v2, v1i, v2i, csi2PipelinePairs, csi2PipelinePairs);
        return;
    }
    // Splits name their new variables: Halide's automatic names would clash with `v0` and `v1`.
    Var lane{"lane"}, strip{"strip"}, row{"row"};
    const auto schedule = [&](Stage stage, int pairsPerVector) {
        stage.split(v1, v1, lane, pairsPerVector, TailStrategy::ShiftInwards)
            .vectorize(lane)
            .split(v2, strip, row, kRowsPerTask, TailStrategy::GuardWithIf)
            .parallel(strip);
    };
    // The decoder lays the pixel pairs of a line out densely and its output group starts at 0:
    // there every output byte has a fixed source byte at a known distance, so whole vectors
    // move instead of single bytes, and lines of at least kWidePairs pairs move that many pairs
    // per step, which keeps the shuffles of the packed groups to a few per byte. Shorter lines
    // keep one vector, so 32 pairs stay the smallest accepted line and the bounds query is
    // unchanged. Other layouts are accepted too and take the general loop. Each condition is a
    // plain equality, so that Halide puts the value in for the variable.
    OutputImageParam out = decoded.output_buffer();
    Stage denseInput = decoded.specialize(input.dim(1).stride() == inGroup);
    Stage denseOutput = denseInput.specialize(out.dim(1).stride() == outGroup);
    Stage packed = denseOutput.specialize(out.dim(0).min() == 0);
    schedule(packed.specialize(out.dim(1).extent() >= kWidePairs), kWidePairs);
    schedule(packed, csi2PipelinePairs);
    schedule(denseOutput, csi2PipelinePairs);
    schedule(denseInput, csi2PipelinePairs);
    schedule(decoded, csi2PipelinePairs);
}

// YUV422 8-bit: U Y0 V Y1 becomes Y0 U V Y1 U V (two pixels of Y, U, V).
class Yuv422Decoder : public Generator<Yuv422Decoder> {
public:
    Input<Buffer<uint8_t>> input{"input", 3};
    Output<Buffer<uint8_t>> output{"output", 3};

    void generate() {
        DefinePipeline(
            input, output, 4,
            [](const PairByte& in) {
                return std::vector<Expr>{in(1), in(0), in(2), in(3), in(0), in(2)};
            },
            get_target());
    }
};

// RAW12: two 12-bit samples in three bytes become two little-endian 16-bit samples holding the
// 12 bits left-aligned.
class Raw12Decoder : public Generator<Raw12Decoder> {
public:
    Input<Buffer<uint8_t>> input{"input", 3};
    Output<Buffer<uint8_t>> output{"output", 3};

    void generate() {
        DefinePipeline(
            input, output, 3,
            [](const PairByte& in) {
                return std::vector<Expr>{(in(2) & 0x0F) << 4, in(0), in(2) & 0xF0, in(1)};
            },
            get_target());
    }
};

} // namespace

HALIDE_REGISTER_GENERATOR(Yuv422Decoder, csi2decoder_yuv422_8)
HALIDE_REGISTER_GENERATOR(Raw12Decoder, csi2decoder_raw12)
