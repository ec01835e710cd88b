// SPDX-License-Identifier: BSD-2-Clause
#include "support/macroblock_writer.h"

#include <cstdlib>
#include <stdexcept>

#include "support/writer_tables.h"

namespace tavp6::test {

// Codes the mode of one macroblock, then its vectors as deltas from a prediction. The candidate
// search looks through the neighbours in s.info and yields both the context for the mode
// probabilities and the nearest and near vectors. Each search overwrites those results in
// ModeWriterState, so golden modes search again with reference 2 before they use them.
// writeMacroblockMode stores its mode and vector in s.info and previousMode for later macroblocks,
// so calls must follow stream order and s.info must already hold mbRows x mbCols entries.
int32_t findWriterVectorCandidates(ModeWriterState &s, int32_t row, int32_t column, int32_t reference) {
    WriterVector nearest, near;
    int count = 0;
    for (int i = 0; i < 12 && count < 2; ++i) {
        const int32_t c = column + tables::candidatePositions[i][0];
        const int32_t r = row + tables::candidatePositions[i][1];
        // A position outside the frame is skipped but keeps its number, so nearestPosition is an
        // index into the table and not a count of inspected neighbours.
        if (c < 0 || c >= s.mbCols || r < 0 || r >= s.mbRows) continue;
        const WriterMacroblockInfo &m = s.info[static_cast<size_t>(r * s.mbCols + c)];
        if (tables::modeReference[m.mode] != reference) continue;
        // Zero vectors do not count as candidates. Once nearest is set, the first test also keeps
        // near different from it.
        if (m.vector == nearest || m.vector == WriterVector{}) continue;
        if (count == 0) {
            nearest = m.vector;
            s.nearestPosition = i;
        } else {
            near = m.vector;
        }
        ++count;
    }
    // When nothing was found both become zero. The old nearestPosition then has no effect, as the
    // prediction is zero either way.
    s.nearest = nearest;
    s.near = near;
    return count == 2 ? 0 : (count == 0 ? 1 : 2);
}

void writeVectorComponent(BoolEncoder &encoder, const WriterModels &m, int k, int32_t delta) {
    const uint32_t magnitude = static_cast<uint32_t>(std::abs(delta));
    if (magnitude > 255) throw std::invalid_argument("vector delta beyond 255");
    const bool isLong = magnitude >= 8;
    encoder.encodeBool(isLong, m.mvIsLongProbs[k]);
    if (!isLong) {
        encoder.encodeTree(tables::shortVectorTree, m.mvShortProbs[k], static_cast<int>(magnitude));
    } else {
        // Bit 3 comes last because the high bits decide whether it is sent. For 9 (00001001) bits
        // 4 to 7 are clear, and as a long magnitude is at least 8, bit 3 must be set. For 24
        // (00011000) it is written.
        static constexpr int kBitOrder[7] = {0, 1, 2, 7, 6, 5, 4};
        for (int j : kBitOrder) encoder.encodeBool((magnitude >> j) & 1, m.mvLongProbs[k][j]);
        // Bit 3 is implied (set) when bits 4 to 7 are all clear.
        if (magnitude & 0xF0) encoder.encodeBool((magnitude >> 3) & 1, m.mvLongProbs[k][3]);
    }
    // A zero delta has no sign, so none is coded.
    if (magnitude != 0) encoder.encodeBool(delta < 0, m.mvSignProbs[k]);
}

namespace {

// A coded vector: prediction from the nearest candidate when it was found
// directly above or to the left, plus the delta.
WriterVector writeCodedVector(BoolEncoder &encoder, const WriterModels &m, const ModeWriterState &s,
                              const VectorDelta &delta) {
    WriterVector prediction = s.nearestPosition < 2 ? s.nearest : WriterVector{};
    // An absolute delta names the wanted vector: x = 10 with a prediction of 4 codes 6, and the
    // function returns 10 again.
    const int32_t dx = delta.absolute ? delta.x - prediction.x : delta.x;
    const int32_t dy = delta.absolute ? delta.y - prediction.y : delta.y;
    writeVectorComponent(encoder, m, 0, dx);
    writeVectorComponent(encoder, m, 1, dy);
    return {prediction.x + dx, prediction.y + dy};
}

} // namespace

std::array<WriterVector, 6> writeMacroblockMode(BoolEncoder &encoder, const MacroblockSyntax &mb, const WriterModels &m,
                                                ModeWriterState &s, int32_t row, int32_t column) {
    const int32_t mode = mb.mode;
    if (mode < 0 || mode > 9) throw std::invalid_argument("macroblock mode outside 0..9");
    // This search runs for all modes, as its result selects the mode probabilities. It also leaves
    // nearest and near ready for the modes that use reference 1.
    const int32_t context = findWriterVectorCandidates(s, row, column, 1);
    // The row belongs to the mode of the macroblock before, so it must be picked before
    // previousMode is replaced below.
    const uint8_t *probs = m.modeProbs[context][s.previousMode];
    // modeThroughTree sends a repeated mode through the tree instead of the one-decision short
    // form.
    const bool repeat = mode == s.previousMode && !mb.modeThroughTree;
    encoder.encodeBool(repeat, probs[0]);
    if (!repeat) encoder.encodeTree(tables::modeTree, probs, mode);
    s.previousMode = mode;

    WriterMacroblockInfo &info = s.info[static_cast<size_t>(row * s.mbCols + column)];
    info.mode = mode;
    std::array<WriterVector, 6> blocks{};
    WriterVector v;
    switch (mode) {
    case kInterCodedVector: v = writeCodedVector(encoder, m, s, mb.delta); break;
    case kInterNearest: v = s.nearest; break;
    case kInterNear: v = s.near; break;
    case kGoldenCodedVector:
        findWriterVectorCandidates(s, row, column, 2);
        v = writeCodedVector(encoder, m, s, mb.delta);
        break;
    case kGoldenNearest:
        findWriterVectorCandidates(s, row, column, 2);
        v = s.nearest;
        break;
    case kGoldenNear:
        findWriterVectorCandidates(s, row, column, 2);
        v = s.near;
        break;
    case kInterFourVectors: {
        // The four sub-modes come before the first vector in the stream, hence two separate loops.
        for (int32_t sub : mb.subModes) {
            if (sub < 0 || sub > 3) throw std::invalid_argument("block sub-mode outside 0..3");
            encoder.encodeLiteral(static_cast<uint32_t>(sub), 2);
        }
        int32_t sumX = 0, sumY = 0;
        for (size_t b = 0; b < 4; ++b) {
            switch (mb.subModes[b]) {
            case kSubZero: blocks[b] = {}; break;
            // The coded blocks share the prediction from the macroblock's own search; vectors of
            // earlier blocks do not change it.
            case kSubCoded: blocks[b] = writeCodedVector(encoder, m, s, mb.subDeltas[b]); break;
            case kSubNearest: blocks[b] = s.nearest; break;
            default: blocks[b] = s.near; break;
            }
            sumX += blocks[b].x;
            sumY += blocks[b].y;
        }
        info.vector = blocks[3];
        // A sum of -7 gives -1 here, where an arithmetic shift by two would give -2.
        blocks[4] = blocks[5] = {sumX / 4, sumY / 4}; // truncating toward zero
        return blocks;
    }
    default: break; // zero-vector modes and Intra
    }
    // Modes that fall to the default store a zero vector, which later searches pass over.
    info.vector = v;
    blocks.fill(v);
    return blocks;
}

} // namespace tavp6::test
