// SPDX-License-Identifier: BSD-2-Clause
// The motion-vector model update of an inter frame.
#pragma once

#include "bitstream/bool_decoder.h"
#include "models/models.h"

namespace tavp6 {

void updateMvModel(MvModel &model, BoolDecoder &decoder);

} // namespace tavp6
