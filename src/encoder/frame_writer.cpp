// SPDX-License-Identifier: BSD-2-Clause
#include "encoder/frame_writer.h"

#include <cstring>

#include "core/coefficient_model.h"
#include "core/keyframe_defaults.h"
#include "core/mode_model.h"
#include "core/mv_model.h"
#include "core/read_probability.h"
#include "core/update_probabilities.h"
#include "encoder/huffman_writer.h"
#include "encoder/syntax_coding.h"

namespace tavp6enc {

using namespace tavp6;

namespace {

// Gates the filter parameters and the edge filter flag in writeHeaderFields; with profile 0 a
// header has neither.
bool advanced(const EncoderContext &c) { return c.profile != 0; }

// The first bit tells the two layouts apart: 1 is followed by the two codes in 5 and 3 bits, 0 by
// the interpolation mode as a single bit, so outside per-block interpolation the mode must fit one
// bit.
void writeFilterParameters(BoolEncoder &e, const EncoderContext &c, const FrameSettings &f) {
    if (f.prediction.interpolationMode == kInterpolationPerBlock) {
        BoolEncoder_encodeBit(e, 1);
        BoolEncoder_encodeLiteral(e, static_cast<uint32_t>(f.varianceCode), 5);
        BoolEncoder_encodeLiteral(e, static_cast<uint32_t>(f.vectorCode), 3);
    } else {
        BoolEncoder_encodeBit(e, 0);
        BoolEncoder_encodeBit(e, f.prediction.interpolationMode);
    }
    if (c.streamVersion > 7) BoolEncoder_encodeLiteral(e, static_cast<uint32_t>(f.prediction.fourTapSet), 4);
}

// The field order is the one the decoder parses. readBackHeaderSettings and writeFrame both come
// through here, so the settings read back before a frame are those its packet carries. A field
// added for one frame type must keep the Huffman flag last for both.
void writeHeaderFields(BoolEncoder &e, const EncoderContext &c, const FrameSettings &f) {
    if (f.keyframe) {
        BoolEncoder_encodeLiteral(e, 0, 2);
        if (advanced(c)) writeFilterParameters(e, c, f);
    } else {
        BoolEncoder_encodeBit(e, f.goldenRefresh);
        if (advanced(c)) {
            BoolEncoder_encodeBit(e, f.prediction.useEdgeFilter != 0);
            if (f.prediction.useEdgeFilter) BoolEncoder_encodeBit(e, 0);
            if (c.streamVersion > 7) {
                BoolEncoder_encodeBit(e, f.writeFilter);
                if (f.writeFilter) writeFilterParameters(e, c, f);
            }
        }
    }
    BoolEncoder_encodeBit(e, f.huffmanCoded);
}

// fixedBytes and writeFixedBytes both ask this, so the counted length and the bytes pushed agree
// on whether the two offset bytes are there.
bool offsetPresent(const EncoderContext &c, const FrameSettings &f) {
    return partitionOffsetPresent(f.twoPartitions, c.profile);
}

// The plain bytes before the first partition; `offset` is the partition offset field.
void writeFixedBytes(ByteBuffer &out, const EncoderContext &c, const FrameSettings &f, int32_t offset) {
    const bool present = offsetPresent(c, f);
    // Bit 7 marks an inter frame, bits 1 to 6 hold q and bit 0 the second partition. An inter
    // frame with q 20 and two partitions gives 0x80 | 40 | 1 = 0xA9. A q above 63 would run into
    // the frame type bit.
    ByteBuffer_push(out, static_cast<uint8_t>((f.keyframe ? 0 : 0x80) | (f.quant.q << 1) | (f.twoPartitions ? 1 : 0)));
    // The version starts at bit 3 with the profile below it: version 8 with profile 3 gives 64 | 6
    // = 0x46.
    if (f.keyframe) ByteBuffer_push(out, static_cast<uint8_t>((c.streamVersion << 3) | (c.profile << 1)));
    if (present) {
        // High byte first: 0x1234 goes out as 0x12, 0x34. Two bytes hold at most 0xFFFF, which
        // writeFrame checks before it builds the packet.
        ByteBuffer_push(out, static_cast<uint8_t>(offset >> 8));
        ByteBuffer_push(out, static_cast<uint8_t>(offset & 0xFF));
    }
    if (f.keyframe) {
        // One byte each, so neither count may pass 255 macroblocks.
        ByteBuffer_push(out, static_cast<uint8_t>(c.mbRows));
        ByteBuffer_push(out, static_cast<uint8_t>(c.mbCols));
        ByteBuffer_push(out, static_cast<uint8_t>(c.mbRows));
        ByteBuffer_push(out, static_cast<uint8_t>(c.mbCols));
    }
}

// Must equal the number of bytes writeFixedBytes pushes: the partition offset is computed from it
// before those bytes exist.
int32_t fixedBytes(const EncoderContext &c, const FrameSettings &f) {
    return plainHeaderBytes(f.keyframe, offsetPresent(c, f));
}

// ------------------------------------------------------------ statistics

struct FrameCounts {
    // Zeros and ones for each byte of the model, indexed by the byte offset of the probability
    // inside it. The choosers below find a count again by the same pointer subtraction, so the
    // layout of the model needs no second description here.
    uint32_t coefficients[sizeof(CoefficientModel)][2];
    uint32_t vectors[sizeof(MvModel)][2];
    uint32_t modes[3][10][10]; // [context][previous mode][mode]
};

// One walk for every sink: countFrame tallies through it and writeFrame encodes through it, so
// both see the same decisions in the same contexts. It relies on the caller to reset the contexts
// at the start of the frame and of each row, and to advance the above index after each macroblock.
template <typename Sink>
void codeMacroblockTokens(Sink &sink, EncoderContext &c, const MacroblockDecision &d) {
    for (int b = 0; b < 6; ++b) {
        BlockContext &left = c.blocks.left[blockLeftIndex[b]];
        BlockContext &up = c.blocks.above[c.blocks.aboveEntryIndex[b]];
        codeBlockTokens(sink, c.models.coefficients, blockPlaneClass[b], left.dcNonZero + up.dcNonZero,
                        d.levels[b], d.last[b]);
        // Set only after the block is coded, since its own context is the sum of the old values. A
        // left neighbour with a non-zero DC level and an upper one without give context 1 for the
        // next block that reads them.
        left.dcNonZero = up.dcNonZero = d.levels[b][0] != 0;
    }
}

// A whole-macroblock vector uses deltas[0]; four-vector mode sends a delta just for the blocks
// whose sub-mode codes one. All other modes send nothing here.
template <typename Sink> void codeMacroblockVectors(Sink &sink, const MvModel &model, const MacroblockDecision &d) {
    if (d.mode == InterCodedVector || d.mode == GoldenCodedVector) codeVectorDelta(sink, model, d.deltas[0]);
    if (d.mode == InterFourVectors)
        for (int b = 0; b < 4; ++b)
            if (d.subModes[b] == BlockCodedVector) codeVectorDelta(sink, model, d.deltas[b]);
}

// Visits the macroblocks in stream order with the same resets as writeFrame, because the DC
// contexts and the previous mode depend on that order. It has to run before the models are
// updated, as the choices weigh these counts against the old probabilities.
void countFrame(EncoderContext &c, const FrameSettings &f, FrameCounts &counts) {
    std::memset(&counts, 0, sizeof(counts));
    CountSink coefficientSink{reinterpret_cast<const uint8_t *>(&c.models.coefficients),
                              static_cast<int32_t>(sizeof(CoefficientModel)), counts.coefficients};
    CountSink vectorSink{reinterpret_cast<const uint8_t *>(&c.models.vectors), static_cast<int32_t>(sizeof(MvModel)),
                         counts.vectors};
    resetFrameContexts(c.blocks);
    int32_t previous = kModeBeforeFrame;
    for (int32_t row = 0; row < c.mbRows; ++row) {
        resetRowContexts(c.blocks);
        for (int32_t col = 0; col < c.mbCols; ++col) {
            const MacroblockDecision &d = c.decisions[row * c.mbCols + col];
            if (!f.keyframe) {
                // Modes are counted whole, not by decision: their probabilities are derived from
                // statistics, so chooseModeUpdate breaks the counts into decisions itself.
                ++counts.modes[d.modeContext][previous][d.mode];
                previous = d.mode;
                codeMacroblockVectors(vectorSink, c.models.vectors, d);
            }
            codeMacroblockTokens(coefficientSink, c, d);
            advanceAboveIndex(c.blocks);
        }
    }
}

// ------------------------------------------------------------ model updates

// Whether replacing a probability pays, and the literal that replaces it.
// `old` is what the decoder keeps without a replacement.
int32_t chooseUpdate(const CostTable &t, const uint32_t *count, uint32_t old, uint32_t updateProb) {
    // With no decisions to code, a replacement could save nothing in this frame.
    if (count[0] + count[1] == 0) return -1;
    const uint32_t v = bestUpdateLiteral(count[0], count[1]);
    const uint64_t keep =
        CostTable_countsCost(t, count[0], count[1], old) + CostTable_decisionCost(t, 0, updateProb);
    // Costs are in 1/256 bit, so 7 * 256 = 1792 pays for the literal that follows the flag. If
    // keeping costs 6000 in all and the new probability 3600 plus 500 for its flag, replacing
    // costs 5892 and wins; at equal cost the old value stays.
    const uint64_t replace = CostTable_countsCost(t, count[0], count[1], probabilityOfLiteral(v)) +
                             CostTable_decisionCost(t, 1, updateProb) + 7 * 256;
    return replace < keep ? static_cast<int32_t>(v) : -1;
}

// The flag goes out for every probability, replaced or not. Literal 0 is a real replacement, so
// only a negative value means none.
void writeUpdate(BoolEncoder &e, int32_t literal, uint32_t updateProb) {
    BoolEncoder_encodeBool(e, literal >= 0, updateProb);
    if (literal >= 0) BoolEncoder_encodeLiteral(e, static_cast<uint32_t>(literal), 7);
}

// Each entry is a 7-bit literal or -1 for no replacement.
struct CoefficientUpdate {
    int32_t dc[2][11];
    int32_t run[2][14];
    int32_t ac[3][2][6][11]; // [token class][plane class][band][node]
};

// Chooses in the order writeCoefficientUpdate sends, DC, runs, then AC: on a key frame each choice
// can change what a later probability falls back to.
void chooseCoefficientUpdate(const EncoderContext &c, const FrameCounts &counts, bool keyframe,
                             CoefficientUpdate &u) {
    const CoefficientModel &m = c.models.coefficients;
    const auto offset = [&](const uint8_t *p) { return p - reinterpret_cast<const uint8_t *>(&m); };
    uint32_t lastValue[11];
    // On a key frame a DC or AC probability without a replacement falls back to the last value
    // sent for the same node, 128 before any was sent. If node 3 of the first plane's DC is
    // replaced by 90, then 90 is the old value for node 3 of the second plane, and for the AC
    // entries after it until one replaces it again.
    for (auto &v : lastValue) v = 128;
    for (int p = 0; p < 2; ++p)
        for (int n = 0; n < 11; ++n) {
            uint32_t count[2] = {counts.coefficients[offset(&m.dcProbs[p][n])][0],
                                 counts.coefficients[offset(&m.dcProbs[p][n])][1]};
            // The first five nodes also have a version for each of the three neighbour contexts.
            // Those have no update of their own, so their decisions count towards the one DC
            // probability that can be sent.
            if (n < 5)
                for (int k = 0; k < 3; ++k) {
                    count[0] += counts.coefficients[offset(&m.dcContextProbs[p][k][n])][0];
                    count[1] += counts.coefficients[offset(&m.dcContextProbs[p][k][n])][1];
                }
            const uint32_t old = keyframe ? lastValue[n] : m.dcProbs[p][n];
            // Node 1 is never replaced, but its flag is still written, as a refusal.
            u.dc[p][n] = n == 1 ? -1 : chooseUpdate(c.costs, count, old, dcUpdateProbs[p][n]);
            if (u.dc[p][n] >= 0) lastValue[n] = probabilityOfLiteral(static_cast<uint32_t>(u.dc[p][n]));
        }
    // The runs compare with the model's present value on key frames too, and take no part in
    // lastValue.
    for (int r = 0; r < 2; ++r)
        for (int n = 0; n < 14; ++n)
            u.run[r][n] = chooseUpdate(c.costs, counts.coefficients[offset(&m.runProbs[r][n])], m.runProbs[r][n],
                                       runUpdateProbs[r][n]);
    for (int t = 0; t < 3; ++t)
        for (int p = 0; p < 2; ++p)
            for (int b = 0; b < 6; ++b)
                for (int n = 0; n < 11; ++n) {
                    // The update arrays and the stream put the token class before the plane, the
                    // model the plane before the class; hence the swapped indices.
                    const uint32_t old = keyframe ? lastValue[n] : m.acProbs[p][t][b][n];
                    u.ac[t][p][b][n] = chooseUpdate(c.costs, counts.coefficients[offset(&m.acProbs[p][t][b][n])],
                                                    old, acUpdateProbs[t][p][b][n]);
                    if (u.ac[t][p][b][n] >= 0)
                        lastValue[n] = probabilityOfLiteral(static_cast<uint32_t>(u.ac[t][p][b][n]));
                }
}

// writeFrame calls this twice with the same choices, once for the models and once for the packet.
// The loops must keep the order of chooseCoefficientUpdate, or the fallback values assumed there
// would no longer hold.
void writeCoefficientUpdate(BoolEncoder &e, const CoefficientUpdate &u) {
    for (int p = 0; p < 2; ++p)
        for (int n = 0; n < 11; ++n) writeUpdate(e, u.dc[p][n], dcUpdateProbs[p][n]);
    BoolEncoder_encodeBit(e, 0); // the scan order stays
    for (int r = 0; r < 2; ++r)
        for (int n = 0; n < 14; ++n) writeUpdate(e, u.run[r][n], runUpdateProbs[r][n]);
    for (int t = 0; t < 3; ++t)
        for (int p = 0; p < 2; ++p)
            for (int b = 0; b < 6; ++b)
                for (int n = 0; n < 11; ++n) writeUpdate(e, u.ac[t][p][b][n], acUpdateProbs[t][p][b][n]);
}

struct VectorUpdate {
    int32_t isLong[2], sign[2], shortProbs[2][7], longProbs[2][8];
};

// Here the old value is the model's own for every frame and no choice affects another, so only the
// order in writeVectorUpdate matters.
void chooseVectorUpdate(const EncoderContext &c, const FrameCounts &counts, VectorUpdate &u) {
    const MvModel &m = c.models.vectors;
    const auto count = [&](const uint8_t *p) { return counts.vectors[p - reinterpret_cast<const uint8_t *>(&m)]; };
    for (int k = 0; k < 2; ++k) {
        u.isLong[k] = chooseUpdate(c.costs, count(&m.mvIsLongProbs[k]), m.mvIsLongProbs[k], mvIsLongUpdateProbs[k]);
        u.sign[k] = chooseUpdate(c.costs, count(&m.mvSignProbs[k]), m.mvSignProbs[k], mvSignUpdateProbs[k]);
        for (int i = 0; i < 7; ++i)
            u.shortProbs[k][i] =
                chooseUpdate(c.costs, count(&m.mvShortProbs[k][i]), m.mvShortProbs[k][i], mvShortUpdateProbs[k][i]);
        for (int j = 0; j < 8; ++j)
            u.longProbs[k][j] =
                chooseUpdate(c.costs, count(&m.mvLongProbs[k][j]), m.mvLongProbs[k][j], mvLongUpdateProbs[k][j]);
    }
}

// Three separate passes: the long and sign flags of both components, then all short probabilities,
// then all long ones. Merging the loops would change the order in which updateMvModel meets them.
void writeVectorUpdate(BoolEncoder &e, const VectorUpdate &u) {
    for (int k = 0; k < 2; ++k) {
        writeUpdate(e, u.isLong[k], mvIsLongUpdateProbs[k]);
        writeUpdate(e, u.sign[k], mvSignUpdateProbs[k]);
    }
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 7; ++i) writeUpdate(e, u.shortProbs[k][i], mvShortUpdateProbs[k][i]);
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 8; ++j) writeUpdate(e, u.longProbs[k][j], mvLongUpdateProbs[k][j]);
}

