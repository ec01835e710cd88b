// SPDX-License-Identifier: BSD-2-Clause
// The boolean decisions that decoding a stream makes, frame by frame,
// recorded by a copy of the library built with a hook in every decision.
// Outside the library's namespace, whose name that copy changes.
#pragma once

#include <cstdint>
#include <vector>

struct RecordedDecision {
    uint8_t prob;  // of a 0; 128 for the even-probability operation
    uint8_t flags; // kRecordedBit | kRecordedBranches | kRecordedEven
};
constexpr uint8_t kRecordedBit = 1;      // the decision's bit
constexpr uint8_t kRecordedBranches = 2; // the decoder branches on it (else it only uses its value)
constexpr uint8_t kRecordedEven = 4;     // the even-probability operation: its own split, one shift

// Each frame's decisions in the order the decoder makes them.
std::vector<std::vector<RecordedDecision>> recordDecisionsPerFrame(const std::vector<std::vector<uint8_t>> &frames);
