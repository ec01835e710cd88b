// SPDX-License-Identifier: BSD-2-Clause
// The macroblock-type model: statistics replaced by a preset set or adjusted
// by coded deltas, and the mode probabilities derived from them.
#include "core/mode_model.h"

#include "core/update_probabilities.h"

namespace tavp6 {

namespace {

// Leaves 8 and 4, then 12, 16, 20, 24; leaf 0 is the escape to a 7-bit literal.
constexpr BoolTreeNode modeStatsDeltaTree[13] = {
    {4, 0}, {2, 1}, {-8, 0}, {-4, 0}, {8, 2}, {6, 3}, {4, 4},
    {2, 5}, {-24, 0}, {-20, 0}, {-16, 0}, {-12, 0}, {0, 0},
};

// [set][context][mode] = (same-as-previous weight, this-mode weight)
constexpr uint8_t presetModeStats[16][3][10][2] = {
    {
            {{9, 15}, {32, 25}, {7, 19}, {9, 21}, {1, 12}, {14, 12}, {3, 18}, {14, 23}, {3, 10}, {0, 4}}, // set 0, context 0
            {{41, 22}, {1, 0}, {1, 31}, {0, 0}, {0, 0}, {0, 1}, {1, 7}, {0, 1}, {98, 25}, {4, 10}}, // set 0, context 1
            {{2, 3}, {2, 3}, {0, 2}, {0, 2}, {0, 0}, {11, 4}, {1, 4}, {0, 2}, {3, 2}, {0, 4}}, // set 0, context 2
    },
    {
            {{48, 39}, {1, 2}, {11, 27}, {29, 44}, {7, 27}, {1, 4}, {0, 3}, {1, 6}, {1, 2}, {0, 0}}, // set 1, context 0
            {{123, 37}, {6, 4}, {1, 27}, {0, 0}, {0, 0}, {5, 8}, {1, 7}, {0, 1}, {12, 10}, {0, 2}}, // set 1, context 1
            {{49, 46}, {3, 4}, {7, 31}, {42, 41}, {0, 0}, {2, 6}, {1, 7}, {1, 4}, {2, 4}, {0, 1}}, // set 1, context 2
    },
    {
            {{21, 32}, {1, 2}, {4, 10}, {32, 43}, {6, 23}, {2, 3}, {1, 19}, {1, 6}, {12, 21}, {0, 7}}, // set 2, context 0
            {{26, 14}, {14, 12}, {0, 24}, {0, 0}, {0, 0}, {55, 17}, {1, 9}, {0, 36}, {5, 7}, {1, 3}}, // set 2, context 1
            {{26, 25}, {1, 1}, {2, 10}, {67, 39}, {0, 0}, {1, 1}, {0, 14}, {0, 2}, {31, 26}, {1, 6}}, // set 2, context 2
    },
    {
            {{69, 83}, {0, 0}, {0, 2}, {10, 29}, {3, 12}, {0, 1}, {0, 3}, {0, 3}, {2, 2}, {0, 0}}, // set 3, context 0
            {{209, 5}, {0, 0}, {0, 27}, {0, 0}, {0, 0}, {0, 1}, {0, 1}, {0, 1}, {0, 0}, {0, 0}}, // set 3, context 1
            {{103, 46}, {1, 2}, {2, 10}, {33, 42}, {0, 0}, {1, 4}, {0, 3}, {0, 1}, {1, 3}, {0, 0}}, // set 3, context 2
    },
    {
            {{11, 20}, {1, 4}, {18, 36}, {43, 48}, {13, 35}, {0, 2}, {0, 5}, {3, 12}, {1, 2}, {0, 0}}, // set 4, context 0
            {{2, 5}, {4, 5}, {0, 121}, {0, 0}, {0, 0}, {0, 3}, {2, 4}, {1, 4}, {2, 2}, {0, 1}}, // set 4, context 1
            {{14, 31}, {9, 13}, {14, 54}, {22, 29}, {0, 0}, {2, 6}, {4, 18}, {6, 13}, {1, 5}, {0, 1}}, // set 4, context 2
    },
    {
            {{70, 44}, {0, 1}, {2, 10}, {37, 46}, {8, 26}, {0, 2}, {0, 2}, {0, 2}, {0, 1}, {0, 0}}, // set 5, context 0
            {{175, 5}, {0, 1}, {0, 48}, {0, 0}, {0, 0}, {0, 2}, {0, 1}, {0, 2}, {0, 1}, {0, 0}}, // set 5, context 1
            {{85, 39}, {0, 0}, {1, 9}, {69, 40}, {0, 0}, {0, 1}, {0, 3}, {0, 1}, {2, 3}, {0, 0}}, // set 5, context 2
    },
    {
            {{8, 15}, {0, 1}, {8, 21}, {74, 53}, {22, 42}, {0, 1}, {0, 2}, {0, 3}, {1, 2}, {0, 0}}, // set 6, context 0
            {{83, 5}, {2, 3}, {0, 102}, {0, 0}, {0, 0}, {1, 3}, {0, 2}, {0, 1}, {0, 0}, {0, 0}}, // set 6, context 1
            {{31, 28}, {0, 0}, {3, 14}, {130, 34}, {0, 0}, {0, 1}, {0, 3}, {0, 1}, {3, 3}, {0, 1}}, // set 6, context 2
    },
    {
            {{141, 42}, {0, 0}, {1, 4}, {11, 24}, {1, 11}, {0, 1}, {0, 1}, {0, 2}, {0, 0}, {0, 0}}, // set 7, context 0
            {{233, 6}, {0, 0}, {0, 8}, {0, 0}, {0, 0}, {0, 1}, {0, 1}, {0, 0}, {0, 1}, {0, 0}}, // set 7, context 1
            {{171, 25}, {0, 0}, {1, 5}, {25, 21}, {0, 0}, {0, 1}, {0, 1}, {0, 0}, {0, 0}, {0, 0}}, // set 7, context 2
    },
    {
            {{8, 19}, {4, 10}, {24, 45}, {21, 37}, {9, 29}, {0, 3}, {1, 7}, {11, 25}, {0, 2}, {0, 1}}, // set 8, context 0
            {{34, 16}, {112, 21}, {1, 28}, {0, 0}, {0, 0}, {6, 8}, {1, 7}, {0, 3}, {2, 5}, {0, 2}}, // set 8, context 1
            {{17, 21}, {68, 29}, {6, 15}, {13, 22}, {0, 0}, {6, 12}, {3, 14}, {4, 10}, {1, 7}, {0, 3}}, // set 8, context 2
    },
    {
            {{46, 42}, {0, 1}, {2, 10}, {54, 51}, {10, 30}, {0, 2}, {0, 2}, {0, 1}, {0, 1}, {0, 0}}, // set 9, context 0
            {{159, 35}, {2, 2}, {0, 25}, {0, 0}, {0, 0}, {3, 6}, {0, 5}, {0, 1}, {4, 4}, {0, 1}}, // set 9, context 1
            {{51, 39}, {0, 1}, {2, 12}, {91, 44}, {0, 0}, {0, 2}, {0, 3}, {0, 1}, {2, 3}, {0, 1}}, // set 9, context 2
    },
    {
            {{28, 32}, {0, 0}, {3, 10}, {75, 51}, {14, 33}, {0, 1}, {0, 2}, {0, 1}, {1, 2}, {0, 0}}, // set 10, context 0
            {{75, 39}, {5, 7}, {2, 48}, {0, 0}, {0, 0}, {3, 11}, {2, 16}, {1, 4}, {7, 10}, {0, 2}}, // set 10, context 1
            {{81, 25}, {0, 0}, {2, 9}, {106, 26}, {0, 0}, {0, 1}, {0, 1}, {0, 1}, {1, 1}, {0, 0}}, // set 10, context 2
    },
    {
            {{100, 46}, {0, 1}, {3, 9}, {21, 37}, {5, 20}, {0, 1}, {0, 2}, {1, 2}, {0, 1}, {0, 0}}, // set 11, context 0
            {{212, 21}, {0, 1}, {0, 9}, {0, 0}, {0, 0}, {1, 2}, {0, 2}, {0, 0}, {2, 2}, {0, 0}}, // set 11, context 1
            {{140, 37}, {0, 1}, {1, 8}, {24, 33}, {0, 0}, {1, 2}, {0, 2}, {0, 1}, {1, 2}, {0, 0}}, // set 11, context 2
    },
    {
            {{27, 29}, {0, 1}, {9, 25}, {53, 51}, {12, 34}, {0, 1}, {0, 3}, {1, 5}, {0, 2}, {0, 0}}, // set 12, context 0
            {{4, 2}, {0, 0}, {0, 172}, {0, 0}, {0, 0}, {0, 1}, {0, 2}, {0, 0}, {2, 0}, {0, 0}}, // set 12, context 1
            {{14, 23}, {1, 3}, {11, 53}, {90, 31}, {0, 0}, {0, 3}, {1, 5}, {2, 6}, {1, 2}, {0, 0}}, // set 12, context 2
    },
    {
            {{80, 38}, {0, 0}, {1, 4}, {69, 33}, {5, 16}, {0, 1}, {0, 1}, {0, 0}, {0, 1}, {0, 0}}, // set 13, context 0
            {{187, 22}, {1, 1}, {0, 17}, {0, 0}, {0, 0}, {3, 6}, {0, 4}, {0, 1}, {4, 4}, {0, 1}}, // set 13, context 1
            {{123, 29}, {0, 0}, {1, 7}, {57, 30}, {0, 0}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 0}}, // set 13, context 2
    },
    {
            {{16, 20}, {0, 0}, {2, 8}, {104, 49}, {15, 33}, {0, 1}, {0, 1}, {0, 1}, {1, 1}, {0, 0}}, // set 14, context 0
            {{133, 6}, {1, 2}, {1, 70}, {0, 0}, {0, 0}, {0, 2}, {0, 4}, {0, 3}, {1, 1}, {0, 0}}, // set 14, context 1
            {{13, 14}, {0, 0}, {4, 20}, {175, 20}, {0, 0}, {0, 1}, {0, 1}, {0, 1}, {1, 1}, {0, 0}}, // set 14, context 2
    },
    {
            {{194, 16}, {0, 0}, {1, 1}, {1, 9}, {1, 3}, {0, 0}, {0, 1}, {0, 1}, {0, 0}, {0, 0}}, // set 15, context 0
            {{251, 1}, {0, 0}, {0, 2}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, // set 15, context 1
            {{202, 23}, {0, 0}, {1, 3}, {2, 9}, {0, 0}, {0, 1}, {0, 1}, {0, 1}, {0, 0}, {0, 0}}, // set 15, context 2
    },
};

} // namespace

// For each previous mode t this fills one row: element 0 for the repeat decision and elements 1 to
// 9 for the nodes of modeTree. Each node's value is the share of its weight that lies on the first
// branch, so the sums below must mirror the shape of that tree. Changing one without the other
// would make the probabilities describe the wrong branches.
void deriveModeProbs(const uint8_t stats[10][2], uint8_t probs[10][10]) {
    uint32_t weights[10];
    // Scaling by 100 keeps the + 1 in the divisors small beside real weights. The largest total is
    // 10 * 25500 = 255000, and 255 times that still fits in 32 bits.
    for (int t = 0; t < 10; ++t) weights[t] = 100u * stats[t][1];
    for (int t = 0; t < 10; ++t) {
        uint32_t w[10];
        for (int i = 0; i < 10; ++i) w[i] = weights[i];
        w[t] = 0; // a repeated mode is coded by element 0, never by the tree
        const uint32_t s0 = stats[t][0], s1 = stats[t][1];
        // The root of the tree separates modes 0, 2, 3 and 4 from the other six. The first group
        // splits into the pairs 0/2 and 3/4; the second splits off 1/7 and then parts 5/6 from
        // 8/9. Each sum is the weight below one node.
        const uint32_t p02 = w[0] + w[2];
        const uint32_t p34 = w[3] + w[4];
        const uint32_t p0234 = p02 + p34;
        const uint32_t p17 = w[1] + w[7];
        const uint32_t p56 = w[5] + w[6];
        const uint32_t p89 = w[8] + w[9];
        const uint32_t p156789 = p17 + p56 + p89;
        uint8_t *out = probs[t];
        // A larger same-as-previous weight lowers this value. Weights 69 and 42 give 255 - 17595 /
        // 112 = 255 - 157 = 98.
        out[0] = modeRepeatProbability(s0, s1);
        // The + 1 in the divisor prevents a division by zero when a subtree has no weight and
        // holds the quotient at 254 or less, so the result stays in 1..255. With the default
        // statistics of context 0 and t = 0, the two groups weigh 7100 and 1300, which gives 1 +
        // 1810500 / 8401 = 216.
        out[1] = static_cast<uint8_t>(1 + (255 * p0234) / (p0234 + p156789 + 1));
        out[2] = static_cast<uint8_t>(1 + (255 * p02) / (p0234 + 1));
        out[3] = static_cast<uint8_t>(1 + (255 * p17) / (p156789 + 1));
        // For t = 0 the weight w[0] was cleared, so this becomes 1, the lowest value: the tree
        // need not spend code space on a mode that element 0 already covers. The same happens at
        // the node above each other repeated mode that sits on a first branch.
        out[4] = static_cast<uint8_t>(1 + (255 * w[0]) / (p02 + 1));
        out[5] = static_cast<uint8_t>(1 + (255 * w[3]) / (p34 + 1));
        out[6] = static_cast<uint8_t>(1 + (255 * w[1]) / (p17 + 1));
        out[7] = static_cast<uint8_t>(1 + (255 * p56) / (p56 + p89 + 1));
        out[8] = static_cast<uint8_t>(1 + (255 * w[5]) / (p56 + 1));
        out[9] = static_cast<uint8_t>(1 + (255 * w[8]) / (p89 + 1));
    }
}


// Each of the three contexts is handled in turn: an optional preset replaces its statistics, then
// optional deltas adjust them. The order of the reads is the order of the coded fields, so no read
// can be moved or skipped without upsetting all that follow.
void updateModeModel(ModeModel &model, BoolDecoder &decoder) {
    // Decoding runs on a local copy, and the caller's decoder moves on only when the copy is
    // written back after the loop. Without that write-back the next reader would start again at
    // the mode update.
    BoolDecoder d = decoder;
    for (int c = 0; c < 3; ++c) {
        if (BoolDecoder_decodeBool(d, modePresetUpdateProb)) {
            // Four bits give 0 to 15, which matches the 16 preset sets, so the index needs no
            // check.
            const uint32_t set = BoolDecoder_readLiteral(d, 4);
            for (int t = 0; t < 10; ++t) {
                model.modeStats[c][t][0] = presetModeStats[set][c][t][0];
                model.modeStats[c][t][1] = presetModeStats[set][c][t][1];
            }
        }
        // This is independent of the preset flag. Deltas in the same frame as a preset apply to
        // the values just loaded; otherwise they apply to the statistics kept from earlier frames.
        if (BoolDecoder_decodeBool(d, modeDeltasUpdateProb)) {
            for (int t = 0; t < 10; ++t) {
                for (int i = 0; i < 2; ++i) {
                    // Each of the 20 weights in a context has its own flag, and an unflagged
                    // weight keeps its value.
                    if (!BoolDecoder_decodeBool(d, modeStatUpdateProb)) continue;
                    // The sign is coded ahead of the magnitude, so it has to be held until the
                    // tree and any literal have been read.
                    const int negative = BoolDecoder_decodeBit(d);
                    int32_t delta = BoolDecoder_decodeTree(d, modeStatsDeltaTree, modeStatsDeltaProbs);
                    // The tree yields 4 to 24 in steps of 4, and 0 stands for the escape. The
                    // literal is in the same steps of 4, so a coded 10 means a delta of 40 and the
                    // largest delta is 508.
                    if (delta == 0) delta = static_cast<int32_t>(BoolDecoder_readLiteral(d, 7)) * 4;
                    const int32_t updated = model.modeStats[c][t][i] + (negative ? -delta : delta);
                    // Statistics wrap modulo 256 instead of saturating: 250 + 8 becomes 2, and 2 -
                    // 4 becomes 254. Clamping here would produce other weights, and so other
                    // probabilities, for the same coded data.
                    model.modeStats[c][t][i] = static_cast<uint8_t>(updated & 255);
                }
            }
        }
    }
    decoder = d;
    // All three contexts are derived on each call, even when no statistic was coded. The first
    // inter frame after a keyframe depends on this, because the keyframe reset restores modeStats
    // without touching modeProbs.
    for (int c = 0; c < 3; ++c) deriveModeProbs(model.modeStats[c], model.modeProbs[c]);
}

} // namespace tavp6
