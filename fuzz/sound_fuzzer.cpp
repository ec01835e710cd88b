// SPDX-License-Identifier: BSD-2-Clause
// libFuzzer target: the MP3 and WAV readers of tavp6enc --audio on any
// bytes.  Each input is read twice, from memory and as a stream through a
// buffer (as from a pipe): both readings must open alike, give the same
// packets and end the same way; every refusal must say why; every MP3
// packet must be one whole frame of the input, every PCM packet whole
// sample frames of it; and reading must end.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "sound/sound_input.h"

namespace {

using namespace tavp6tool;

using tavp6::fuzz::check;

struct Reading {
    bool opened = false;
    std::string error;
    AudioTrack track;
    std::vector<std::vector<uint8_t>> packets;
    std::vector<uint32_t> samples;
    std::vector<std::string> warnings;
    int end = 0; // what the last read gave: 0 the end, -1 an error
};

Reading readAll(SoundInput &input, bool opened, const std::string &openError, const uint8_t *data, size_t size) {
    Reading reading;
    reading.opened = opened;
    reading.error = openError;
    if (!opened) {
        check(!openError.empty(), "refused without a message");
        return reading;
    }
    reading.track = input.track;
    check(input.track.channels == 1 || input.track.channels == 2, "a track of neither one nor two channels");
    check(input.track.sampleRate > 0, "a track without a rate");
    SoundPacket packet;
    for (;;) {
        std::string error;
        const int got = SoundInput_read(input, packet, error);
        if (got <= 0) {
            check(got == 0 || !error.empty(), "a read failed without a message");
            reading.end = got;
            reading.error = error;
            break;
        }
        check(packet.size > 0 && packet.samples > 0, "an empty packet");
        // The bytes lie in the input, ending where the reader stands (less
        // half a sample frame left out at the end of a WAV).
        const uint64_t end = input.source.position;
        check(end <= size && packet.size <= end, "a packet past the input");
        if (input.kind == SoundFileKind::Mp3) {
            Mp3FrameHeader header;
            std::string why;
            check(readLayer3Header(packet.data, header, why), "an MP3 packet that is not a frame");
            check(header.frameBytes == packet.size && header.samples == packet.samples, "an MP3 packet not one frame");
            check(header.sampleRate == input.track.sampleRate && header.channels == input.track.channels,
                  "an MP3 frame unlike the track");
            check(std::memcmp(packet.data, data + end - packet.size, packet.size) == 0, "an MP3 frame not the input's");
        } else {
            check(packet.size == uint64_t(packet.samples) * input.blockAlign, "PCM of part of a sample frame");
            bool found = false;
            for (uint32_t cut = 0; cut < input.blockAlign && !found && packet.size + cut <= end; ++cut)
                found = std::memcmp(packet.data, data + end - cut - packet.size, packet.size) == 0;
            check(found, "PCM samples not the input's");
        }
        reading.packets.emplace_back(packet.data, packet.data + packet.size);
        reading.samples.push_back(packet.samples);
        check(reading.packets.size() <= size, "more packets than bytes");
    }
    reading.warnings = input.warnings;
    // Once ended it stays ended.
    std::string error;
    check(SoundInput_read(input, packet, error) == 0 || reading.end < 0, "reading goes on after the end");
    return reading;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    SoundInput memory;
    std::string error;
    bool opened = SoundInput_openMemory(memory, data, size, "input", error);
    const Reading fromMemory = readAll(memory, opened, error, data, size);
    SoundInput_close(memory);

    // fmemopen gives a stream without a file descriptor: read as a pipe.
    std::vector<uint8_t> copy(data, data + size);
    FILE *file = size > 0 ? fmemopen(copy.data(), copy.size(), "rb") : nullptr;
    if (file == nullptr)
        return 0;
    ByteSource stream;
    ByteSource_fromFile(stream, file);
    SoundInput streamed;
    error.clear();
    opened = SoundInput_openSource(streamed, stream, "input", error);
    const Reading fromStream = readAll(streamed, opened, error, data, size);
    SoundInput_close(streamed);

    check(fromMemory.opened == fromStream.opened, "opened from memory but not as a stream, or the other way");
    check(fromMemory.error == fromStream.error, "another message as a stream");
    check(fromMemory.packets == fromStream.packets && fromMemory.samples == fromStream.samples,
          "other packets as a stream");
    check(fromMemory.end == fromStream.end, "another end as a stream");
    check(fromMemory.warnings == fromStream.warnings, "other warnings as a stream");
    return 0;
}
