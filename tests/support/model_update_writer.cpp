// SPDX-License-Identifier: BSD-2-Clause
#include "support/model_update_writer.h"

#include <stdexcept>

#include "support/writer_tables.h"

namespace tavp6::test {
namespace {

// One optional replacement: the decision, and the literal when it is taken.
// Returns whether a replacement was coded.
bool writeReplacement(BoolEncoder &encoder, uint8_t updateProb, int32_t literal, uint8_t &target) {
    // A negative literal means that the old probability stays. Larger values than 127 would not
    // fit the seven bits written below.
    if (literal > 127) throw std::invalid_argument("probability literal above 127");
    const bool replace = literal >= 0;
    encoder.encodeBool(replace, updateProb);
    if (replace) {
        encoder.encodeLiteral(static_cast<uint32_t>(literal), 7);
        // The model stores the converted probability and not the literal, so later coding uses the
        // value that the seven bits stand for.
        target = probabilityFromLiteral(static_cast<uint32_t>(literal));
    }
    return replace;
}

// Codes a decision, a sign and a size. Sizes are multiples of 4 up to 508, because the long form
// sends magnitude / 4 in seven bits and 127 * 4 = 508.
void writeStatDelta(BoolEncoder &encoder, const ModeStatDelta &delta, uint8_t &stat) {
    encoder.encodeBool(delta.present, 205);
    if (!delta.present) return;
    if (delta.magnitude % 4 != 0 || delta.magnitude > 508) throw std::invalid_argument("mode statistic delta");
    encoder.encodeBit(delta.negative);
    // The tree covers 4 to 24; its value 0 is the escape to the literal. A magnitude of 40 is sent
    // as 0 and then 10. A magnitude of 0 also takes the escape, as does a small one with `escape`
    // set.
    const bool viaTree = !delta.escape && delta.magnitude >= 4 && delta.magnitude <= 24;
    encoder.encodeTree(tables::modeStatsDeltaTree, tables::modeStatsDeltaProbs,
                       viaTree ? static_cast<int>(delta.magnitude) : 0);
    if (!viaTree) encoder.encodeLiteral(delta.magnitude / 4, 7);
    // The result is kept modulo 256: 250 plus 20 is stored as 14.
    stat = static_cast<uint8_t>(delta.negative ? stat - delta.magnitude : stat + delta.magnitude);
}

} // namespace

// For each context an optional preset comes first and the deltas are then added to it, so the two
// steps cannot be swapped.
void writeModeModelUpdate(BoolEncoder &encoder, const ModeModelUpdate &update, WriterModels &models) {
    for (int c = 0; c < 3; ++c) {
        // A negative set means no preset, and the statistics of this context stay as they were.
        const int set = update.presetSet[static_cast<size_t>(c)];
        if (set > 15) throw std::invalid_argument("preset set above 15");
        encoder.encodeBool(set >= 0, 174);
        if (set >= 0) {
            encoder.encodeLiteral(static_cast<uint32_t>(set), 4);
            for (int t = 0; t < 10; ++t)
                for (int i = 0; i < 2; ++i) models.modeStats[c][t][i] = tables::presetModeStats[set][c][t][i];
        }
        const auto &deltas = update.deltas[static_cast<size_t>(c)];
        // A present delta forces the pass on, otherwise it would be dropped. deltaPass alone gives
        // a pass in which all twenty decisions say no change.
        bool pass = update.deltaPass[static_cast<size_t>(c)];
        for (const auto &mode : deltas)
            for (const auto &d : mode) pass = pass || d.present;
        encoder.encodeBool(pass, 254);
        if (!pass) continue;
        for (int t = 0; t < 10; ++t)
            for (int i = 0; i < 2; ++i)
                writeStatDelta(encoder, deltas[static_cast<size_t>(t)][static_cast<size_t>(i)], models.modeStats[c][t][i]);
    }
    // The mode probabilities are computed from the statistics, so this has to wait until all three
    // contexts are updated.
    computeWriterModeProbs(models);
}

// The stream holds the long-form and sign probabilities of both components, then both short sets,
// then both long sets. Merging the loops per component would change that order.
void writeMvModelUpdate(BoolEncoder &encoder, const MvModelUpdate &update, WriterModels &models) {
    for (int k = 0; k < 2; ++k) {
        writeReplacement(encoder, tables::mvIsLongUpdateProbs[k], update.isLongLiterals[k], models.mvIsLongProbs[k]);
        writeReplacement(encoder, tables::mvSignUpdateProbs[k], update.signLiterals[k], models.mvSignProbs[k]);
    }
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 7; ++i)
            writeReplacement(encoder, tables::mvShortUpdateProbs[k][i], update.shortLiterals[k][i], models.mvShortProbs[k][i]);
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 8; ++j)
            writeReplacement(encoder, tables::mvLongUpdateProbs[k][j], update.longLiterals[k][j], models.mvLongProbs[k][j]);
}

