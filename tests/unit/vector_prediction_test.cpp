// SPDX-License-Identifier: BSD-2-Clause
// The decoder's vector candidates, read from its rows of vector words, against
// the search over the whole grid of modes and vectors.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "common/aligned_alloc.h"
#include "core/vector_prediction.h"

using namespace tavp6;

namespace {

void expectSameCandidates(const VectorCandidates &a, const VectorCandidates &b) {
    EXPECT_EQ(a.nearest.x, b.nearest.x);
    EXPECT_EQ(a.nearest.y, b.nearest.y);
    EXPECT_EQ(a.near.x, b.near.x);
    EXPECT_EQ(a.near.y, b.near.y);
    EXPECT_EQ(a.modeContext, b.modeContext);
    // only whether the nearest is above or to the left is ever used
    EXPECT_EQ(a.nearestPosition < 2, b.nearestPosition < 2);
}

} // namespace

// Every mode and reference, repeated and zero vectors, and frames narrow
// and short enough that most neighbours lie outside.
TEST(VectorCandidates, KeyRowsGiveTheCandidatesOfTheGrid) {
    struct Size {
        int32_t cols, rows;
    } sizes[] = {{1, 1}, {1, 4}, {2, 3}, {3, 2}, {5, 5}, {9, 6}};
    std::mt19937 random(7);
    const MotionVector palette[] = {{0, 0}, {4, 0}, {0, -4}, {4, 0}, {-3, 7}, {1, 1}, {-3, 7}, {0, 0}};
    for (const Size &size : sizes) {
        SCOPED_TRACE(std::to_string(size.cols) + "x" + std::to_string(size.rows));
        for (int frame = 0; frame < 20; ++frame) {
            std::vector<MacroblockInfo> info(static_cast<size_t>(size.cols * size.rows));
            // mostly one mode and few vectors in some frames, all of them in others
            const int modes = frame % 2 ? 10 : 3;
            const int vectors = frame % 3 ? 8 : 2;
            for (MacroblockInfo &m : info) {
                m.mode = static_cast<int32_t>(random() % modes);
                m.vector = palette[random() % vectors];
            }
            const MacroblockGrid grid{info.data(), size.cols, size.rows};
            VectorKeyRows keys{nullptr, vectorKeyRowsStride(size.cols)};
            keys.storage = static_cast<uint64_t *>(allocateBlock(3 * static_cast<uint64_t>(keys.stride) * 8));
            ASSERT_NE(keys.storage, nullptr);
            resetVectorKeys(keys);
            for (int32_t r = 0; r < size.rows; ++r) {
                const VectorKeyRow row = vectorKeyRow(keys, r);
                for (int32_t c = 0; c < size.cols; ++c) {
                    SCOPED_TRACE("macroblock " + std::to_string(r) + "," + std::to_string(c));
                    for (int32_t reference : {1, 2})
                        expectSameCandidates(findVectorCandidates(row, c, reference),
                                             findVectorCandidates(grid, r, c, reference));
                    const MacroblockInfo &m = info[static_cast<size_t>(r * size.cols + c)];
                    recordVectorKey(row, c, m.mode, m.vector);
                }
            }
            freeBlock(keys.storage);
        }
    }
}
