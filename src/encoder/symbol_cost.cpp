// SPDX-License-Identifier: BSD-2-Clause
#include "encoder/symbol_cost.h"

#include <cmath>

namespace tavp6enc {

// Fills the cost table, where an even chance (p = 128) costs 256, and turns counts of decisions
// into the literal of a probability update, from 1 to 127.
void CostTable_init(CostTable &table) {
    for (int p = 1; p < 256; ++p)
        table.cost[p] = static_cast<uint16_t>(std::lround(-256.0 * std::log2(p / 256.0)));
    table.cost[0] = table.cost[1];
    table.cost[256] = table.cost[255];
}

uint32_t bestUpdateLiteral(uint32_t zeros, uint32_t ones) {
    const uint64_t total = uint64_t{zeros} + ones;
    // Rounds to nearest: 3 zeros and 1 one give p = 192, so v = 96.
    uint64_t p = total ? (uint64_t{zeros} * 256 + total / 2) / total : 128;
    if (p < 1) p = 1;
    if (p > 255) p = 255;
    uint32_t v = static_cast<uint32_t>((p + 1) / 2);
    if (v > 127) v = 127;
    return v;
}

} // namespace tavp6enc
