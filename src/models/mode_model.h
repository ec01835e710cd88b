// SPDX-License-Identifier: BSD-2-Clause
// The macroblock-type model update of an inter frame.
#pragma once

#include "bitstream/bool_decoder.h"
#include "models/models.h"

namespace tavp6 {

// Reads the statistics update from the first partition and derives the mode
// probabilities.
void updateModeModel(ModeModel &model, BoolDecoder &decoder);

} // namespace tavp6
