// SPDX-License-Identifier: BSD-2-Clause
#include "stream_files.h"

#include <algorithm>
#include <sys/stat.h>

#include "containers/container.h"
#include "files/file_bytes.h"

namespace tavp6::bench {

bool isFile(const std::string &path) {
    struct stat s;
    return stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

bool readStreamFile(const std::string &path, FileStream &stream, std::string &error) {
    std::vector<uint8_t> file;
    tavp6tool::VideoStream video;
    if (!tavp6tool::readFileBytes(path, file, error) ||
        !tavp6tool::readContainer(file.data(), file.size(), video, error))
        return false;
    stream = FileStream{path.substr(path.find_last_of('/') + 1), {}, {}, 30.0};
    if (video.rateNumerator != 0 && video.rateDenominator != 0)
        stream.framesPerSecond = static_cast<double>(video.rateNumerator) / video.rateDenominator;
    for (const tavp6tool::CompressedFrame &frame : video.frames) {
        stream.frames.emplace_back(frame.data, frame.data + frame.size);
        stream.extra.push_back(frame.hasExtra ? frame.extra : -1);
    }
    return true;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace tavp6::bench
