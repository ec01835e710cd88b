// SPDX-License-Identifier: BSD-2-Clause
// FLV: the 9-byte header, an onMetaData script tag, one video tag per frame
// (codec 4, or 5 with alpha: the frame type and codec byte, the crop byte,
// then the frame record), each tag followed by its size.  A sound track
// adds an audio tag per packet (the sound byte: format 2 MP3, 14 MP3 at
// 8 kHz or 3 PCM little-endian, the rate field, 16 or 8 bits, mono or
// stereo; then the packet), and its fields to onMetaData.  The rate field
// holds four rates: for MP3 it names the MPEG version's group (44 kHz for
// MPEG-1, 22 for MPEG-2, 11 for MPEG-2.5), as the frames carry the exact rate.
//
// The script tag at the start is written first with room for the keyframe
// index (settings.keyframeCapacity entries).  On finish, a stream that can
// seek gets it rewritten in place with the duration, file size and index,
// padded to its size by a "padding" string; when the index does not fit,
// the tag at the start gets everything else and a full onMetaData tag with
// the index follows the last frame.  On a pipe the tag at the start keeps a
// duration and file size of 0 and an empty index, and the full tag follows
// the last frame.
#include <algorithm>
#include <cstring>

#include "containers/flv_format.h"
#include "containers/muxer.h"

namespace tavp6tool {
namespace {

using flv::kCodecVp6;
using flv::kCodecVp6Alpha;
constexpr uint8_t kTagAudio = 8;
constexpr uint8_t kSoundPcmLittleEndian = 3;
constexpr uint8_t kSoundMp3 = 2;
constexpr uint8_t kSoundMp3At8k = 14;
// Tag times are 32-bit signed milliseconds: 24.8 days.
constexpr int64_t kMostMilliseconds = INT32_MAX;
using flv::kTagHeaderSize;
using flv::kTagScript;
using flv::kTagVideo;
constexpr uint32_t kMaxTagData = (1u << 24) - 1;
constexpr int32_t kDefaultKeyframeCapacity = 256;
constexpr int32_t kMostKeyframeCapacity = 100000; // 1.8 MB of room
// The padding entry at its shortest: the name's size and "padding", the
// long-string marker and its size.
constexpr size_t kPaddingEntrySize = 2 + 7 + 1 + 4;

void putKey(std::vector<uint8_t> &out, const char *name) {
    const size_t length = std::strlen(name);
    putBigEndian(out, length, 2);
    out.insert(out.end(), name, name + length);
}

void putNumber(std::vector<uint8_t> &out, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    out.push_back(0); // number
    putBigEndian(out, bits, 8);
}

void putNumberArray(std::vector<uint8_t> &out, const std::vector<double> &values) {
    out.push_back(10); // strict array
    putBigEndian(out, values.size(), 4);
    for (const double value : values) putNumber(out, value);
}

void putBoolean(std::vector<uint8_t> &out, bool value) {
    out.push_back(1); // boolean
    out.push_back(value ? 1 : 0);
}

void putObjectEnd(std::vector<uint8_t> &out) {
    putBigEndian(out, 0x000009, 3);
}

struct Metadata {
    double duration = 0;
    double fileSize = 0;
    double audioKbps = 0;
    bool withIndex = false;
    std::vector<double> positions; // of the keyframes' tags, from the start of the file
    std::vector<double> times;     // in seconds
};

// The sound format's number, as the sound byte and onMetaData give it.
uint8_t soundFormat(const AudioTrack &audio) {
    if (audio.codec == AudioCodec::PcmLittleEndian)
        return kSoundPcmLittleEndian;
    return audio.sampleRate == 8000 ? kSoundMp3At8k : kSoundMp3;
}

// The first byte of every audio tag's data.
uint8_t soundByte(const AudioTrack &audio) {
    int rateField = 0;
    if (audio.codec == AudioCodec::PcmLittleEndian) {
        while (kFlvPcmRates[rateField] != audio.sampleRate) ++rateField;
    } else {
        rateField = audio.sampleRate >= 32000 ? 3 : audio.sampleRate >= 16000 ? 2 : 1;
    }
    const bool sixteenBits = audio.codec == AudioCodec::Mp3 || audio.bitsPerSample == 16;
    return uint8_t(soundFormat(audio) << 4 | rateField << 2 | int(sixteenBits) << 1 | int(audio.channels == 2));
}

class FlvMuxer final : public Muxer {
public:
    FlvMuxer(MuxerStream output, const MuxerSettings &settings) : Muxer(settings), output_(output) {}

