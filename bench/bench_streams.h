// SPDX-License-Identifier: BSD-2-Clause
// The streams of the decode benchmarks, 640x480, made by the test stream
// writer: a keyframe-heavy one and an inter-heavy one of moderate bitrate.
#pragma once

#include <cstdint>
#include <vector>

namespace tavp6::bench {

constexpr uint32_t kMbCols = 40, kMbRows = 30;  // 640x480
using Stream = std::vector<std::vector<uint8_t>>;

// 30 frames: all keyframes, or one keyframe and 29 inter frames.
Stream makeStream(bool keyframeHeavy);

} // namespace tavp6::bench
