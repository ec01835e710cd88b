// SPDX-License-Identifier: BSD-2-Clause
// Reads the coded area of a decoded picture, rows from the top whatever the
// storage order.
#pragma once

#include <cstdint>
#include <vector>

#include "tavp6/tavp6.h"

namespace tavp6::testing {

// Copies the coded area of a decoded picture, without its border, into three tightly packed planes
// with the top row first. The buffer holds luma, then V, then U, the chroma at half the stride,
// and readCodedPicture reorders them to Y, U, V.
struct CodedPicture {
    int32_t width = 0, height = 0; // luma
    std::vector<uint8_t> planes[3]; // Y, U (block 4), V (block 5)

    uint8_t at(int plane, int32_t x, int32_t y) const {
        const int32_t w = plane ? width / 2 : width;
        return planes[plane][static_cast<size_t>(y) * w + x];
    }
};

inline CodedPicture readCodedPicture(const PictureInfo &info, bool flipped) {
    CodedPicture picture;
    const int32_t s = info.stride;
    const int32_t h = info.paddedHeight;
    picture.height = h - 32;
    // Rounds up to whole macroblocks: a displayed width of 45 gives 48.
    picture.width = ((info.displayWidth + 15) / 16) * 16;
    // Skips all luma rows, then 8 chroma rows and 8 columns of border.
    const uint8_t *v = info.base + static_cast<size_t>(h) * s + (8 * s) / 2 + 8;
    const uint8_t *origins[3] = {info.base + 16 * s + 16, v + static_cast<size_t>(h / 2) * s / 2, v};
    for (int p = 0; p < 3; ++p) {
        const int32_t w = p ? picture.width / 2 : picture.width;
        const int32_t rows = p ? picture.height / 2 : picture.height;
        const int32_t pitch = p ? s / 2 : s;
        for (int32_t y = 0; y < rows; ++y) {
            // In a flipped buffer the top row is stored last.
            const int32_t stored = flipped ? rows - 1 - y : y;
            const uint8_t *row = origins[p] + static_cast<size_t>(stored) * pitch;
            picture.planes[p].insert(picture.planes[p].end(), row, row + w);
        }
    }
    return picture;
}

} // namespace tavp6::testing
