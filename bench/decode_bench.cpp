// SPDX-License-Identifier: BSD-2-Clause
// Whole-stream decoding, 640x480, with the portable forms (argument 0) and
// every form of this processor (argument -1): a keyframe-heavy stream, an
// inter-heavy stream of low bitrate, a typical inter-heavy one and a dense
// one, all made by the test stream writer.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_streams.h"
#include "tavp6/tavp6.h"

namespace {

using namespace tavp6::bench;

// Times full passes over four synthetic streams and reports each as time per pass, frames per
// second and megapixels per second. The small wrappers at the end pick a stream kind and hand over
// to one shared routine, which gets its frames from a cache built on first use. The registered
// argument reaches that routine as the decoder's mask, so one body serves both forms.
enum class Kind { KeyframeHeavy, InterHeavy, InterTypical, InterDense };

// The first call builds all four streams, whichever kind is asked for, and later calls reuse them.
// The reference stays valid until the program ends.
const Stream &stream(Kind kind) {
    static const Stream keyframes = makeStream(true);
    static const Stream inter = makeStream(false);
    static const Stream typical = makeTypicalInterStream();
    static const Stream dense = makeDenseInterStream();
    switch (kind) {
    case Kind::KeyframeHeavy: return keyframes;
    case Kind::InterHeavy: return inter;
    case Kind::InterTypical: return typical;
    case Kind::InterDense: break;
    }
    return dense;
}

void decodeStream(benchmark::State &state, Kind kind) {
    const Stream &frames = stream(kind);
    const auto mask = static_cast<int32_t>(state.range(0));
    // One decoder serves every pass without a reset: each stream opens with a keyframe, so a new
    // pass can follow the last frame of the one before.
    DecoderHandle decoder = TaVP6Decoder_create_ex(0, mask);
    int64_t decoded = 0;
    for (auto _ : state) {
        for (const std::vector<uint8_t> &frame : frames) {
            PictureInfo info;
            if (TaVP6Decoder_decode(decoder, &info, frame.data(), static_cast<int32_t>(frame.size()),
                                    nullptr, 0) != 0) {
                state.SkipWithError("a frame did not decode");
                break;
            }
            ++decoded;
        }
    }
    TaVP6Decoder_free(decoder);
    size_t bytes = 0;
    for (const std::vector<uint8_t> &frame : frames) bytes += frame.size();
    // Average bytes per frame, times 8 bits and 30 frames: 30 frames totalling 250000 bytes give
    // 2000 kbit/s.
    const double kbitPerSecondAt30 = static_cast<double>(bytes) * 8 * 30 / static_cast<double>(frames.size()) / 1000;
    state.SetLabel(std::string(mask == 0 ? "portable" : "best") + ", " +
                   std::to_string(static_cast<int>(kbitPerSecondAt30)) + " kbit/s at 30 frames/s");
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(decoded), benchmark::Counter::kIsRate);
    // A macroblock covers 256 luma pixels, so a frame counts 40 * 30 * 256 = 307200 and 100
    // frames/s show as 30.72 Mpixel/s.
    state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(decoded) * kMbCols * kMbRows * 256 / 1e6,
                                                    benchmark::Counter::kIsRate);
}

void keyframeHeavy(benchmark::State &state) { decodeStream(state, Kind::KeyframeHeavy); }
void interHeavy(benchmark::State &state) { decodeStream(state, Kind::InterHeavy); }
void interTypical(benchmark::State &state) { decodeStream(state, Kind::InterTypical); }
void interDense(benchmark::State &state) { decodeStream(state, Kind::InterDense); }

BENCHMARK(keyframeHeavy)->Arg(0)->Arg(-1)->Unit(benchmark::kMillisecond);
BENCHMARK(interHeavy)->Arg(0)->Arg(-1)->Unit(benchmark::kMillisecond);
BENCHMARK(interTypical)->Arg(0)->Arg(-1)->Unit(benchmark::kMillisecond);
BENCHMARK(interDense)->Arg(0)->Arg(-1)->Unit(benchmark::kMillisecond);

} // namespace
