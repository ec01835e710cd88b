// SPDX-License-Identifier: BSD-2-Clause
// The displayed picture of a decoded frame, read out of the decoder's buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pictures/md5.h"
#include "tavp6/tavp6.h"

namespace tavp6tool {

// One plane of the displayed area: row k starts at firstRow + k * rowStep.
struct PlaneRows {
    const uint8_t *firstRow;
    ptrdiff_t rowStep;
    int32_t width;
    int32_t height;
};

enum class RowOrder {
    TopDown,     // picture rows from the top, whatever the storage
    MemoryOrder, // rows as they lie in memory, lowest address first
};

// The Y, U (block 4) and V (block 5) planes of the displayed picture, in that
// order.  storedBottomUp tells whether the decoder was created flipped.
void displayedPlanes(const PictureInfo &info, bool storedBottomUp, RowOrder order,
                     PlaneRows planes[3]);

// Bytes of the displayed picture in I420 order.
size_t displayedPictureSize(const PictureInfo &info);
// planeCount 1 gives the luma plane alone (the alpha of a stream with alpha).
void appendDisplayedPicture(const PictureInfo &info, bool storedBottomUp, RowOrder order,
                            std::vector<uint8_t> &out, int planeCount = 3);
// The same fitted into width x height: cut at the right and bottom, or
// padded there with black (luma 0, chroma 128).
void appendFittedPicture(const PictureInfo &info, bool storedBottomUp, RowOrder order,
                         int32_t width, int32_t height, std::vector<uint8_t> &out, int planeCount = 3);

// MD5 of the displayed picture in I420 order (or its luma plane alone),
// rows from the top.
std::string displayedPictureMd5(const PictureInfo &info, bool storedBottomUp, int planeCount = 3);
// The same bytes added to a digest, read where the decoder left them.
void addDisplayedPictureToMd5(Md5 &md5, const PictureInfo &info, bool storedBottomUp, int planeCount = 3);

// The picture rounded up to an even width and height with the decoded
// pixels beside and below it (the coded area is always larger than an odd
// displayed size).
PictureInfo evenSizedPicture(const PictureInfo &info, bool storedBottomUp);

// "index status md5" with "-" for the digest when the status is not 0.
std::string frameMd5Line(int64_t index, int32_t status, const std::string &md5);

} // namespace tavp6tool
