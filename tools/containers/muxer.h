// SPDX-License-Identifier: BSD-2-Clause
// Container writers for compressed VP6 frames, with a sound track in FLV and
// AVI: FLV, AVI and IVF.
//
// A writer is opened on a stream the caller keeps open (and closes), writes
// its header at once, then one record per packet, and on finish what follows
// the last frame.  When the stream can seek, finish goes back and fills in
// the header fields that depend on the whole file (frame counts, sizes, the
// FLV keyframe index); on a pipe those fields keep what could be known at
// the start (each writer says which).
//
// The sound comes from a feed the writer pulls from: before each frame it
// writes the sound packets that start no later than the frame (by their
// times rounded to milliseconds, as FLV stores them), and on finish the rest,
// so that the records are in time order and a sound track shorter or longer
// than the video is kept whole.  A packet's time comes from the samples
// before it, never from rounded packet times, so it does not drift.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "containers/audio_format.h"

namespace tavp6tool {

enum class ContainerFormat {
    Flv,
    Avi,
    Ivf,  // video only
    Null, // writes nothing (the file may be null), but reads the sound feed through
};

// The largest picture a writer takes: the largest VP6 codes (255
// macroblocks a side).
inline constexpr int32_t kMuxerMaxWidth = 4080;
inline constexpr int32_t kMuxerMaxHeight = 4080;

// The container named by a path's extension (.flv, .avi, .ivf, in any
// letter case); false when it names none.
bool containerForPath(const std::string &path, ContainerFormat &format);

// One packet of the sound track: an MP3 frame, or PCM samples (whole sample
// frames of every channel).
struct SoundPacket {
    const uint8_t *data = nullptr;
    size_t size = 0;
    uint32_t samples = 0; // per channel
};
// Gives the sound track's packets in order: 1 with `packet` set (its bytes
// valid until the next call), 0 at the end, -1 with error set.
using AudioFeed = std::function<int(SoundPacket &packet, std::string &error)>;

// The sample rates FLV stores PCM at (its rate field holds four).
inline constexpr uint32_t kFlvPcmRates[] = {5512, 11025, 22050, 44100};
// MP3's samples per frame at a sample rate: 1152 for MPEG-1 (32 kHz and
// up), 576 for MPEG-2 and 2.5.
inline constexpr uint32_t mp3SamplesPerFrame(uint32_t sampleRate) {
    return sampleRate >= 32000 ? 1152 : 576;
}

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
    // The sound track (FLV and AVI): codec None for none, Mp3 (MPEG-1, 2 or
    // 2.5 Layer III frames at one of MP3's rates) or PcmLittleEndian (8-bit
    // unsigned or 16-bit samples; in FLV at one of kFlvPcmRates), mono or
    // stereo, and the feed of its packets.
    AudioTrack audio;
    AudioFeed audioFeed;
    // Samples (at the track's rate) from the first frame to the first sound
    // packet.  FLV: the sound tags' times start there; AVI: the stream's
    // start field (in frames of MP3, so rounded to 1152 or 576 samples).
    int64_t audioDelay = 0;
    // MP3: the bitrate expected, for the headers written before the sound
    // (FLV audiodatarate, AVI average bytes per second) on a pipe; 0 when
    // unknown.  On a file they get the average of what was written.
    uint32_t audioKbps = 0;
};

// What a writer wrote of the sound track.
struct AudioWritten {
    int64_t packets = 0;
    int64_t samples = 0; // per channel
    uint64_t bytes = 0;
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
    explicit Muxer(const MuxerSettings &settings) : settings_(settings) {}
    virtual ~Muxer() = default;
    // Writes the sound packets due before the frame, then the frame.  False
    // with error set on a write error, a packet too large for the container,
    // a presentation index below 0 or not above the last one, or a failure of
    // the sound feed (its message as it gave it).
    bool writePacket(const Packet &packet, std::string &error);
    // Writes the rest of the sound and what follows the last frame, and
    // patches the header when the stream can seek; flushes, and leaves the
    // stream open.  A run that stops early (its input failed) leaves out
    // the rest of the sound (`restOfSound` false): the file ends with the
    // sound of its last frame.
    bool finish(std::string &error, bool restOfSound = true);
    const AudioWritten &audioWritten() const { return audioWritten_; }

protected:
    // The packet, whose index is at least nextIndex (one past the last
    // packet's, 0 at first); writePacket advances nextIndex after it.
    virtual bool writeFrame(const Packet &packet, std::string &error) = 0;
    // A sound packet that starts `samplesBefore` samples after the first
    // frame (the delay included).
    virtual bool writeAudio(const SoundPacket &packet, int64_t samplesBefore, std::string &error) = 0;
    virtual bool finishFile(std::string &error) = 0;
    // Milliseconds from the first frame to a sound sample, rounded.
    int64_t audioMilliseconds(int64_t samples) const;
    int64_t videoFrames() const { return nextIndex; }
    // Seconds of the sound written, its delay included (0 without sound).
    double audioSeconds() const;

    const MuxerSettings settings_;
    int64_t nextIndex = 0;
    AudioWritten audioWritten_;

private:
    // Writes sound packets while the next one starts no later than
    // `milliseconds` (all of them for a negative value).
    bool writeAudioUntil(int64_t milliseconds, std::string &error);
    bool checkAudioPacket(const SoundPacket &packet, bool tooLong, std::string &error) const;
    bool audioEnded_ = false;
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
std::unique_ptr<Muxer> openNullMuxer(const MuxerSettings &settings);

} // namespace tavp6tool