    bool start(std::string &error) {
        // Version 1; flags: video, and audio with a sound track.
        std::vector<uint8_t> header = {'F', 'L', 'V', 1, uint8_t(hasAudio() ? 0x05 : 0x01)};
        putBigEndian(header, 9, 4);
        putBigEndian(header, 0, 4); // no tag before the first
        const int32_t capacity = settings_.keyframeCapacity <= 0 ? kDefaultKeyframeCapacity
                                 : settings_.keyframeCapacity > kMostKeyframeCapacity ? kMostKeyframeCapacity
                                                                                      : settings_.keyframeCapacity;
        Metadata room;
        room.withIndex = true;
        room.positions.assign(size_t(capacity), 0.0);
        room.times.assign(size_t(capacity), 0.0);
        reservedSize_ = metadataBody(room).size() + kPaddingEntrySize;
        metadataOffset_ = header.size();
        Metadata empty;
        empty.withIndex = true;
        empty.audioKbps = declaredAudioKbps();
        return output_.write(header, error) && writeMetadataTag(empty, reservedSize_, 0, error);
    }

protected:
    bool writeFrame(const Packet &packet, std::string &error) override {
        const size_t dataSize = 2 + frameRecordSize(packet, settings_.alpha);
        if (dataSize > kMaxTagData) {
            error = "a frame of " + std::to_string(packet.size) + " bytes is too large for an FLV tag";
            return false;
        }
        const int64_t milliseconds =
            presentationMilliseconds(packet.index, settings_.rateNumerator, settings_.rateDenominator);
        if (!checkTime(milliseconds, error))
            return false;
        lastMilliseconds_ = std::max(lastMilliseconds_, milliseconds);
        if (packet.keyframe) {
            index_.positions.push_back(double(output_.written));
            index_.times.push_back(double(milliseconds) / 1000.0);
        }
        std::vector<uint8_t> tag = tagHeader(kTagVideo, dataSize, milliseconds);
        tag.push_back(uint8_t((packet.keyframe ? 0x10 : 0x20) |
                              (settings_.alpha ? kCodecVp6Alpha : kCodecVp6)));
        tag.push_back(cropByte(settings_.width, settings_.height));
        std::vector<uint8_t> size;
        putBigEndian(size, kTagHeaderSize + dataSize, 4);
        return output_.write(tag, error) && writeFrameRecord(output_, packet, settings_.alpha, error) &&
               output_.write(size, error);
    }

    bool writeAudio(const SoundPacket &packet, int64_t samplesBefore, std::string &error) override {
        if (1 + packet.size > kMaxTagData) {
            error = "a sound packet of " + std::to_string(packet.size) + " bytes is too large for an FLV tag";
            return false;
        }
        const int64_t milliseconds = audioMilliseconds(samplesBefore);
        if (!checkTime(milliseconds, error))
            return false;
        lastMilliseconds_ = std::max(lastMilliseconds_, milliseconds);
        std::vector<uint8_t> tag = tagHeader(kTagAudio, 1 + packet.size, milliseconds);
        tag.push_back(soundByte(settings_.audio));
        std::vector<uint8_t> size;
        putBigEndian(size, kTagHeaderSize + 1 + packet.size, 4);
        return output_.write(tag, error) && output_.write(packet.data, packet.size, error) &&
               output_.write(size, error);
    }

    bool finishFile(std::string &error) override {
        const double videoSeconds =
            double(videoFrames()) * double(settings_.rateDenominator) / double(settings_.rateNumerator);
        index_.duration = std::max(videoSeconds, audioSeconds());
        index_.audioKbps = declaredAudioKbps();
        if (settings_.audio.codec == AudioCodec::Mp3 && audioWritten_.samples > 0)
            index_.audioKbps = double(audioWritten_.bytes) * 8.0 * settings_.audio.sampleRate /
                               double(audioWritten_.samples) / 1000.0;
        index_.withIndex = true;
        const bool fits = output_.seekable && metadataBody(index_).size() + kPaddingEntrySize <= reservedSize_;
        if (!fits) {
            // The full tag goes after the last frame; the file size counts it.
            index_.fileSize = double(output_.written + kTagHeaderSize + metadataBody(index_).size() + 4);
            if (!writeMetadataTag(index_, 0, lastMilliseconds_, error))
                return false;
        } else {
            index_.fileSize = double(output_.written);
        }
        if (output_.seekable) {
            Metadata head = index_;
            head.withIndex = fits;
            if (!output_.patch(metadataOffset_, metadataTag(head, reservedSize_), error))
                return false;
        }
        return output_.flush(error);
    }

private:
    bool hasAudio() const { return settings_.audio.codec != AudioCodec::None; }