// Per context: -1 keeps the statistics, 0..15 takes a preset set; then
// deltas (multiples of 4, 0 for none) adjust the statistics.
struct ModeUpdate {
    int32_t preset[3];
    // False costs one flag for the whole context; true spends a flag on each of its 20 statistics,
    // changed or not.
    bool adjusted[3];
    int16_t delta[3][10][2];
};

// A statistic delta, a non-zero multiple of 4 within -508..508: 4 to 24 by
// the delta tree, larger ones by its escape and a 7-bit literal of a quarter.
template <typename Sink> void codeModeStatDelta(Sink &s, int32_t delta) {
    const uint8_t *p = modeStatsDeltaProbs;
    const int32_t m = delta < 0 ? -delta : delta;
    s.bit(delta < 0);
    // The sign is already out, so only the magnitude is left. A delta of -12 codes sign 1, then 1
    // against p[0], 0 against p[2] and 1 against p[3].
    if (m <= 8) {
        s.decideFixed(0, p[0]);
        s.decideFixed(m == 4, p[1]);
        return;
    }
    s.decideFixed(1, p[0]);
    if (m > 24) {
        s.decideFixed(1, p[2]);
        // A quarter of the magnitude, high bit first: 32 goes out as 8, or 0001000. The largest
        // seven bits can hold is 127, which is where the limit of 508 comes from.
        for (int i = 6; i >= 0; --i) s.bit(((m >> 2) >> i) & 1);
        return;
    }
    s.decideFixed(0, p[2]);
    s.decideFixed(m == 12, p[3]);
    if (m == 12) return;
    s.decideFixed(m == 16, p[4]);
    if (m == 16) return;
    // Refusing 20 leaves 24, so no further decision is needed.
    s.decideFixed(m == 20, p[5]);
}

