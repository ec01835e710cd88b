// SPDX-License-Identifier: BSD-2-Clause
#include "support/writer_models.h"

#include <cstring>

#include "support/writer_tables.h"

namespace tavp6::test {

// Loads the writer's default tables and derives the working tables from them: scan order from scan
// classes, mode probabilities from mode statistics, and first-token DC probabilities from the DC
// ones. The reset rebuilds just the scan order. A caller that changes modeStats, dcProbs or
// scanClass must rerun the matching function, or the derived table stays stale.
void resetWriterModelsForKeyframe(WriterModels &m) {
    std::memcpy(m.mvIsLongProbs, tables::defaultMvIsLongProbs, sizeof m.mvIsLongProbs);
    std::memcpy(m.mvSignProbs, tables::defaultMvSignProbs, sizeof m.mvSignProbs);
    std::memcpy(m.modeStats, tables::defaultModeStats, sizeof m.modeStats);
    std::memcpy(m.mvLongProbs, tables::defaultMvLongProbs, sizeof m.mvLongProbs);
    std::memcpy(m.mvShortProbs, tables::defaultMvShortProbs, sizeof m.mvShortProbs);
    std::memcpy(m.runProbs, tables::defaultRunProbs, sizeof m.runProbs);
    std::memcpy(m.scanClass, tables::defaultScanClass, sizeof m.scanClass);
    buildWriterScanOrder(m);
}

void buildWriterScanOrder(WriterModels &m) {
    int n = 0;
    // Position 0 stays first whatever its class. The others sort by class, then by position: with
    // 1 and 5 in class 0 and 2 in class 1, 5 precedes 2.
    m.scanOrder[n++] = 0;
    for (int c = 0; c < 16; ++c)
        for (int p = 1; p < 64; ++p)
            if (m.scanClass[p] == c) m.scanOrder[n++] = static_cast<uint8_t>(p);
}

void computeWriterModeProbs(WriterModels &m) {
    for (int c = 0; c < 3; ++c) {
        uint32_t w[10];
        for (int t = 0; t < 10; ++t) w[t] = 100u * m.modeStats[c][t][1];
        for (int t = 0; t < 10; ++t) {
            uint32_t v[10];
            // A type's own weight is left out, because probs[0] already codes whether it repeats.
            for (int i = 0; i < 10; ++i) v[i] = i == t ? 0 : w[i];
            const uint32_t s0 = m.modeStats[c][t][0], s1 = m.modeStats[c][t][1];
            const uint32_t p02 = v[0] + v[2], p34 = v[3] + v[4], p0234 = p02 + p34;
            const uint32_t p17 = v[1] + v[7], p56 = v[5] + v[6], p89 = v[8] + v[9];
            const uint32_t p156789 = p17 + p56 + p89;
            uint8_t *probs = m.modeProbs[c][t];
            probs[0] = static_cast<uint8_t>(255 - (255 * s0) / (s0 + s1 + 1));
            // The +1 avoids division by zero and keeps the result in 1..255: 300 against 100 gives
            // 1 + 76500 / 401 = 191.
            probs[1] = static_cast<uint8_t>(1 + (255 * p0234) / (p0234 + p156789 + 1));
            probs[2] = static_cast<uint8_t>(1 + (255 * p02) / (p0234 + 1));
            probs[3] = static_cast<uint8_t>(1 + (255 * p17) / (p156789 + 1));
            probs[4] = static_cast<uint8_t>(1 + (255 * v[0]) / (p02 + 1));
            probs[5] = static_cast<uint8_t>(1 + (255 * v[3]) / (p34 + 1));
            probs[6] = static_cast<uint8_t>(1 + (255 * v[1]) / (p17 + 1));
            probs[7] = static_cast<uint8_t>(1 + (255 * p56) / (p56 + p89 + 1));
            probs[8] = static_cast<uint8_t>(1 + (255 * v[5]) / (p56 + 1));
            probs[9] = static_cast<uint8_t>(1 + (255 * v[8]) / (p89 + 1));
        }
    }
}

void deriveWriterDcContextProbs(WriterModels &m) {
    for (int p = 0; p < 2; ++p)
        for (int k = 0; k < 3; ++k)
            for (int n = 0; n < 5; ++n) {
                const int32_t weighted = ((m.dcProbs[p][n] * tables::dcContextWeights[k][n][0] + 128) >> 8) +
                                         tables::dcContextWeights[k][n][1];
                // Clamped before narrowing, since 300 would wrap to 44 and 0 is no usable
                // probability.
                m.dcContextProbs[p][k][n] = static_cast<uint8_t>(weighted < 1 ? 1 : (weighted > 255 ? 255 : weighted));
            }
}

} // namespace tavp6::test
