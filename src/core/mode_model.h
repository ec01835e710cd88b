// SPDX-License-Identifier: BSD-2-Clause
// The macroblock-type model update of an inter frame.
#pragma once

#include "common/bool_decoder.h"
#include "core/models.h"

namespace tavp6 {

// Probabilities of the delta tree of a statistic update.
inline constexpr uint8_t modeStatsDeltaProbs[6] = {171, 83, 199, 140, 125, 104};

// Reads the statistics update from the first partition and derives the mode
// probabilities.
void updateModeModel(ModeModel &model, BoolDecoder &decoder);

// Element 0 of a mode's probabilities, that of the decision whether the next
// macroblock repeats the mode, from the mode's two statistics.
constexpr uint8_t modeRepeatProbability(uint32_t s0, uint32_t s1) {
    return static_cast<uint8_t>(255 - (255 * s0) / (s0 + s1 + 1));
}

// The mode probabilities of one context from its statistics.
void deriveModeProbs(const uint8_t stats[10][2], uint8_t probs[10][10]);

} // namespace tavp6
