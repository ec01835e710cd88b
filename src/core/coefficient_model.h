// SPDX-License-Identifier: BSD-2-Clause
// The coefficient model update of every frame.
#pragma once

#include "common/bool_decoder.h"
#include "core/models.h"

namespace tavp6 {

// Reads the update from the first partition. A keyframe also gives the
// probabilities it does not update the last value read for their node; a
// boolean-coded frame derives the DC context probabilities (a Huffman-coded
// one builds its tables from the model instead).
void updateCoefficientModel(CoefficientModel &model, BoolDecoder &decoder, bool isKeyframe,
                            bool huffmanCoded);

} // namespace tavp6
