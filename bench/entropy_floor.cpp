// SPDX-License-Identifier: BSD-2-Clause
// The entropy floor: how close whole-stream decoding comes to the serial
// limit of its boolean decoder. A copy of the library built with a hook in
// every decision records each frame's decisions (probability, bit, whether
// the decoder branches on it). Two kinds of floor are made from them.
// Chains of as many decisions: a minimal loop makes as many decisions as a
// decode of that frame makes, over the frame's own bytes, each decision's
// probability depending on the one before (as in a tree walk). It runs in
// three forms: the strict floor decodes without branches, with the
// decoder's own branch-free decision; the branching floor writes the
// decision as a plain if/else, as a straightforward decoder does, and pays
// the mispredictions of bits that come out half and half; the mask-select
// floor keeps a fixed, slower branch-free decision as a yardstick (see
// maskFloorChain). Real decisions: the frame's decisions re-encoded with
// their own probabilities and bits into one buffer, decoded with the
// decoder's own primitives, branch-free for every decision, and branching
// where the decoder branches. The floors, portable decode and decode with
// every form of this processor run alternately in this one process; the
// table shows medians. Pin it to one core:
//   taskset -c N tavp6_entropy_floor [rounds] [WORD | FILE]...
// A FILE (an argument naming an existing file: FLV, AVI or IVF) is a stream
// of its own; a WORD runs only the benchmark streams whose name holds it.
// Without either, every benchmark stream runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "bench_streams.h"
#include "common/bool_decoder.h"
#include "decoder/tokens.h"
#include "dsp/dispatch.h"
#include "entropy_floor.h"
#include "stream_files.h"
#include "support/bool_encoder.h"
#include "tavp6/tavp6.h"

