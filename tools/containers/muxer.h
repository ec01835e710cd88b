// SPDX-License-Identifier: BSD-2-Clause
// Container writers for compressed VP6 frames: FLV, AVI and IVF.
//
// A writer is opened on a stream the caller keeps open (and closes), writes
// its header at once, then one record per packet, and on finish what follows
// the last frame.  When the stream can seek, finish goes back and fills in
// the header fields that depend on the whole file (frame counts, sizes, the
// FLV keyframe index); on a pipe those fields keep what could be known at
// the start (each writer says which).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tavp6tool {

enum class ContainerFormat {
    Flv,
    Avi,
    Ivf,
    Null, // writes nothing (the file may be null)
};

// The largest picture a writer takes: the largest VP6 codes (255
// macroblocks a side).
inline constexpr int32_t kMuxerMaxWidth = 4080;
inline constexpr int32_t kMuxerMaxHeight = 4080;

// The container named by a path's extension (.flv, .avi, .ivf, in any
// letter case); false when it names none.
bool containerForPath(const std::string &path, ContainerFormat &format);

struct MuxerSettings {
    int32_t width = 0; // the displayed size, at most kMuxerMaxWidth x kMuxerMaxHeight
    int32_t height = 0;
    uint32_t rateNumerator = 30; // frames per second, as a fraction
    uint32_t rateDenominator = 1;
    bool alpha = false; // a second frame with the opacity: FLV codec 5, else fourcc VP6A
    // FLV: keyframes the index at the start of the file makes room for (18
    // bytes each); a longer index goes to the end of the file instead.  0
    // chooses 256; at most 100000.
    int32_t keyframeCapacity = 0;
};

struct Packet {
    const uint8_t *data = nullptr; // one compressed frame
    size_t size = 0;
    const uint8_t *alphaData = nullptr; // the alpha frame, with alpha
    size_t alphaSize = 0;
    bool keyframe = false;
    int64_t index = 0; // presentation index: shown at index / frame rate seconds
};

class Muxer {
public:
    virtual ~Muxer() = default;
    // False with error set on a write error, a packet too large for the
    // container, or a presentation index below 0 or not above the last one.
    bool writePacket(const Packet &packet, std::string &error);
    // Writes what follows the last frame and patches the header when the
    // stream can seek; flushes, and leaves the stream open.
    virtual bool finish(std::string &error) = 0;

protected:
    // The packet, whose index is at least nextIndex (one past the last
    // packet's, 0 at first); writePacket advances nextIndex after it.
    virtual bool writeFrame(const Packet &packet, std::string &error) = 0;
    int64_t nextIndex = 0;
};

// Null with error set when the settings cannot be written or the header
// cannot be written to `file`.
std::unique_ptr<Muxer> openMuxer(ContainerFormat format, FILE *file, const MuxerSettings &settings,
                                 std::string &error);

// ---- shared by the writers

// The output stream: counts what is written, and rewrites earlier bytes when
// it can seek (a stream opened for appending cannot be rewritten: open it
// with "wb").
struct MuxerStream {
    FILE *file = nullptr;
    bool seekable = false;
    int64_t start = 0;     // the stream's position when the writer was opened
    uint64_t written = 0;  // bytes written since

    bool write(const std::vector<uint8_t> &bytes, std::string &error);
    bool write(const uint8_t *bytes, size_t size, std::string &error);
    // Only when seekable: overwrites bytes at `offset` (from `start`) and
    // returns to the end.
    bool patch(uint64_t offset, const std::vector<uint8_t> &bytes, std::string &error);
    bool flush(std::string &error);
};
MuxerStream openMuxerStream(FILE *file);

// Numbers appended to a byte vector (little endian: bytes past the eighth are 0).
void putBigEndian(std::vector<uint8_t> &out, uint64_t value, int bytes);
void putLittleEndian(std::vector<uint8_t> &out, uint64_t value, int bytes);
void putFourcc(std::vector<uint8_t> &out, const char *code);

// The record of a frame with alpha: the colour frame's size as 24 bits, big
// endian, then the colour frame and the alpha frame.  Without alpha, the
// frame alone.
size_t frameRecordSize(const Packet &packet, bool alpha);
bool writeFrameRecord(MuxerStream &output, const Packet &packet, bool alpha, std::string &error);
// The largest colour frame a record with alpha can hold.
inline constexpr size_t kMaxAlphaColourSize = (size_t(1) << 24) - 1;

// The stream's extra byte for the displayed size: the crop of the width
// (to whole macroblocks) in the high four bits, of the height in the low.
uint8_t cropByte(int32_t width, int32_t height);
// Milliseconds from the start for a presentation index.
int64_t presentationMilliseconds(int64_t index, uint32_t rateNumerator, uint32_t rateDenominator);

// A writer of type W made and its header written, or null.
template <class W>
std::unique_ptr<Muxer> startMuxer(const MuxerStream &output, const MuxerSettings &settings, std::string &error) {
    auto muxer = std::make_unique<W>(output, settings);
    if (!muxer->start(error))
        return nullptr;
    return muxer;
}
std::unique_ptr<Muxer> openFlvMuxer(MuxerStream output, const MuxerSettings &settings, std::string &error);
std::unique_ptr<Muxer> openAviMuxer(MuxerStream output, const MuxerSettings &settings, std::string &error);
std::unique_ptr<Muxer> openIvfMuxer(MuxerStream output, const MuxerSettings &settings, std::string &error);
std::unique_ptr<Muxer> openNullMuxer();

} // namespace tavp6tool
