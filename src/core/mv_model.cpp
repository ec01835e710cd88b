// SPDX-License-Identifier: BSD-2-Clause
// The motion-vector model update of every inter frame.
#include "core/mv_model.h"
#include "core/read_probability.h"
#include "core/update_probabilities.h"

namespace tavp6 {

// Each probability has an update flag, decoded with its own fixed probability, and is replaced
// only when the flag is set. The read order is fixed: long and sign flags paired per k, then all
// short probabilities, then all long ones. The caller's decoder advances only at the final
// write-back.
void updateMvModel(MvModel &model, BoolDecoder &decoder) {
    BoolDecoder d = decoder;
    for (int k = 0; k < 2; ++k) {
        if (BoolDecoder_decodeBool(d, mvIsLongUpdateProbs[k])) model.mvIsLongProbs[k] = readProbability(d);
        if (BoolDecoder_decodeBool(d, mvSignUpdateProbs[k])) model.mvSignProbs[k] = readProbability(d);
    }
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 7; ++i)
            if (BoolDecoder_decodeBool(d, mvShortUpdateProbs[k][i])) model.mvShortProbs[k][i] = readProbability(d);
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 8; ++j)
            if (BoolDecoder_decodeBool(d, mvLongUpdateProbs[k][j])) model.mvLongProbs[k][j] = readProbability(d);
    decoder = d;
}

} // namespace tavp6
