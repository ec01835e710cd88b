// SPDX-License-Identifier: BSD-2-Clause
// Writes the seed corpus of the fuzz targets into a directory: every stream
// of the conformance set and of the stream writer as one input, and a few
// inputs that reset, re-create (flipped, other processor masks), call with a
// null info and have the host refuse buffers in between.  Given a third
// directory, it also writes the container fuzzer's seeds there: each stream
// as FLV, AVI and IVF, one with alpha in each, and an AVI of nested lists.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "stream_corpus.h"
#include "support/containers.h"

namespace {

using namespace tavp6::fuzz;
using tavp6::robust::TestStream;

constexpr size_t kMostFrames = 16; // keeps each seed small

std::vector<uint8_t> plainInput(const TestStream &stream) {
    std::vector<uint8_t> input;
    for (size_t i = 0; i < stream.frames.size() && i < kMostFrames; ++i) {
        const auto &frame = stream.frames[i];
        appendRecord(input, frame.hasExtra ? kHasExtra : 0, 0, frame.bytes.data(), frame.bytes.size(), frame.extra);
    }
    return input;
}

// Frame i gets the actions and options of the i-th entry (cycled).
std::vector<uint8_t> lifecycleInput(const TestStream &stream, const std::vector<std::pair<uint8_t, uint8_t>> &steps) {
    std::vector<uint8_t> input;
    for (size_t i = 0; i < stream.frames.size() && i < kMostFrames; ++i) {
        const auto &frame = stream.frames[i];
        const auto [actions, options] = steps[i % steps.size()];
        appendRecord(input, static_cast<uint8_t>(actions | (frame.hasExtra ? kHasExtra : 0)), options,
                     frame.bytes.data(), frame.bytes.size(), frame.extra);
    }
    return input;
}

bool writeSeed(const std::string &directory, const std::string &name, const std::vector<uint8_t> &input) {
    std::ofstream file(directory + "/" + name, std::ios::binary);
    file.write(reinterpret_cast<const char *>(input.data()), static_cast<std::streamsize>(input.size()));
    return bool(file);
}

// Files with sound: an FLV of each sound format (AAC with sequence headers
// of several lengths) and AVI files with 'auds' streams whose WAVEFORMATEX
// has several sizes, the sound stream first or second.
bool writeSoundSeeds(const std::string &directory, const tavp6::test::Frames &frames) {
    using tavp6::test::FlvAudioTag;
    bool ok = true;
    for (uint8_t format = 0; format < 16; ++format) {
        tavp6::test::FlvOptions flv;
        flv.emptyVideoTagsFirst = format % 3;
        for (uint32_t i = 0; i < 4; ++i) {
            FlvAudioTag tag{20 * i, {uint8_t(format << 4 | (i & 3) << 2 | 3)}};
            if (format == 10) {
                tag.data.push_back(i == 0 ? 0 : 1);
                for (uint32_t b = 0; b < 2 + 3 * i; ++b) tag.data.push_back(uint8_t(0x12 + 0x7E * b));
            } else if (format == 2 || format == 14) {
                const uint8_t header[4] = {0xFF, uint8_t(format == 2 ? 0xFB : 0xE3), uint8_t(format == 2 ? 0x90 : 0x18),
                                           0x00};
                tag.data.insert(tag.data.end(), header, header + 4);
                tag.data.resize(format == 2 ? 418 : 73, 0);
            } else {
                tag.data.resize(1 + 16 * (i + 1), uint8_t(i));
            }
            flv.audioTags.push_back(tag);
        }
        ok = ok && writeSeed(directory, "sound" + std::to_string(format) + ".flv", tavp6::test::wrapFlv(frames, flv));
    }
    const struct {
        uint16_t tag;
        size_t size; // of the WAVEFORMATEX as stored
        uint32_t scale, rate, sampleSize;
    } formats[] = {{1, 16, 1, 8000, 2}, {1, 18, 1, 8000, 2}, {0x55, 30, 1, 16000, 1}, {0x55, 12, 1152, 44100, 0},
                   {0xFF, 20, 1024, 44100, 0}, {2, 50, 1017, 22050, 256}, {0x11, 20, 505, 22050, 256},
                   {6, 18, 1, 8000, 1}, {7, 4, 1, 8000, 1}, {0xFFFE, 40, 1, 48000, 4}};
    for (size_t i = 0; i < sizeof formats / sizeof formats[0]; ++i) {
        const auto &f = formats[i];
        tavp6::test::RawVideoOptions avi;
        std::vector<uint8_t> extra(f.size > 18 ? f.size - 18 : 0, 0x01);
        if (f.tag == 0xFFFE && extra.size() >= 8) extra[6] = 1;
        avi.sound.format = tavp6::test::waveFormat(f.tag, 2, 8000, 16000, 4, 16, extra);
        avi.sound.format.resize(f.size);
        avi.sound.scale = f.scale;
        avi.sound.rate = f.rate;
        avi.sound.sampleSize = f.sampleSize;
        avi.sound.first = i % 2 == 1;
        avi.unknownSizes = i % 3 == 2;
        for (uint32_t c = 0; c < 5; ++c) avi.sound.chunks.push_back(std::vector<uint8_t>(40 + 9 * c, uint8_t(c)));
        ok = ok && writeSeed(directory, "sound" + std::to_string(i) + ".avi", tavp6::test::wrapAvi(frames, avi));
    }
    return ok;
}

bool writeContainerSeeds(const std::string &directory, const TestStream &stream, bool withVariants) {
    tavp6::test::Frames frames;
    tavp6::test::FlvOptions flv;
    for (size_t i = 0; i < stream.frames.size() && i < kMostFrames; ++i) {
        frames.push_back(stream.frames[i].bytes);
        if (stream.frames[i].hasExtra)
            flv.adjustment = stream.frames[i].extra;
    }
    bool ok = writeSeed(directory, stream.name + ".flv", tavp6::test::wrapFlv(frames, flv)) &&
              writeSeed(directory, stream.name + ".avi", tavp6::test::wrapAvi(frames)) &&
              writeSeed(directory, stream.name + ".ivf", tavp6::test::wrapIvf(frames));
    if (withVariants) {
        tavp6::test::FlvOptions alpha = flv;
        alpha.alpha = true;
        alpha.alphaFrames = frames;
        tavp6::test::RawVideoOptions vp6a;
        vp6a.fourcc = "VP6A";
        tavp6::test::RawVideoOptions nested;
        nested.recordDepth = 3;
        ok = ok && writeSeed(directory, "alpha.flv", tavp6::test::wrapFlv(frames, alpha)) &&
             writeSeed(directory, "alpha.avi", tavp6::test::wrapAvi(frames, vp6a)) &&
             writeSeed(directory, "alpha.ivf", tavp6::test::wrapIvf(frames, vp6a)) &&
             writeSeed(directory, "nested.avi", tavp6::test::wrapAvi(frames, nested));
        ok = ok && writeSoundSeeds(directory, frames);
    }
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s CONFORMANCE_DIR OUTPUT_DIR [CONTAINER_OUTPUT_DIR]\n", argv[0]);
        return 2;
    }
    std::vector<TestStream> streams = tavp6::robust::conformanceStreams(argv[1]);
    for (TestStream &stream : tavp6::robust::writerStreams()) streams.push_back(std::move(stream));
    const std::string out = argv[2];
    // Action and option pairs per frame for the lifecycle seeds.
    const std::vector<std::pair<uint8_t, uint8_t>> lifecycles[] = {
        {{0, 0}, {0, 0}, {kResetFirst, 0}, {0, 0}, {kRecreateFirst | kFlipped, 1}, {0, 0}},
        {{0, 0}, {kNullInfoFirst, 4 << 3}, {0, 5 << 3}, {0, 6 << 3}, {0, 7 << 3}, {kRecreateFirst, 2 | kNoFormatChange}},
        {{kRecreateFirst | kFlipped, 4}, {0, 0}, {0, 0}, {kResetFirst | kRecreateFirst, 3}, {0, 0}},
    };
    size_t written = 0;
    for (size_t s = 0; s < streams.size(); ++s) {
        const TestStream &stream = streams[s];
        bool ok = writeSeed(out, stream.name, plainInput(stream));
        if (s % 4 == 0) {
            const size_t which = (s / 4) % 3;
            ok = ok && writeSeed(out, stream.name + "-lifecycle" + std::to_string(which),
                                 lifecycleInput(stream, lifecycles[which]));
        }
        if (argc == 4)
            ok = ok && writeContainerSeeds(argv[3], stream, s == 0);
        if (!ok) {
            std::fprintf(stderr, "cannot write into %s\n", out.c_str());
            return 1;
        }
        ++written;
    }
    std::printf("%zu streams written as seeds into %s\n", written, out.c_str());
    return written > 0 ? 0 : 1;
}
