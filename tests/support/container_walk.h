// SPDX-License-Identifier: BSD-2-Clause
// FLV tags and AVI chunks walked for the tests, written apart from the
// tools' readers so that a writer's mistake is not read back the same way:
// every record with its position, type, time and bytes, the AVI stream
// headers and index, and MP3 frames split by their headers.  A file that
// does not walk gives an error, never a read out of bounds (the writers'
// fuzzer walks what the writers make).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavp6::test {

using Bytes = std::vector<uint8_t>;

// ---- FLV

struct FlvTag {
    uint64_t position; // of the tag's header, from the start of the file
    int type;          // 8 audio, 9 video, 18 script data
    int64_t milliseconds;
    Bytes data;
};

struct FlvWalk {
    uint8_t flags = 0; // of the file header: 4 audio, 1 video
    std::vector<FlvTag> tags;
    std::string error; // empty when every tag and its size field were whole and right
};
FlvWalk walkFlv(const Bytes &file);

// Script data as numbers and booleans (1 or 0) by name ("duration",
// "keyframes.times"); strings are passed over.
struct ScriptValues {
    std::vector<std::pair<std::string, double>> values; // in the file's order
    std::string error;

    // The values of a name; empty when it is not there.
    std::vector<double> of(const std::string &name) const;
};
ScriptValues readScriptData(const Bytes &data);

// ---- AVI

struct AviStreamHeader {
    std::string type;    // "vids", "auds"
    std::string handler; // the fourcc, or four zero bytes
    uint32_t scale = 0, rate = 0, start = 0, length = 0, bufferSize = 0, sampleSize = 0;
    Bytes format; // the strf chunk's bytes
};

struct AviChunk {
    std::string id;
    uint64_t offset; // of the chunk's header, from the 'movi' fourcc (as idx1 counts)
    Bytes data;
};

struct AviIndexEntry {
    std::string id;
    uint32_t flags, offset, size;
};

struct AviWalk {
    uint32_t riffSize = 0;
    uint32_t movieSize = 0; // the 'movi' list's size field
    uint32_t mainFrames = 0, mainStreams = 0, mainBufferSize = 0, maxBytesPerSecond = 0;
    std::vector<AviStreamHeader> streams;
    std::vector<AviChunk> chunks; // of 'movi', in order (lists inside it opened)
    std::vector<AviIndexEntry> index;
    bool hasIndex = false;
    std::string error;
};
// RIFF and 'movi' sizes of 0xffffffff run to the end of the file (as a
// writer on a pipe leaves them).
AviWalk walkAvi(const Bytes &file);

// ---- MP3

// The frames of MP3 bytes, split by their headers (Layer III only); error
// set at the first bytes that are not a whole frame.
struct Mp3Frames {
    std::vector<Bytes> frames;
    std::vector<uint32_t> sampleRates, samples;
    std::string error;
};
Mp3Frames splitMp3(const uint8_t *data, size_t size);

} // namespace tavp6::test
