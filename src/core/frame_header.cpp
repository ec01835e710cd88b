// SPDX-License-Identifier: BSD-2-Clause
// The plain header bytes, the coded header fields, and the choice of the
// coefficient reader for the frame.
#include "core/frame_header.h"

#include "tavp6/tavp6.h"

namespace tavp6 {

namespace {

// Dequantisation factors by quantiser index; the header holds them times 4.
constexpr uint8_t dcQuantTable[64] = {
    47, 47, 47, 47, 45, 43, 43, 43, //  0 to  7
    43, 43, 42, 41, 41, 40, 40, 40, //  8 to 15
    40, 35, 35, 35, 35, 33, 33, 33, // 16 to 23
    33, 32, 32, 32, 27, 27, 26, 26, // 24 to 31
    25, 25, 24, 24, 23, 23, 19, 19, // 32 to 39
    19, 19, 18, 18, 17, 16, 16, 16, // 40 to 47
    16, 16, 15, 11, 11, 11, 10, 10, // 48 to 55
    9,  8,  7,  5,  3,  3,  2,  2,  // 56 to 63
};

// Both tables fall as the index rises, so a higher index means finer quantisation. The 6-bit index
// read from the frame's first byte covers exactly these 64 entries, which is why the lookups need
// no clamp.
constexpr uint8_t acQuantTable[64] = {
    94, 92, 90, 88, 86, 82, 78, 74, //  0 to  7
    70, 66, 62, 58, 54, 53, 52, 51, //  8 to 15
    50, 49, 48, 47, 46, 45, 44, 43, // 16 to 23
    42, 40, 39, 37, 36, 35, 34, 33, // 24 to 31
    32, 31, 30, 29, 28, 27, 26, 25, // 32 to 39
    24, 23, 22, 21, 20, 19, 18, 17, // 40 to 47
    16, 15, 14, 13, 12, 11, 10, 9,  // 48 to 55
    8,  7,  6,  5,  4,  3,  2,  1,  // 56 to 63
};

// (stream.streamVersion is the frame's: a keyframe sets it first)
void readFilterParameters(StreamHeader &stream, BoolDecoder &d) {
    PredictionSettings &p = stream.prediction;
    if (BoolDecoder_decodeBit(d)) {
        p.interpolationMode = kInterpolationPerBlock;
        const auto varianceCode = static_cast<int32_t>(BoolDecoder_readLiteral(d, 5));
        p.fourTapVarianceLimit = fourTapVarianceLimitOfCode(varianceCode, stream.streamVersion);
        p.fourTapVectorLimit = fourTapVectorLimitOfCode(static_cast<int32_t>(BoolDecoder_readLiteral(d, 3)));
    } else {
        // The variance and vector limits are left as they were on this branch; only a per-block
        // mode reads new ones.
        p.interpolationMode = BoolDecoder_decodeBit(d); // kBilinearInterpolation or kFourTapInterpolation
    }
    // Versions above 7 code a set from 0 to 15. Older versions get 16, a value that the 4-bit
    // field cannot express.
    p.fourTapSet = stream.streamVersion > 7 ? static_cast<int32_t>(BoolDecoder_readLiteral(d, 4)) : 16;
}

} // namespace

// q must lie in 0..63, as it indexes both tables unchecked. For q = 10 the factors become 42 * 4 =
// 168 for DC and 62 * 4 = 248 for AC.
void setQuantizer(StreamHeader &stream, int32_t q) {
    stream.quantizer = q;
    stream.dcQuant = dcQuantTable[q] * 4;
    stream.acQuant = acQuantTable[q] * 4;
}

int32_t parseFrameHeader(FrameHeader &header, const StreamHeader &current, const uint8_t *data,
                         int32_t size, const uint8_t *extra, int32_t extraSize) {
    header = FrameHeader{};
    header.stream = current;
    StreamHeader &stream = header.stream;
    if (!data || size < 1) return TAVP6_ERROR_HEADER;
    const uint8_t *const end = data + size;
    const int32_t keyframe = frameIsKeyframe(data[0]);
    header.isKeyframe = keyframe;
    // Bits 1 to 6 hold the quantiser index and bit 0 the partition flag. A first byte of 0x2B is a
    // keyframe with index 21 and two partitions.
    setQuantizer(stream, (data[0] >> 1) & 63);
    const bool twoPartitions = data[0] & 1;

    BoolDecoder &d = header.first;
    bool hasOffset;
    int32_t headerBytes;
    if (!keyframe) {
        // Version 0 means that no keyframe has supplied a version, profile and size yet, so an
        // inter frame cannot be interpreted.
        if (stream.streamVersion == 0) return TAVP6_ERROR_HEADER;
        hasOffset = partitionOffsetPresent(twoPartitions, stream.profile);
        headerBytes = plainHeaderBytes(false, hasOffset);
        // This keeps the decoder's start within the data and also covers the two offset bytes,
        // which are read only near the end of the function.
        if (size < headerBytes) return TAVP6_ERROR_HEADER;
        BoolDecoder_init(d, data + headerBytes, end);
        header.goldenRefresh = BoolDecoder_decodeBit(d);
        if (stream.profile != 0) {
            stream.prediction.useEdgeFilter = BoolDecoder_decodeBit(d);
            // The extra bit is dropped, but it has to be consumed or each field after it would be
            // decoded from the wrong position.
            if (stream.prediction.useEdgeFilter) BoolDecoder_decodeBit(d);
            // Without this flag the filter settings of earlier frames stay in force.
            if (stream.streamVersion > 7 && BoolDecoder_decodeBit(d)) readFilterParameters(stream, d);
        }
    } else {
        if (size < 2) return TAVP6_ERROR_HEADER;
        const int32_t versionByte = data[1];
        // The byte is compared before it is overwritten, and stored before the checks below, so it
        // stays in header.stream even if they reject the frame.
        if (versionByte != stream.versionByte) {
            header.formatChanged = 1;
            stream.versionByte = versionByte;
        }
        // Version 8 is the highest accepted. Byte 0x46, for example, gives version 8 and profile 3
        // with bit 0 clear, and passes both checks.
        if ((versionByte >> 3) > 8) return TAVP6_ERROR_HEADER;
        stream.profile = (versionByte >> 1) & 3;
        if (versionByte & 1) return TAVP6_ERROR_HEADER;
        hasOffset = partitionOffsetPresent(twoPartitions, stream.profile);
        // The size bytes come after the optional offset, so they begin at byte 2 or at byte 4.
        const int32_t p = hasOffset ? 2 : 0;
        headerBytes = plainHeaderBytes(true, hasOffset);
        if (size < headerBytes) return TAVP6_ERROR_HEADER;
        // Sizes are coded in units of 16 pixels, height before width: a width byte of 40 gives
        // 640.
        const int32_t width = 16 * data[3 + p];
        const int32_t height = 16 * data[2 + p];
        if (width != stream.codedWidth || height != stream.codedHeight) {
            stream.codedWidth = width;
            stream.codedHeight = height;
            header.sizeChanged = 1;
        }
        // Restarting from the coded size on each keyframe stops the cropping of successive
        // keyframes from adding up. With a coded height of 368 and a first extra byte of 0x08, the
        // display height is 360 and the width is uncropped.
        stream.displayWidth = stream.codedWidth;
        stream.displayHeight = stream.codedHeight;
        if (extra && extraSize > 0) {
            stream.displayWidth -= extra[0] >> 4;
            stream.displayHeight -= extra[0] & 15;
        }
        BoolDecoder_init(d, data + headerBytes, end);
        BoolDecoder_readLiteral(d, 2);
        // Set only after the checks have passed, so a rejected keyframe leaves the previous stream
        // version in place.
        stream.streamVersion = versionByte >> 3;
        if (stream.profile != 0) readFilterParameters(stream, d);
    }
    header.huffmanCoded = BoolDecoder_decodeBit(d);

    // The offset is big-endian and counts from the start of the frame: bytes 0x01 0x2C give 300.
    // It follows the first byte in an inter frame and the version byte in a keyframe.
    const int32_t offset = hasOffset ? (data[keyframe ? 2 : 1] << 8) | data[keyframe ? 3 : 2] : kNoSecondPartition;
    // This test comes before the Huffman one, so tokens can be FirstPartition while huffmanCoded
    // is set. Choose the reader by tokens, not by the flag.
    if (offset == kNoSecondPartition) {
        header.tokens = TokenSource::FirstPartition;
        return TAVP6_OK;
    }
    if (!header.huffmanCoded) {
        // The second partition needs its two start bytes inside the frame.
        if (offset > size - 2) return TAVP6_ERROR_HEADER;
        BoolDecoder_init(header.second, data + offset, end);
        header.tokens = TokenSource::SecondPartition;
        return TAVP6_OK;
    }
    header.tokens = TokenSource::Huffman;
    // A partition that starts beyond the data reads as zeros.
    if (offset <= size)
        header.huffman = BitReader{data + offset, end, 0};
    else
        header.huffman = BitReader{nullptr, nullptr, 0};
    return TAVP6_OK;
}

} // namespace tavp6