void writeModeUpdate(BoolEncoder &e, const ModeUpdate &u) {
    WriteSink sink{&e};
    for (int ctx = 0; ctx < 3; ++ctx) {
        BoolEncoder_encodeBool(e, u.preset[ctx] >= 0, modePresetUpdateProb);
        if (u.preset[ctx] >= 0) BoolEncoder_encodeLiteral(e, static_cast<uint32_t>(u.preset[ctx]), 4);
        BoolEncoder_encodeBool(e, u.adjusted[ctx], modeDeltasUpdateProb);
        if (!u.adjusted[ctx]) continue;
        for (int t = 0; t < 10; ++t)
            for (int i = 0; i < 2; ++i) {
                const int32_t delta = u.delta[ctx][t][i];
                BoolEncoder_encodeBool(e, delta != 0, modeStatUpdateProb);
                if (delta) codeModeStatDelta(sink, delta);
            }
    }
}

// Reads `bytes` back with a decoder positioned at their start.
BoolDecoder readerOf(const ByteBuffer &bytes) {
    BoolDecoder d;
    // The decoder gets pointers into the buffer, so the buffer must stay as it is until the
    // reading is done.
    BoolDecoder_init(d, bytes.data, bytes.data + bytes.size);
    return d;
}

// The mode model a decoder derives from an update (the decoder's own code).
void applyModeUpdate(EncoderContext &c, const ModeUpdate &u, ModeModel &model) {
    c.scratchBytes.size = 0;
    BoolEncoder e;
    BoolEncoder_start(e, c.scratchBytes);
    writeModeUpdate(e, u);
    BoolEncoder_finish(e);
    BoolDecoder d = readerOf(c.scratchBytes);
    updateModeModel(model, d);
}

