// SPDX-License-Identifier: BSD-2-Clause
#include "encoder/pass_statistics.h"

#include <cstring>

namespace tavp6enc {

namespace {

// Packs what the first pass learned of each picture into a little-endian byte buffer, and checks
// and unpacks those bytes again. The header is written once, then one fixed-size record per frame.
// A reader must get a non-negative result from PassStatistics_count before it calls
// PassStatistics_frame, which checks nothing itself. Both readers use literal offsets, so a change
// to the order or width of a written field has to be repeated in each of them.
constexpr char kMagic[8] = {'T', 'A', 'V', 'P', '6', 'S', 'T', '1'};
constexpr uint32_t kLayoutVersion = 1;
constexpr int32_t kHeaderSize = 32;
constexpr int32_t kRecordSize = 32;
constexpr uint8_t kKeyframeFlag = 1, kChangedFlag = 2;

void putWord(ByteBuffer &out, uint64_t value, int32_t bytes) {
    for (int32_t i = 0; i < bytes; ++i) ByteBuffer_push(out, static_cast<uint8_t>(value >> (8 * i)));
}

uint64_t word(const uint8_t *at, int32_t bytes) {
    uint64_t value = 0;
    // The byte is widened before the shift: as a plain int it could not be moved up by as much as
    // 56 bits.
    for (int32_t i = 0; i < bytes; ++i) value |= uint64_t{at[i]} << (8 * i);
    return value;
}

} // namespace

void PassStatistics_writeHeader(ByteBuffer &out, const StatisticsFormat &format) {
    ByteBuffer_append(out, reinterpret_cast<const uint8_t *>(kMagic), 8);
    putWord(out, kLayoutVersion, 4);
    putWord(out, static_cast<uint32_t>(format.codedWidth), 4);
    putWord(out, static_cast<uint32_t>(format.codedHeight), 4);
    putWord(out, static_cast<uint32_t>(format.rateNumerator), 4);
    putWord(out, static_cast<uint32_t>(format.rateDenominator), 4);
    putWord(out, kRecordSize, 4);
}

void PassStatistics_writeFrame(ByteBuffer &out, const FirstPassFrame &frame) {
    // Saturates rather than wraps: without the limit a frame of 4294967301 bits would be read back
    // as 5.
    putWord(out, static_cast<uint64_t>(frame.bits < 0xFFFFFFFF ? frame.bits : 0xFFFFFFFF), 4);
    putWord(out, static_cast<uint64_t>(frame.quantizer), 1);
    putWord(out, (frame.keyframe ? kKeyframeFlag : 0) | (frame.measure.changed ? kChangedFlag : 0), 1);
    putWord(out, static_cast<uint64_t>(frame.measure.newShare), 2);
    putWord(out, static_cast<uint64_t>(frame.measure.intraCost), 8);
    putWord(out, static_cast<uint64_t>(frame.measure.interCost), 8);
    putWord(out, static_cast<uint64_t>(frame.intraMacroblocks), 4);
    putWord(out, static_cast<uint64_t>(frame.stillMacroblocks), 4);
}

int32_t PassStatistics_count(const uint8_t *bytes, int32_t size, const StatisticsFormat &format,
                             int32_t macroblocks, const char *&reason) {
    // The order of the tests matters: null and short input are turned away before memcmp reads the
    // first 8 bytes, and the header words below rely on the same size check.
    if (!bytes || size < kHeaderSize || std::memcmp(bytes, kMagic, 8) != 0) {
        reason = "the statistics are not a first pass's";
        return -1;
    }
    if (word(bytes + 8, 4) != kLayoutVersion || word(bytes + 28, 4) != kRecordSize) {
        reason = "the statistics are of another version of the encoder";
        return -1;
    }
    if (word(bytes + 12, 4) != uint64_t(format.codedWidth) || word(bytes + 16, 4) != uint64_t(format.codedHeight)) {
        reason = "the statistics are of pictures of another size";
        return -1;
    }
    // Numerator and denominator are compared one by one, not as a ratio, so 50/2 does not match
    // 25/1.
    if (word(bytes + 20, 4) != uint64_t(format.rateNumerator) ||
        word(bytes + 24, 4) != uint64_t(format.rateDenominator)) {
        reason = "the statistics are of another frame rate";
        return -1;
    }
    // Only whole records may follow the header: 100 bytes leave 68, which is 4 past two records. A
    // header alone passes and counts as 0 records.
    if ((size - kHeaderSize) % kRecordSize != 0) {
        reason = "the statistics are cut short";
        return -1;
    }
    const int32_t count = (size - kHeaderSize) / kRecordSize;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t *at = bytes + kHeaderSize + i * kRecordSize;
        // These bounds keep the narrowing casts in PassStatistics_frame free of wraparound and
        // negative values. The predicted cost may not exceed the cost alone, because
        // measurePicture sums the lesser of the two for each block.
        if (word(at + 6, 2) > kPerMille || word(at + 8, 8) > (uint64_t{1} << 62) ||
            word(at + 16, 8) > word(at + 8, 8) || word(at + 4, 1) > 63 ||
            word(at + 24, 4) > uint64_t(macroblocks) || word(at + 28, 4) > uint64_t(macroblocks)) {
            reason = "the statistics are damaged";
            return -1;
        }
    }
    return count;
}

FirstPassFrame PassStatistics_frame(const uint8_t *bytes, int32_t i) {
    // Here i must lie from 0 to one below the accepted count; nothing stops a read past the end.
    const uint8_t *at = bytes + kHeaderSize + i * kRecordSize;
    FirstPassFrame frame{};
    frame.bits = static_cast<int64_t>(word(at, 4));
    frame.quantizer = static_cast<int32_t>(word(at + 4, 1));
    const uint8_t flags = at[5];
    frame.keyframe = (flags & kKeyframeFlag) != 0;
    frame.measure.changed = (flags & kChangedFlag) != 0;
    frame.measure.newShare = static_cast<int32_t>(word(at + 6, 2));
    frame.measure.intraCost = static_cast<int64_t>(word(at + 8, 8));
    frame.measure.interCost = static_cast<int64_t>(word(at + 16, 8));
    frame.intraMacroblocks = static_cast<int32_t>(word(at + 24, 4));
    frame.stillMacroblocks = static_cast<int32_t>(word(at + 28, 4));
    return frame;
}

} // namespace tavp6enc
