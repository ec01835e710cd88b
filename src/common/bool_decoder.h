// SPDX-License-Identifier: BSD-2-Clause
// The boolean (binary arithmetic) decoder of the first and second partitions.
//
// The decoding state is the classic 32-bit value window: decisions compare it
// with split x 256, its low 8 bits are look-ahead into which the next byte is
// loaded every eighth shift, and its doublings wrap modulo 2^32 (which matters
// only on damaged data, where the value can exceed range x 256).
//
// For speed the window is kept as the top 32 bits of a 64-bit register with up
// to 32 further stream bits below it, refilled a few bytes at a time. The
// decision bits (8 and up of the 32-bit value) are then exactly those of the
// byte-at-a-time form; only its low 8 look-ahead bits may already hold the
// next byte's bits, and those never take part in a decision. Bytes at or past
// the end of the data read as zero.
//
// Every operation is force-inlined: hot loops copy the decoder into a local,
// run the operations on it, and store it back once.
#pragma once

#include "common/common.h"

namespace tavp6 {

struct BoolDecoder {
    uint64_t window;     // the 32-bit value in bits 63..32, further stream bits below
    int32_t range;       // 128..256 between operations
    int32_t bitsLeft;    // valid stream bits below the value, at least 8 between operations
    int32_t position;    // bytes of the data entered into the window so far
    int32_t size;        // bytes of data; the rest read as zero
    const uint8_t *data; // start of the partition
};

struct BoolTreeNode {
    int8_t jumpOrLeaf; // > 0: inner node, jump on 1; <= 0: leaf of value -jumpOrLeaf
    int8_t probIndex;
};
using BoolTree = const BoolTreeNode *;

#if defined(TAVP6_RECORD_DECISIONS)
// Only in the benchmarks' recording build: every decision of this thread,
// with its probability of a 0 (128 for the even-probability operation), its
// bit, whether the caller branches on the bit or only uses its value, and
// whether it is the even-probability operation (its own split, one shift).
void recordDecision(uint32_t prob, uint32_t bit, bool branches, bool even);
#define TAVP6_RECORD_DECISION(prob, bit, branches, even) recordDecision(prob, bit, branches, even)
#else
#define TAVP6_RECORD_DECISION(prob, bit, branches, even) ((void)0)
#endif

TAVP6_ALWAYS_INLINE void BoolDecoder_refill(BoolDecoder &d) {
    while (d.bitsLeft <= 24) {
        if (d.position < d.size)
            d.window |= static_cast<uint64_t>(d.data[d.position]) << (24 - d.bitsLeft);
        ++d.position;
        d.bitsLeft += 8;
    }
}

// Tops the window up to at least 25 stream bits below the value in one
// eight-byte load where eight bytes are left (the bits of a partly entered
// byte are entered again by the next load, at the same place). Hot loops call
// it once per symbol, so that the refill inside a decision, whose branch the
// processor cannot predict, is seldom taken.
TAVP6_ALWAYS_INLINE void BoolDecoder_fill(BoolDecoder &d) {
    if (TAVP6_LIKELY(d.position <= d.size - 8)) {
        uint64_t next;
        __builtin_memcpy(&next, d.data + d.position, sizeof next);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        next = __builtin_bswap64(next);
#endif
        // bitsLeft is 8..32: the next byte belongs at bits 31 - bitsLeft and down
        d.window |= (next >> 1) >> (31 + d.bitsLeft);
        const int32_t bytes = (32 - d.bitsLeft) >> 3;
        d.position += bytes;
        d.bitsLeft += 8 * bytes;
    } else {
        BoolDecoder_refill(d);
    }
}

TAVP6_ALWAYS_INLINE void BoolDecoder_init(BoolDecoder &d, const uint8_t *start, const uint8_t *end) {
    const ptrdiff_t available = start < end ? end - start : 0;
    d.data = start;
    d.size = available > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(available);
    d.range = 255;
    // The first two bytes form the value; its bits 31..16 start out zero.
    d.window = 0;
    d.bitsLeft = -16;
    d.position = 0;
    BoolDecoder_refill(d);
}

TAVP6_ALWAYS_INLINE void BoolDecoder_shift(BoolDecoder &d, int32_t shift) {
    d.window <<= shift;
    d.bitsLeft -= shift;
    if (TAVP6_UNLIKELY(d.bitsLeft < 8)) BoolDecoder_refill(d);
}

// Hides a value from the optimiser, which then cannot tell that a mask is
// all ones or zero and so cannot turn the arithmetic on it back into a branch.
#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__)
#define TAVP6_OPAQUE(value) __asm__("" : "+r"(value))
#else
#define TAVP6_OPAQUE(value) ((void)0)
#endif

// Every decision compares the top 24 bits of the window with split - 1,
// where split = 1 + ((range - 1) x prob) / 256: a 1 when they exceed it.
// split - 1 is one step shorter to compute than split, and the window's top
// bits are ready before it, so the comparison waits for nothing else.
TAVP6_ALWAYS_INLINE uint32_t BoolDecoder_top(const BoolDecoder &d) {
    return static_cast<uint32_t>(d.window >> 40);
}

// A decision the caller branches on. The state is updated inside each
// path, so that where the branch is predicted the next decision starts from
// the path's range without waiting for the comparison. The empty asm in one
// path keeps the optimiser from merging the paths into selects (which would
// put the comparison back on that chain).
TAVP6_ALWAYS_INLINE int BoolDecoder_decodeBool(BoolDecoder &d, uint32_t prob) {
    const uint32_t rangeLess1 = static_cast<uint32_t>(d.range) - 1;
    const uint32_t splitLess1 = (rangeLess1 * prob) >> 8;
    int32_t range;
    int bit;
    if (BoolDecoder_top(d) > splitLess1) {
        range = static_cast<int32_t>(rangeLess1 - splitLess1);
        d.window -= static_cast<uint64_t>(splitLess1 + 1) << 40;
        TAVP6_OPAQUE(range);
        bit = 1;
    } else {
        range = static_cast<int32_t>(splitLess1 + 1);
        bit = 0;
    }
    // range is 1..255 here: shift it back into 128..255
    const int32_t shift = __builtin_clz(static_cast<uint32_t>(range)) - 24;
    d.range = range << shift;
    BoolDecoder_shift(d, shift);
    TAVP6_RECORD_DECISION(prob, static_cast<uint32_t>(bit), true, false);
    return bit;
}

// The select of a decision whose bit only feeds data: given split - 1 and
// the range and window after a 0 and after a 1, takes those of the bit and
// returns all ones for 1, zero for 0. On x86 one comparison sets the carry
// that two conditional moves and a subtract-with-borrow use, so that the
// next range is ready one step after the comparison; elsewhere masks, hidden
// from the optimiser so that it cannot turn them back into a branch.
TAVP6_ALWAYS_INLINE uint32_t BoolDecoder_select(BoolDecoder &d, uint32_t splitLess1, uint32_t &range,
                                                uint32_t rangeOne, uint64_t windowOne) {
    const uint32_t top = BoolDecoder_top(d);
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    uint64_t mask;
    __asm__("cmp %[top], %[splitLess1]\n\t" // carry: splitLess1 < top, the bit is 1
            "cmovc %[rangeOne], %[range]\n\t"
            "cmovc %[windowOne], %[window]\n\t"
            "sbb %[mask], %[mask]"
            : [range] "+r"(range), [window] "+r"(d.window), [mask] "=r"(mask)
            : [top] "r"(top), [splitLess1] "r"(splitLess1), [rangeOne] "r"(rangeOne),
              [windowOne] "r"(windowOne)
            : "cc");
    return static_cast<uint32_t>(mask);
#else
    uint32_t mask = 0 - static_cast<uint32_t>(top > splitLess1);
    TAVP6_OPAQUE(mask);
    range ^= (range ^ rangeOne) & mask;
    d.window ^= (d.window ^ windowOne) & (0 - static_cast<uint64_t>(mask & 1));
    return mask;
#endif
}

// A decision whose bit only feeds data (a sign, a magnitude or extra bit):
// all ones for 1, zero for 0, without a branch, for these bits come out
// about half and half and a branch on them would be mispredicted.
TAVP6_ALWAYS_INLINE uint32_t BoolDecoder_decodeMask(BoolDecoder &d, uint32_t prob) {
    const uint32_t rangeLess1 = static_cast<uint32_t>(d.range) - 1;
    const uint32_t splitLess1 = (rangeLess1 * prob) >> 8;
    uint32_t range = splitLess1 + 1;
    const uint64_t windowOne = d.window - (static_cast<uint64_t>(splitLess1 + 1) << 40);
    const uint32_t mask = BoolDecoder_select(d, splitLess1, range, rangeLess1 - splitLess1, windowOne);
    const int32_t shift = __builtin_clz(range) - 24;
    d.range = static_cast<int32_t>(range << shift);
    BoolDecoder_shift(d, shift);
    TAVP6_RECORD_DECISION(prob, mask & 1, false, false);
    return mask;
}

// The same for a bit of even probability: no multiply, and exactly one
// shift (range may be 256 afterwards).
TAVP6_ALWAYS_INLINE uint32_t BoolDecoder_decodeBitMask(BoolDecoder &d) {
    const uint32_t rangeLess1 = static_cast<uint32_t>(d.range) - 1;
    const uint32_t splitLess1 = rangeLess1 >> 1;
    uint32_t range = 2 * (splitLess1 + 1);
    const uint64_t windowOne = d.window - (static_cast<uint64_t>(splitLess1 + 1) << 40);
    const uint32_t mask = BoolDecoder_select(d, splitLess1, range, 2 * (rangeLess1 - splitLess1), windowOne);
    d.range = static_cast<int32_t>(range);
    BoolDecoder_shift(d, 1);
    TAVP6_RECORD_DECISION(128, mask & 1, false, true);
    return mask;
}

TAVP6_ALWAYS_INLINE int BoolDecoder_decodeBit(BoolDecoder &d) {
    const uint32_t split = (static_cast<uint32_t>(d.range) + 1) >> 1;
    const uint64_t bigSplit = static_cast<uint64_t>(split) << 40;
    int bit;
    if (d.window >= bigSplit) {
        bit = 1;
        d.range = static_cast<int32_t>((static_cast<uint32_t>(d.range) - split) * 2);
        d.window -= bigSplit;
    } else {
        bit = 0;
        d.range = static_cast<int32_t>(split * 2);
    }
    // exactly one shift: range may be 256 afterwards
    BoolDecoder_shift(d, 1);
    TAVP6_RECORD_DECISION(128, static_cast<uint32_t>(bit), true, true);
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
