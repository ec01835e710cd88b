// SPDX-License-Identifier: BSD-2-Clause
// The probability models: fixed-size byte arrays, restored on keyframes and
// updated by every frame.
#pragma once

#include "common/common.h"

namespace tavp6 {

struct CoefficientModel {
    uint8_t scanClass[64];
    uint8_t scanOrder[64];
    uint8_t acProbs[2][3][6][11];     // [plane class][token class][band][node]
    uint8_t dcContextProbs[2][3][5];  // [plane class][neighbour context][node]
    uint8_t dcProbs[2][11];
    uint8_t runProbs[2][14];
};

struct ModeModel {
    uint8_t modeProbs[3][10][10];
    uint8_t modeStats[3][10][2];
};

struct MvModel {
    uint8_t mvShortProbs[2][7];
    uint8_t mvLongProbs[2][8];
    uint8_t mvSignProbs[2];
    uint8_t mvIsLongProbs[2];
};

struct ProbabilityModels {
    CoefficientModel coefficients;
    ModeModel modes;
    MvModel vectors;
};

} // namespace tavp6
