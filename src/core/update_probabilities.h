// SPDX-License-Identifier: BSD-2-Clause
// The probabilities with which each model update says whether a value is
// replaced: the decoder reads the updates with them, an encoder writes them.
#pragma once

#include "common/common.h"

namespace tavp6 {

// The mode model update, per context: whether a preset set replaces the
// statistics, whether deltas follow, then per statistic whether it has one.
inline constexpr uint8_t modePresetUpdateProb = 174;
inline constexpr uint8_t modeDeltasUpdateProb = 254;
inline constexpr uint8_t modeStatUpdateProb = 205;

inline constexpr uint8_t dcUpdateProbs[2][11] = {
    {146, 255, 181, 207, 232, 243, 238, 251, 244, 250, 249},
    {179, 255, 214, 240, 250, 255, 244, 255, 255, 255, 255},
};

inline constexpr uint8_t scanUpdateProbs[64] = {
    255, 132, 132, 159, 153, 151, 161, 170, 164, 162, 136, 110, 103, 114, 129, 118, //  0 to 15
    124, 125, 132, 136, 114, 110, 142, 135, 134, 123, 143, 126, 153, 183, 166, 161, // 16 to 31
    171, 180, 179, 164, 203, 218, 225, 217, 215, 206, 203, 217, 229, 241, 248, 243, // 32 to 47
    253, 255, 253, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, // 48 to 63
};

inline constexpr uint8_t runUpdateProbs[2][14] = {
    {219, 246, 238, 249, 232, 239, 249, 255, 248, 253, 239, 244, 241, 248},
    {198, 232, 251, 253, 219, 241, 253, 255, 248, 249, 244, 238, 251, 255},
};

// [token class][plane class][band][node]: the first two indices are in the
// opposite order from those of the probabilities they update.
inline constexpr uint8_t acUpdateProbs[3][2][6][11] = {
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

inline constexpr uint8_t mvIsLongUpdateProbs[2] = {237, 231};
inline constexpr uint8_t mvSignUpdateProbs[2] = {246, 243};
inline constexpr uint8_t mvShortUpdateProbs[2][7] = {
    {253, 253, 254, 254, 254, 254, 254},
    {245, 253, 254, 254, 254, 254, 254},
};
inline constexpr uint8_t mvLongUpdateProbs[2][8] = {
    {254, 254, 254, 254, 254, 250, 250, 252},
    {254, 254, 254, 254, 254, 251, 251, 254},
};

} // namespace tavp6
