// SPDX-License-Identifier: BSD-2-Clause
// libFuzzer target: the FLV and AVI writers.  The input chooses the
// container, the picture's size and rate, alpha, a sound track (none, PCM of
// 8 or 16 bits, mono or stereo, at a rate the container takes, or MP3 at any
// of its rates), its delay, and a list of frames (sizes, keyframe flags,
// skipped indices, bytes) and sound packets; they are written to a stream
// that can seek or to one that cannot (as a pipe).  The file must read back
// through tavp6dec's readers to exactly the frames written, at their times,
// and walked by the tests' own walker it must hold exactly the sound packets
// written, each at the time its samples say, all records in time order, and
// an index (FLV keyframes, AVI idx1) that points at them.
//
// Layout: byte 0 bit 0 AVI (else FLV), bit 1 alpha, bit 2 a stream that
// cannot seek, bits 3-5 the sound (kSounds); byte 1 the sound's rate (of
// its list), the picture size (bits 4-5, kSizes) and rate (bits 6-7,
// kFrameRates); byte 2 the sound's delay in 1/64 s; then records: a byte
// (bit 0 sound, else a frame; a frame's bit 1 keyframe, bits 2-3 indices
// skipped before it), two bytes of size, and the bytes (taken from what
// follows, repeated when the input ends).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "containers/container.h"
#include "containers/muxer.h"
#include "fuzz_check.h"
#include "support/container_walk.h"

namespace {

using namespace tavp6tool;
using Bytes = std::vector<uint8_t>;

using tavp6::fuzz::check;

struct SoundKind {
    AudioCodec codec;
    uint16_t channels, bits;
};
constexpr SoundKind kSounds[8] = {
    {AudioCodec::None, 0, 0},             {AudioCodec::PcmLittleEndian, 1, 8},
    {AudioCodec::PcmLittleEndian, 2, 16}, {AudioCodec::PcmLittleEndian, 1, 16},
    {AudioCodec::PcmLittleEndian, 2, 8},  {AudioCodec::Mp3, 1, 16},
    {AudioCodec::Mp3, 2, 16},             {AudioCodec::None, 0, 0},
};
constexpr uint32_t kAviPcmRates[4] = {8000, 44100, 48000, 12345};
constexpr uint32_t kMp3Rates[9] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
constexpr int32_t kSizes[4][2] = {{175, 141}, {1, 1}, {4080, 4080}, {33, 2000}};
constexpr uint32_t kFrameRates[4][2] = {{25, 1}, {30000, 1001}, {1, 1}, {1000, 7}};

struct Frame {
    Bytes colour, alpha;
    bool keyframe;
    int64_t index;
};

// Reads `size` bytes of the input from `at`, repeated past its end.
Bytes take(const uint8_t *data, size_t size, size_t &at, size_t count) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = size > 0 ? data[(at + i) % size] : uint8_t(i);
    at += count;
    return bytes;
}

