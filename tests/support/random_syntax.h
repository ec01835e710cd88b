// SPDX-License-Identifier: BSD-2-Clause
// Random but valid frame syntax for round-trip, robustness and fuzz-style
// tests. The same seed gives the same frames on every platform.
#pragma once

#include <cstdint>
#include <random>

#include "support/frame_syntax.h"

namespace tavp6::test {

class RandomSyntax {
public:
    explicit RandomSyntax(uint32_t seed) : rng_(seed) {}

    int uniform(int lo, int hi) { return lo + static_cast<int>(rng_() % static_cast<uint32_t>(hi - lo + 1)); }
    bool chance(int percent) { return uniform(0, 99) < percent; }

    // Mostly small, sometimes up to the largest (2114).
    int magnitude();
    // Empty, DC-only, sparse or full blocks, sometimes with a final run.
    BlockSyntax block();
    VectorDelta delta();
    // A frame of the size of `key` (rows, columns, version and profile are
    // taken from it) with random layout, header fields, model updates,
    // modes, vectors and tokens.
    FrameSyntax frame(bool keyframe, const FrameSyntax &key);

private:
    void literals(int16_t *values, int n, int percent);

    std::mt19937 rng_;
};

} // namespace tavp6::test
