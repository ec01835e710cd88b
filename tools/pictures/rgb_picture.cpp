// SPDX-License-Identifier: BSD-2-Clause
#include "pictures/rgb_picture.h"

#include <algorithm>

namespace tavp6tool {
namespace {

// Chroma sample k sits between luma samples 2k and 2k + 1: luma 2k takes
// 3/4 of chroma k and 1/4 of k - 1, luma 2k + 1 3/4 of k and 1/4 of k + 1.
struct ChromaTap {
    int32_t near;
    int32_t far;
};

// Position 5 gives near 2 and far 3, position 4 gives near 2 and far 1. At the edges far is
// clamped: position 0 would take -1 and uses sample 0 twice, which then has the full weight. near
// is not clamped, so the chroma plane must cover half the luma size, rounded up.
ChromaTap chromaTap(int32_t position, int32_t chromaSize) {
    const int32_t near = position / 2;
    const int32_t far = (position & 1) != 0 ? near + 1 : near - 1;
    return {near, std::clamp(far, 0, chromaSize - 1)};
}

uint8_t clampByte(int32_t value) {
    return uint8_t(std::clamp(value, 0, 255));
}

} // namespace

void appendRgbPicture(const PlaneRows planes[3], bool rgba, const PlaneRows *alpha, std::vector<uint8_t> &out) {
    const size_t rowBytes = size_t(planes[0].width) * (rgba ? 4 : 3);
    const size_t start = out.size();
    // Grows the vector before the pointer into it is taken, since resizing may move the bytes;
    // what it already held stays in front.
    out.resize(start + rowBytes * size_t(planes[0].height));
    if (!out.empty())
        writeRgbPicture(planes, rgba, alpha, out.data() + start, ptrdiff_t(rowBytes));
}

void writeRgbPicture(const PlaneRows planes[3], bool rgba, const PlaneRows *alpha, uint8_t *out,
                     ptrdiff_t outRowStep) {
    const PlaneRows &luma = planes[0];
    const PlaneRows &u = planes[1];
    const PlaneRows &v = planes[2];
    // The column taps are the same in every row, so they are worked out once.
    std::vector<ChromaTap> columns(size_t(luma.width));
    for (int32_t x = 0; x < luma.width; ++x)
        columns[size_t(x)] = chromaTap(x, u.width);
    for (int32_t y = 0; y < luma.height; ++y) {
        const ChromaTap row = chromaTap(y, u.height);
        const uint8_t *lumaRow = luma.firstRow + y * luma.rowStep;
        const uint8_t *uNear = u.firstRow + row.near * u.rowStep;
        const uint8_t *uFar = u.firstRow + row.far * u.rowStep;
        const uint8_t *vNear = v.firstRow + row.near * v.rowStep;
        const uint8_t *vFar = v.firstRow + row.far * v.rowStep;
        // The alpha picture may be smaller than the luma; pixels beyond its width or height become
        // opaque.
        const bool alphaRowThere = alpha != nullptr && y < alpha->height;
        const uint8_t *alphaRow = alphaRowThere ? alpha->firstRow + y * alpha->rowStep : nullptr;
        const int32_t alphaWidth = alphaRowThere ? alpha->width : 0;
        uint8_t *pixel = out + y * outRowStep;
        for (int32_t x = 0; x < luma.width; ++x) {
            // The weights 9, 3, 3 and 1 below are the products of 3/4 and 1/4 across and down, in
            // 16ths.
            const ChromaTap column = columns[size_t(x)];
            // Sixteen times the upsampled chroma, kept unrounded.
            const int32_t u16 = 9 * uNear[column.near] + 3 * uNear[column.far] + 3 * uFar[column.near] +
                                uFar[column.far] - 16 * 128;
            const int32_t v16 = 9 * vNear[column.near] + 3 * vNear[column.far] + 3 * vFar[column.near] +
                                vFar[column.far] - 16 * 128;
            // 255/219 for luma, 1.402, 0.344, 0.714 and 1.772 times 255/224
            // for chroma, in 256ths (and 16ths of the chroma).
            const int32_t y16 = 298 * 16 * (lumaRow[x] - 16) + 2048;
            // The 2048 in y16 is half of 4096 and makes the shift round: luma 235 with neutral
            // chroma gives 1046240 >> 12 = 255, where it would be 254 without it.
            pixel[0] = clampByte((y16 + 409 * v16) >> 12);
            pixel[1] = clampByte((y16 - 100 * u16 - 208 * v16) >> 12);
            pixel[2] = clampByte((y16 + 516 * u16) >> 12);
            if (rgba)
                pixel[3] = x < alphaWidth ? alphaRow[x] : 255;
            pixel += rgba ? 4 : 3;
        }
    }
}

} // namespace tavp6tool
