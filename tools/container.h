// SPDX-License-Identifier: BSD-2-Clause
// Compressed VP6 frames taken out of a container file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavp6tool {

// One compressed frame; the pointers point into the file's bytes.
struct CompressedFrame {
    const uint8_t *data;
    uint32_t size;
    const uint8_t *alphaData; // the alpha frame of a stream with alpha, else null
    uint32_t alphaSize;
    uint8_t extra; // the stream extra data byte (display crop), when hasExtra
    bool hasExtra;
    int64_t timestamp; // in the container's time units; -1 when unknown
    uint64_t endOffset; // file offset just past the frame's record, for progress
};

struct VideoStream {
    const char *container; // "FLV", "AVI" or "IVF"
    std::string codec;     // how the container names the codec
    bool hasAlpha;
    uint32_t rateNumerator; // frames per second as a fraction
    uint32_t rateDenominator;
    uint32_t declaredWidth; // 0 when the container does not say
    uint32_t declaredHeight;
    std::vector<CompressedFrame> frames;
    std::vector<std::string> warnings; // problems that did not stop reading
};

// Each reader recognises its container from the first bytes and, when it is
// its own, fills stream; false with error set when the file cannot be used.
bool isFlv(const uint8_t *file, size_t size);
bool readFlv(const uint8_t *file, size_t size, VideoStream &stream, std::string &error);
bool isAvi(const uint8_t *file, size_t size);
bool readAvi(const uint8_t *file, size_t size, VideoStream &stream, std::string &error);
bool isIvf(const uint8_t *file, size_t size);
bool readIvf(const uint8_t *file, size_t size, VideoStream &stream, std::string &error);

// Chooses the reader by the file's content, not its name.
bool readContainer(const uint8_t *file, size_t size, VideoStream &stream, std::string &error);

// A frame rate given as a decimal number (container metadata) as a fraction.
void frameRateFromDecimal(double framesPerSecond, uint32_t &numerator, uint32_t &denominator);

} // namespace tavp6tool
