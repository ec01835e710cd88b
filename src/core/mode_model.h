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

// The mode probabilities of one context from its statistics.
void deriveModeProbs(const uint8_t stats[10][2], uint8_t probs[10][10]);

} // namespace tavp6
