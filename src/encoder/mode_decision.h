// SPDX-License-Identifier: BSD-2-Clause
// Mode decision of an inter macroblock: the candidates of both references
// and their searched vectors ranked by prediction error and syntax bits,
// the best few coded and compared by rate and squared error, intra among them.
#pragma once

#include "encoder/macroblock_analysis.h"

namespace tavp6enc {

// Chooses, codes and records the macroblock (its mode and vector in the
// grid); `scratch` takes the trials.
void decideInterMacroblock(Analysis &a, MacroblockDecision &d, MacroblockDecision &scratch);

} // namespace tavp6enc
