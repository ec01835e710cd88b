// SPDX-License-Identifier: BSD-2-Clause
// The motion-vector model update of an inter frame.
#pragma once

#include "common/bool_decoder.h"
#include "core/models.h"

namespace tavp6 {

void updateMvModel(MvModel &model, BoolDecoder &decoder);

} // namespace tavp6
