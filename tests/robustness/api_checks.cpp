// SPDX-License-Identifier: BSD-2-Clause
#include "api_checks.h"

#include <cstring>

namespace tavp6::robust {

namespace {

// Offsets rather than pointers, so that a plane's bounds can be compared with the buffer size
// before any pixel is read.
struct PlaneSpan {
    int64_t origin; // byte offset of the first displayed row's first pixel
    int64_t pitch;
    int32_t width, height;
};

// The displayed area of each plane as byte offsets from base: Y, V, U.
void displayedSpans(const PictureInfo &info, PlaneSpan spans[3]) {
    const int64_t s = info.stride, h = info.paddedHeight;
    // Chroma sizes round up: a picture 35 pixels wide has 18 chroma columns.
    const int32_t cw = (info.displayWidth + 1) / 2, ch = (info.displayHeight + 1) / 2;
    spans[0] = {int64_t{info.borderY} * s + info.borderX, s, info.displayWidth, info.displayHeight};
    // For stride 96, paddedHeight 80 and both borders 16, Y starts at 16 * 96 + 16 = 1552, V at
    // 7680 + 8 * 48 + 8 = 8072 and U 40 * 48 bytes later, at 9992.
    const int64_t v = h * s + int64_t{info.borderY / 2} * (s / 2) + info.borderX / 2;
    spans[1] = {v, s / 2, cw, ch};
    spans[2] = {v + (h / 2) * (s / 2), s / 2, cw, ch};
}

} // namespace

std::string checkDecodeResult(int32_t status, const PictureInfo &info, int32_t hostCode) {
    const bool known = (status >= -5 && status <= 1) || (hostCode != 0 && status == hostCode);
    if (!known) return "status " + std::to_string(status) + " is not a library status";
    PictureInfo zero;
    // memset also clears any padding, which the memcmp below compares along with the fields.
    std::memset(&zero, 0, sizeof zero);
    if (status < 0) {
        if (std::memcmp(&info, &zero, sizeof zero) != 0) return "info not all zeros after a failure";
        return {};
    }
    if (info.reserved8 != 1 || info.reserved9 != 1) return "reserved words are not 1";
    // The displayed size is left unchecked here, since a skipped frame may still report one.
    if (status == 1) {
        if (info.base || info.handle || info.stride || info.paddedHeight || info.borderX || info.borderY)
            return "skipped frame describes a buffer";
        return {};
    }
    if (info.base == nullptr || info.handle == nullptr) return "decoded frame without a buffer";
    // Both borders take 32 of the stride, and as 48 is no multiple of 32, the smallest stride that
    // passes is 64.
    if (info.stride < 48 || info.stride % 32 != 0) return "bad stride " + std::to_string(info.stride);
    if (info.paddedHeight < 48 || info.paddedHeight % 16 != 0)
        return "bad paddedHeight " + std::to_string(info.paddedHeight);
    if (info.borderX != 16 || info.borderY < 16 || info.borderY > 31)
        return "bad borders " + std::to_string(info.borderX) + "," + std::to_string(info.borderY);
    if (info.displayWidth < 1 || info.displayWidth > info.stride - 32 || info.displayHeight < 1 ||
        info.displayHeight > info.paddedHeight - 32)
        return "displayed size outside the coded area";
    const int64_t bufferEnd = int64_t{info.stride} * info.paddedHeight * 3 / 2;
    PlaneSpan spans[3];
    displayedSpans(info, spans);
    const int64_t lumaEnd = int64_t{info.stride} * info.paddedHeight;
    // V and U each fill a quarter of the luma size: 7680, 9600 and 11520 for stride 96 and
    // paddedHeight 80.
    const int64_t planeEnds[3] = {lumaEnd, lumaEnd + lumaEnd / 4, bufferEnd};
    int64_t planeStart = 0;
    for (int p = 0; p < 3; ++p) {
        const PlaneSpan &span = spans[p];
        // The last pixel ends the last row, so no full pitch is counted after it.
        const int64_t last = span.origin + (span.height - 1) * span.pitch + span.width - 1;
        if (span.origin < planeStart || last >= planeEnds[p])
            return "displayed plane " + std::to_string(p) + " outside its part of the buffer";
        planeStart = planeEnds[p];
    }
    return {};
}

// Needs the info of a decoded frame that passed checkDecodeResult, because base is read unchecked.
// The sum wraps modulo 2^64 and depends on pixel order.
uint64_t displayedChecksum(const PictureInfo &info) {
    PlaneSpan spans[3];
    displayedSpans(info, spans);
    uint64_t sum = 0;
    for (const PlaneSpan &span : spans)
        for (int32_t y = 0; y < span.height; ++y) {
            const uint8_t *row = info.base + span.origin + y * span.pitch;
            for (int32_t x = 0; x < span.width; ++x) sum = sum * 31 + row[x];
        }
    return sum;
}

} // namespace tavp6::robust