// A stream that cannot seek: writes go to a vector.
ssize_t writeToVector(void *cookie, const char *bytes, size_t size) {
    auto *out = static_cast<Bytes *>(cookie);
    out->insert(out->end(), bytes, bytes + size);
    return ssize_t(size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3)
        return 0;
    const bool avi = data[0] & 1, alpha = data[0] & 2, pipe = data[0] & 4;
    const SoundKind sound = kSounds[(data[0] >> 3) & 7];
    MuxerSettings settings;
    settings.width = kSizes[(data[1] >> 4) & 3][0];
    settings.height = kSizes[(data[1] >> 4) & 3][1];
    settings.rateNumerator = kFrameRates[data[1] >> 6][0];
    settings.rateDenominator = kFrameRates[data[1] >> 6][1];
    settings.alpha = alpha;
    settings.keyframeCapacity = data[2] & 7; // a short index at the start: one at the end too
    if (sound.codec != AudioCodec::None) {
        const uint32_t rate = sound.codec == AudioCodec::Mp3 ? kMp3Rates[(data[1] & 15) % 9]
                              : avi                          ? kAviPcmRates[data[1] & 3]
                                                             : kFlvPcmRates[data[1] & 3];
        settings.audio = {sound.codec, 0, rate, sound.channels, sound.bits, {}};
        settings.audioDelay = int64_t(data[2] >> 3) * rate / 64;
        settings.audioKbps = data[2];
    }

    // The records.
    std::vector<Frame> frames;
    std::vector<Bytes> packets;
    std::vector<uint32_t> packetSamples;
    int64_t index = 0;
    for (size_t at = 3; at + 3 <= size && frames.size() + packets.size() < 400;) {
        const uint8_t kind = data[at];
        const size_t length = size_t(data[at + 1] | data[at + 2] << 8) & 0x3fff;
        at += 3;
        if ((kind & 1) != 0 && sound.codec == AudioCodec::Mp3) {
            packets.push_back(take(data, size, at, length + 1));
            packetSamples.push_back(mp3SamplesPerFrame(settings.audio.sampleRate));
        } else if ((kind & 1) != 0 && sound.codec == AudioCodec::PcmLittleEndian) {
            const uint32_t block = uint32_t(sound.channels) * sound.bits / 8;
            const uint32_t samples = uint32_t(length % 2048) + 1;
            packets.push_back(take(data, size, at, size_t(samples) * block));
            packetSamples.push_back(samples);
        } else if ((kind & 1) == 0) {
            index += (kind >> 2) & 3;
            Frame frame{take(data, size, at, length + 1), {}, (kind & 2) != 0, index++};
            if (alpha)
                frame.alpha = take(data, size, at, length / 2);
            frames.push_back(std::move(frame));
        }
    }

    size_t given = 0;
    settings.audioFeed = [&](SoundPacket &packet, std::string &) {
        if (given == packets.size())
            return 0;
        packet = {packets[given].data(), packets[given].size(), packetSamples[given]};
        ++given;
        return 1;
    };
    Bytes file;
    char *memory = nullptr;
    size_t memorySize = 0;
    FILE *stream = pipe ? fopencookie(&file, "wb", {nullptr, writeToVector, nullptr, nullptr})
                        : open_memstream(&memory, &memorySize);
    check(stream != nullptr, "no stream");
    std::string error;
    auto muxer = openMuxer(avi ? ContainerFormat::Avi : ContainerFormat::Flv, stream, settings, error);
    check(muxer != nullptr, "a writer refused settings it takes");
    bool written = true;
    for (const Frame &frame : frames) {
        const Packet packet{frame.colour.data(), frame.colour.size(), frame.alpha.data(), frame.alpha.size(),
                            frame.keyframe, frame.index};
        written = written && muxer->writePacket(packet, error);
    }
    written = written && muxer->finish(error);
    const AudioWritten soundWritten = muxer->audioWritten();
    muxer.reset();
    std::fclose(stream);
    if (!pipe) {
        file.assign(memory, memory + memorySize);
        std::free(memory);
    }
    if (!written) {
        // Only FLV's times can run out (24.8 days of delay and sound).
        check(!avi && error.find("FLV times end") == 0, "a write failed");
        return 0;
    }
    check(soundWritten.packets == int64_t(packets.size()), "sound packets left unwritten");

    // The video through tavp6dec's readers: every frame as written.
    VideoStream video;
    check(readContainer(file.data(), file.size(), video, error) || frames.empty(), "the file does not read back");
    check(video.frames.size() == frames.size() || frames.empty(), "another number of frames");
    for (size_t i = 0; i < video.frames.size(); ++i) {
        const CompressedFrame &got = video.frames[i];
        check(Bytes(got.data, got.data + got.size) == frames[i].colour, "a frame differs");
        if (alpha)
            check(Bytes(got.alphaData, got.alphaData + got.alphaSize) == frames[i].alpha, "an alpha frame differs");
        // AVI counts frames (the empty chunks of skipped ones too), FLV
        // milliseconds.
        check(got.timestamp == (avi ? frames[i].index
                                    : presentationMilliseconds(frames[i].index, settings.rateNumerator,
                                                               settings.rateDenominator)),
              "a frame's time differs");
    }

    // The sound through the readers: the track as described, every packet
    // at the time its samples give (FLV in milliseconds; AVI from the
    // stream's start, in whole frames for MP3, and its counts).
    // (A track without packets may read as none: FLV says what its sound
    // is in its audio tags.)
    check(video.audio.codec == sound.codec || frames.empty() || packets.empty(), "another sound codec");
    if (sound.codec != AudioCodec::None && !frames.empty() && !packets.empty()) {
        // (An FLV reader takes MP3's rate from the frames, which here are
        // not real ones.)
        check((!avi && sound.codec == AudioCodec::Mp3) ||
                  (video.audio.sampleRate == settings.audio.sampleRate && video.audio.channels == sound.channels),
              "another sound rate or channel count");
        check(video.audioPackets.size() == packets.size(), "another number of sound packets");
        const int64_t frameSamples = mp3SamplesPerFrame(settings.audio.sampleRate);
        const int64_t aviStart = sound.codec == AudioCodec::Mp3
                                     ? (settings.audioDelay + frameSamples / 2) / frameSamples * frameSamples
                                     : settings.audioDelay;
        int64_t before = 0;
        for (size_t k = 0; k < video.audioPackets.size(); ++k) {
            const AudioPacket &got = video.audioPackets[k];
            check(Bytes(got.data, got.data + got.size) == packets[k], "a sound packet differs");
            const uint32_t rate = settings.audio.sampleRate;
            const int64_t expected =
                avi ? ((aviStart + before) * 1000000 + rate / 2) / rate
                    : (settings.audioDelay + before) * 1000 / rate * 1000 +
                          ((settings.audioDelay + before) * 1000 % rate * 2 >= rate ? 1000 : 0);
            check(got.timestampUs >= expected - 1 && got.timestampUs <= expected + 1, "a sound packet's time differs");
            before += packetSamples[k];
        }
    }

    // The sound, walked apart from the readers.
    const uint32_t rate = settings.audio.sampleRate;
    const auto milliseconds = [rate](int64_t samples) { return (samples * 1000 + rate / 2) / rate; };
    std::vector<Bytes> stored;
    if (avi) {
        const tavp6::test::AviWalk walk = tavp6::test::walkAvi(file);
        check(walk.error.empty(), "the AVI does not walk");
        check(walk.index.size() == walk.chunks.size(), "an idx1 entry missing");
        // Time order: a sound chunk comes no later than the first frame
        // after its time, and no earlier than the frame before its time.
        int64_t chunksBefore = 0, before = settings.audioDelay;
        size_t packet = 0;
        for (size_t i = 0; i < walk.chunks.size(); ++i) {
            const tavp6::test::AviChunk &chunk = walk.chunks[i];
            check(walk.index[i].id == chunk.id && walk.index[i].offset == chunk.offset &&
                      walk.index[i].size == chunk.data.size(),
                  "an idx1 entry that is not its chunk");
            int64_t nextFrame = chunksBefore;
            size_t j = i;
            while (j < walk.chunks.size() && (walk.chunks[j].id != "00dc" || walk.chunks[j].data.empty())) {
                nextFrame += walk.chunks[j].id == "00dc";
                ++j;
            }
            const int64_t frameTime =
                presentationMilliseconds(nextFrame, settings.rateNumerator, settings.rateDenominator);
            if (chunk.id == "01wb") {
                check(j == walk.chunks.size() || milliseconds(before) <= frameTime, "a sound chunk after its frame");
                check(packet < packets.size(), "a sound chunk too many");
                stored.push_back(chunk.data);
                before += packetSamples[packet++];
            } else {
                check(packet == packets.size() ||
                          milliseconds(before) >
                              presentationMilliseconds(chunksBefore, settings.rateNumerator, settings.rateDenominator),
                      "a frame before the sound of its time");
                ++chunksBefore;
            }
        }
        check(walk.streams.size() == (sound.codec == AudioCodec::None ? 1u : 2u), "another number of streams");
    } else {
        const tavp6::test::FlvWalk walk = tavp6::test::walkFlv(file);
        check(walk.error.empty(), "the FLV does not walk");
        int64_t last = 0, before = settings.audioDelay;
        size_t packet = 0;
        for (const tavp6::test::FlvTag &tag : walk.tags) {
            check(tag.milliseconds >= last, "a tag goes back in time");
            last = tag.milliseconds;
            if (tag.type != 8)
                continue;
            check(!tag.data.empty() && packet < packets.size(), "an audio tag too many");
            check(tag.milliseconds == milliseconds(before), "a sound packet at another time");
            stored.emplace_back(tag.data.begin() + 1, tag.data.end());
            before += packetSamples[packet++];
        }
        // The keyframe index: each position a video keyframe tag at its time.
        const tavp6::test::ScriptValues meta = tavp6::test::readScriptData(walk.tags.front().data);
        check(meta.error.empty(), "onMetaData does not parse");
        const tavp6::test::ScriptValues &full =
            walk.tags.back().type == 18 && walk.tags.size() > 1 ? tavp6::test::readScriptData(walk.tags.back().data)
                                                                : meta;
        const std::vector<double> positions = full.of("keyframes.filepositions");
        const std::vector<double> times = full.of("keyframes.times");
        check(positions.size() == times.size(), "keyframe positions and times differ in number");
        for (size_t k = 0; k < positions.size(); ++k) {
            bool found = false;
            for (const tavp6::test::FlvTag &tag : walk.tags)
                found = found || (double(tag.position) == positions[k] && tag.type == 9 &&
                                  (tag.data[0] >> 4) == 1 && double(tag.milliseconds) / 1000 == times[k]);
            check(found, "a keyframe index entry points at no keyframe");
        }
    }
    check(stored == packets, "the sound differs");
    return 0;
}
