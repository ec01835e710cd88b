// SPDX-License-Identifier: BSD-2-Clause
// A probability as the model updates code it.
#pragma once

#include "common/bool_decoder.h"

namespace tavp6 {

// A 7-bit literal v stands for the probability 2v, or 1 when v is 0.
constexpr uint8_t probabilityOfLiteral(uint32_t v) { return static_cast<uint8_t>(v ? 2 * v : 1); }

TAVP6_ALWAYS_INLINE uint8_t readProbability(BoolDecoder &d) {
    return probabilityOfLiteral(BoolDecoder_readLiteral(d, 7));
}

} // namespace tavp6
