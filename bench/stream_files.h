// SPDX-License-Identifier: BSD-2-Clause
// What the bench tools share: streams read from container files (FLV, AVI,
// IVF) by the tools' readers, and the median of a run of timings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

} // namespace tavp6::bench
