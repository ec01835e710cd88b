// SPDX-License-Identifier: BSD-2-Clause
#include "encoder/bool_encoder.h"

namespace tavp6enc {

namespace {

// The carry out of `low` added to the bytes already written.
void BoolEncoder_propagateCarry(BoolEncoder &e) {
    ByteBuffer &out = *e.out;
    // Bytes of 0xFF turn to 0 and pass the carry on: 12 FF FF becomes 13 00 00.
    int32_t i = out.size - 1;
    while (i >= 0 && out.data[i] == 0xFF) out.data[i--] = 0;
    if (i >= 0) ++out.data[i];
}

// `shift` one-bit shifts of the window after `range` was already scaled.
TAVP6_ALWAYS_INLINE void BoolEncoder_shift(BoolEncoder &e, int32_t shift) {
    int32_t count = e.count + shift;
    if (count >= 0) {
        // The shifts that complete the byte, which is minus the old count: count -2 and shift 5
        // give offset 2, with 3 shifts left for the next byte.
        const int32_t offset = shift - count;
        // The carry must go out before the push, or it would land in the new byte instead of those
        // before it.
        if ((e.low << (offset - 1)) & 0x80000000u) BoolEncoder_propagateCarry(e);
        ByteBuffer_push(*e.out, static_cast<uint8_t>(e.low >> (24 - offset)));
        e.low <<= offset;
        shift = count;
        e.low &= 0xFFFFFF;
        count -= 8;
    }
    e.low <<= shift;
    e.count = count;
}

} // namespace

void BoolEncoder_start(BoolEncoder &e, ByteBuffer &out) {
    e.out = &out;
    e.low = 0;
    e.range = 255;
    e.count = -24;
}

void BoolEncoder_encodeBool(BoolEncoder &e, int bit, uint32_t prob) {
    // For prob 1..255 the split lies in 1..range - 1, so neither decision gets an empty interval:
    // range 128 with prob 255 gives 127 and 1.
    const int32_t split = 1 + static_cast<int32_t>((static_cast<uint32_t>(e.range - 1) * prob) >> 8);
    int32_t range;
    if (bit) {
        e.low += static_cast<uint32_t>(split);
        range = e.range - split;
    } else {
        range = split;
    }
    int32_t shift = 0;
    while (range < 128) {
        range <<= 1;
        ++shift;
    }
    e.range = range;
    if (shift) BoolEncoder_shift(e, shift);
}

void BoolEncoder_encodeBit(BoolEncoder &e, int bit) {
    // Either half doubled stays within 128..256, hence the single shift: range 255 splits into 128
    // and 127, giving 256 or 254.
    const int32_t split = (e.range + 1) >> 1;
    if (bit) {
        e.low += static_cast<uint32_t>(split);
        e.range = (e.range - split) * 2;
    } else {
        e.range = split * 2;
    }
    BoolEncoder_shift(e, 1);
}

void BoolEncoder_encodeLiteral(BoolEncoder &e, uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) BoolEncoder_encodeBit(e, static_cast<int>((value >> i) & 1));
}

void BoolEncoder_finish(BoolEncoder &e) {
    // At least 31 of these shift by one; only the first may not, as range 255 gives split 128.
    for (int i = 0; i < 32; ++i) BoolEncoder_encodeBool(e, 0, 128);
}

} // namespace tavp6enc
