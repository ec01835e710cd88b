// SPDX-License-Identifier: BSD-2-Clause
// The keyframe defaults of the models and the scan order they imply.
#pragma once

#include "core/models.h"

namespace tavp6 {

// Every model at its keyframe defaults (the coefficient probabilities other
// than the run probabilities are left for the keyframe's own update).
void resetModelsForKeyframe(ProbabilityModels &models);
// scanOrder from scanClass.
void buildScanOrder(CoefficientModel &model);

} // namespace tavp6
