// SPDX-License-Identifier: BSD-2-Clause
// The coefficient model update read from the first partition of every frame.
#include "models/coefficient_model.h"

#include "models/keyframe_defaults.h"
#include "models/read_probability.h"

namespace tavp6 {

namespace {

constexpr uint8_t dcUpdateProbs[2][11] = {
    {146, 255, 181, 207, 232, 243, 238, 251, 244, 250, 249},
    {179, 255, 214, 240, 250, 255, 244, 255, 255, 255, 255},
};

constexpr uint8_t scanUpdateProbs[64] = {
    255, 132, 132, 159, 153, 151, 161, 170, 164, 162, 136, 110, 103, 114, 129, 118, //  0 to 15
    124, 125, 132, 136, 114, 110, 142, 135, 134, 123, 143, 126, 153, 183, 166, 161, // 16 to 31
    171, 180, 179, 164, 203, 218, 225, 217, 215, 206, 203, 217, 229, 241, 248, 243, // 32 to 47
    253, 255, 253, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, // 48 to 63
};

constexpr uint8_t runUpdateProbs[2][14] = {
    {219, 246, 238, 249, 232, 239, 249, 255, 248, 253, 239, 244, 241, 248},
    {198, 232, 251, 253, 219, 241, 253, 255, 248, 249, 244, 238, 251, 255},
};

// [token class][plane class][band][node]: the first two indices are in the
// opposite order from those of the probabilities they update.
constexpr uint8_t acUpdateProbs[3][2][6][11] = {
    {
        {
            {227, 246, 230, 247, 244, 255, 255, 255, 255, 255, 255}, // token class 0, plane class 0, band 0
            {255, 255, 209, 231, 231, 249, 249, 253, 255, 255, 255}, // token class 0, plane class 0, band 1
            {255, 255, 225, 242, 241, 251, 253, 255, 255, 255, 255}, // token class 0, plane class 0, band 2
            {255, 255, 241, 253, 252, 255, 255, 255, 255, 255, 255}, // token class 0, plane class 0, band 3
            {255, 255, 248, 255, 255, 255, 255, 255, 255, 255, 255}, // token class 0, plane class 0, band 4
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}, // token class 0, plane class 0, band 5
        },
        {
            {240, 255, 248, 255, 255, 255, 255, 255, 255, 255, 255}, // token class 0, plane class 1, band 0
            {255, 255, 240, 253, 255, 255, 255, 255, 255, 255, 255}, // token class 0, plane class 1, band 1
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}, // token class 0, plane class 1, band 2
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}, // token class 0, plane class 1, band 3
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}, // token class 0, plane class 1, band 4
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}, // token class 0, plane class 1, band 5
        },
    },
    {
        {
            {206, 203, 227, 239, 247, 255, 253, 255, 255, 255, 255}, // token class 1, plane class 0, band 0
            {207, 199, 220, 236, 243, 252, 252, 255, 255, 255, 255}, // token class 1, plane class 0, band 1
            {212, 219, 230, 243, 244, 253, 252, 255, 255, 255, 255}, // token class 1, plane class 0, band 2
            {236, 237, 247, 252, 253, 255, 255, 255, 255, 255, 255}, // token class 1, plane class 0, band 3
            {240, 240, 248, 255, 255, 255, 255, 255, 255, 255, 255}, // token class 1, plane class 0, band 4
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}, // token class 1, plane class 0, band 5
        },
        {
            {230, 233, 249, 255, 255, 255, 255, 255, 255, 255, 255}, // token class 1, plane class 1, band 0
            {238, 238, 250, 255, 255, 255, 255, 255, 255, 255, 255}, // token class 1, plane class 1, band 1
            {248, 251, 255, 255, 255, 255, 255, 255, 255, 255, 255}, // token class 1, plane class 1, band 2
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}, // token class 1, plane class 1, band 3
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}, // token class 1, plane class 1, band 4
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}, // token class 1, plane class 1, band 5
        },
    },
    {
        {
            {225, 239, 227, 231, 244, 253, 243, 255, 255, 253, 255}, // token class 2, plane class 0, band 0
            {232, 234, 224, 228, 242, 249, 242, 252, 251, 251, 255}, // token class 2, plane class 0, band 1
            {235, 249, 238, 240, 251, 255, 249, 255, 253, 253, 255}, // token class 2, plane class 0, band 2
            {249, 253, 251, 250, 255, 255, 255, 255, 255, 255, 255}, // token class 2, plane class 0, band 3
            {251, 250, 249, 255, 255, 255, 255, 255, 255, 255, 255}, // token class 2, plane class 0, band 4
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}, // token class 2, plane class 0, band 5
        },
        {
            {243, 244, 250, 250, 255, 255, 255, 255, 255, 255, 255}, // token class 2, plane class 1, band 0
            {249, 248, 250, 253, 255, 255, 255, 255, 255, 255, 255}, // token class 2, plane class 1, band 1
            {253, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}, // token class 2, plane class 1, band 2
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}, // token class 2, plane class 1, band 3
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}, // token class 2, plane class 1, band 4
            {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}, // token class 2, plane class 1, band 5
        },
    },
};

