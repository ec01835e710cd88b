// SPDX-License-Identifier: BSD-2-Clause
// The coefficient model update read from the first partition of every frame.
#include "core/coefficient_model.h"

#include "core/keyframe_defaults.h"
#include "core/read_probability.h"
#include "core/update_probabilities.h"

namespace tavp6 {

namespace {

// (multiplier, addend) per neighbour context and node.
constexpr int32_t dcContextWeights[3][5][2] = {
    {{122, 133}, {0, 1}, {78, 171}, {139, 117}, {168, 79}},
    {{133, 51}, {0, 1}, {169, 71}, {214, 44}, {210, 38}},
    {{142, -16}, {0, 1}, {221, -30}, {246, -3}, {203, 17}},
};


} // namespace

// Decodes on a local copy of the decoder, and the updates must be read in exactly this order
// because each read depends on the position left by the one before.
void updateCoefficientModel(CoefficientModel &model, BoolDecoder &decoder, bool keyframe,
                            bool huffmanCoded) {
    BoolDecoder d = decoder;
    int32_t lastValue[11];
    // Seeds each node with 128, the value a keyframe stores until an update for that node is read;
    // the array then carries over from the DC loops into the AC loops.
    for (int32_t &v : lastValue) v = 128;

    for (int p = 0; p < 2; ++p) {
        for (int n = 0; n < 11; ++n) {
            if (BoolDecoder_decodeBool(d, dcUpdateProbs[p][n])) {
                const uint8_t prob = readProbability(d);
                lastValue[n] = prob;
                model.dcProbs[p][n] = prob;
            } else if (keyframe) {
                // On other frames a node without an update keeps its probability from earlier
                // frames.
                model.dcProbs[p][n] = static_cast<uint8_t>(lastValue[n]);
            }
        }
    }

    // Position 0 is never read here, and the scan order is rebuilt only when this flag is set.
    if (BoolDecoder_decodeBit(d)) {
        for (int q = 1; q < 64; ++q)
            if (BoolDecoder_decodeBool(d, scanUpdateProbs[q]))
                model.scanClass[q] = static_cast<uint8_t>(BoolDecoder_readLiteral(d, 4));
        buildScanOrder(model);
    }

    for (int r = 0; r < 2; ++r)
        for (int n = 0; n < 14; ++n)
            if (BoolDecoder_decodeBool(d, runUpdateProbs[r][n])) model.runProbs[r][n] = readProbability(d);

    // The bitstream nests c outside p, although acProbs is indexed with p first; swapping the
    // loops would misread the stream and change what lastValue hands on.
    for (int c = 0; c < 3; ++c) {
        for (int p = 0; p < 2; ++p) {
            for (int b = 0; b < 6; ++b) {
                for (int n = 0; n < 11; ++n) {
                    if (BoolDecoder_decodeBool(d, acUpdateProbs[c][p][b][n])) {
                        const uint8_t prob = readProbability(d);
                        lastValue[n] = prob;
                        model.acProbs[p][c][b][n] = prob;
                    } else if (keyframe) {
                        model.acProbs[p][c][b][n] = static_cast<uint8_t>(lastValue[n]);
                    }
                }
            }
        }
    }
    // Must precede the Huffman return, or the caller would resume at the old position.
    decoder = d;

    if (huffmanCoded) return;

    for (int p = 0; p < 2; ++p) {
        for (int k = 0; k < 3; ++k) {
            for (int n = 0; n < 5; ++n) {
                // With probability 128 and weights (122, 133): (15616 + 128) >> 8 = 61, plus 133
                // gives 194.
                int32_t v = ((model.dcProbs[p][n] * dcContextWeights[k][n][0] + 128) >> 8) +
                            dcContextWeights[k][n][1];
                // Probability 1 with (221, -30) gives -29, raised to 1; 255 with (214, 44) gives
                // 257, cut to 255.
                v = v < 1 ? 1 : (v > 255 ? 255 : v);
                model.dcContextProbs[p][k][n] = static_cast<uint8_t>(v);
            }
        }
    }
}

} // namespace tavp6
