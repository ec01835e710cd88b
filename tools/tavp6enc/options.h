// SPDX-License-Identifier: BSD-2-Clause
// The command line of tavp6enc.
#pragma once

#include <cstdint>
#include <string>

#include "command_line/command_line.h"

namespace tavp6tool {

// -1 in a number: not given, the library's default stands.
struct EncoderOptions {
    std::string input;       // a y4m file (raw I420 with --input-size or a .yuv name), or "-" for standard input
    std::string output;      // -o: .flv, .avi or .ivf, or "-" for standard output
    std::string muxer;       // --muxer: flv, avi or ivf; empty: by the output's extension
    std::string alphaInput;  // --alpha: a y4m whose luma is the opacity
    std::string recon;       // --recon: the pictures as a decoder shows them
    std::string reconAlpha;  // --recon-alpha: the opacity as a decoder shows it (Cmono)
    std::string frameLog;    // --frame-log: a line per frame, CSV (or JSON for a .json name)
    std::string audio;       // --audio: an MP3 or WAV file, the sound track (FLV and AVI)
    int32_t audioCodec = -1; // --audio-codec: kAudioCopy or kAudioMp3
    int32_t audioBitrateKbps = -1;
    int64_t audioOffsetMs = 0; // --audio-offset: positive delays the sound, negative drops its start
    bool audioOffsetGiven = false;
    int32_t bitrateKbps = -1;
    int32_t quantizer = -1;
    int32_t keyframeInterval = -1;
    int32_t preset = -1;
    int32_t threads = -1; // -1: the processors (at most one a macroblock row)
    int32_t alphaPercent = -1; // --alpha-share: the opacity's share of --bitrate
    int32_t cpuMask = -1; // TAVP6_CPU_* bits; -1 every form the processor has
    int32_t profile = -1;
    int32_t interpolation = -1;
    int32_t edgeFilter = -1;
    int32_t partitions = -1;
    int32_t coefficientCoding = -1;
    int32_t sceneCuts = -1;
    uint32_t rateNumerator = 0; // --fps; 0: the input's rate
    uint32_t rateDenominator = 0;
    int64_t limit = -1; // -1: every frame
    int64_t skip = 0;   // frames of the input passed over first
    int32_t inputWidth = 0; // --input-size: the input is raw I420 of this size
    int32_t inputHeight = 0;
    bool psnr = false;
    bool ssim = false;
    bool quiet = false;
};

inline constexpr int32_t kAudioCopy = 0; // MP3 frames copied, PCM stored as PCM
inline constexpr int32_t kAudioMp3 = 1;  // a WAV encoded to MP3

// Whether a name is that of a raw I420 file (.yuv, in any letter case).
bool isRawName(const std::string &path);

// Its options, what they must say together, and its --help text.
const ToolCommandLine<EncoderOptions> &encoderCommandLine();

} // namespace tavp6tool