namespace {

using Clock = std::chrono::steady_clock;
using tavp6::bench::median;
using tavp6::bench::Stream;

// One serial chain: the probability of each decision depends on the last bit.
// Its decisions are the branch-free ones, so that no misprediction but only
// the chain itself sets the time.
TAVP6_ALWAYS_INLINE uint32_t floorChain(const std::vector<uint8_t> &frame, uint64_t decisions) {
    tavp6::BoolDecoder d;
    tavp6::BoolDecoder_init(d, frame.data(), frame.data() + frame.size());
    uint32_t mask = 0, ones = 0;
    for (uint64_t i = 0; i < decisions; ++i) {
        mask = tavp6::BoolDecoder_decodeMask(d, 64 + (mask & 128));
        ones += mask & 1;
    }
    return ones;
}

// The same chain with the decision as an if/else on the comparison. The
// empty statement in one arm keeps the compiler from turning the branch
// into selects, so the processor predicts (and mispredicts) it.
TAVP6_ALWAYS_INLINE uint32_t branchingFloorChain(const std::vector<uint8_t> &frame, uint64_t decisions) {
    tavp6::BoolDecoder d;
    tavp6::BoolDecoder_init(d, frame.data(), frame.data() + frame.size());
    uint32_t bit = 0, ones = 0;
    for (uint64_t i = 0; i < decisions; ++i) {
        const uint32_t split = 1 + (((static_cast<uint32_t>(d.range) - 1) * (64 + 128 * bit)) >> 8);
        const uint64_t bigSplit = static_cast<uint64_t>(split) << 40;
        int32_t range;
        if (d.window >= bigSplit) {
            __asm__ volatile("");
            bit = 1;
            range = d.range - static_cast<int32_t>(split);
            d.window -= bigSplit;
        } else {
            bit = 0;
            range = static_cast<int32_t>(split);
        }
        const int32_t shift = __builtin_clz(static_cast<uint32_t>(range)) - 24;
        d.range = range << shift;
        tavp6::BoolDecoder_shift(d, shift);
        ones += bit;
    }
    return ones;
}

// The strict chain with the select written as arithmetic on a mask made
// from the comparison (set, negate, and, add) instead of the decoder's
// conditional moves: a few steps longer per decision. The goals of the token
// decoder were first set against this floor, so it stays as a fixed yardstick
// that later changes to the decision itself do not move.
TAVP6_ALWAYS_INLINE uint32_t maskFloorChain(const std::vector<uint8_t> &frame, uint64_t decisions) {
    tavp6::BoolDecoder d;
    tavp6::BoolDecoder_init(d, frame.data(), frame.data() + frame.size());
    uint32_t mask = 0, ones = 0;
    for (uint64_t i = 0; i < decisions; ++i) {
        const uint32_t range = static_cast<uint32_t>(d.range);
        const uint32_t split = 1 + (((range - 1) * (64 + (mask & 128))) >> 8);
        const uint64_t bigSplit = static_cast<uint64_t>(split) << 40;
        uint64_t wide = 0 - static_cast<uint64_t>(d.window >= bigSplit);
        TAVP6_OPAQUE(wide);
        const uint32_t next = split + ((range - 2 * split) & static_cast<uint32_t>(wide));
        d.window -= bigSplit & wide;
        const int32_t shift = __builtin_clz(next) - 24;
        d.range = static_cast<int32_t>(next << shift);
        tavp6::BoolDecoder_shift(d, shift);
        mask = static_cast<uint32_t>(wide);
        ones += mask & 1;
    }
    return ones;
}

// A frame's real decisions, re-encoded into one buffer in four groups, each
// in the decoder's order: the decisions the decoder branches on, those whose
// value it only uses, then the same two of the even-probability operation.
// The group of a decision does not change its cost to a branch-free loop,
// and its branches keep their order, so a branching loop meets the sequence
// of outcomes the decoder's branches meet (less the decoder's other branches).
struct RealDecisions {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> probs;    // of the first two groups, in the buffer's order
    std::vector<uint8_t> bits;     // of every decision, in the buffer's order
    size_t branching = 0, masked = 0, evenBranching = 0, evenMasked = 0;
};

RealDecisions reencode(const std::vector<RecordedDecision> &recorded) {
    RealDecisions real;
    constexpr uint8_t kGroups[4] = {kRecordedBranches, 0, kRecordedEven | kRecordedBranches, kRecordedEven};
    size_t *const counts[4] = {&real.branching, &real.masked, &real.evenBranching, &real.evenMasked};
    tavp6::test::BoolEncoder encoder;
    for (int g = 0; g < 4; ++g) {
        for (const RecordedDecision &decision : recorded) {
            if ((decision.flags & (kRecordedEven | kRecordedBranches)) != kGroups[g]) continue;
            const int bit = decision.flags & kRecordedBit;
            if (decision.flags & kRecordedEven) {
                encoder.encodeBit(bit);
            } else {
                encoder.encodeBool(bit, decision.prob);
                real.probs.push_back(decision.prob);
            }
            real.bits.push_back(static_cast<uint8_t>(bit));
            ++*counts[g];
        }
    }
    real.bytes = encoder.finish();
    return real;
}

// The real decisions through the decoder's branch-free decisions: a pure
// chain, each probability known in advance, no branch on a bit. The window
// is topped up before every decision, as the decoder does before every
// symbol, so that the refill inside a decision is seldom taken.
TAVP6_ALWAYS_INLINE uint32_t realFloorChain(const RealDecisions &real) {
    tavp6::BoolDecoder d;
    tavp6::BoolDecoder_init(d, real.bytes.data(), real.bytes.data() + real.bytes.size());
    const uint8_t *probs = real.probs.data();
    const size_t bools = real.branching + real.masked, evens = real.evenBranching + real.evenMasked;
    uint32_t ones = 0;
    for (size_t i = 0; i < bools; ++i) {
        tavp6::BoolDecoder_fill(d);
        ones += tavp6::BoolDecoder_decodeMask(d, probs[i]) & 1;
    }
    for (size_t i = 0; i < evens; ++i) {
        tavp6::BoolDecoder_fill(d);
        ones += tavp6::BoolDecoder_decodeBitMask(d) & 1;
    }
    return ones;
}

// The same with the decisions the decoder branches on as its branching
// decisions, which are faster where predicted and pay the rest.
TAVP6_ALWAYS_INLINE uint32_t realBranchingFloorChain(const RealDecisions &real) {
    tavp6::BoolDecoder d;
    tavp6::BoolDecoder_init(d, real.bytes.data(), real.bytes.data() + real.bytes.size());
    const uint8_t *probs = real.probs.data();
    uint32_t ones = 0;
    for (size_t i = 0; i < real.branching; ++i) {
        tavp6::BoolDecoder_fill(d);
        ones += static_cast<uint32_t>(tavp6::BoolDecoder_decodeBool(d, probs[i]));
    }
    probs += real.branching;
    for (size_t i = 0; i < real.masked; ++i) {
        tavp6::BoolDecoder_fill(d);
        ones += tavp6::BoolDecoder_decodeMask(d, probs[i]) & 1;
    }
    for (size_t i = 0; i < real.evenBranching; ++i) {
        tavp6::BoolDecoder_fill(d);
        ones += static_cast<uint32_t>(tavp6::BoolDecoder_decodeBit(d));
    }
    for (size_t i = 0; i < real.evenMasked; ++i) {
        tavp6::BoolDecoder_fill(d);
        ones += tavp6::BoolDecoder_decodeBitMask(d) & 1;
    }
    return ones;
}

// Untimed: both loops' operations give back every recorded bit.
bool realDecisionsDecode(const RealDecisions &real) {
    tavp6::BoolDecoder branchFree, branching;
    tavp6::BoolDecoder_init(branchFree, real.bytes.data(), real.bytes.data() + real.bytes.size());
    branching = branchFree;
    const size_t bools = real.branching + real.masked;
    for (size_t i = 0; i < real.bits.size(); ++i) {
        const bool even = i >= bools;
        const uint32_t freeBit = (even ? tavp6::BoolDecoder_decodeBitMask(branchFree)
                                       : tavp6::BoolDecoder_decodeMask(branchFree, real.probs[i])) & 1;
        uint32_t branchingBit;
        if (i < real.branching)
            branchingBit = static_cast<uint32_t>(tavp6::BoolDecoder_decodeBool(branching, real.probs[i]));
        else if (i < bools)
            branchingBit = tavp6::BoolDecoder_decodeMask(branching, real.probs[i]) & 1;
        else if (i < bools + real.evenBranching)
            branchingBit = static_cast<uint32_t>(tavp6::BoolDecoder_decodeBit(branching));
        else
            branchingBit = tavp6::BoolDecoder_decodeBitMask(branching) & 1;
        if (freeBit != real.bits[i] || branchingBit != real.bits[i]) return false;
    }
    return true;
}

uint32_t floorFrame(const std::vector<uint8_t> &frame, uint64_t decisions) {
    return floorChain(frame, decisions);
}
uint32_t branchingFloorFrame(const std::vector<uint8_t> &frame, uint64_t decisions) {
    return branchingFloorChain(frame, decisions);
}
uint32_t maskFloorFrame(const std::vector<uint8_t> &frame, uint64_t decisions) {
    return maskFloorChain(frame, decisions);
}

// With the normalisation of the decoder's LZCNT form, where it has one.
#if defined(TAVP6_HAVE_LZCNT_FORM)
__attribute__((target("lzcnt"))) uint32_t floorFrameLzcnt(const std::vector<uint8_t> &frame, uint64_t decisions) {
    return floorChain(frame, decisions);
}
__attribute__((target("lzcnt"))) uint32_t branchingFloorFrameLzcnt(const std::vector<uint8_t> &frame,
                                                                  uint64_t decisions) {
    return branchingFloorChain(frame, decisions);
}
__attribute__((target("lzcnt"))) uint32_t maskFloorFrameLzcnt(const std::vector<uint8_t> &frame,
                                                             uint64_t decisions) {
    return maskFloorChain(frame, decisions);
}
#endif

uint32_t realFloorFrame(const RealDecisions &real) { return realFloorChain(real); }
uint32_t realBranchingFloorFrame(const RealDecisions &real) { return realBranchingFloorChain(real); }
#if defined(TAVP6_HAVE_LZCNT_FORM)
__attribute__((target("lzcnt"))) uint32_t realFloorFrameLzcnt(const RealDecisions &real) {
    return realFloorChain(real);
}
__attribute__((target("lzcnt"))) uint32_t realBranchingFloorFrameLzcnt(const RealDecisions &real) {
    return realBranchingFloorChain(real);
}
#endif

using RealFloorFn = uint32_t (*)(const RealDecisions &);
RealFloorFn bestRealFloor(bool branching) {
#if defined(TAVP6_HAVE_LZCNT_FORM)
    if (tavp6::detectProcessorFeatures() & tavp6::kFeatureLzcnt)
        return branching ? realBranchingFloorFrameLzcnt : realFloorFrameLzcnt;
#endif
    return branching ? realBranchingFloorFrame : realFloorFrame;
}

enum class FloorKind { Strict, Branching, Mask };
using FloorFn = uint32_t (*)(const std::vector<uint8_t> &, uint64_t);
FloorFn bestFloor(FloorKind kind) {
#if defined(TAVP6_HAVE_LZCNT_FORM)
    if (tavp6::detectProcessorFeatures() & tavp6::kFeatureLzcnt)
        return kind == FloorKind::Strict ? floorFrameLzcnt
                                         : kind == FloorKind::Branching ? branchingFloorFrameLzcnt : maskFloorFrameLzcnt;
#endif
    return kind == FloorKind::Strict ? floorFrame : kind == FloorKind::Branching ? branchingFloorFrame : maskFloorFrame;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double floorSeconds(FloorFn floor, const Stream &frames, const std::vector<uint64_t> &decisions, uint32_t &sink) {
    const Clock::time_point start = Clock::now();
    for (size_t f = 0; f < frames.size(); ++f) sink += floor(frames[f], decisions[f]);
    return secondsSince(start);
}

double realFloorSeconds(RealFloorFn floor, const std::vector<RealDecisions> &frames, uint32_t &sink) {
    const Clock::time_point start = Clock::now();
    for (const RealDecisions &frame : frames) sink += floor(frame);
    return secondsSince(start);
}

double decodeSeconds(TaVP6DecoderHandle decoder, const Stream &frames) {
    const Clock::time_point start = Clock::now();
    for (const std::vector<uint8_t> &frame : frames) {
        TaVP6PictureInfo info;
        if (TaVP6Decoder_decode(decoder, &info, frame.data(), static_cast<int32_t>(frame.size()), nullptr, 0) < 0) {
            std::fprintf(stderr, "a frame did not decode\n");
            std::exit(1);
        }
    }
    return secondsSince(start);
}

struct NamedStream {
    std::string name;
    Stream frames;
    double framesPerSecond;
};

// The video frames of a container file, named by the file's last path
// component; exits when the file cannot be read.
NamedStream fileStream(const std::string &path) {
    tavp6::bench::FileStream file;
    std::string error;
    if (!tavp6::bench::readStreamFile(path, file, error)) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
        std::exit(1);
    }
    return {file.name, std::move(file.frames), file.framesPerSecond};
}

} // namespace

