// SPDX-License-Identifier: BSD-2-Clause
// The command line of tavp6dec.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command_line/command_line.h"

namespace tavp6tool {

// --frames: indices and inclusive ranges of frames; empty selects all.
struct FrameRange {
    int64_t first;
    int64_t last;
};

struct Options {
    std::string input;       // a file name, or "-" for standard input
    std::string output;      // -o: a file name or pattern, "-" for standard output
    std::string muxer;       // --muxer; empty: by the output's extension
    std::string alphaOutput; // --alpha
    std::string frameTimes;  // --frametimes
    std::string audioOutput; // --audio: the sound track
    std::string audioFormat; // --audio-format: mp3, aac or wav; empty: by the name
    std::string verifyMd5;   // --verify, lower case
    bool md5 = false;
    bool frameMd5 = false;
    bool null = false;
    bool info = false;
    bool infoFrames = false; // --frames: --info lists the frames
    bool frameList = false;  // --frames came with a list
    bool summary = false;
    bool quiet = false;
    bool strict = false;
    bool flip = false;
    bool even = false;
    int32_t cpuMask = -1;
    int32_t threads = -1; // --threads; -1: by the first picture's size (decoderThreadsFor)
    int64_t limit = -1; // -1: no limit
    int64_t skip = 0;
    std::vector<FrameRange> frames;
    int32_t sizeLimitWidth = 0; // 0: no limit
    int32_t sizeLimitHeight = 0;
};

// Its options, what they must say together, and its --help text.
const ToolCommandLine<Options> &decoderCommandLine();

// The threads of a decoder of the stream whose first keyframe is
// width x height (0 x 0 when no keyframe tells): --threads where given,
// else 0 (one per processor) for pictures of more than 640x480 pixels and 1
// for smaller ones, whose frames are too short for threads to pay.
int32_t decoderThreadsFor(const Options &options, int64_t width, int64_t height);

// Whether frame `index` is in the --frames selection, and the last one in it
// (-1 when every frame is selected).
bool isSelected(const Options &options, int64_t index);
int64_t lastSelected(const Options &options);

} // namespace tavp6tool
