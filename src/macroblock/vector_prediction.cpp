// SPDX-License-Identifier: BSD-2-Clause
// Vector candidates from the macroblocks already decoded around one.
#include "macroblock/vector_prediction.h"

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

// The search; kInterior: every neighbour lies in the frame (row and column
// at least 2 from the top and side edges), so none needs a bounds check.
template <bool kInterior>
TAVP6_ALWAYS_INLINE VectorCandidates search(const MacroblockGrid &grid, int32_t row, int32_t column,
                                            int32_t reference) {
    VectorCandidates found{{0, 0}, {0, 0}, 0, 1};
    uint64_t nearest = 0; // found.nearest as one word: zero until found
    int count = 0;
    for (int i = 0; i < 12; ++i) {
        const int32_t c = column + candidateColumn[i];
        const int32_t r = row + candidateRow[i];
        if (!kInterior && (c < 0 || c >= grid.mbCols || r < 0 || r >= grid.mbRows)) continue;
        const MacroblockInfo &m = grid.info[r * grid.mbCols + c];
        uint64_t v;
        __builtin_memcpy(&v, &m.vector, sizeof v);
        // one branch: another reference, the nearest again, or zero
        const uint32_t neighbourReference = (kModeReferences >> (2 * m.mode)) & 3;
        if ((neighbourReference != static_cast<uint32_t>(reference)) | (v == nearest) | (v == 0)) continue;
        if (count == 0) {
            found.nearest = m.vector;
            found.nearestPosition = i;
            nearest = v;
            count = 1;
        } else {
            found.near = m.vector;
            count = 2;
            break;
        }
    }
    found.modeContext = count == 2 ? 0 : (count == 0 ? 1 : 2);
    return found;
}

} // namespace

VectorCandidates findVectorCandidates(const MacroblockGrid &grid, int32_t row, int32_t column,
                                      int32_t reference) {
    if (row >= 2 && column >= 2 && column + 2 < grid.mbCols) return search<true>(grid, row, column, reference);
    return search<false>(grid, row, column, reference);
}

} // namespace tavp6