// Codes DC, scan, run and AC updates in that order. `lastValue` passes from the DC loop to the AC
// loop, so the fill on a keyframe depends on the order too.
void writeCoefficientModelUpdate(BoolEncoder &encoder, const CoefficientModelUpdate &update, WriterModels &models,
                                 bool keyframe, bool huffmanCoded) {
    // The last probability read per node; on a keyframe it fills every node
    // that the frame does not replace.
    uint8_t lastValue[11];
    // With no literal for a node so far, a keyframe sets it to 128. Once plane class 0 has
    // replaced node 3, class 1 without a literal takes over that new value.
    for (auto &v : lastValue) v = 128;

    for (int p = 0; p < 2; ++p)
        for (int n = 0; n < 11; ++n) {
            if (writeReplacement(encoder, tables::dcUpdateProbs[p][n], update.dcLiterals[p][n], models.dcProbs[p][n]))
                lastValue[n] = models.dcProbs[p][n];
            else if (keyframe)
                models.dcProbs[p][n] = lastValue[n];
        }

    encoder.encodeBit(update.scanUpdate);
    if (update.scanUpdate) {
        // Index 0 is not part of the update and keeps its class.
        for (int q = 1; q < 64; ++q) {
            const int cls = update.scanClasses[static_cast<size_t>(q)];
            if (cls > 15) throw std::invalid_argument("scan class above 15");
            encoder.encodeBool(cls >= 0, tables::scanUpdateProbs[q]);
            if (cls >= 0) {
                encoder.encodeLiteral(static_cast<uint32_t>(cls), 4);
                models.scanClass[q] = static_cast<uint8_t>(cls);
            }
        }
        // The scan order depends on all classes, so it is rebuilt once after the last one.
        buildWriterScanOrder(models);
    }

    // Run probabilities take no part in the keyframe fill: without a literal they keep their
    // value.
    for (int r = 0; r < 2; ++r)
        for (int n = 0; n < 14; ++n)
            writeReplacement(encoder, tables::runUpdateProbs[r][n], update.runLiterals[r][n], models.runProbs[r][n]);

    // The loops follow the stream, with c outside p. The update probabilities are indexed [c][p],
    // but the literals and the model [p][c].
    for (int c = 0; c < 3; ++c)
        for (int p = 0; p < 2; ++p)
            for (int b = 0; b < 6; ++b)
                for (int n = 0; n < 11; ++n) {
                    uint8_t &prob = models.acProbs[p][c][b][n];
                    if (writeReplacement(encoder, tables::acUpdateProbs[c][p][b][n], update.acLiterals[p][c][b][n], prob))
                        lastValue[n] = prob;
                    else if (keyframe)
                        prob = lastValue[n];
                }

    // Huffman-flagged frames keep the first-DC probabilities of the last
    // frame that derived them.
    if (!huffmanCoded) deriveWriterDcContextProbs(models);
}

} // namespace tavp6::test