// Adds `weight` to the zeros or ones of each decision's probability index.
struct NodeCountSink {
    const uint8_t *base;
    uint32_t (*counts)[2];
    uint32_t weight;
    void decide(int bit, const uint8_t *prob) { counts[prob - base][bit] += weight; }
};

// The decisions of one context's modes by previous mode and probability index.
struct ModeDecisionCounts {
    uint32_t n[10][10][2];
};

// Each pair of modes is walked once with its count as weight: a mode chosen 12 times after the
// same previous mode adds 12 to every decision on its path.
void countModeDecisions(const uint32_t modes[10][10], ModeDecisionCounts &out) {
    std::memset(&out, 0, sizeof(out));
    // Serves only as a row of addresses: the sink subtracts it from the pointer it is given to
    // find the index of the decision.
    const uint8_t base[10] = {};
    for (int previous = 0; previous < 10; ++previous)
        for (int mode = 0; mode < 10; ++mode)
            if (modes[previous][mode]) {
                NodeCountSink sink{base, out.n[previous], modes[previous][mode]};
                codeMode(sink, base, previous, mode);
            }
}

// Derives all probabilities from the statistics again and prices every decision with them. That is
// the slow path of refineModeStats, which avoids it where repeatCost is enough.
uint64_t modeCodingCost(const CostTable &t, const ModeDecisionCounts &n, const uint8_t stats[10][2]) {
    uint8_t probs[10][10];
    deriveModeProbs(stats, probs);
    uint64_t total = 0;
    for (int previous = 0; previous < 10; ++previous)
        for (int k = 0; k < 10; ++k)
            total += CostTable_countsCost(t, n.n[previous][k][0], n.n[previous][k][1], probs[previous][k]);
    return total;
}

