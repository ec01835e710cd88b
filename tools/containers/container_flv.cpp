// SPDX-License-Identifier: BSD-2-Clause
// FLV: a 9-byte header, then tags, each followed by its 4-byte size.
#include <cstring>

#include "containers/byte_order.h"
#include "containers/container.h"
#include "containers/flv_format.h"
#include "containers/fourcc.h"

namespace tavp6tool {
namespace {

using flv::kCodecVp6;
using flv::kCodecVp6Alpha;
using flv::kFileHeaderSize;
using flv::kTagHeaderSize;
constexpr int kTagTypeAudio = 8;
constexpr int kTagTypeScript = flv::kTagScript;
constexpr int kTagTypeVideo = flv::kTagVideo;
constexpr uint32_t kFlvAac = 10;
constexpr uint8_t kHeaderHasAudio = 4; // in the header's flags byte

// A number of an onMetaData script tag (`key` is its name as stored: a
// 16-bit length, then the letters), or 0.
template <size_t kKeySize> double metadataNumber(const uint8_t *data, size_t size, const char (&key)[kKeySize]) {
    constexpr size_t kStoredSize = kKeySize - 1;
    for (size_t i = 0; i + kStoredSize + 9 <= size; ++i) {
        if (std::memcmp(data + i, key, kStoredSize) != 0 || data[i + kStoredSize] != 0)
            continue;
        const uint64_t bits = readBigEndian64(data + i + kStoredSize + 1);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    return 0.0;
}

// The rate an FLV sound format has whatever its rate bits say, or 0.
uint32_t fixedSampleRate(AudioCodec codec, uint32_t flvFormat) {
    switch (codec) {
    case AudioCodec::Nellymoser8k:
    case AudioCodec::G711ALaw:
    case AudioCodec::G711MuLaw:
        return 8000;
    case AudioCodec::Nellymoser16k:
    case AudioCodec::Speex:
        return 16000;
    default:
        return flvFormat == 14 ? 8000 : 0;
    }
}

// The first MPEG audio frame header among the first bytes of `data`.
bool findMp3Header(const uint8_t *data, uint32_t size, Mp3FrameHeader &header) {
    constexpr uint32_t kSearched = 4096;
    for (uint32_t i = 0; i + 4 <= size && i < kSearched; ++i) {
        if (parseMp3FrameHeader(data + i, header))
            return true;
    }
    return false;
}

// The sound track, from the first audio tag: its format byte and data.
void describeTrack(AudioTrack &track, uint8_t formatByte, const uint8_t *data, uint32_t size) {
    static constexpr uint32_t kRates[4] = {5512, 11025, 22050, 44100};
    const uint32_t format = formatByte >> 4;
    track.codec = audioCodecOfFlvFormat(format);
    track.formatCode = format;
    const uint32_t fixed = fixedSampleRate(track.codec, format);
    track.sampleRate = fixed != 0 ? fixed : kRates[formatByte >> 2 & 3];
    track.channels = (formatByte & 1) != 0 ? 2 : 1;
    const bool pcm = track.codec == AudioCodec::PcmPlatformEndian || track.codec == AudioCodec::PcmLittleEndian;
    const bool g711 = track.codec == AudioCodec::G711ALaw || track.codec == AudioCodec::G711MuLaw;
    track.bitsPerSample = pcm ? ((formatByte & 2) != 0 ? 16 : 8) : g711 ? 8 : 0;
    Mp3FrameHeader mp3;
    if (track.codec == AudioCodec::Mp3 && findMp3Header(data, size, mp3)) {
        // The rate bits cannot tell 48 kHz, 32 kHz or the rates of MPEG-2.
        track.sampleRate = mp3.sampleRate;
        track.channels = mp3.channels;
    }
}

// An AAC sequence header: the configuration gives the rate and channels
// (the tag's bits always say 44 kHz stereo).
void configureAac(AudioTrack &track, const uint8_t *data, uint32_t size) {
    track.codecConfig.assign(data, data + size);
    AacConfig config;
    if (!parseAacConfig(data, size, config))
        return;
    if (config.outputSampleRate != 0)
        track.sampleRate = config.outputSampleRate;
    if (config.channels != 0)
        track.channels = config.channels;
}

// How long the sound of a packet lasts, where its format tells.
int64_t packetDuration(ContainerReader &reader, const uint8_t *data, uint32_t size, bool config) {
    const AudioTrack &track = reader.stream.audio;
    const uint32_t channels = track.channels != 0 ? track.channels : 1;
    if (track.sampleRate == 0)
        return -1;
    const auto fromSamples = [&](uint64_t samples, uint32_t rate) {
        return int64_t((samples * 1000000 + rate / 2) / rate);
    };
    switch (track.codec) {
    case AudioCodec::PcmPlatformEndian:
    case AudioCodec::PcmLittleEndian:
    case AudioCodec::G711ALaw:
    case AudioCodec::G711MuLaw:
        return fromSamples(size / (channels * (track.bitsPerSample / 8)), track.sampleRate);
    case AudioCodec::Mp3:
        return int64_t(Mp3FrameScanner_add(reader.flvMp3, data, size) * 1e6 + 0.5);
    case AudioCodec::Aac: {
        if (config)
            return 0;
        AacConfig aac;
        if (parseAacConfig(track.codecConfig.data(), track.codecConfig.size(), aac) && aac.sampleRate != 0)
            return fromSamples(aac.samplesPerFrame, aac.sampleRate);
        return fromSamples(1024, track.sampleRate);
    }
    default:
        return -1;
    }
}

// Fills `slot` with an audio tag's packet; 0 when the tag holds no sound to
// return (empty, or an AAC packet of another type).
int audioPacket(ContainerReader &reader, PacketSlot &slot, const uint8_t *data, uint32_t size,
                int64_t timestamp) {
    if (size == 0)
        return 0;
    AudioTrack &track = reader.stream.audio;
    const uint8_t formatByte = data[0];
    const bool aac = formatByte >> 4 == kFlvAac;
    uint32_t skipped = aac ? 2 : 1;
    if (size < skipped)
        return 0;
    const uint8_t *payload = data + skipped;
    const uint32_t payloadSize = size - skipped;
    const bool first = reader.flvAudioByte < 0;
    if (first) {
        reader.flvAudioByte = formatByte;
        describeTrack(track, formatByte, payload, payloadSize);
    }
    const bool otherFormat = formatByte != reader.flvAudioByte;
    if (otherFormat)
        addWarning(reader.stream, "the sound format changes within the file (from " +
                                      audioCodecName(track.codec, track.formatCode) + " to " +
                                      audioCodecName(audioCodecOfFlvFormat(formatByte >> 4), formatByte >> 4) +
                                      ", or its rate or channels); the tags of the other format are passed over "
                                      "when the sound is written");
    const bool config = aac && data[1] == 0;
    if (aac && data[1] != 0 && data[1] != 1) {
        addWarning(reader.stream, "an AAC audio tag of packet type " + std::to_string(data[1]) +
                                      " (neither sequence header nor raw data) is passed over");
        return 0;
    }
    if (config && !otherFormat)
        configureAac(track, payload, payloadSize);
    AudioPacket &packet = slot.packet.audio;
    packet = AudioPacket{};
    packet.data = payload;
    packet.size = payloadSize;
    packet.timestampUs = timestamp * 1000;
    packet.isConfig = config;
    packet.otherFormat = otherFormat;
    packet.durationUs = otherFormat ? -1 : packetDuration(reader, payload, payloadSize, config);
    packet.endOffset = reader.source->position;
    slot.packet.isAudio = true;
    return 1;
}

// Fills `slot` with a video tag's frame; -1 with error set when the tag is
// not VP6.
int videoFrame(ContainerReader &reader, PacketSlot &slot, const uint8_t *data, uint32_t dataSize,
               int64_t timestamp, std::string &error) {
    CompressedFrame &frame = slot.packet.frame;
    frame = CompressedFrame{};
    frame.timestamp = timestamp;
    frame.endOffset = reader.source->position;
    slot.packet.isAudio = false;
    if (dataSize == 0) {
        // Nothing but a tag header: still one decode call, of no bytes.  It
        // says nothing of the codec.
        frame.data = data;
        return 1;
    }
    const int tagCodec = data[0] & 0x0f;
    if (tagCodec != kCodecVp6 && tagCodec != kCodecVp6Alpha) {
        error = "no VP6 video stream (the video codec id is " + std::to_string(tagCodec) + ")";
        return -1;
    }
    if (reader.flvCodec >= 0 && tagCodec != reader.flvCodec) {
        error = "the video codec changes within the file";
        return -1;
    }
    reader.flvCodec = tagCodec;
    // The codec byte, then the adjustment byte (the stream extra data).
    frame.hasExtra = dataSize >= 2;
    frame.extra = frame.hasExtra ? data[1] : 0;
    const uint32_t skipped = frame.hasExtra ? 2 : 1;
    if (!splitAlphaFrame(data + skipped, dataSize - skipped, tagCodec == kCodecVp6Alpha, frame))
        addWarning(reader.stream, "a frame's alpha offset lies beyond its tag");
    return 1;
}

// Reads tags up to the next video or audio tag and fills `slot` with its
// packet.  `metadataRate` receives the rate of a script tag read on the way.
int readTag(ContainerReader &reader, PacketSlot &slot, double *metadataRate, std::string &error) {
    ByteSource &source = *reader.source;
    VideoStream &stream = reader.stream;
    while (true) {
        uint8_t tag[kTagHeaderSize];
        const size_t headerBytes = ByteSource_read(source, tag, sizeof tag);
        if (headerBytes < sizeof tag)
            return 0;
        const int type = tag[0] & 0x1f;
        const uint32_t declaredSize = readBigEndian24(tag + 1);
        const int64_t timestamp = int64_t(readBigEndian24(tag + 4)) | int64_t(tag[7]) << 24;
        if (type != kTagTypeVideo && type != kTagTypeAudio && (type != kTagTypeScript || metadataRate == nullptr)) {
            if (ByteSource_skip(source, uint64_t(declaredSize) + 4) < uint64_t(declaredSize))
                addWarning(stream, "the last tag is cut short");
            continue;
        }
        uint64_t got = 0;
        const uint8_t *data = ByteSource_take(source, declaredSize, slot.bytes, got);
        const uint32_t dataSize = uint32_t(got);
        if (got < declaredSize)
            // The packet of a cut tag is taken from the bytes that are there.
            addWarning(stream, "the last tag is cut short");
        ByteSource_skip(source, 4);
        if (type == kTagTypeScript) {
            if (*metadataRate == 0.0)
                *metadataRate = metadataNumber(data, dataSize, "\x00\x09" "framerate");
            if (stream.declaredSeconds == 0.0) {
                const double seconds = metadataNumber(data, dataSize, "\x00\x08" "duration");
                // NaN and the infinities are no duration.
                stream.declaredSeconds = seconds > 0.0 && seconds < 1e12 ? seconds : 0.0;
            }
            continue;
        }
        if (type == kTagTypeVideo)
            return videoFrame(reader, slot, data, dataSize, timestamp, error);
        if (audioPacket(reader, slot, data, dataSize, timestamp) > 0)
            return 1;
    }
}

} // namespace

bool FlvReader_open(ContainerReader &reader, std::string &error) {
    VideoStream &stream = reader.stream;
    stream.container = "FLV";
    const uint32_t headerSize = readBigEndian32(reader.head + 5);
    const bool headerHasAudio = (reader.head[4] & kHeaderHasAudio) != 0;
    // Tags start after the header and the first (zero) previous-tag size.
    const uint64_t tagsStart = uint64_t(headerSize < kFileHeaderSize ? kFileHeaderSize : headerSize) + 4;
    ByteSource_skip(*reader.source, tagsStart - reader.headSize);
    // Packets are read ahead until the codec is known (the first video tag
    // that is not empty), two video tags give the frame rate when no
    // metadata does, and, in a file whose header says it has sound, the
    // first audio tag tells its format; within bounds, so that a file of
    // another kind cannot make it hold much.
    double metadataRate = 0.0;
    const CompressedFrame *videoTags[2] = {nullptr, nullptr};
    int videoTagsSeen = 0;
    uint64_t bytesAhead = 0;
    bool boundReached = false;
    while (reader.flvCodec < 0 || videoTagsSeen < 2 || (headerHasAudio && reader.flvAudioByte < 0)) {
        if (reader.ahead.size() >= kLargestLookAheadCount || bytesAhead >= kLargestLookAheadBytes) {
            boundReached = true;
            break;
        }
        PacketSlot slot;
        const int result = readTag(reader, slot, &metadataRate, error);
        if (result < 0)
            return false;
        if (result == 0)
            break;
        bytesAhead += slot.bytes.size() + sizeof slot;
        reader.ahead.push_back(std::move(slot));
        const ContainerPacket &packet = reader.ahead.back().packet;
        if (!packet.isAudio && videoTagsSeen < 2)
            videoTags[videoTagsSeen] = &packet.frame;
        videoTagsSeen += !packet.isAudio;
    }
    if (videoTagsSeen == 0) {
        error = boundReached ? "no VP6 video stream (no video tag in the first " +
                                   std::to_string(kLargestLookAheadBytes >> 20) + " MB)"
                             : "no VP6 video stream";
        return false;
    }
    if (videoTags[0]->timestamp > 0)
        stream.firstFrameUs = videoTags[0]->timestamp * 1000;
    stream.hasAlpha = reader.flvCodec == kCodecVp6Alpha;
    stream.codec = stream.hasAlpha ? "VP6 with alpha (FLV codec 5)" : "VP6 (FLV codec 4)";
    if (metadataRate > 0.0) {
        frameRateFromDecimal(metadataRate, stream.rateNumerator, stream.rateDenominator);
    } else if (videoTags[1] != nullptr && videoTags[1]->timestamp > videoTags[0]->timestamp) {
        // Timestamps are milliseconds.
        frameRateFromDecimal(1000.0 / double(videoTags[1]->timestamp - videoTags[0]->timestamp),
                             stream.rateNumerator, stream.rateDenominator);
    } else {
        frameRateFromDecimal(0.0, stream.rateNumerator, stream.rateDenominator);
    }
    return true;
}

int FlvReader_next(ContainerReader &reader, PacketSlot &slot, std::string &error) {
    return readTag(reader, slot, nullptr, error);
}

} // namespace tavp6tool
