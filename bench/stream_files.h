// SPDX-License-Identifier: BSD-2-Clause
// What the bench tools share: streams read from container files (FLV, AVI,
// IVF) by the tools' readers, and the median of a run of timings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tavp6/tavp6.h"

namespace tavp6::bench {

struct FileStream {
    std::string name; // the file's last path component
    std::vector<std::vector<uint8_t>> frames; // the video frames; alpha frames are left out
    std::vector<int> extra; // each frame's extra data byte (display crop), -1 where it has none
    double framesPerSecond; // 30 when the container does not say
};

// True when the path names an existing regular file.
bool isFile(const std::string &path);

// Reads the file's video frames; false with a reason when it cannot be read
// or holds no stream the readers know.
bool readStreamFile(const std::string &path, FileStream &stream, std::string &error);

// The median (the mean of the middle two for an even count); 0 when empty.
double median(std::vector<double> values);
// The q-quantile of sorted values, interpolated between neighbours.
double quantile(const std::vector<double> &sorted, double q);

// FNV-1a over the displayed picture, its size and the status, so that two
// frames compare equal only when a viewer would see the same thing.
uint64_t pictureChecksum(int32_t status, const TaVP6PictureInfo &info);

// A stream a timing tool decodes: its frames and their extra data bytes.
struct BenchInput {
    std::string name;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<int> extra; // -1 where a frame has none
};

// The decode and reset functions of one build of the library (its own, a
// renamed copy's, or one loaded with dlopen).
struct DecoderFunctions {
    int32_t (*decode)(TaVP6DecoderHandle, TaVP6PictureInfo *, const uint8_t *, int32_t, const uint8_t *, int32_t);
    int32_t (*reset)(TaVP6DecoderHandle);
};

// Decodes every frame of `input` once from a freshly reset decoder: the
// seconds it took, or -1 after a message ("TOOL: STREAM: frame N: WHO failed
// to decode it") when a frame failed. With `checksums` given, adds one per
// frame (pictureChecksum); with `firstPicture` given, keeps the first
// decoded picture's description there (untouched when none decodes).
double decodeBenchInput(const char *tool, const char *who, const DecoderFunctions &with, TaVP6DecoderHandle decoder,
                        const BenchInput &input, std::vector<uint64_t> *checksums,
                        TaVP6PictureInfo *firstPicture = nullptr);

// Adds the benchmark streams whose name holds `word`; false when none does.
using NamedStreamFinder = bool (*)(const char *word, std::vector<BenchInput> &inputs);

// The streams the arguments name, in their order: container files, or
// (with `named` given) words naming benchmark streams. False after a
// message that starts with `tool`.
bool readBenchInputs(const char *tool, const std::vector<const char *> &arguments, NamedStreamFinder named,
                     std::vector<BenchInput> &inputs);

} // namespace tavp6::bench
