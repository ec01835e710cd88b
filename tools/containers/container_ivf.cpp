// SPDX-License-Identifier: BSD-2-Clause
// IVF: a 32-byte "DKIF" header, then frames with 12-byte headers.
#include <cstring>

#include "containers/byte_order.h"
#include "containers/container.h"
#include "containers/fourcc.h"

namespace tavp6tool {
namespace {

// Reads IVF in two stages: opening checks the codec and fills the stream's properties from the
// file header, then each further call turns one record of the same byte source into a video
// packet. Opening must come first, as it leaves the source at the first frame header and sets the
// alpha flag by which records are split. A damaged record ends or shortens the stream with a
// warning, not an error.
constexpr size_t kFileHeaderSize = 32;
constexpr size_t kFrameHeaderSize = 12;

} // namespace

bool IvfReader_open(ContainerReader &reader, std::string &error) {
    VideoStream &stream = reader.stream;
    stream.container = "IVF";
    uint8_t header[kFileHeaderSize];
    // These bytes have already left the source, so only the rest of the 32 is read: with 4 in
    // head, 28 more.
    std::memcpy(header, reader.head, reader.headSize);
    const size_t got = ByteSource_read(*reader.source, header + reader.headSize,
                                       kFileHeaderSize - reader.headSize);
    if (reader.headSize + got < kFileHeaderSize) {
        error = "IVF header cut short";
        return false;
    }
    const uint16_t headerSize = readLittleEndian16(header + 6);
    const std::string codec = fourccText(header + 8);
    if (!isVp6Fourcc(header + 8)) {
        error = "no VP6 video stream (the IVF codec is '" + codec + "')";
        return false;
    }
    stream.codec = codec;
    stream.hasAlpha = isVp6AlphaFourcc(header + 8);
    stream.declaredWidth = readLittleEndian16(header + 12);
    stream.declaredHeight = readLittleEndian16(header + 14);
    // The header gives the time base as rate / scale; one frame per tick.
    stream.rateNumerator = readLittleEndian32(header + 16);
    stream.rateDenominator = readLittleEndian32(header + 20);
    // A zero in either field gives no usable rate, so the pair becomes 30/1.
    if (stream.rateNumerator == 0 || stream.rateDenominator == 0)
        frameRateFromDecimal(0.0, stream.rateNumerator, stream.rateDenominator);
    stream.declaredFrames = readLittleEndian32(header + 24);
    // A stated size of 40 skips 8 more bytes; one below 32, even 0, counts as 32.
    if (headerSize > kFileHeaderSize)
        ByteSource_skip(*reader.source, headerSize - kFileHeaderSize);
    return true;
}

int IvfReader_next(ContainerReader &reader, PacketSlot &slot, std::string &) {
    ByteSource &source = *reader.source;
    VideoStream &stream = reader.stream;
    uint8_t header[kFrameHeaderSize];
    const size_t headerBytes = ByteSource_read(source, header, sizeof header);
    if (headerBytes < sizeof header) {
        // No bytes at all is the normal end; only a partial header earns the warning.
        if (headerBytes > 0)
            addWarning(stream, "the file ends inside a frame header");
        return 0;
    }
    const uint32_t declaredSize = readLittleEndian32(header);
    // Checked before the data is taken, so a damaged size never becomes a huge read.
    if (declaredSize > kLargestFrameRecord) {
        // A damaged header: the frames before it are kept.
        addWarning(stream, "frame " + std::to_string(reader.framesRead) + " claims " + std::to_string(declaredSize) +
                               " bytes, more than a frame can have; reading stops there");
        return 0;
    }
    uint64_t got = 0;
    const uint8_t *data = ByteSource_take(source, declaredSize, slot.bytes, got);
    if (got < declaredSize)
        // Decoded from the bytes that are there.
        addWarning(stream, "the last frame is cut short");
    slot.packet.isAudio = false;
    CompressedFrame &frame = slot.packet.frame;
    frame = CompressedFrame{};
    // Kept in ticks of the header's time base, not converted.
    frame.timestamp = int64_t(readLittleEndian64(header + 4));
    frame.endOffset = source.position;
    // Splits by the bytes obtained, not the declared size, so a cut frame stays within its data.
    if (!splitAlphaFrame(data, uint32_t(got), stream.hasAlpha, frame))
        addWarning(stream, "a frame's alpha offset lies beyond its data");
    return 1;
}

} // namespace tavp6tool
