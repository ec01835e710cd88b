// SPDX-License-Identifier: BSD-2-Clause
// The boolean decoder's state as the byte-at-a-time form holds it, so that a
// test can compare the windowed decoder with that form step by step.
#pragma once

#include "common/bool_decoder.h"

namespace tavp6::test {

struct BoolDecoderClassicState {
    uint32_t value;    // the 32-bit window, low look-ahead bits as that form holds them
    int32_t bitCount;  // shifts left before the next byte is loaded, 8..1
    int32_t bytesRead; // bytes loaded so far, the two of the start included
};

inline BoolDecoderClassicState BoolDecoder_classicState(const BoolDecoder &d) {
    const int64_t shifts = 8 * static_cast<int64_t>(d.position) - 16 - d.bitsLeft;
    const int32_t sinceLoad = static_cast<int32_t>(shifts % 8);
    BoolDecoderClassicState s;
    s.value = static_cast<uint32_t>(d.window >> 32) & ~((1u << sinceLoad) - 1);
    s.bitCount = 8 - sinceLoad;
    s.bytesRead = static_cast<int32_t>(2 + shifts / 8);
    return s;
}

} // namespace tavp6::test
