// SPDX-License-Identifier: BSD-2-Clause
// The streams of the decode benchmarks, 640x480, made by the test stream
// writer: a keyframe-heavy one, an inter-heavy one of low bitrate, a
// typical inter-heavy one and a dense inter-heavy one.
#pragma once

#include <cstdint>
#include <vector>

#include "stream_files.h"

namespace tavp6::bench {

constexpr uint32_t kMbCols = 40, kMbRows = 30;  // 640x480
using Stream = std::vector<std::vector<uint8_t>>;

// 30 frames: all keyframes, or one keyframe and 29 inter frames.
Stream makeStream(bool keyframeHeavy);

// One keyframe and 29 inter frames as natural video gives them at about
// 2 Mbit/s: half the luma blocks and a quarter of the chroma ones have
// tokens, their number and size falling with frequency, and a smooth motion
// field at quarter-sample precision with the edge filter on.
Stream makeTypicalInterStream();

// The typical stream's motion with a residual in every luma block and most
// chroma ones, denser and larger: about 6.5 Mbit/s.
Stream makeDenseInterStream();

// The streams above by the names the bench tools give them, in the order
// they list them: keyframe-heavy, inter-heavy, inter-typical, inter-dense.
struct NamedMaker {
    const char *name;
    Stream (*make)();
};
extern const NamedMaker kNamedStreams[4];

// The timing tools' NamedStreamFinder (stream_files.h): the streams above
// whose name holds `word`, made and added.
bool addNamedStreams(const char *word, std::vector<BenchInput> &inputs);

} // namespace tavp6::bench
