// SPDX-License-Identifier: BSD-2-Clause
#include "pictures/displayed_picture.h"

#include <algorithm>

#include "pictures/md5.h"

namespace tavp6tool {
namespace {

// The plane origins are placed for an unshifted top border of 16 rows.
constexpr int32_t kLumaBorderRows = 16;

} // namespace

// Locates the displayed part of a decoded frame inside the decoder's buffer and copies, fits or
// hashes it. The other picture readers go through displayedPlanes, which describes each plane as a
// first row, a signed step and a size, so they need not know whether storage is bottom-up. Planes
// come out as Y, U, V although memory holds V before U. The pointers refer to the decoder's buffer
// and own nothing, so they hold no longer than it does.
void displayedPlanes(const PictureInfo &info, bool storedBottomUp, RowOrder order,
                     PlaneRows planes[3]) {
    const ptrdiff_t lumaPitch = info.stride;
    const ptrdiff_t chromaPitch = info.stride / 2;
    const ptrdiff_t height = info.paddedHeight;
    const int32_t width = info.displayWidth;
    const int32_t rows = info.displayHeight;
    // Chroma rounds up for odd sizes: 45 luma samples need 23 chroma samples.
    const int32_t chromaWidth = (width + 1) / 2;
    const int32_t chromaRows = (rows + 1) / 2;

    // Memory holds Y, then V, then U.
    const uint8_t *vOrigin = info.base + height * lumaPitch +
                             (kLumaBorderRows / 2) * lumaPitch / 2 + info.borderX / 2;
    // V takes height / 2 rows of half the stride. With stride 96, paddedHeight 80 and borderX 16,
    // V starts at 7680 + 384 + 8 = 8072 and U 1920 bytes later, at 9992.
    const uint8_t *uOrigin = vOrigin + (height / 2) * lumaPitch / 2;
    // borderY points at the first stored row of the displayed area.
    const uint8_t *lumaFirstStored = info.base + info.borderY * lumaPitch + info.borderX;

    if (!storedBottomUp) {
        planes[0] = {lumaFirstStored, lumaPitch, width, rows};
        planes[1] = {uOrigin, chromaPitch, chromaWidth, chromaRows};
        planes[2] = {vOrigin, chromaPitch, chromaWidth, chromaRows};
        return;
    }
    // Bottom-up: the picture's top row is the highest-addressed row of the
    // coded area, and the coded height is the displayed height plus the
    // extra border rows.
    const ptrdiff_t codedRows = rows + (info.borderY - kLumaBorderRows);
    // With 45 displayed rows and borderY 19 the coded height is 48, so chroma has rows 0 to 23 and
    // the picture's top is row 23. The luma top is buffer row 19 + 44 = 63, the last coded row
    // after the 16 border rows.
    const ptrdiff_t chromaTopRow = codedRows / 2 - 1;
    const uint8_t *lumaTop = lumaFirstStored + (rows - 1) * lumaPitch;
    const uint8_t *uTop = uOrigin + chromaTopRow * chromaPitch;
    const uint8_t *vTop = vOrigin + chromaTopRow * chromaPitch;
    if (order == RowOrder::TopDown) {
        // The negative step walks down the picture towards lower addresses.
        planes[0] = {lumaTop, -lumaPitch, width, rows};
        planes[1] = {uTop, -chromaPitch, chromaWidth, chromaRows};
        planes[2] = {vTop, -chromaPitch, chromaWidth, chromaRows};
    } else {
        planes[0] = {lumaFirstStored, lumaPitch, width, rows};
        // Steps back to the lowest displayed chroma row. In the example above, 23 chroma rows
        // ending at row 23 start at row 1; row 0 lies outside the picture.
        planes[1] = {uTop - (chromaRows - 1) * chromaPitch, chromaPitch, chromaWidth, chromaRows};
        planes[2] = {vTop - (chromaRows - 1) * chromaPitch, chromaPitch, chromaWidth, chromaRows};
    }
}

// Matches what appendDisplayedPicture adds with three planes: 5 x 3 gives 15 + 2 * 3 * 2 = 27
// bytes.
size_t displayedPictureSize(const PictureInfo &info) {
    const size_t width = size_t(info.displayWidth);
    const size_t rows = size_t(info.displayHeight);
    return width * rows + 2 * ((width + 1) / 2) * ((rows + 1) / 2);
}

// Fitting a picture to its own size neither cuts nor pads, so the copy loop exists once.
void appendDisplayedPicture(const PictureInfo &info, bool storedBottomUp, RowOrder order,
                            std::vector<uint8_t> &out, int planeCount) {
    appendFittedPicture(info, storedBottomUp, order, info.displayWidth, info.displayHeight, out, planeCount);
}

// Appends behind what out already holds. A 4 x 2 picture fitted into 6 x 3 gives luma rows of 4
// copied and 2 black samples, then a black row; each chroma plane gets 2 copied samples and one
// 128, then a row of 128.
void appendFittedPicture(const PictureInfo &info, bool storedBottomUp, RowOrder order,
                         int32_t width, int32_t height, std::vector<uint8_t> &out, int planeCount) {
    PlaneRows planes[3];
    displayedPlanes(info, storedBottomUp, order, planes);
    const int32_t chromaWidth = (width + 1) / 2;
    const int32_t chromaHeight = (height + 1) / 2;
    const struct {
        int32_t width, height;
        uint8_t black;
    } targets[3] = {{width, height, 0}, {chromaWidth, chromaHeight, 128}, {chromaWidth, chromaHeight, 128}};
    // Reserves for three planes even if planeCount is 1; this affects capacity, not the result.
    out.reserve(out.size() + size_t(width) * size_t(height) +
                2 * size_t(chromaWidth) * size_t(chromaHeight));
    // planeCount must not exceed 3, the length of both arrays.
    for (int plane = 0; plane < planeCount; ++plane) {
        const PlaneRows &source = planes[plane];
        const int32_t copyWidth = std::min(source.width, targets[plane].width);
        for (int32_t row = 0; row < targets[plane].height; ++row) {
            int32_t copied = 0;
            if (row < source.height) {
                const uint8_t *start = source.firstRow + row * source.rowStep;
                out.insert(out.end(), start, start + copyWidth);
                copied = copyWidth;
            }
            // Fills the right edge of a copied row, or the whole row once the source has run out;
            // for a full-width copy the count is 0.
            out.insert(out.end(), size_t(targets[plane].width - copied), targets[plane].black);
        }
    }
}

void addDisplayedPictureToMd5(Md5 &md5, const PictureInfo &info, bool storedBottomUp, int planeCount) {
    PlaneRows planes[3];
    // Reading from the top in either storage makes the digest independent of flipping.
    displayedPlanes(info, storedBottomUp, RowOrder::TopDown, planes);
    for (int index = 0; index < planeCount; ++index) {
        const PlaneRows &plane = planes[index];
        for (int32_t row = 0; row < plane.height; ++row)
            Md5_update(md5, plane.firstRow + row * plane.rowStep, size_t(plane.width));
    }
}

std::string displayedPictureMd5(const PictureInfo &info, bool storedBottomUp, int planeCount) {
    Md5 md5;
    Md5_init(md5);
    addDisplayedPictureToMd5(md5, info, storedBottomUp, planeCount);
    return Md5_finalHex(md5);
}

// Returns a changed description of the same buffer; no pixels are copied. A side grows by one if
// it is odd and the coded area has room, otherwise it stays.
PictureInfo evenSizedPicture(const PictureInfo &info, bool storedBottomUp) {
    PictureInfo even = info;
    const int32_t codedWidth = info.stride - 2 * info.borderX;
    const int32_t codedHeight = info.paddedHeight - 2 * kLumaBorderRows;
    if ((even.displayWidth & 1) != 0 && even.displayWidth < codedWidth)
        ++even.displayWidth;
    if ((even.displayHeight & 1) != 0 && even.displayHeight < codedHeight) {
        ++even.displayHeight;
        // Stored bottom-up, the row below the picture comes first in memory.
        if (storedBottomUp)
            --even.borderY;
    }
    return even;
}

// The md5 argument is ignored for a nonzero status: index 8 with status -3 gives "8 -3 -".
std::string frameMd5Line(int64_t index, int32_t status, const std::string &md5) {
    return std::to_string(index) + " " + std::to_string(status) + " " + (status == 0 ? md5 : "-");
}

} // namespace tavp6tool
