// SPDX-License-Identifier: BSD-2-Clause
// libFuzzer target: the FLV, AVI and IVF readers of tavp6dec on any bytes,
// with the sound of FLV audio tags and AVI 'auds' streams.  Each input is
// read twice, from memory and as a stream through a buffer (as from a pipe);
// both readings must give the same frames and sound packets in the same
// order, every frame and packet must lie inside the input, and reading must
// end.  The sound also goes through the time line of --info and through the
// parsers of its headers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "containers/audio_format.h"
#include "containers/container.h"
#include "containers/frame_header_info.h"
#include "fuzz_check.h"
#include "sound/sound_clock.h"

namespace {

using namespace tavp6tool;

struct FrameCopy {
    bool isAudio;
    std::vector<uint8_t> colour; // or the sound
    std::vector<uint8_t> alpha;
    int64_t timestamp;
    int64_t duration;
    bool isConfig;
};

using tavp6::fuzz::check;

bool inside(const uint8_t *part, uint32_t size, const uint8_t *data, size_t dataSize) {
    return size == 0 || (part >= data && part + size <= data + dataSize);
}

// What the sound's headers say, read as the tools read them: no read
// outside them, whatever they hold.
void readSoundHeaders(const AudioTrack &track, const AudioPacket &packet) {
    AacConfig aac;
    parseAacConfig(track.codecConfig.data(), track.codecConfig.size(), aac);
    if (packet.isConfig)
        parseAacConfig(packet.data, packet.size, aac);
    Mp3FrameScanner scanner;
    Mp3FrameScanner_add(scanner, packet.data, packet.size);
    check(audioCodecName(track.codec, track.formatCode).size() > 0, "a sound format without a name");
}

// Reads every frame and sound packet; `memory` tells whether the bytes must
// lie in `data`.
std::vector<FrameCopy> readAll(ByteSource &source, const uint8_t *data, size_t size, bool memory, bool &opened) {
    std::vector<FrameCopy> frames;
    ContainerReader reader;
    std::string error;
    opened = ContainerReader_open(reader, source, error);
    if (!opened)
        return frames;
    ContainerPacket packet;
    FrameHeaderFacts last{};
    SoundClock clock;
    while (ContainerReader_nextPacket(reader, packet, error) > 0) {
        if (packet.isAudio) {
            const AudioPacket &audio = packet.audio;
            if (memory)
                check(inside(audio.data, audio.size, data, size), "sound packet outside the input");
            check(audio.endOffset <= size, "sound packet ends past the input");
            check(reader.stream.audio.codec != AudioCodec::None, "a sound packet without a sound track");
            readSoundHeaders(reader.stream.audio, audio);
            SoundClock_add(clock, audio);
            frames.push_back({true, {audio.data, audio.data + audio.size}, {}, audio.timestampUs, audio.durationUs,
                              audio.isConfig});
            check(frames.size() <= size + 1, "more packets than bytes");
            continue;
        }
        const CompressedFrame &frame = packet.frame;
        if (memory) {
            check(inside(frame.data, frame.size, data, size), "colour frame outside the input");
            check(inside(frame.alphaData, frame.alphaSize, data, size), "alpha frame outside the input");
        }
        check(frame.endOffset <= size, "frame ends past the input");
        FrameCopy copy{false, {frame.data, frame.data + frame.size}, {}, frame.timestamp, 0, false};
        if (frame.alphaSize > 0)
            copy.alpha.assign(frame.alphaData, frame.alphaData + frame.alphaSize);
        const FrameHeaderFacts facts = readFrameHeaderFacts(frame.data, frame.size, last);
        if (facts.readable && facts.isKeyframe)
            last = facts;
        frames.push_back(std::move(copy));
        check(frames.size() <= size + 1, "more frames than bytes");
    }
    check(SoundClock_durationUs(clock) >= -1, "a negative duration");
    return frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ByteSource memory;
    ByteSource_fromMemory(memory, data, size);
    bool openedInMemory = false;
    const std::vector<FrameCopy> fromMemory = readAll(memory, data, size, true, openedInMemory);

    // fmemopen gives a stream without a file descriptor: read as a pipe.
    std::vector<uint8_t> copy(data, data + size);
    FILE *file = size > 0 ? fmemopen(copy.data(), copy.size(), "rb") : nullptr;
    if (file == nullptr)
        return 0;
    ByteSource stream;
    ByteSource_fromFile(stream, file);
    bool openedAsStream = false;
    const std::vector<FrameCopy> fromStream = readAll(stream, data, size, false, openedAsStream);
    ByteSource_close(stream);

    check(openedInMemory == openedAsStream, "memory and stream disagree on opening");
    check(fromMemory.size() == fromStream.size(), "memory and stream give different frame counts");
    for (size_t i = 0; i < fromMemory.size(); ++i) {
        check(fromMemory[i].isAudio == fromStream[i].isAudio, "memory and stream give packets in another order");
        check(fromMemory[i].duration == fromStream[i].duration, "memory and stream give different durations");
        check(fromMemory[i].isConfig == fromStream[i].isConfig, "memory and stream differ on a configuration");
        check(fromMemory[i].colour == fromStream[i].colour, "memory and stream give different frames");
        check(fromMemory[i].alpha == fromStream[i].alpha, "memory and stream give different alpha frames");
        check(fromMemory[i].timestamp == fromStream[i].timestamp, "memory and stream give different timestamps");
    }
    return 0;
}