// (multiplier, addend) per neighbour context and node.
constexpr int32_t dcContextWeights[3][5][2] = {
    {{122, 133}, {0, 1}, {78, 171}, {139, 117}, {168, 79}},
    {{133, 51}, {0, 1}, {169, 71}, {214, 44}, {210, 38}},
    {{142, -16}, {0, 1}, {221, -30}, {246, -3}, {203, 17}},
};


} // namespace

// Decodes on a local copy of the decoder and writes it back once the last coded value is read. The
// stream fixes the order: DC probabilities, scan classes, run probabilities, then AC
// probabilities.
void updateCoefficientModel(CoefficientModel &model, BoolDecoder &decoder, bool keyframe,
                            bool huffmanCoded) {
    BoolDecoder d = decoder;
    // One memory per node, shared by the DC loop and the whole AC loop below, so a DC value can
    // fill in an AC entry. On a keyframe, if node 3 reads 90 for plane class 0 and has no update
    // for class 1, class 1 gets 90 too; a node not read so far gives 128.
    int32_t lastValue[11];
    for (int32_t &v : lastValue) v = 128;

    for (int p = 0; p < 2; ++p) {
        for (int n = 0; n < 11; ++n) {
            if (BoolDecoder_decodeBool(d, dcUpdateProbs[p][n])) {
                const uint8_t prob = readProbability(d);
                lastValue[n] = prob;
                model.dcProbs[p][n] = prob;
            } else if (keyframe) {
                model.dcProbs[p][n] = static_cast<uint8_t>(lastValue[n]);
            }
        }
    }

    if (BoolDecoder_decodeBit(d)) {
        // Position 0 is not coded because buildScanOrder pins it first. Four bits keep a class in
        // 0 to 15, the range that function scans.
        for (int q = 1; q < 64; ++q)
            if (BoolDecoder_decodeBool(d, scanUpdateProbs[q]))
                model.scanClass[q] = static_cast<uint8_t>(BoolDecoder_readLiteral(d, 4));
        buildScanOrder(model);
    }

    // No keyframe fallback here: resetModelsForKeyframe has already given these their defaults.
    for (int r = 0; r < 2; ++r)
        for (int n = 0; n < 14; ++n)
            if (BoolDecoder_decodeBool(d, runUpdateProbs[r][n])) model.runProbs[r][n] = readProbability(d);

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
    decoder = d;

    // The DC context probabilities keep their earlier values on this path.
    if (huffmanCoded) return;

    for (int p = 0; p < 2; ++p) {
        for (int k = 0; k < 3; ++k) {
            for (int n = 0; n < 5; ++n) {
                // Scales with rounding, then shifts by the addend: 128 in context 0, node 0 gives
                // (128 * 122 + 128) >> 8 = 61, plus 133 = 194. A negative addend can go below 1,
                // as 1 in context 2 does (1 - 16 = -15), hence the clamp before narrowing.
                int32_t v = ((model.dcProbs[p][n] * dcContextWeights[k][n][0] + 128) >> 8) +
                            dcContextWeights[k][n][1];
                v = v < 1 ? 1 : (v > 255 ? 255 : v);
                model.dcContextProbs[p][k][n] = static_cast<uint8_t>(v);
            }
        }
    }
}

} // namespace tavp6
