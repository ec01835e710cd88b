// SPDX-License-Identifier: BSD-2-Clause
#include "stream_files.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sys/stat.h>

#include "containers/container.h"
#include "files/file_bytes.h"

namespace tavp6::bench {

// Turns arguments and container files into streams held in memory, then times their decoding and
// summarises timings and pictures. readBenchInputs takes each argument as a regular file first and
// as a stream name second, and readStreamFile fills the frames and extra bytes that
// decodeBenchInput later walks in step. That split keeps file reading outside the timed part. The
// decoder comes in as a pair of function pointers, so one loop can run several builds, and
// pictureChecksum gives numbers by which their output can be compared.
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
    // A path without a slash gives npos, and npos + 1 wraps to 0, so the whole path becomes the
    // name.
    stream = FileStream{path.substr(path.find_last_of('/') + 1), {}, {}, 30.0};
    if (video.rateNumerator != 0 && video.rateDenominator != 0)
        stream.framesPerSecond = static_cast<double>(video.rateNumerator) / video.rateDenominator;
    // The bytes are copied into vectors of the stream's own, as the file buffer is gone when this
    // function returns. Each frame adds one entry to both lists, which keeps their indexes
    // matched.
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

double quantile(const std::vector<double> &sorted, double q) {
    // The values must be in ascending order and at least one. For 10, 20, 30, 40 and q = 0.9, the
    // position is 2.7, so the result is 30 + 0.7 * 10 = 37.
    const double at = q * static_cast<double>(sorted.size() - 1);
    const size_t below = static_cast<size_t>(at);
    if (below + 1 >= sorted.size()) return sorted.back();
    return sorted[below] + (at - static_cast<double>(below)) * (sorted[below + 1] - sorted[below]);
}

uint64_t pictureChecksum(int32_t status, const TaVP6PictureInfo &info) {
    uint64_t hash = 14695981039346656037ull;
    const auto mix = [&hash](const uint8_t *bytes, size_t size) {
        for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    };
    mix(reinterpret_cast<const uint8_t *>(&status), sizeof status);
    TaVP6Planes planes;
    // Without a picture to read, the hash covers the status alone, so frames that end with the
    // same status still compare equal.
    if (status != TAVP6_OK || TaVP6PictureInfo_planes(&info, 0, &planes) != 0) return hash;
    const int32_t size[2] = {planes.width, planes.height};
    mix(reinterpret_cast<const uint8_t *>(size), sizeof size);
    const size_t chromaWidth = static_cast<size_t>(planes.width + 1) / 2;
    // Rows are hashed one by one over the visible width, so padding between them has no effect.
    // The signed offset also allows a negative step.
    for (int32_t row = 0; row < planes.height; ++row)
        mix(planes.y + static_cast<intptr_t>(row) * planes.yStep, static_cast<size_t>(planes.width));
    for (uint8_t *plane : {planes.u, planes.v})
        for (int32_t row = 0; row < (planes.height + 1) / 2; ++row)
            mix(plane + static_cast<intptr_t>(row) * planes.uvStep, chromaWidth);
    return hash;
}

double decodeBenchInput(const char *tool, const char *who, const DecoderFunctions &with, TaVP6DecoderHandle decoder,
                        const BenchInput &input, std::vector<uint64_t> *checksums, TaVP6PictureInfo *firstPicture) {
    // The reset comes before the clock starts, so its cost is not counted and no earlier stream
    // affects the first frame.
    with.reset(decoder);
    bool first = firstPicture != nullptr;
    const auto start = std::chrono::steady_clock::now();
    for (size_t f = 0; f < input.frames.size(); ++f) {
        const std::vector<uint8_t> &frame = input.frames[f];
        const uint8_t extra = static_cast<uint8_t>(input.extra[f]);
        TaVP6PictureInfo info;
        const int32_t status = with.decode(decoder, &info, frame.data(), static_cast<int32_t>(frame.size()),
                                           input.extra[f] < 0 ? nullptr : &extra, input.extra[f] < 0 ? 0 : 1);
        if (status < 0) {
            std::fprintf(stderr, "%s: %s: frame %zu: %s failed to decode it (status %d)\n", tool, input.name.c_str(),
                         f, who, status);
            return -1;
        }
        // This hashing runs inside the timed span, so a caller after pure decoding time passes
        // null.
        if (checksums != nullptr) checksums->push_back(pictureChecksum(status, info));
        if (first && status == TAVP6_OK) {
            *firstPicture = info;
            first = false;
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool readBenchInputs(const char *tool, const std::vector<const char *> &arguments, NamedStreamFinder named,
                     std::vector<BenchInput> &inputs) {
    bool ok = true;
    for (const char *argument : arguments) {
        if (isFile(argument)) {
            FileStream file;
            std::string error;
            if (!readStreamFile(argument, file, error)) {
                std::fprintf(stderr, "%s: %s: %s\n", tool, argument, error.c_str());
                ok = false;
            } else if (file.frames.empty()) {
                std::fprintf(stderr, "%s: %s: no video frames in it\n", tool, argument);
                ok = false;
            } else {
                inputs.push_back({file.name, std::move(file.frames), std::move(file.extra)});
            }
            continue;
        }
        // An empty word is kept from the finder, since every name would contain it. After a
        // failure the loop goes on, so one run reports each bad argument.
        if (named != nullptr && argument[0] != '\0' && named(argument, inputs)) continue;
        std::fprintf(stderr, "%s: %s: no such file%s\n", tool, argument, named != nullptr ? " nor benchmark stream" : "");
        ok = false;
    }
    return ok;
}

} // namespace tavp6::bench
