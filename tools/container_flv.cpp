// SPDX-License-Identifier: BSD-2-Clause
// FLV: a 9-byte header, then tags, each followed by its 4-byte size.
#include <cstring>

#include "byte_order.h"
#include "container.h"
#include "fourcc.h"

namespace tavp6tool {
namespace {

// Walks the tags of an FLV file in order and turns its video tags into compressed frames that
// point into the file's bytes, which must therefore outlive the stream. Script tags are searched
// for a frame rate until one gives a value other than zero. The first video tag with data fixes
// the codec, and a different one later is an error. Alpha, codec name and frame rate are set after
// the loop, since they depend on all the tags.
constexpr int kTagHeaderSize = 11;
constexpr int kTagTypeScript = 18;
constexpr int kTagTypeVideo = 9;
constexpr int kCodecVp6 = 4;
constexpr int kCodecVp6Alpha = 5;

// The "framerate" number of an onMetaData script tag, or 0.
double metadataFrameRate(const uint8_t *data, size_t size) {
    // The key as it lies in the file: a big-endian 16-bit length, 9, then the name. The literal is
    // in two parts because a hex escape would swallow the "f" that follows it.
    static constexpr char kKey[] = "\x00\x09" "framerate";
    constexpr size_t kKeySize = sizeof(kKey) - 1;
    // Nine more bytes must follow the key: a type byte, 0 for a number, and a big-endian double.
    // With the 11 bytes of the key, data shorter than 20 bytes is never searched.
    for (size_t i = 0; i + kKeySize + 9 <= size; ++i) {
        if (std::memcmp(data + i, kKey, kKeySize) != 0 || data[i + kKeySize] != 0)
            continue;
        const uint64_t bits = readBigEndian64(data + i + kKeySize + 1);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    return 0.0;
}

} // namespace

bool isFlv(const uint8_t *file, size_t size) {
    // The nine bytes asked for here also cover the header size that readFlv takes from bytes 5 to
    // 8.
    return size >= 9 && std::memcmp(file, "FLV", 3) == 0;
}

bool readFlv(const uint8_t *file, size_t size, VideoStream &stream, std::string &error) {
    stream = VideoStream{};
    stream.container = "FLV";
    if (!isFlv(file, size)) {
        error = "not an FLV file";
        return false;
    }
    const uint32_t headerSize = readBigEndian32(file + 5);
    double metadataRate = 0.0;
    int codecId = -1;
    // Tags start after the header and the first (zero) previous-tag size.
    uint64_t position = uint64_t(headerSize) + 4;
    while (position + kTagHeaderSize <= size) {
        const uint8_t *tag = file + position;
        const int type = tag[0] & 0x1f;
        uint32_t dataSize = readBigEndian24(tag + 1);
        // The fourth byte holds the highest eight bits of the time: with tag[7] at 1, 16777216 ms
        // are added.
        const int64_t timestamp = int64_t(readBigEndian24(tag + 4)) | int64_t(tag[7]) << 24;
        const uint8_t *data = tag + kTagHeaderSize;
        const uint64_t end = position + kTagHeaderSize + dataSize;
        if (end > size) {
            // The frame of a cut tag is decoded from the bytes that are there.
            dataSize = uint32_t(size - position - kTagHeaderSize);
            stream.warnings.push_back("the last tag is cut short");
        }
        // Set before the tag is looked at, so that each continue below moves on. After a cut tag
        // it lies beyond the file, which ends the loop.
        position = end + 4;
        if (type == kTagTypeScript && metadataRate == 0.0)
            metadataRate = metadataFrameRate(data, dataSize);
        if (type != kTagTypeVideo)
            continue;
        if (dataSize == 0) {
            // Nothing but a tag header: still one decode call, of no bytes.
            stream.frames.push_back(CompressedFrame{data, 0, nullptr, 0, 0, false, timestamp,
                                                    position < size ? position : size});
            continue;
        }
        const int tagCodec = data[0] & 0x0f;
        if (tagCodec != kCodecVp6 && tagCodec != kCodecVp6Alpha) {
            error = "no VP6 video stream (the video codec id is " + std::to_string(tagCodec) + ")";
            return false;
        }
        if (codecId >= 0 && tagCodec != codecId) {
            error = "the video codec changes within the file";
            return false;
        }
        codecId = tagCodec;
        CompressedFrame frame{};
        frame.timestamp = timestamp;
        // The size after the last tag may be absent, so the offset is held to the file's end.
        frame.endOffset = position < size ? position : size;
        // The codec byte, then the adjustment byte (the stream extra data).
        frame.hasExtra = dataSize >= 2;
        frame.extra = frame.hasExtra ? data[1] : 0;
        const uint32_t headerBytes = frame.hasExtra ? 2 : 1;
        if (!splitAlphaFrame(data + headerBytes, dataSize - headerBytes,
                             tagCodec == kCodecVp6Alpha, frame))
            stream.warnings.push_back("a frame's alpha offset lies beyond its tag");
        stream.frames.push_back(frame);
    }
    // Video tags without data leave codecId at -1, so a file with no others fails here too.
    if (codecId < 0) {
        error = "no VP6 video stream";
        return false;
    }
    stream.hasAlpha = codecId == kCodecVp6Alpha;
    stream.codec = stream.hasAlpha ? "VP6 with alpha (FLV codec 5)" : "VP6 (FLV codec 4)";
    if (metadataRate > 0.0) {
        frameRateFromDecimal(metadataRate, stream.rateNumerator, stream.rateDenominator);
    } else if (stream.frames.size() >= 2 &&
               stream.frames.back().timestamp > stream.frames.front().timestamp) {
        // Timestamps are milliseconds.
        const double span = double(stream.frames.back().timestamp - stream.frames.front().timestamp);
        // The span covers one interval fewer than there are frames: 31 frames over 1000 ms give
        // 1000 * 30 / 1000 = 30 per second.
        frameRateFromDecimal(1000.0 * double(stream.frames.size() - 1) / span,
                             stream.rateNumerator, stream.rateDenominator);
    } else {
        frameRateFromDecimal(0.0, stream.rateNumerator, stream.rateDenominator);
    }
    return true;
}

} // namespace tavp6tool