uint32_t modeStatDeltaCost(const CostTable &t, int32_t delta) {
    if (!delta) return CostTable_decisionCost(t, 0, modeStatUpdateProb);
    CostSink sink{&t};
    // The delta is priced by the code that writes it, so the estimate follows any change to the
    // tree.
    codeModeStatDelta(sink, delta);
    return CostTable_decisionCost(t, 1, modeStatUpdateProb) + sink.total;
}

// The cost of the repeat decisions after mode `previous`, which depend only
// on that mode's two statistics.
uint64_t repeatCost(const CostTable &t, const ModeDecisionCounts &n, int previous, const uint8_t stats[2]) {
    return CostTable_countsCost(t, n.n[previous][0][0], n.n[previous][0][1],
                                modeRepeatProbability(stats[0], stats[1]));
}

// Adjusts the statistics `start` by deltas where the bits they save in this
// frame's modes pay for them: each statistic in turn takes the best of a few
// steps from its current value, until a round changes nothing (at most
// twice).  Returns the cost of the modes and of the deltas.
uint64_t refineModeStats(const CostTable &t, const ModeDecisionCounts &n, const uint8_t start[10][2],
                         int16_t delta[10][2]) {
    // All are multiples of 4, so the sums stay multiples of 4, as codeModeStatDelta requires.
    // Steps start from the current delta, so a second round can reach values not listed, such as
    // 128 + 96 = 224.
    static constexpr int16_t kSteps[] = {4, 8, 12, 16, 20, 24, 32, 48, 64, 96, 128};
    uint8_t stats[10][2];
    std::memcpy(stats, start, sizeof(stats));
    std::memset(delta, 0, sizeof(int16_t) * 20);
    // To begin with, each of the 20 statistics pays for its refusing flag.
    uint64_t deltaBits = 20 * uint64_t{modeStatDeltaCost(t, 0)};
    uint64_t modeBits = modeCodingCost(t, n, stats);
    bool changed = true;
    for (int pass = 0; pass < 2 && changed; ++pass) {
        changed = false;
        for (int m = 0; m < 10; ++m)
            for (int i = 0; i < 2; ++i) {
                const int32_t current = delta[m][i];
                // Taking out this statistic's own share lets each trial add back just its new
                // cost. For the first statistic the mode cost is split the same way; for the
                // second, a trial prices all modes again.
                const uint64_t otherDeltaBits = deltaBits - modeStatDeltaCost(t, current);
                // The first statistic weighs only the repeat of its own mode.
                const uint64_t otherModeBits = i == 0 ? modeBits - repeatCost(t, n, m, stats[m]) : 0;
                int32_t chosen = current;
                uint64_t chosenModeBits = modeBits;
                uint64_t chosenTotal = modeBits + deltaBits;
                for (int16_t step : kSteps)
                    for (int sign = -1; sign <= 1; sign += 2) {
                        const int32_t d = current + sign * step;
                        if (d < -508 || d > 508) continue;
                        // Statistics are bytes and wrap: 250 with a delta of 12 becomes 6, and 3
                        // with -8 becomes 251.
                        stats[m][i] = static_cast<uint8_t>((start[m][i] + d) & 255);
                        const uint64_t bits =
                            i == 0 ? otherModeBits + repeatCost(t, n, m, stats[m]) : modeCodingCost(t, n, stats);
                        const uint64_t total = bits + otherDeltaBits + modeStatDeltaCost(t, d);
                        // Staying put is the starting total and only a strictly lower one replaces
                        // it, so the cost can't rise from one step to the next.
                        if (total < chosenTotal) {
                            chosenTotal = total;
                            chosenModeBits = bits;
                            chosen = d;
                        }
                    }
                // The trials left their last value in stats, so the chosen one has to be put back
                // before the next statistic is priced.
                stats[m][i] = static_cast<uint8_t>((start[m][i] + chosen) & 255);
                changed |= chosen != current;
                delta[m][i] = static_cast<int16_t>(chosen);
                // From here modeBits and deltaBits again match stats and delta, which the
                // subtractions for the next statistic rely on.
                modeBits = chosenModeBits;
                deltaBits = otherDeltaBits + modeStatDeltaCost(t, chosen);
            }
    }
    return modeBits + deltaBits;
}

