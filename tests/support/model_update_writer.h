// SPDX-License-Identifier: BSD-2-Clause
// Writers of the per-frame model updates. Each codes the update into the
// first partition and applies it to the writer's models exactly as a
// decoder reading it would.
#pragma once

#include "support/bool_encoder.h"
#include "support/frame_syntax.h"
#include "support/writer_models.h"

namespace tavp6::test {

void writeModeModelUpdate(BoolEncoder &encoder, const ModeModelUpdate &update, WriterModels &models);
void writeMvModelUpdate(BoolEncoder &encoder, const MvModelUpdate &update, WriterModels &models);
void writeCoefficientModelUpdate(BoolEncoder &encoder, const CoefficientModelUpdate &update,
                                 WriterModels &models, bool keyframe, bool huffmanCoded);

} // namespace tavp6::test
