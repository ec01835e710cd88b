// SPDX-License-Identifier: BSD-2-Clause
// FLV: a 9-byte header, then tags, each followed by its 4-byte size.
#include <cstring>

#include "containers/byte_order.h"
#include "containers/container.h"
#include "containers/flv_format.h"
#include "containers/fourcc.h"

namespace tavp6tool {
namespace {

using flv::kCodecVp6;
using flv::kCodecVp6Alpha;
using flv::kFileHeaderSize;
using flv::kTagHeaderSize;
constexpr int kTagTypeScript = flv::kTagScript;
constexpr int kTagTypeVideo = flv::kTagVideo;

// The "framerate" number of an onMetaData script tag, or 0.
double metadataFrameRate(const uint8_t *data, size_t size) {
    static constexpr char kKey[] = "\x00\x09" "framerate";
    constexpr size_t kKeySize = sizeof(kKey) - 1;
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

// Reads tags up to the next video tag and fills `slot` with its frame.
// `metadataRate` receives the rate of a script tag read on the way.
int readVideoTag(ContainerReader &reader, FrameSlot &slot, double *metadataRate, std::string &error) {
    ByteSource &source = *reader.source;
    VideoStream &stream = reader.stream;
    while (true) {
        uint8_t tag[kTagHeaderSize];
        const size_t headerBytes = ByteSource_read(source, tag, sizeof tag);
        if (headerBytes < sizeof tag)
            return 0;
        const int type = tag[0] & 0x1f;
        const uint32_t declaredSize = readBigEndian24(tag + 1);
        const int64_t timestamp = int64_t(readBigEndian24(tag + 4)) | int64_t(tag[7]) << 24;
        if (type != kTagTypeVideo && (type != kTagTypeScript || metadataRate == nullptr)) {
            if (ByteSource_skip(source, uint64_t(declaredSize) + 4) < uint64_t(declaredSize))
                addWarning(stream, "the last tag is cut short");
            continue;
        }
        uint64_t got = 0;
        const uint8_t *data = ByteSource_take(source, declaredSize, slot.bytes, got);
        const uint32_t dataSize = uint32_t(got);
        if (got < declaredSize)
            // The frame of a cut tag is decoded from the bytes that are there.
            addWarning(stream, "the last tag is cut short");
        ByteSource_skip(source, 4);
        if (type == kTagTypeScript) {
            if (*metadataRate == 0.0)
                *metadataRate = metadataFrameRate(data, dataSize);
            continue;
        }
        CompressedFrame &frame = slot.frame;
        frame = CompressedFrame{};
        frame.timestamp = timestamp;
        frame.endOffset = source.position;
        if (dataSize == 0) {
            // Nothing but a tag header: still one decode call, of no bytes.
            frame.data = data;
            slot.filled = true;
            return 1;
        }
        const int tagCodec = data[0] & 0x0f;
        if (tagCodec != kCodecVp6 && tagCodec != kCodecVp6Alpha) {
            error = "no VP6 video stream (the video codec id is " + std::to_string(tagCodec) + ")";
            return -1;
        }
        if (reader.flvCodec >= 0 && tagCodec != reader.flvCodec) {
            error = "the video codec changes within the file";
            return -1;
        }
        reader.flvCodec = tagCodec;
        // The codec byte, then the adjustment byte (the stream extra data).
        frame.hasExtra = dataSize >= 2;
        frame.extra = frame.hasExtra ? data[1] : 0;
        const uint32_t skipped = frame.hasExtra ? 2 : 1;
        if (!splitAlphaFrame(data + skipped, dataSize - skipped, tagCodec == kCodecVp6Alpha, frame))
            addWarning(stream, "a frame's alpha offset lies beyond its tag");
        slot.filled = true;
        return 1;
    }
}

} // namespace

bool FlvReader_open(ContainerReader &reader, std::string &error) {
    VideoStream &stream = reader.stream;
    stream.container = "FLV";
    const uint32_t headerSize = readBigEndian32(reader.head + 5);
    // Tags start after the header and the first (zero) previous-tag size.
    const uint64_t tagsStart = uint64_t(headerSize < kFileHeaderSize ? kFileHeaderSize : headerSize) + 4;
    ByteSource_skip(*reader.source, tagsStart - reader.headSize);
    // The first two video frames are read now: the codec is in the first,
    // and without metadata the frame rate comes from their timestamps.
    double metadataRate = 0.0;
    if (readVideoTag(reader, reader.slots[0], &metadataRate, error) < 0)
        return false;
    if (!reader.slots[0].filled) {
        error = "no VP6 video stream";
        return false;
    }
    if (readVideoTag(reader, reader.slots[1], &metadataRate, error) < 0)
        return false;
    stream.hasAlpha = reader.flvCodec == kCodecVp6Alpha;
    stream.codec = stream.hasAlpha ? "VP6 with alpha (FLV codec 5)" : "VP6 (FLV codec 4)";
    const CompressedFrame &a = reader.slots[0].frame;
    const CompressedFrame &b = reader.slots[1].frame;
    if (metadataRate > 0.0) {
        frameRateFromDecimal(metadataRate, stream.rateNumerator, stream.rateDenominator);
    } else if (reader.slots[1].filled && b.timestamp > a.timestamp) {
        // Timestamps are milliseconds.
        frameRateFromDecimal(1000.0 / double(b.timestamp - a.timestamp), stream.rateNumerator,
                             stream.rateDenominator);
    } else {
        frameRateFromDecimal(0.0, stream.rateNumerator, stream.rateDenominator);
    }
    return true;
}

int FlvReader_next(ContainerReader &reader, FrameSlot &slot, std::string &error) {
    return readVideoTag(reader, slot, nullptr, error);
}

} // namespace tavp6tool