// Per context, the cheapest of keeping the statistics and each preset set,
// counting the update's own bits; then deltas from keeping the statistics
// and from the best set (where `refine` says so).
void chooseModeUpdate(EncoderContext &c, const FrameCounts &counts, bool refine, ModeUpdate &u) {
    std::memset(&u, 0, sizeof(u));
    ModeModel start[17]; // [set + 1]: the statistics each choice starts the deltas from
    // The contexts are priced independently, so giving all three the same set needs only 17 trials
    // to cover every choice of each. Each trial starts from a fresh copy of the current model.
    for (int s = -1; s < 16; ++s) {
        ModeUpdate trial{};
        trial.preset[0] = trial.preset[1] = trial.preset[2] = s;
        start[s + 1] = c.models.modes;
        applyModeUpdate(c, trial, start[s + 1]);
    }
    // The flag, and for a preset the four bits of its number.
    auto header = [&](int32_t s) {
        return s < 0 ? CostTable_decisionCost(c.costs, 0, modePresetUpdateProb)
                     : CostTable_decisionCost(c.costs, 1, modePresetUpdateProb) + 4 * 256;
    };
    for (int ctx = 0; ctx < 3; ++ctx) {
        ModeDecisionCounts n;
        countModeDecisions(counts.modes[ctx], n);
        uint64_t best = UINT64_MAX;
        // Keeping the statistics is tried first and a later choice must be strictly cheaper, so a
        // tie sends no preset.
        for (int s = -1; s < 16; ++s) {
            const uint64_t cost = header(s) + CostTable_decisionCost(c.costs, 0, modeDeltasUpdateProb) +
                                  modeCodingCost(c.costs, n, start[s + 1].modeStats[ctx]);
            if (cost < best) {
                best = cost;
                u.preset[ctx] = s;
            }
        }
        if (!refine) continue;
        // The preset is copied before the loop, which may overwrite it. If keeping already won,
        // both candidates would be the same and one pass is enough.
        const int32_t candidates[2] = {-1, u.preset[ctx]};
        for (int k = 0; k < (candidates[1] < 0 ? 1 : 2); ++k) {
            const int32_t s = candidates[k];
            int16_t delta[10][2];
            const uint64_t cost = header(s) + CostTable_decisionCost(c.costs, 1, modeDeltasUpdateProb) +
                                  refineModeStats(c.costs, n, start[s + 1].modeStats[ctx], delta);
            if (cost < best) {
                best = cost;
                u.preset[ctx] = s;
                u.adjusted[ctx] = true;
                std::memcpy(u.delta[ctx], delta, sizeof(delta));
            }
        }
    }
}

