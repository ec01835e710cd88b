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