int main(int argc, char **argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    std::vector<std::string> words, files;
    for (int i = 2; i < argc; ++i) (tavp6::bench::isFile(argv[i]) ? files : words).push_back(argv[i]);
    // The benchmark streams are made only when they run (making them takes a while).
    std::vector<NamedStream> streams;
    for (const tavp6::bench::NamedMaker &m : tavp6::bench::kNamedStreams) {
        const std::string name = std::string(m.name) + " 640x480";
        bool wanted = words.empty() && files.empty();
        for (const std::string &word : words) wanted |= name.find(word) != std::string::npos;
        if (wanted) streams.push_back({name, m.make(), 30.0});
    }
    for (const std::string &path : files) streams.push_back(fileStream(path));
    const FloorFn strictFloor = bestFloor(FloorKind::Strict), branchingFloor = bestFloor(FloorKind::Branching);
    const FloorFn maskFloor = bestFloor(FloorKind::Mask);
    const RealFloorFn realFloor = bestRealFloor(false), realBranchingFloor = bestRealFloor(true);
    std::printf("%-22s %10s %-17s | %-26s | %-17s\n", "", "", "decode", "chain of as many decisions",
                "real decisions");
    std::printf("%-22s %10s %8s %8s | %8s %8s %8s | %8s %8s\n", "stream", "decisions", "portable", "best", "strict",
                "branchy", "mask-sel", "br-free", "branchy");
    uint32_t sink = 0;
    for (const NamedStream &stream : streams) {
        const std::vector<std::vector<RecordedDecision>> recorded = recordDecisionsPerFrame(stream.frames);
        std::vector<uint64_t> decisions;
        std::vector<RealDecisions> real;
        uint64_t total = 0, branching = 0, even = 0;
        for (const std::vector<RecordedDecision> &frame : recorded) {
            decisions.push_back(frame.size());
            real.push_back(reencode(frame));
            if (!realDecisionsDecode(real.back())) {
                std::fprintf(stderr, "%s: the re-encoded decisions of frame %zu do not decode back\n",
                             stream.name.c_str(), real.size() - 1);
                return 1;
            }
            total += frame.size();
            branching += real.back().branching + real.back().evenBranching;
            even += real.back().evenBranching + real.back().evenMasked;
        }
        TaVP6DecoderHandle portable = TaVP6Decoder_create_ex(0, 0);
        TaVP6DecoderHandle best = TaVP6Decoder_create_ex(0, -1);
        std::vector<double> floorTimes, branchingTimes, maskTimes, realTimes, realBranchingTimes, portableTimes,
            bestTimes;
        // one untimed round first: caches, page faults of the frame buffers
        floorSeconds(strictFloor, stream.frames, decisions, sink);
        floorSeconds(branchingFloor, stream.frames, decisions, sink);
        floorSeconds(maskFloor, stream.frames, decisions, sink);
        realFloorSeconds(realFloor, real, sink);
        realFloorSeconds(realBranchingFloor, real, sink);
        decodeSeconds(portable, stream.frames);
        decodeSeconds(best, stream.frames);
        for (int r = 0; r < rounds; ++r) {
            floorTimes.push_back(floorSeconds(strictFloor, stream.frames, decisions, sink));
            portableTimes.push_back(decodeSeconds(portable, stream.frames));
            realTimes.push_back(realFloorSeconds(realFloor, real, sink));
            branchingTimes.push_back(floorSeconds(branchingFloor, stream.frames, decisions, sink));
            bestTimes.push_back(decodeSeconds(best, stream.frames));
            maskTimes.push_back(floorSeconds(maskFloor, stream.frames, decisions, sink));
            realBranchingTimes.push_back(realFloorSeconds(realBranchingFloor, real, sink));
        }
        TaVP6Decoder_free(portable);
        TaVP6Decoder_free(best);
        const double f = median(floorTimes), fb = median(branchingTimes), fm = median(maskTimes);
        const double fr = median(realTimes), frb = median(realBranchingTimes);
        const double p = median(portableTimes), b = median(bestTimes);
        std::printf("%-22s %10llu %8.2f %8.2f | %8.2f %8.2f %8.2f | %8.2f %8.2f  ms\n", stream.name.c_str(),
                    static_cast<unsigned long long>(total), p * 1e3, b * 1e3, f * 1e3, fb * 1e3, fm * 1e3, fr * 1e3,
                    frb * 1e3);
        std::printf("%-22s %10s %8s %8s | %8.3f %8.3f %8.3f | %8.3f %8.3f  best/floor\n", "", "", "", "", b / f,
                    b / fb, b / fm, b / fr, b / frb);
        std::printf("%-22s %10s %8s %8s | %8.3f %8.3f %8.3f | %8.3f %8.3f  portable/floor\n", "", "", "", "", p / f,
                    p / fb, p / fm, p / fr, p / frb);
        size_t bytes = 0, realBytes = 0;
        for (const std::vector<uint8_t> &frame : stream.frames) bytes += frame.size();
        for (const RealDecisions &frame : real) realBytes += frame.bytes.size();
        const double perDecision = 1e9 / static_cast<double>(total);
        std::printf("%-22s ns per decision: %.2f chain, %.2f branchy chain, %.2f mask-select chain, %.2f real "
                    "branch-free, %.2f real branching, %.2f best decode\n",
                    "", f * perDecision, fb * perDecision, fm * perDecision, fr * perDecision, frb * perDecision,
                    b * perDecision);
        std::printf("%-22s %zu frames, %.0f kbit/s at %.4g frames/s; decisions %.1f%% branched on, %.1f%% even; "
                    "re-encoded %zu bytes of %zu\n",
                    "", stream.frames.size(),
                    static_cast<double>(bytes) * 8 * stream.framesPerSecond /
                        static_cast<double>(stream.frames.size()) / 1000,
                    stream.framesPerSecond, 100.0 * static_cast<double>(branching) / static_cast<double>(total),
                    100.0 * static_cast<double>(even) / static_cast<double>(total), realBytes, bytes);
    }
    std::printf("(medians of %d alternating rounds; checksum %u)\n", rounds, sink);
    return 0;
}