// ------------------------------------------------------------ macroblocks

void writeMacroblockModes(BoolEncoder &e, EncoderContext &c, const MacroblockDecision &d, int32_t &previous) {
    WriteSink sink{&e};
    codeMode(sink, c.models.modes.modeProbs[d.modeContext][previous], previous, d.mode);
    previous = d.mode;
    // All four sub-modes come before the first vector delta, so the two loops over the blocks
    // can't be joined.
    if (d.mode == InterFourVectors)
        for (int b = 0; b < 4; ++b) BoolEncoder_encodeLiteral(e, static_cast<uint32_t>(d.subModes[b]), 2);
    codeMacroblockVectors(sink, c.models.vectors, d);
}

// The writers only set a flag on failure, so it is enough to ask once after a long run of writes.
int32_t bufferStatus(const EncoderContext &c) {
    return c.first.failed || c.second.failed || c.packet.failed || c.scratchBytes.failed ? TAVP6ENC_ERROR_MEMORY
                                                                                        : TAVP6ENC_OK;
}

} // namespace

// Puts the header through the decoder's parser and takes the prediction settings and quantisers
// from there, so they are the ones a decoder will use. Returns false when memory runs out or the
// parser refuses the header; `f` is then unchanged.
bool readBackHeaderSettings(EncoderContext &c, FrameSettings &f) {
    // The header as far as the decoder's parser needs it, read back.
    c.scratchBytes.size = 0;
    ByteBuffer &bytes = c.scratchBytes;
    const int32_t fixed = fixedBytes(c, f);
    ByteBuffer partition{};
    BoolEncoder e;
    BoolEncoder_start(e, partition);
    writeHeaderFields(e, c, f);
    BoolEncoder_finish(e);
    // The offset is that of a frame whose first partition ends with the header fields.
    writeFixedBytes(bytes, c, f, fixed + partition.size);
    ByteBuffer_append(bytes, partition.data, partition.size);
    // With these bytes, the offset above points inside the buffer and not at its end.
    ByteBuffer_push(bytes, 0);
    ByteBuffer_push(bytes, 0);
    // Read before the partition is freed, which happens ahead of both failure returns.
    const bool failed = partition.failed || bytes.failed;
    ByteBuffer_free(partition);
    if (failed) return false;
    FrameHeader header;
    const uint8_t extra = c.cropByte;
    if (parseFrameHeader(header, c.stream, bytes.data, bytes.size, &extra, 1) != 0) return false;
    f.prediction = header.stream.prediction;
    f.quant.dcQuant = header.stream.dcQuant;
    f.quant.acQuant = header.stream.acQuant;
    return true;
}

