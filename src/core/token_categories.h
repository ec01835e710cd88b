// SPDX-License-Identifier: BSD-2-Clause
// The categories of large coefficient magnitudes: first value, extra bits and
// the probabilities of the extra bits.
#pragma once

#include "common/common.h"

namespace tavp6 {

// Listed from bit 0 up; the bits are coded from the highest down.
struct TokenCategory {
    int32_t firstValue;
    int32_t extraBits;
    uint8_t probs[11];
};

inline constexpr TokenCategory tokenCategories[6] = {
    {5, 1, {159}},
    {7, 2, {145, 165}},
    {11, 3, {140, 148, 173}},
    {19, 4, {135, 140, 155, 176}},
    {35, 5, {130, 134, 141, 157, 180}},
    {67, 11, {129, 130, 133, 140, 153, 177, 196, 230, 243, 254, 254}},
};

} // namespace tavp6
