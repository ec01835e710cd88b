// SPDX-License-Identifier: BSD-2-Clause
// Compressed VP6 frames, and the packets of a sound track, taken out of a
// container file one at a time in the order the file holds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "containers/audio_format.h"
#include "containers/frame_header_info.h"
#include "files/byte_source.h"

namespace tavp6tool {

// One compressed frame.  Its bytes stay valid until the next call to the
// reader (or, for a stream read from memory, as long as the memory).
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

// One packet of the sound track as the file stores it (an FLV audio tag's
// data after its format bytes, an AVI chunk); its bytes stay valid as a
// frame's do.
struct AudioPacket {
    const uint8_t *data;
    uint32_t size;
    int64_t timestampUs; // when it starts, in microseconds; -1 when unknown
    int64_t durationUs;  // how long its sound lasts; -1 when the format does not tell
    bool isConfig;       // an AAC sequence header (the AudioSpecificConfig): no sound
    bool otherFormat;    // an FLV tag whose format, rate, size or channels differ from the track's
    uint64_t endOffset;  // input offset just past its record
};

// What the reader returns: a video frame or a sound packet.
struct ContainerPacket {
    bool isAudio;
    CompressedFrame frame;
    AudioPacket audio;
};

struct VideoStream {
    const char *container; // "FLV", "AVI" or "IVF"
    std::string codec;     // how the container names the codec
    bool hasAlpha;
    uint32_t rateNumerator; // frames per second as a fraction
    uint32_t rateDenominator;
    // When the first frame shows, on the time line of the sound's
    // timestamps (FLV: its tag's time; AVI: 0, where both streams start).
    int64_t firstFrameUs = 0;
    uint32_t declaredWidth; // 0 when the container does not say
    uint32_t declaredHeight;
    uint32_t declaredFrames;  // the frame count of the header (AVI, IVF); 0 when it does not say
    double declaredSeconds;   // the duration of the metadata (FLV); 0 when it does not say
    std::vector<CompressedFrame> frames; // filled only by readContainer
    std::vector<std::string> warnings;   // problems that did not stop reading, each once
    // The sound track (codec None when the file has none), as its header or
    // first packets say.
    AudioTrack audio;
    std::vector<AudioPacket> audioPackets; // filled only by readContainer
};

// Adds a warning unless it is there already, so that the list stays short
// however often a damaged file repeats its fault.
void addWarning(VideoStream &stream, const std::string &warning);

// A packet and the bytes it points into (when read from a file or pipe).
struct PacketSlot {
    ContainerPacket packet{};
    std::vector<uint8_t> bytes;
};

enum class ContainerKind { Flv, Avi, Ivf };

// An open list of an AVI file: where it ends, and what it holds.
struct AviList {
    uint64_t end;
    bool movie;      // 'movi' or 'rec ': chunks are frames and sound
    bool untilEnd;   // written to a pipe, its size unknown: it lasts to the end of the input
};

// The sound stream of an AVI file: how its chunks count time.
struct AviAudioClock {
    uint32_t scale = 0; // a unit of the stream lasts scale / rate seconds
    uint32_t rate = 0;
    uint32_t sampleSize = 0; // bytes per unit; 0: each chunk is one unit
    uint32_t bytesPerSecond = 0;
    double startSeconds = 0; // the stream's start field: when its first chunk plays
    uint64_t bytes = 0;  // of the chunks so far
    uint64_t chunks = 0;
};

struct ContainerReader {
    ByteSource *source = nullptr;
    ContainerKind kind = ContainerKind::Flv;
    VideoStream stream{};
    // Packets read while opening (to learn the codec, the frame rate and the
    // sound format), returned first; then the packet returned last.
    std::deque<PacketSlot> ahead;
    PacketSlot current;
    int64_t framesRead = 0;
    uint8_t head[12]{}; // the first bytes, read to recognise the container
    size_t headSize = 0;
    // FLV
    int flvCodec = -1;
    int flvAudioByte = -1; // the first audio tag's format byte
    Mp3FrameScanner flvMp3; // the MP3 frames across the audio tags
    // AVI
    int aviVideoStream = -1;
    int aviAudioStream = -1;
    int64_t aviVideoChunks = 0; // of the video stream, empty ones included: a frame's time
    AviAudioClock aviAudio;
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
// 1 with `packet` set to the next video frame or sound packet, 0 at the end,
// -1 with error set when the rest of the input cannot be read.  New warnings
// are appended to reader.stream.warnings.
int ContainerReader_nextPacket(ContainerReader &reader, ContainerPacket &packet, std::string &error);
// The same for the video frames alone (sound packets are passed over).
int ContainerReader_next(ContainerReader &reader, CompressedFrame &frame, std::string &error);

// Reads every frame and sound packet of a container in memory into
// stream.frames and stream.audioPackets (pointing into `file`): for the
// tests and the in-memory callers.
bool readContainer(const uint8_t *file, size_t size, VideoStream &stream, std::string &error);
// The same, refusing any other container than the one named.
bool readFlv(const uint8_t *file, size_t size, VideoStream &stream, std::string &error);
bool readAvi(const uint8_t *file, size_t size, VideoStream &stream, std::string &error);
bool readIvf(const uint8_t *file, size_t size, VideoStream &stream, std::string &error);

// The readers of each container, behind ContainerReader: each next fills
// the slot with one packet.
bool FlvReader_open(ContainerReader &reader, std::string &error);
int FlvReader_next(ContainerReader &reader, PacketSlot &slot, std::string &error);
bool AviReader_open(ContainerReader &reader, std::string &error);
int AviReader_next(ContainerReader &reader, PacketSlot &slot, std::string &error);
bool IvfReader_open(ContainerReader &reader, std::string &error);
int IvfReader_next(ContainerReader &reader, PacketSlot &slot, std::string &error);

// A frame rate given as a decimal number (container metadata) as a fraction.
void frameRateFromDecimal(double framesPerSecond, uint32_t &numerator, uint32_t &denominator);

// The largest frame record a reader takes in; a larger size field is damage,
// and reading ends before it.
constexpr uint64_t kLargestFrameRecord = uint64_t(1) << 30;
// What opening may read ahead of the packets it returns (for a file whose
// first video or sound comes late): packets and their bytes.
constexpr size_t kLargestLookAheadCount = 4096;
constexpr uint64_t kLargestLookAheadBytes = uint64_t(16) << 20;

} // namespace tavp6tool
