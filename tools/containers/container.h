// SPDX-License-Identifier: BSD-2-Clause
// Compressed VP6 frames taken out of a container file, one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "containers/frame_header_info.h"
#include "files/byte_source.h"

namespace tavp6tool {

// One compressed frame.  Its bytes stay valid until the reader has returned
// one more frame (or, for a stream read from memory, as long as the memory).
struct CompressedFrame {
    const uint8_t *data;
    uint32_t size;
    const uint8_t *alphaData; // the alpha frame of a stream with alpha, else null
    uint32_t alphaSize;
    uint8_t extra; // the stream extra data byte (display crop), when hasExtra
    bool hasExtra;
    int64_t timestamp; // in the container's time units; -1 when unknown
    uint64_t endOffset; // input offset just past the frame's record, for progress
};

struct VideoStream {
    const char *container; // "FLV", "AVI" or "IVF"
    std::string codec;     // how the container names the codec
    bool hasAlpha;
    uint32_t rateNumerator; // frames per second as a fraction
    uint32_t rateDenominator;
    uint32_t declaredWidth; // 0 when the container does not say
    uint32_t declaredHeight;
    std::vector<CompressedFrame> frames; // filled only by readContainer
    std::vector<std::string> warnings;   // problems that did not stop reading, each once
};

// Adds a warning unless it is there already, so that the list stays short
// however often a damaged file repeats its fault.
void addWarning(VideoStream &stream, const std::string &warning);

// The frame buffers of a reader: a frame and the one read ahead of it.
struct FrameSlot {
    CompressedFrame frame{};
    std::vector<uint8_t> bytes;
    bool filled = false;
};

enum class ContainerKind { Flv, Avi, Ivf };

// An open list of an AVI file: where it ends, and what it holds.
struct AviList {
    uint64_t end;
    bool movie; // 'movi' or 'rec ': chunks are frames
};

struct ContainerReader {
    ByteSource *source = nullptr;
    ContainerKind kind = ContainerKind::Flv;
    VideoStream stream{};
    FrameSlot slots[2];
    int nextSlot = 0; // the slot returned next
    int64_t framesRead = 0;
    uint8_t head[12]{}; // the first bytes, read to recognise the container
    size_t headSize = 0;
    // FLV
    int flvCodec = -1;
    // AVI
    int aviVideoStream = -1;
    std::vector<AviList> aviLists;
    bool cutShort = false;
    // AVI and IVF carry no crop byte: it follows from the declared size and
    // the coded size of the last keyframe.
    FrameHeaderFacts lastKeyframe{};
    bool hasDerivedExtra = false;
    uint8_t derivedExtra = 0;
    std::vector<uint8_t> scratch; // headers and skipped records read into memory
};

// Recognises the container by its first bytes and reads its header, and for
// FLV the first frames; false with error set when the input cannot be used.
bool ContainerReader_open(ContainerReader &reader, ByteSource &source, std::string &error);
// 1 with `frame` set, 0 at the end, -1 with error set when the rest of the
// input cannot be read.  New warnings are appended to reader.stream.warnings.
int ContainerReader_next(ContainerReader &reader, CompressedFrame &frame, std::string &error);

// Reads every frame of a container in memory into stream.frames (pointing
// into `file`): for the tests and the in-memory callers.
bool readContainer(const uint8_t *file, size_t size, VideoStream &stream, std::string &error);
// The same, refusing any other container than the one named.
bool readFlv(const uint8_t *file, size_t size, VideoStream &stream, std::string &error);
bool readAvi(const uint8_t *file, size_t size, VideoStream &stream, std::string &error);
bool readIvf(const uint8_t *file, size_t size, VideoStream &stream, std::string &error);

// The readers of each container, behind ContainerReader.
bool FlvReader_open(ContainerReader &reader, std::string &error);
int FlvReader_next(ContainerReader &reader, FrameSlot &slot, std::string &error);
bool AviReader_open(ContainerReader &reader, std::string &error);
int AviReader_next(ContainerReader &reader, FrameSlot &slot, std::string &error);
bool IvfReader_open(ContainerReader &reader, std::string &error);
int IvfReader_next(ContainerReader &reader, FrameSlot &slot, std::string &error);

// A frame rate given as a decimal number (container metadata) as a fraction.
void frameRateFromDecimal(double framesPerSecond, uint32_t &numerator, uint32_t &denominator);

// The largest frame record a reader takes in; a larger size field is damage,
// and reading ends before it.
constexpr uint64_t kLargestFrameRecord = uint64_t(1) << 30;

} // namespace tavp6tool
