// Halide generators of the two CSI-2 decoding pipelines: YUV422 8-bit and RAW12.
#include <functional>

#include <Halide.h>

#include "csi2_pipeline_tiles.h"

namespace {

using namespace Halide;

// Pixel pairs per step on long lines.
constexpr int kWidePairs = 192;
// Rows per parallel task on the CPU: big enough that a task outweighs its scheduling, small
// enough that a 1080-row frame still gives every core a few tasks.
constexpr int kRowsPerTask = 32;

// The packed byte k of the pair being decoded.
using PairByte = std::function<Expr(const Expr& k)>;

// How the CPU pipelines on densely packed lines shape their vectors.
enum class PackedVectors {
    // One vector of pairs per output byte of a pair: for output bytes computed from several
    // packed bytes.
    PerOutputByte,
    // Vectors of 16 pairs with all their output bytes: when every output byte is one load of a
    // packed byte whose place in the group depends on v0, Halide makes such a vector one load
    // of the 64 packed bytes of its pairs and one shuffle (two permutes on AVX-512).
    WholePairs,
};

// Pixel pairs per vector of PackedVectors::WholePairs: their packed bytes fill a 64-byte vector.
constexpr int kWholePairs = 16;

// Defines and schedules one decoding pipeline. One packed pixel pair of a line (dimension 0 of
// "input", `inGroup` bytes) becomes one group of output bytes (dimension 0 of "output",
// `outGroup` bytes, `v0`); dimension 1 (`v1`) walks the pairs of a line, dimension 2 (`v2`) the
// lines. `outputByte` gives output byte v0 of a group from the bytes of the input group.
void DefinePipeline(GeneratorInput<Buffer<uint8_t>>& input,
                    GeneratorOutput<Buffer<uint8_t>>& output, int inGroup, int outGroup,
                    const std::function<Expr(const Expr& v0, const PairByte&)>& outputByte,
                    PackedVectors packedVectors, const Target& target) {
    Var v0{"v0"}, v1{"v1"}, v2{"v2"};
    // A Func named exactly "output": with several targets Halide builds the pipeline once per
    // target in one process, and a Func made by name there becomes "output$1", "output$2"... in
    // the fallback variants, and so would the buffer in their error messages.
    Func decoded{Internal::Function("output")};

    // The algorithm
    decoded(v0, v1, v2) = outputByte(v0, [&](const Expr& k) { return input(k, v1, v2); });
    output = decoded;

    // How to schedule it
    // Only the extent of the output group is stated as a bound, and so as the pipeline's only
    // size estimate; its start is specialised on below.
    decoded.bound_extent(v0, outGroup);
    if (target.has_gpu_feature()) {
        // One thread per pixel pair, 32 x 32 pairs per block.
        Var v1i{"v1i"}, v2i{"v2i"};
        decoded.unroll(v0).gpu_tile(v1, v2, v1, v2, v1i, v2i, csi2PipelinePairs, csi2PipelinePairs);
        return;
    }
    // Splits name their new variables: Halide's automatic names would clash with `v0` and `v1`.
    Var lane{"lane"}, vector{"vector"}, bytes{"bytes"}, strip{"strip"}, row{"row"};
    const auto schedule = [&](Stage stage, int pairsPerStep, PackedVectors vectors) {
        stage.split(v1, v1, lane, pairsPerStep, TailStrategy::ShiftInwards);
        if (vectors == PackedVectors::WholePairs) {
            stage.split(lane, vector, lane, kWholePairs).fuse(v0, lane, bytes).vectorize(bytes);
            stage.unroll(vector);
        } else {
            stage.unroll(v0).vectorize(lane);
        }
        stage.split(v2, strip, row, kRowsPerTask, TailStrategy::GuardWithIf).parallel(strip);
    };
    // The decoder lays the pixel pairs of a line out densely and its output group starts at 0:
    // there every output byte has a fixed source byte at a known distance, so whole vectors
    // move instead of single bytes, and lines of at least kWidePairs pairs move that many pairs
    // per step, which keeps the shuffles of the packed groups to a few per byte. Shorter lines
    // keep one step of csi2PipelinePairs pairs, so 32 pairs stay the smallest accepted line and
    // the bounds query is unchanged. Other layouts are accepted too and take the general loop,
    // with one vector per output byte. Each condition is a plain equality, so that Halide puts
    // the value in for the variable.
    OutputImageParam out = decoded.output_buffer();
    Stage denseInput = decoded.specialize(input.dim(1).stride() == inGroup);
    Stage denseOutput = denseInput.specialize(out.dim(1).stride() == outGroup);
    Stage packed = denseOutput.specialize(out.dim(0).min() == 0);
    schedule(packed.specialize(out.dim(1).extent() >= kWidePairs), kWidePairs, packedVectors);
    schedule(packed, csi2PipelinePairs, packedVectors);
    schedule(denseOutput, csi2PipelinePairs, PackedVectors::PerOutputByte);
    schedule(denseInput, csi2PipelinePairs, PackedVectors::PerOutputByte);
    schedule(decoded, csi2PipelinePairs, PackedVectors::PerOutputByte);
}

// YUV422 8-bit: U Y0 V Y1 becomes Y0 U V Y1 U V (two pixels of Y, U, V). Every output byte is
// one packed byte, picked by its place in the group: one load, not a choice among four.
class Yuv422Decoder : public Generator<Yuv422Decoder> {
public:
    Input<Buffer<uint8_t>> input{"input", 3};
    Output<Buffer<uint8_t>> output{"output", 3};

    void generate() {
        DefinePipeline(
            input, output, 4, 6,
            [](const Expr& v0, const PairByte& in) {
                return in(mux(v0, {1, 0, 2, 3, 0, 2}));
            },
            PackedVectors::WholePairs, get_target());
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
            input, output, 3, 4,
            [](const Expr& v0, const PairByte& in) {
                return mux(v0, {(in(2) & 0x0F) << 4, in(0), in(2) & 0xF0, in(1)});
            },
            PackedVectors::PerOutputByte, get_target());
    }
};

} // namespace

HALIDE_REGISTER_GENERATOR(Yuv422Decoder, csi2decoder_yuv422_8)
HALIDE_REGISTER_GENERATOR(Raw12Decoder, csi2decoder_raw12)
