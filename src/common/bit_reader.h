// SPDX-License-Identifier: BSD-2-Clause
// Most-significant-bit-first reader of a Huffman-coded partition.
#pragma once

#include "common/common.h"

namespace tavp6 {

struct BitReader {
    const uint8_t *start; // null for the empty reader
    const uint8_t *end;   // bytes at or past end read as zero
    int32_t bitPosition;  // bits consumed from start
};

} // namespace tavp6
