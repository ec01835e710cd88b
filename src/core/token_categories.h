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

// Each category's values end where the next one's begin (the last reaches 2114).
constexpr bool tokenCategoriesAdjoin() {
    for (int c = 0; c + 1 < 6; ++c)
        if (tokenCategories[c].firstValue + (1 << tokenCategories[c].extraBits) != tokenCategories[c + 1].firstValue)
            return false;
    return true;
}
static_assert(tokenCategoriesAdjoin());

// The category of a magnitude of 5 or more: the last whose first value it reaches.
TAVP6_ALWAYS_INLINE constexpr int tokenCategoryOf(int32_t magnitude) {
    return magnitude < tokenCategories[1].firstValue   ? 0
           : magnitude < tokenCategories[2].firstValue ? 1
           : magnitude < tokenCategories[3].firstValue ? 2
           : magnitude < tokenCategories[4].firstValue ? 3
           : magnitude < tokenCategories[5].firstValue ? 4
                                                       : 5;
}

} // namespace tavp6
