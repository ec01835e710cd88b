// SPDX-License-Identifier: BSD-2-Clause
// IVF: a 32-byte "DKIF" header, then frames with 12-byte headers.
#include <cstring>

#include "byte_order.h"
#include "container.h"
#include "fourcc.h"

namespace tavp6tool {
namespace {

// Takes codec, picture size and frame rate from the header of an IVF file, then walks the frame
// records to the end, adding one compressed frame for each. The frames point into the file's
// bytes, which must outlive the stream. A wrong signature, a short header or another codec makes
// the reading fail, while a file cut off among its frames only adds a warning and keeps what was
// read.
constexpr size_t kFileHeaderSize = 32;
constexpr size_t kFrameHeaderSize = 12;

} // namespace

bool isIvf(const uint8_t *file, size_t size) {
    // Only the signature is checked, so a file shorter than its header still counts as IVF and
    // gets readIvf's error.
    return size >= 4 && std::memcmp(file, "DKIF", 4) == 0;
}

bool readIvf(const uint8_t *file, size_t size, VideoStream &stream, std::string &error) {
    stream = VideoStream{};
    stream.container = "IVF";
    if (!isIvf(file, size) || size < kFileHeaderSize) {
        error = "IVF header cut short";
        return false;
    }
    const uint16_t headerSize = readLittleEndian16(file + 6);
    const std::string codec = fourccText(file + 8);
    if (!isVp6Fourcc(file + 8)) {
        error = "no VP6 video stream (the IVF codec is '" + codec + "')";
        return false;
    }
    stream.codec = codec;
    stream.hasAlpha = isVp6AlphaFourcc(file + 8);
    stream.declaredWidth = readLittleEndian16(file + 12);
    stream.declaredHeight = readLittleEndian16(file + 14);
    // The header gives the time base as rate / scale; one frame per tick.
    stream.rateNumerator = readLittleEndian32(file + 16);
    stream.rateDenominator = readLittleEndian32(file + 20);
    if (stream.rateNumerator == 0 || stream.rateDenominator == 0)
        frameRateFromDecimal(0.0, stream.rateNumerator, stream.rateDenominator);

    // A longer header is skipped by its recorded size; a recorded size below 32, such as 0, is
    // raised to 32, or header bytes would be read as frames.
    uint64_t position = headerSize >= kFileHeaderSize ? headerSize : kFileHeaderSize;
    while (position + kFrameHeaderSize <= size) {
        uint32_t frameSize = readLittleEndian32(file + position);
        const int64_t timestamp = int64_t(readLittleEndian64(file + position + 4));
        const uint64_t start = position + kFrameHeaderSize;
        // The sum is made in 64 bits, so a recorded size near the 32-bit limit cannot wrap and
        // pass the test. Once shortened, the frame ends exactly at the file's end and the loop
        // stops.
        if (start + frameSize > size) {
            // Decoded from the bytes that are there.
            frameSize = uint32_t(size - start);
            stream.warnings.push_back("the last frame is cut short");
        }
        position = start + frameSize;
        CompressedFrame frame{};
        frame.timestamp = timestamp;
        frame.endOffset = position;
        if (!splitAlphaFrame(file + start, frameSize, stream.hasAlpha, frame))
            stream.warnings.push_back("a frame's alpha offset lies beyond its data");
        stream.frames.push_back(frame);
    }
    if (position < size && position + kFrameHeaderSize > size)
        stream.warnings.push_back("the file ends inside a frame header");
    return true;
}

} // namespace tavp6tool
