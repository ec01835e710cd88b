// SPDX-License-Identifier: BSD-2-Clause
// YUV4MPEG2 (y4m) pictures in and out: a streaming reader from a file or
// standard input, frame by frame, of 4:2:0, 4:2:2, 4:4:4 or monochrome
// input of 8 to 16 bits a sample (or of raw 8-bit I420 frames, which have no
// header), giving 8-bit 4:2:0 pictures, and a small writer of 4:2:0 frames.
// Errors come back as a message naming what was found.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tavp6tool {

// The largest picture accepted: the largest VP6 codes (255 macroblocks a side).
inline constexpr int32_t kY4mMaxWidth = 4080;
inline constexpr int32_t kY4mMaxHeight = 4080;

enum class Y4mChroma {
    Yuv420, // C420jpeg, C420paldv, C420mpeg2, C420, C420p8 or no C field
    Mono,   // Cmono: luma only; the reader gives chroma planes of 128
    Yuv422, // C422: chroma of full height, brought to 4:2:0
    Yuv444, // C444: chroma of full size, brought to 4:2:0
};

struct Y4mFormat {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t rateNumerator = 0; // 0:0 when the header gives no rate (or F0:0)
    uint32_t rateDenominator = 0;
    uint32_t aspectNumerator = 0; // pixel aspect; 0:0 when unknown
    uint32_t aspectDenominator = 0;
    Y4mChroma chroma = Y4mChroma::Yuv420;
    int32_t bitDepth = 8; // 9 to 16: two bytes a sample, little endian (C420p10, Cmono16, ...)
};

// Whether the reader converts the file's samples to 8-bit 4:2:0: and if so,
// how, for a warning ("4:2:2 to 4:2:0 by the mean of each vertical pair of
// chroma samples, 10 bits to 8 rounded"); empty when it keeps them as they are.
std::string y4mConversion(const Y4mFormat &format);

inline int32_t y4mChromaWidth(int32_t width) { return (width + 1) / 2; }
inline int32_t y4mChromaHeight(int32_t height) { return (height + 1) / 2; }
// Bytes of one frame's samples as the file holds them.
size_t y4mFrameBytes(const Y4mFormat &format);

// Parses a stream header line (without its newline).
bool parseY4mHeader(const char *line, size_t length, Y4mFormat &format, std::string &error);

// One 4:2:0 picture, planes packed one after the other (Y, U, V).
struct Y4mPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> samples;

    const uint8_t *y() const { return samples.data(); }
    const uint8_t *u() const { return samples.data() + size_t(width) * size_t(height); }
    const uint8_t *v() const { return u() + size_t(y4mChromaWidth(width)) * size_t(y4mChromaHeight(height)); }
    int32_t lumaStride() const { return width; }
    int32_t chromaStride() const { return y4mChromaWidth(width); }
};

struct Y4mInput {
    FILE *file = nullptr;
    bool ownsFile = false;
    std::string name; // for messages
    Y4mFormat format;
    bool raw = false; // I420 frames one after the other, without header or frame lines
    int64_t framesRead = 0;
    std::vector<uint8_t> fileSamples; // a frame as the file holds it, when it is converted
};

// "-" reads standard input.  Reads and checks the stream header.
bool Y4mInput_open(Y4mInput &input, const std::string &path, std::string &error);
// Reads from a stream the caller keeps open (closing the input leaves it open).
bool Y4mInput_openStream(Y4mInput &input, FILE *file, const std::string &name, std::string &error);
// Raw 8-bit I420 frames of the given size ("-" reads standard input); the
// format has no frame rate.
bool Y4mInput_openRaw(Y4mInput &input, const std::string &path, int32_t width, int32_t height,
                      std::string &error);

enum class Y4mRead {
    Frame, // picture holds the next frame
    End,   // the input ended after a whole frame (or after the header)
    Error, // error says what was found
};
Y4mRead Y4mInput_read(Y4mInput &input, Y4mPicture &picture, std::string &error);
// The frames left to read as the input's size tells (each with a bare
// "FRAME" line, unless raw), or -1 when the size is not known (a pipe).
int64_t Y4mInput_framesLeft(const Y4mInput &input);
void Y4mInput_close(Y4mInput &input);

// Writes the stream header: W, H, F (30:1 when the format has no rate), Ip,
// A (when known) and C420jpeg.
bool writeY4mHeader(FILE *file, const Y4mFormat &format, std::string &error);
// Writes one frame of width x height (the header's) from planes with strides.
bool writeY4mFrame(FILE *file, int32_t width, int32_t height, const uint8_t *y, int32_t yStride,
                   const uint8_t *u, const uint8_t *v, int32_t chromaStride, std::string &error);

} // namespace tavp6tool