// Works in four steps: count the decisions, choose the updates against the old models, bring the
// models up to date, then write the packet with the new ones. Tokens written before the models
// change would be coded with probabilities the decoder has already replaced.
int32_t writeFrame(EncoderContext &c, const FrameSettings &f) {
    FrameCounts counts;
    countFrame(c, f, counts);

    // A key frame neither chooses nor writes mode and vector updates, so vectorUpdate stays unset
    // there and may be read only for inter frames.
    ModeUpdate modeUpdate{{-1, -1, -1}, {}, {}};
    VectorUpdate vectorUpdate;
    CoefficientUpdate coefficientUpdate;
    if (!f.keyframe) {
        chooseModeUpdate(c, counts, c.search.rdModes, modeUpdate);
        chooseVectorUpdate(c, counts, vectorUpdate);
    }
    chooseCoefficientUpdate(c, counts, f.keyframe, coefficientUpdate);

    // The models after the updates, by the decoder's own readers.
    c.scratchBytes.size = 0;
    {
        BoolEncoder e;
        BoolEncoder_start(e, c.scratchBytes);
        if (!f.keyframe) {
            writeModeUpdate(e, modeUpdate);
            writeVectorUpdate(e, vectorUpdate);
        }
        writeCoefficientUpdate(e, coefficientUpdate);
        BoolEncoder_finish(e);
        // Checked before reading back, so that the models are never updated from a truncated
        // buffer.
        if (c.scratchBytes.failed) return TAVP6ENC_ERROR_MEMORY;
        BoolDecoder d = readerOf(c.scratchBytes);
        if (!f.keyframe) {
            updateModeModel(c.models.modes, d);
            updateMvModel(c.models.vectors, d);
        }
        updateCoefficientModel(c.models.coefficients, d, f.keyframe, f.huffmanCoded);
    }

    c.first.size = 0;
    c.second.size = 0;
    BoolEncoder first;
    BoolEncoder_start(first, c.first);
    writeHeaderFields(first, c, f);
    if (!f.keyframe) {
        writeModeUpdate(first, modeUpdate);
        writeVectorUpdate(first, vectorUpdate);
    }
    writeCoefficientUpdate(first, coefficientUpdate);

    BoolEncoder tokens;
    // With one partition the tokens follow each macroblock's modes in the same encoder; with two
    // they get an encoder of their own on c.second, or the Huffman writer does.
    BoolEncoder *tokenEncoder = &first;
    HuffmanTokenWriter huffman;
    if (f.twoPartitions && !f.huffmanCoded) {
        BoolEncoder_start(tokens, c.second);
        tokenEncoder = &tokens;
    }
    // Starts from the coefficient model, so it must come after the model update above.
    if (f.twoPartitions && f.huffmanCoded) HuffmanTokenWriter_start(huffman, c.models.coefficients, c.second);
    WriteSink tokenSink{tokenEncoder};

    resetFrameContexts(c.blocks);
    int32_t previous = kModeBeforeFrame;
    for (int32_t row = 0; row < c.mbRows; ++row) {
        resetRowContexts(c.blocks);
        for (int32_t col = 0; col < c.mbCols; ++col) {
            const int32_t index = row * c.mbCols + col;
            const MacroblockDecision &d = c.decisions[index];
            if (!f.keyframe) writeMacroblockModes(first, c, d, previous);
            if (f.twoPartitions && f.huffmanCoded)
                HuffmanTokenWriter_macroblock(huffman, c.decisions, index, c.mbCols * c.mbRows);
            else
                codeMacroblockTokens(tokenSink, c, d);
            advanceAboveIndex(c.blocks);
        }
    }
    // The partitions must be finished before their sizes are used: the offset below counts the
    // final bytes of the first one.
    BoolEncoder_finish(first);
    if (f.twoPartitions && !f.huffmanCoded) BoolEncoder_finish(tokens);
    if (f.twoPartitions && f.huffmanCoded) HuffmanTokenWriter_finish(huffman);
    if (bufferStatus(c) != TAVP6ENC_OK) return TAVP6ENC_ERROR_MEMORY;

    const int32_t fixed = fixedBytes(c, f);
    // The second partition starts after the plain bytes and the first partition: 3 bytes and a
    // first partition of 1200 give 1203. The sum is taken in 64 bits, so the limit check sees its
    // true value.
    const int64_t offset = f.twoPartitions ? int64_t{fixed} + c.first.size : kNoSecondPartition;
    if (offset > 0xFFFF) return TAVP6ENC_ERROR_FRAME;
    c.packet.size = 0;
    writeFixedBytes(c.packet, c, f, static_cast<int32_t>(offset));
    ByteBuffer_append(c.packet, c.first.data, c.first.size);
    if (f.twoPartitions) ByteBuffer_append(c.packet, c.second.data, c.second.size);
    return bufferStatus(c);
}

} // namespace tavp6enc
