// The boolean (binary arithmetic) decoder of the first and second partitions.
//
// Every operation is a force-inlined function: hot loops copy the decoder into
// a local, run the operations on it, and store it back once.
#pragma once

#include "common.h"

namespace tavp6 {

struct BoolDecoder {
    int32_t range;    // 128..256 between operations
    int32_t bitCount; // shifts left before the next byte is loaded, 8..1
    uint32_t value;   // window: decision bits from bit 8 up, look-ahead below
    const uint8_t *readPointer;
    const uint8_t *end; // bytes at or past end read as zero
};

struct BoolTreeNode {
    int8_t jumpOrLeaf; // > 0: inner node, jump on 1; <= 0: leaf of value -jumpOrLeaf
    int8_t probIndex;
};
using BoolTree = const BoolTreeNode *;

TAVP6_ALWAYS_INLINE uint32_t BoolDecoder_byteAt(const uint8_t *p, const uint8_t *end) {
    return p < end ? *p : 0u;
}

TAVP6_ALWAYS_INLINE void BoolDecoder_init(BoolDecoder &d, const uint8_t *start,
                                          const uint8_t *end) {
    const ptrdiff_t available = start < end ? end - start : 0;
    d.range = 255;
    d.bitCount = 8;
    d.end = end;
    d.value = (available > 0 ? uint32_t{start[0]} << 8 : 0u) | (available > 1 ? start[1] : 0u);
    d.readPointer = available > 1 ? start + 2 : end;
}

// Shifts the window left by `shift` (0..7) one-bit steps, loading a byte when
// the count of steps since the last load reaches eight.
TAVP6_ALWAYS_INLINE void BoolDecoder_shift(BoolDecoder &d, int32_t shift) {
    if (shift < d.bitCount) {
        d.value <<= shift;
        d.bitCount -= shift;
        return;
    }
    const int32_t before = d.bitCount;
    d.value <<= before;
    d.value |= BoolDecoder_byteAt(d.readPointer, d.end);
    if (d.readPointer < d.end) ++d.readPointer;
    d.value <<= (shift - before);
    d.bitCount = 8 - (shift - before);
}

TAVP6_ALWAYS_INLINE int32_t BoolDecoder_normShift(int32_t range) {
    // range is 1..255 here; shifts that bring it back to 128..255
    return __builtin_clz(static_cast<uint32_t>(range)) - 24;
}

TAVP6_ALWAYS_INLINE int BoolDecoder_decodeBool(BoolDecoder &d, uint32_t prob) {
    const uint32_t split = 1 + (((static_cast<uint32_t>(d.range) - 1) * prob) >> 8);
    const uint32_t bigSplit = split << 8;
    int bit;
    if (d.value >= bigSplit) {
        bit = 1;
        d.range -= static_cast<int32_t>(split);
        d.value -= bigSplit;
    } else {
        bit = 0;
        d.range = static_cast<int32_t>(split);
    }
    if (d.range < 128) {
        const int32_t shift = BoolDecoder_normShift(d.range);
        d.range <<= shift;
        BoolDecoder_shift(d, shift);
    }
    return bit;
}

TAVP6_ALWAYS_INLINE int BoolDecoder_decodeBit(BoolDecoder &d) {
    const uint32_t split = (static_cast<uint32_t>(d.range) + 1) >> 1;
    const uint32_t bigSplit = split << 8;
    int bit;
    if (d.value >= bigSplit) {
        bit = 1;
        d.range = static_cast<int32_t>((static_cast<uint32_t>(d.range) - split) * 2);
        d.value = (d.value - bigSplit) * 2;
    } else {
        bit = 0;
        d.range = static_cast<int32_t>(split * 2);
        d.value *= 2;
    }
    // exactly one byte-load step
    if (--d.bitCount == 0) {
        d.bitCount = 8;
        d.value |= BoolDecoder_byteAt(d.readPointer, d.end);
        if (d.readPointer < d.end) ++d.readPointer;
    }
    return bit;
}

TAVP6_ALWAYS_INLINE uint32_t BoolDecoder_readLiteral(BoolDecoder &d, int n) {
    uint32_t result = 0;
    for (int i = 0; i < n; ++i) result = (result << 1) | static_cast<uint32_t>(BoolDecoder_decodeBit(d));
    return result;
}

TAVP6_ALWAYS_INLINE int BoolDecoder_decodeTree(BoolDecoder &d, BoolTree tree, const uint8_t *probs) {
    int i = 0;
    do {
        const int bit = BoolDecoder_decodeBool(d, probs[tree[i].probIndex]);
        i += bit ? tree[i].jumpOrLeaf : 1;
    } while (tree[i].jumpOrLeaf > 0);
    return -tree[i].jumpOrLeaf;
}

} // namespace tavp6
