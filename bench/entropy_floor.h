// SPDX-License-Identifier: BSD-2-Clause
// The boolean decisions that decoding a stream makes, frame by frame, counted
// by a copy of the library built with a counter in every decision.
#pragma once

#include <cstdint>
#include <vector>

std::vector<uint64_t> countDecisionsPerFrame(const std::vector<std::vector<uint8_t>> &frames);
