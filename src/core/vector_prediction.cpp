// SPDX-License-Identifier: BSD-2-Clause
// Vector candidates from the macroblocks already decoded around one.
#include "core/vector_prediction.h"

#include <cstring>

#include "common/bool_decoder.h" // TAVP6_OPAQUE

namespace tavp6 {

namespace {

// Neighbours searched for candidates, as (column offset, row offset), in order.
constexpr int32_t candidateColumn[12] = {0, -1, -1, 1, 0, -2, -2, -1, 1, 2, -2, 2};
constexpr int32_t candidateRow[12] = {-1, 0, -1, -1, -2, 0, -1, -2, -2, -1, -2, -2};

// modeReference packed two bits a mode, so that a neighbour's reference is a
// shift of its mode rather than a second load after it.
constexpr uint32_t packModeReferences() {
    uint32_t packed = 0;
    for (int mode = 0; mode < 10; ++mode) packed |= static_cast<uint32_t>(modeReference[mode]) << (2 * mode);
    return packed;
}
constexpr uint32_t kModeReferences = packModeReferences();

// A vector is compared as one word.
static_assert(sizeof(MotionVector) == sizeof(uint64_t));

// The search over the neighbours' words in order, keyOf(i) giving the
// vector of neighbour i as one word, zero where it is not a candidate.
template <typename KeyOf> TAVP6_ALWAYS_INLINE VectorCandidates search(KeyOf keyOf) {
    VectorCandidates found{{0, 0}, {0, 0}, 0, 1};
    uint64_t nearest = 0; // found.nearest as one word: zero until found
    int count = 0;
    for (int i = 0; i < 12; ++i) {
        const uint64_t v = keyOf(i);
        // one branch: not a candidate, or the nearest again (the flag is
        // hidden from the optimiser, which would split it into two)
        uint32_t skip = static_cast<uint32_t>(v == nearest) | static_cast<uint32_t>(v == 0);
        TAVP6_OPAQUE(skip);
        if (skip) continue;
        if (count == 0) {
            found.nearestPosition = i;
            nearest = v;
            count = 1;
        } else {
            __builtin_memcpy(&found.near, &v, sizeof v);
            count = 2;
            break;
        }
    }
    __builtin_memcpy(&found.nearest, &nearest, sizeof nearest);
    found.modeContext = count == 2 ? 0 : (count == 0 ? 1 : 2);
    return found;
}

// The grid's form; kInterior: every neighbour lies in the frame (row and
// column at least 2 from the top and side edges), so none needs a bounds check.
template <bool kInterior>
TAVP6_ALWAYS_INLINE VectorCandidates searchGrid(const MacroblockGrid &grid, int32_t row, int32_t column,
                                                int32_t reference) {
    return search([&](int i) -> uint64_t {
        const int32_t c = column + candidateColumn[i];
        const int32_t r = row + candidateRow[i];
        if (!kInterior && (c < 0 || c >= grid.mbCols || r < 0 || r >= grid.mbRows)) return 0;
        const MacroblockInfo &m = grid.info[r * grid.mbCols + c];
        uint64_t v;
        __builtin_memcpy(&v, &m.vector, sizeof v);
        const uint32_t neighbourReference = (kModeReferences >> (2 * m.mode)) & 3;
        return neighbourReference == static_cast<uint32_t>(reference) ? v : 0;
    });
}

} // namespace

VectorCandidates findVectorCandidates(const MacroblockGrid &grid, int32_t row, int32_t column,
                                      int32_t reference) {
    if (row >= 2 && column >= 2 && column + 2 < grid.mbCols) return searchGrid<true>(grid, row, column, reference);
    return searchGrid<false>(grid, row, column, reference);
}

void resetVectorKeys(VectorKeyRows &keys) {
    std::memset(keys.storage, 0, 3 * static_cast<size_t>(keys.stride) * sizeof(uint64_t));
}

VectorKeyRow vectorKeyRow(const VectorKeyRows &keys, int32_t row) {
    // The rows take turns; column 0 lies after the two zero entries.
    uint64_t *const origin = keys.storage + 4;
    const auto at = [&](int32_t r) { return origin + static_cast<ptrdiff_t>(r % 3) * keys.stride; };
    return VectorKeyRow{at(row), at(row + 2), at(row + 1)};
}

VectorCandidates findVectorCandidates(const VectorKeyRow &row, int32_t column, int32_t reference) {
    const ptrdiff_t at = 2 * column + reference - 1;
    const uint64_t *const rows[3] = {row.aboveTwo + at, row.above + at, row.current + at};
    return search([&](int i) -> uint64_t { return rows[candidateRow[i] + 2][2 * candidateColumn[i]]; });
}

} // namespace tavp6
