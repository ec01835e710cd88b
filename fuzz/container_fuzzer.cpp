// SPDX-License-Identifier: BSD-2-Clause
// libFuzzer target: the FLV, AVI and IVF readers of tavp6dec on any bytes.
// Each input is read twice, from memory and as a stream through a buffer
// (as from a pipe); both readings must give the same frames, every frame
// must lie inside the input, and reading must end.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "containers/container.h"
#include "containers/frame_header_info.h"

namespace {

using namespace tavp6tool;

struct FrameCopy {
    std::vector<uint8_t> colour;
    std::vector<uint8_t> alpha;
    int64_t timestamp;
};

void check(bool condition, const char *what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz: %s\n", what);
        std::abort();
    }
}

bool inside(const uint8_t *part, uint32_t size, const uint8_t *data, size_t dataSize) {
    return size == 0 || (part >= data && part + size <= data + dataSize);
}

// Reads every frame; `memory` tells whether the bytes must lie in `data`.
std::vector<FrameCopy> readAll(ByteSource &source, const uint8_t *data, size_t size, bool memory, bool &opened) {
    std::vector<FrameCopy> frames;
    ContainerReader reader;
    std::string error;
    opened = ContainerReader_open(reader, source, error);
    if (!opened)
        return frames;
    CompressedFrame frame;
    FrameHeaderFacts last{};
    while (ContainerReader_next(reader, frame, error) > 0) {
        if (memory) {
            check(inside(frame.data, frame.size, data, size), "colour frame outside the input");
            check(inside(frame.alphaData, frame.alphaSize, data, size), "alpha frame outside the input");
        }
        check(frame.endOffset <= size, "frame ends past the input");
        FrameCopy copy{{frame.data, frame.data + frame.size}, {}, frame.timestamp};
        if (frame.alphaSize > 0)
            copy.alpha.assign(frame.alphaData, frame.alphaData + frame.alphaSize);
        const FrameHeaderFacts facts = readFrameHeaderFacts(frame.data, frame.size, last);
        if (facts.readable && facts.isKeyframe)
            last = facts;
        frames.push_back(std::move(copy));
        check(frames.size() <= size + 1, "more frames than bytes");
    }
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
        check(fromMemory[i].colour == fromStream[i].colour, "memory and stream give different frames");
        check(fromMemory[i].alpha == fromStream[i].alpha, "memory and stream give different alpha frames");
        check(fromMemory[i].timestamp == fromStream[i].timestamp, "memory and stream give different timestamps");
    }
    return 0;
}
