// SPDX-License-Identifier: BSD-2-Clause
// The frame header: the plain header bytes and the coded header fields, read
// into a value that the frame driver commits.
#pragma once

#include "common/bit_reader.h"
#include "common/bool_decoder.h"
#include "core/prediction_settings.h"

namespace tavp6 {

// Header fields that stay from one frame to the next.
struct StreamHeader {
    int32_t versionByte;   // of the last keyframe
    int32_t streamVersion; // versionByte >> 3; 0 before the first keyframe
    int32_t profile;
    int32_t codedWidth;
    int32_t codedHeight;
    int32_t displayWidth;
    int32_t displayHeight;
    int32_t quantizer;
    int32_t dcQuant; // dequantisation factors, times 4
    int32_t acQuant;
    PredictionSettings prediction;
};

// Where the coefficient tokens of a frame are read, and how.
enum class TokenSource : int32_t {
    FirstPartition,  // boolean-coded, after the modes of each macroblock
    SecondPartition, // boolean-coded, in their own partition
    Huffman,         // Huffman-coded partition
};

// One parsed header. `stream` starts as the decoder's fields and holds what
// the header changed, also when it was rejected part-way (the driver commits
// it either way: what a rejected header read stays).
struct FrameHeader {
    StreamHeader stream;
    int32_t isKeyframe;
    int32_t goldenRefresh;
    int32_t huffmanCoded;
    int32_t sizeChanged;   // the keyframe's coded size differs
    int32_t formatChanged; // the keyframe's version byte differs
    TokenSource tokens;
    BoolDecoder first;    // the first partition, after the header fields
    BoolDecoder second;   // tokens == SecondPartition
    BitReader huffman;    // tokens == Huffman
};

// A frame's first byte says whether it is a keyframe (bit 7 clear).
constexpr bool frameIsKeyframe(uint8_t firstByte) { return (firstByte & 0x80) == 0; }

// The plain bytes before the first partition: the partition offset (two
// bytes) is present with two partitions and in the simple profile (0); a
// keyframe adds its version byte and four size bytes.
constexpr bool partitionOffsetPresent(bool twoPartitions, int32_t profile) { return twoPartitions || profile == 0; }
constexpr int32_t plainHeaderBytes(bool keyframe, bool offsetPresent) {
    return 1 + (keyframe ? 5 : 0) + (offsetPresent ? 2 : 0);
}
// The partition offset of a frame whose tokens follow the modes in the first
// partition (no second partition can start there, within the plain bytes).
inline constexpr int32_t kNoSecondPartition = 2;

// Reads the header of data[0..size). 0, or TAVP6_ERROR_HEADER for a
// rejected header; `header` is filled as far as it was read.
int32_t parseFrameHeader(FrameHeader &header, const StreamHeader &current, const uint8_t *data,
                         int32_t size, const uint8_t *extra, int32_t extraSize);

// Quantiser index q and its dequantisation factors.
void setQuantizer(StreamHeader &stream, int32_t q);

} // namespace tavp6
