// SPDX-License-Identifier: BSD-2-Clause
#include "containers/frame_header_info.h"

namespace tavp6tool {
namespace {

// The header flags are equiprobable bits of the boolean code; this reads
// only such bits.  Bytes past the end of the frame read as zero.
struct FlagReader {
    const uint8_t *next;
    const uint8_t *end;
    uint32_t range = 255;
    uint32_t value = 0;
    int32_t bitCount = 8;

    FlagReader(const uint8_t *start, const uint8_t *stop) : next(start), end(stop) {
        value = uint32_t(nextByte()) << 8;
        value |= nextByte();
    }

    uint8_t nextByte() { return next < end ? *next++ : 0; }

    uint32_t bit() {
        const uint32_t split = (range + 1) >> 1;
        uint32_t result = 0;
        if (value >= split << 8) {
            result = 1;
            range -= split;
            value -= split << 8;
        } else {
            range = split;
        }
        range <<= 1;
        value <<= 1;
        if (--bitCount == 0) {
            bitCount = 8;
            value |= nextByte();
        }
        return result;
    }

    void skip(int count) {
        while (count-- > 0)
            bit();
    }
};

// The filter parameters of the advanced profile.
void skipFilterParameters(FlagReader &reader, int32_t version) {
    if (reader.bit() != 0)
        reader.skip(5 + 3); // variance and vector limits
    else
        reader.skip(1); // interpolation mode
    if (version > 7)
        reader.skip(4); // tap set
}

} // namespace

FrameHeaderFacts readFrameHeaderFacts(const uint8_t *data, uint32_t size,
                                      const FrameHeaderFacts &lastKeyframe) {
    FrameHeaderFacts facts{};
    if (size < 1)
        return facts;
    facts.isKeyframe = (data[0] & 0x80) == 0;
    const bool multiPartitionFlag = (data[0] & 1) != 0;
    if (facts.isKeyframe) {
        if (size < 2)
            return facts;
        facts.version = data[1] >> 3;
        facts.profile = (data[1] >> 1) & 3;
    } else {
        facts.version = lastKeyframe.version;
        facts.profile = lastKeyframe.profile;
    }
    const bool hasOffset = multiPartitionFlag || facts.profile == 0;
    const uint32_t offsetAt = facts.isKeyframe ? 2 : 1;
    const uint32_t afterOffset = offsetAt + (hasOffset ? 2 : 0);
    const uint32_t partitionStart = facts.isKeyframe ? afterOffset + 4 : afterOffset;
    if (size < partitionStart)
        return facts;
    const uint32_t partitionOffset =
        hasOffset ? uint32_t(data[offsetAt]) << 8 | data[offsetAt + 1] : 2;
    if (facts.isKeyframe) {
        facts.codedHeight = 16 * data[afterOffset];
        facts.codedWidth = 16 * data[afterOffset + 1];
    }

    FlagReader reader(data + partitionStart, data + size);
    if (facts.isKeyframe) {
        reader.skip(2);
        if (facts.profile != 0)
            skipFilterParameters(reader, facts.version);
    } else {
        reader.skip(1); // golden refresh
        if (facts.profile != 0) {
            if (reader.bit() != 0) // loop filter
                reader.skip(1);
            if (facts.version > 7 && reader.bit() != 0)
                skipFilterParameters(reader, facts.version);
        }
    }
    const bool huffmanFlag = reader.bit() != 0;
    facts.readable = true;
    facts.twoPartitions = partitionOffset != 2;
    // Without a second partition the tokens are boolean-coded whatever the flag says.
    facts.huffmanCoded = huffmanFlag && facts.twoPartitions;
    return facts;
}

} // namespace tavp6tool
