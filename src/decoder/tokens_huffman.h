// SPDX-License-Identifier: BSD-2-Clause
// Huffman-coded coefficient tokens: the block-run counts of the partition.
#pragma once

#include "decoder/huffman.h"

namespace tavp6 {

// The count coded after a zero DC token or an end of block at index 1:
//   00, 01          -> 0, 1
//   10 xx           -> 2 + xx
//   11 0 xx         -> 6 + xx
//   11 1 xxxxxx     -> 10 + xxxxxx
TAVP6_ALWAYS_INLINE int32_t zeroBlockRunAt(const uint8_t *data, int32_t size, int32_t &bitPosition) {
    const uint32_t window = bitWindowAt(data, size, bitPosition);
    const int32_t prefix = static_cast<int32_t>(window >> 30);
    if (prefix < 2) {
        bitPosition += 2;
        return prefix;
    }
    if (prefix == 2) {
        bitPosition += 4;
        return 2 + static_cast<int32_t>((window >> 28) & 3);
    }
    if (((window >> 29) & 1) == 0) {
        bitPosition += 5;
        return 6 + static_cast<int32_t>((window >> 27) & 3);
    }
    bitPosition += 9;
    return 10 + static_cast<int32_t>((window >> 23) & 63);
}

int32_t readZeroBlockRun(BitReader &reader);

} // namespace tavp6
