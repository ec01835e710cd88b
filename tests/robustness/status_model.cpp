// SPDX-License-Identifier: BSD-2-Clause
#include "status_model.h"

namespace tavp6::robust {

namespace {

// Just enough of the boolean code for the equiprobable bits of the header.
struct HeaderBits {
    const uint8_t *data;
    int32_t size;
    int32_t next; // index of the next byte to load
    uint32_t range = 255;
    uint32_t value = 0;
    int bitCount = 8;

    HeaderBits(const uint8_t *d, int32_t s, int32_t start) : data(d), size(s), next(start) {
        // Two bytes are loaded up front: decisions compare against the high byte, and the low byte
        // holds the bits that shift up next.
        value = byteAt(next) << 8 | byteAt(next + 1);
        next += 2;
    }
    uint32_t byteAt(int32_t i) const { return i < size ? data[i] : 0; }

    uint32_t bit() {
        // Starting from range 255, the split is 128, so the first bit is the top bit of the first
        // byte. A 0 makes the range 256 and the next split 128; a 1 makes it 254 and the next
        // split 127. One shift per bit is therefore enough to renormalise.
        const uint32_t split = (range + 1) >> 1;
        uint32_t result = 0;
        if (value >= split << 8) {
            result = 1;
            range = (range - split) << 1;
            value = (value - (split << 8)) << 1;
        } else {
            range = split << 1;
            value <<= 1;
        }
        // After eight shifts the low byte is empty, so the next data byte can be ORed in.
        if (--bitCount == 0) {
            bitCount = 8;
            value |= byteAt(next++);
        }
        return result;
    }
    void skip(int n) {
        for (int i = 0; i < n; ++i) bit();
    }
    void filterParameters(int32_t version) {
        // Consumes 9 or 2 bits, and 4 more above version 7. The values are irrelevant here, but
        // the count must be right for the Huffman flag that follows.
        if (bit()) skip(5 + 3);
        else skip(1);
        if (version > 7) skip(4);
    }
};

} // namespace

// Updates the members while parsing, so a frame rejected late still leaves its earlier changes
// behind, and the order of checks and assignments is part of the result.
int32_t StatusModel::decode(const uint8_t *data, int32_t size, const uint8_t *extra, int32_t extraSize) {
    constexpr int32_t kRejected = -4, kBadSize = -2;
    if (data == nullptr || size < 1) return kRejected;
    const bool keyframe = (data[0] & 0x80) == 0;
    const bool multiPartition = (data[0] & 1) != 0;
    bool hasOffset = false;
    int32_t offset = 0;
    bool huffman = false;
    if (keyframe) {
        if (size < 2) return kRejected;
        const int32_t versionByte = data[1];
        // The byte 0x46 splits into version 8, profile 3 and a clear reserved bit.
        if ((versionByte >> 3) > 8) return kRejected;
        profile_ = (versionByte >> 1) & 3;
        if (versionByte & 1) return kRejected;
        hasOffset = multiPartition || profile_ == 0;
        const int32_t p = hasOffset ? 2 : 0;
        if (size < 6 + p) return kRejected;
        if (hasOffset) offset = data[2] << 8 | data[3];
        // Rows come before columns: bytes 2 and 3 give a height of 32 and a width of 48.
        const int32_t width = 16 * data[3 + p], height = 16 * data[2 + p];
        if (width != codedWidth_ || height != codedHeight_) {
            codedWidth_ = width;
            codedHeight_ = height;
            sizeChanged_ = true;
        }
        const bool crop = extra != nullptr && extraSize > 0;
        displayWidth_ = width - (crop ? extra[0] >> 4 : 0);
        displayHeight_ = height - (crop ? extra[0] & 15 : 0);
        HeaderBits bits(data, size, 6 + p);
        bits.skip(2);
        // Set after the length check, so a keyframe cut short does not by itself let inter frames
        // past their version test.
        streamVersion_ = versionByte >> 3;
        if (profile_ != 0) bits.filterParameters(streamVersion_);
        huffman = bits.bit() != 0;
    } else {
        if (streamVersion_ == 0) return kRejected;
        hasOffset = multiPartition || profile_ == 0;
        const int32_t p = hasOffset ? 2 : 0;
        if (size < 1 + p) return kRejected;
        if (hasOffset) offset = data[1] << 8 | data[2];
        HeaderBits bits(data, size, 1 + p);
        bits.skip(1); // golden refresh
        if (profile_ != 0) {
            if (bits.bit()) bits.skip(1);
            if (streamVersion_ > 7 && bits.bit()) bits.filterParameters(streamVersion_);
        }
        huffman = bits.bit() != 0;
    }
    // An offset of 5000 in a 300-byte frame is rejected, unless the Huffman flag is set. Offset 2
    // stands for no second partition and is exempt.
    if (hasOffset && offset != 2 && !huffman && offset > size - 2) return kRejected;
    readEarlierProbabilities_ = huffman && (!hasOffset || offset == 2);

    // Waiting for a keyframe comes first; then a pending re-size releases
    // the references, so an inter frame that runs it is skipped.
    if (!keyframe && needKeyframe_) return 1;
    if (sizeChanged_) {
        needKeyframe_ = true;
        // Returns with sizeChanged_ still set, so the next accepted keyframe tries again even if
        // its size is the same.
        if (codedWidth_ < 1 || codedHeight_ < 1) return kBadSize;
        sizeChanged_ = false;
        if (!keyframe) return 1;
    }
    // Kept from before the flag is cleared, so that bufferRefused can restore the wait.
    needKeyframeIfRefused_ = needKeyframe_;
    needKeyframe_ = false;
    return 0;
}

} // namespace tavp6::robust
