// SPDX-License-Identifier: BSD-2-Clause
// The --info report: what the container says and what the frame headers
// tell, gathered frame by frame as the input is read.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "containers/container.h"
#include "containers/frame_header_info.h"
#include "sound/sound_clock.h"

namespace tavp6tool {

struct HeaderCounts {
    int64_t frames = 0;
    int64_t keyframes = 0;
    int64_t unreadable = 0;
    int64_t twoPartitions = 0;
    int64_t huffmanCoded = 0;
    std::vector<std::string> codedSizes; // distinct, in order of appearance
    std::vector<std::string> displayedSizes;
    std::vector<std::string> versions; // "version V, profile P"
    FrameHeaderFacts lastKeyframe{};
    int32_t displayedWidth = 0; // of the last keyframe
    int32_t displayedHeight = 0;
};

struct StreamReport {
    HeaderCounts colour;
    HeaderCounts alpha;
    SoundClock sound;
};

// What the frame header tells; the counts take the frame in.
FrameHeaderFacts StreamReport_add(HeaderCounts &counts, const CompressedFrame &frame, bool alpha);

void printStreamHeader(FILE *to, const std::string &path, const VideoStream &stream);
// The column heads of printFrameLine.
void printFrameListHead(FILE *to);
void printFrameLine(FILE *to, int64_t index, const CompressedFrame &frame, const FrameHeaderFacts &facts,
                    const HeaderCounts &counts, const char *plane);
void printStreamTotals(FILE *to, const VideoStream &stream, const StreamReport &report);
// Seconds with three decimals: "3.134".
std::string secondsText(int64_t microseconds);

} // namespace tavp6tool
