// SPDX-License-Identifier: BSD-2-Clause
// Keyframe defaults of the probability models and the scan-order build.
#include <cstring>

#include "core/keyframe_defaults.h"

namespace tavp6 {

namespace {

// The default tables are copied byte for byte into the model arrays, so each must keep the
// dimensions of its destination.
constexpr uint8_t defaultMvIsLongProbs[2] = {162, 164};
constexpr uint8_t defaultMvSignProbs[2] = {128, 128};

// (same-as-previous weight, this-mode weight) per context and mode.
constexpr uint8_t defaultModeStats[3][10][2] = {
    {{69, 42}, {1, 2}, {1, 7}, {44, 42}, {6, 22}, {1, 3}, {0, 2}, {1, 5}, {0, 1}, {0, 0}},
    {{229, 8}, {1, 1}, {0, 8}, {0, 0}, {0, 0}, {1, 2}, {0, 1}, {0, 0}, {1, 1}, {0, 0}},
    {{122, 35}, {1, 1}, {1, 6}, {46, 34}, {0, 0}, {1, 2}, {0, 1}, {0, 1}, {1, 1}, {0, 0}},
};

constexpr uint8_t defaultMvLongProbs[2][8] = {
    {247, 210, 135, 68, 138, 220, 239, 246},
    {244, 184, 201, 44, 173, 221, 239, 253},
};

constexpr uint8_t defaultMvShortProbs[2][7] = {
    {225, 146, 172, 147, 214, 39, 156},
    {204, 170, 119, 235, 140, 230, 228},
};

constexpr uint8_t defaultRunProbs[2][14] = {
    {198, 197, 196, 146, 198, 204, 169, 142, 130, 136, 149, 149, 191, 249},
    {135, 201, 181, 154, 98, 117, 132, 126, 146, 169, 184, 240, 246, 254},
};

// Entry p is the scan class of coefficient position p. The classes never decrease here, so the
// default scan order is simply 0, 1, 2 up to 63.
constexpr uint8_t defaultScanClass[64] = {
    0,  0,  1,  1,  1,  2,  2,  2,  //  0 to  7
    2,  2,  2,  3,  3,  4,  4,  4,  //  8 to 15
    5,  5,  5,  5,  6,  6,  7,  7,  // 16 to 23
    7,  7,  7,  8,  8,  9,  9,  9,  // 24 to 31
    9,  9,  9,  10, 10, 11, 11, 11, // 32 to 39
    11, 11, 11, 12, 12, 12, 12, 12, // 40 to 47
    12, 13, 13, 13, 13, 13, 14, 14, // 48 to 55
    14, 14, 15, 15, 15, 15, 15, 15, // 56 to 63
};

} // namespace

void resetModelsForKeyframe(ProbabilityModels &models) {
    MvModel &mv = models.vectors;
    std::memcpy(mv.mvIsLongProbs, defaultMvIsLongProbs, sizeof(mv.mvIsLongProbs));
    std::memcpy(mv.mvSignProbs, defaultMvSignProbs, sizeof(mv.mvSignProbs));
    std::memcpy(mv.mvLongProbs, defaultMvLongProbs, sizeof(mv.mvLongProbs));
    std::memcpy(mv.mvShortProbs, defaultMvShortProbs, sizeof(mv.mvShortProbs));
    // Only the statistics are restored; modeProbs keeps its old contents until updateModeModel
    // derives it again.
    std::memcpy(models.modes.modeStats, defaultModeStats, sizeof(defaultModeStats));
    CoefficientModel &coefficients = models.coefficients;
    std::memcpy(coefficients.runProbs, defaultRunProbs, sizeof(defaultRunProbs));
    std::memcpy(coefficients.scanClass, defaultScanClass, sizeof(defaultScanClass));
    // This has to follow the scanClass copy, since the order is computed from the classes now in
    // the model.
    buildScanOrder(coefficients);
}

// Positions are gathered class by class, and in ascending order within a class. If position 5 of
// the default table moved to class 0, the order would begin 0, 1, 5, 2, 3, 4, 6.
void buildScanOrder(CoefficientModel &model) {
    // Position 0 comes first whatever its class, which is why the search below starts at 1.
    model.scanOrder[0] = 0;
    int n = 1;
    // With all classes in 0..15 each position is found once and the 64 entries are filled exactly.
    // A position with a higher class would be left out, and the tail of scanOrder would keep old
    // values.
    for (int c = 0; c < 16; ++c)
        for (int p = 1; p < 64; ++p)
            if (model.scanClass[p] == c) model.scanOrder[n++] = static_cast<uint8_t>(p);
}

} // namespace tavp6