    // PCM's exact rate; MP3's expected one.
    double declaredAudioKbps() const {
        const AudioTrack &audio = settings_.audio;
        if (audio.codec == AudioCodec::PcmLittleEndian)
            return double(audio.sampleRate) * audio.channels * audio.bitsPerSample / 1000.0;
        return settings_.audioKbps;
    }

    static bool checkTime(int64_t milliseconds, std::string &error) {
        if (milliseconds <= kMostMilliseconds)
            return true;
        error = "FLV times end at 2^31 milliseconds (24.8 days)";
        return false;
    }

    std::vector<uint8_t> tagHeader(uint8_t type, size_t dataSize, int64_t milliseconds) const {
        std::vector<uint8_t> tag;
        tag.push_back(type);
        putBigEndian(tag, dataSize, 3);
        putBigEndian(tag, uint64_t(milliseconds) & 0xffffff, 3);
        tag.push_back(uint8_t(uint64_t(milliseconds) >> 24));
        putBigEndian(tag, 0, 3); // stream id
        return tag;
    }

    // The script data: the name, then an array of the fields.
    std::vector<uint8_t> metadataBody(const Metadata &metadata, size_t paddedTo = 0) const {
        std::vector<uint8_t> body;
        body.push_back(2); // string
        putKey(body, "onMetaData");
        body.push_back(8); // array of named entries
        const size_t countAt = body.size();
        putBigEndian(body, 0, 4);
        uint32_t entries = 0;
        const auto number = [&](const char *name, double value) {
            putKey(body, name);
            putNumber(body, value);
            ++entries;
        };
        number("duration", metadata.duration);
        number("width", settings_.width);
        number("height", settings_.height);
        number("framerate", double(settings_.rateNumerator) / double(settings_.rateDenominator));
        number("videocodecid", settings_.alpha ? kCodecVp6Alpha : kCodecVp6);
        if (hasAudio()) {
            const AudioTrack &audio = settings_.audio;
            number("audiocodecid", soundFormat(audio));
            number("audiosamplerate", audio.sampleRate);
            number("audiosamplesize", audio.codec == AudioCodec::Mp3 ? 16 : audio.bitsPerSample);
            putKey(body, "stereo");
            putBoolean(body, audio.channels == 2);
            ++entries;
            number("audiodatarate", metadata.audioKbps);
        }
        number("filesize", metadata.fileSize);
        if (metadata.withIndex) {
            putKey(body, "keyframes");
            body.push_back(3); // object
            putKey(body, "filepositions");
            putNumberArray(body, metadata.positions);
            putKey(body, "times");
            putNumberArray(body, metadata.times);
            putObjectEnd(body);
            ++entries;
        }
        if (paddedTo > 0) {
            const size_t fill = paddedTo - body.size() - kPaddingEntrySize - 3;
            putKey(body, "padding");
            body.push_back(12); // long string
            putBigEndian(body, fill, 4);
            body.insert(body.end(), fill, ' ');
            ++entries;
        }
        putObjectEnd(body);
        for (int i = 0; i < 4; ++i) body[countAt + size_t(i)] = uint8_t(entries >> (24 - 8 * i));
        return body;
    }

    // At the start with time 0; after the last tag with that tag's time,
    // so that times never go back.
    std::vector<uint8_t> metadataTag(const Metadata &metadata, size_t paddedTo, int64_t milliseconds = 0) const {
        const std::vector<uint8_t> body = metadataBody(metadata, paddedTo);
        std::vector<uint8_t> tag = tagHeader(kTagScript, body.size(), milliseconds);
        tag.insert(tag.end(), body.begin(), body.end());
        putBigEndian(tag, kTagHeaderSize + body.size(), 4);
        return tag;
    }

    bool writeMetadataTag(const Metadata &metadata, size_t paddedTo, int64_t milliseconds, std::string &error) {
        return output_.write(metadataTag(metadata, paddedTo, milliseconds), error);
    }

    MuxerStream output_;
    size_t reservedSize_ = 0;
    uint64_t metadataOffset_ = 0;
    int64_t lastMilliseconds_ = 0;
    Metadata index_;
};

} // namespace

std::unique_ptr<Muxer> openFlvMuxer(MuxerStream output, const MuxerSettings &settings, std::string &error) {
    return startMuxer<FlvMuxer>(output, settings, error);
}

} // namespace tavp6tool
