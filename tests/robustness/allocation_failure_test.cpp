// SPDX-License-Identifier: BSD-2-Clause
// Allocation failure: the heap behind the library's allocator refuses its
// N-th request, for every N across creating a decoder and decoding streams
// with size changes and Huffman partitions. Creation returns null or decode
// returns -5, nothing leaks, and once memory returns the whole stream decodes
// exactly as on a decoder that never ran short.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api_checks.h"
#include "failing_heap.h"
#include "host_buffers.h"
#include "pictures/displayed_picture.h"
#include "stream_corpus.h"
#include "support/frame_writer.h"
#include "tavp6/tavp6.h"

namespace tavp6::robust {
namespace {

std::vector<TestStream> failureStreams() {
    std::vector<TestStream> streams;
    for (TestStream &stream : writerStreams())
        if (stream.name == "w-size-change" || stream.name == "w-huffman") streams.push_back(std::move(stream));
    for (TestStream &stream : conformanceStreams(TAVP6_CONFORMANCE_DIR))
        if (stream.name == "h9200" || stream.name == "i9103") streams.push_back(std::move(stream));
    return streams;
}

std::string decodeLine(DecoderHandle decoder, HostBuffers *host, const TestFrame &frame, int32_t *statusOut = nullptr) {
    PictureInfo info;
    const int32_t status = TaVP6Decoder_decode(decoder, &info, frame.bytes.data(), int32_t(frame.bytes.size()),
                                               frame.hasExtra ? &frame.extra : nullptr, frame.hasExtra ? 1 : 0);
    if (statusOut) *statusOut = status;
    EXPECT_EQ(checkDecodeResult(status, info), "");
    if (host) host->afterDecode(status, info);
    return std::to_string(status) + " " + (status == 0 ? tavp6tool::displayedPictureMd5(info, false) : "-");
}

std::vector<std::string> decodeAll(DecoderHandle decoder, HostBuffers *host, const TestStream &stream) {
    std::vector<std::string> lines;
    for (const TestFrame &frame : stream.frames) lines.push_back(decodeLine(decoder, host, frame));
    return lines;
}

struct FailureCase {
    const char *name;
    bool keepFailing; // memory stays short until the end of the failing call
    bool hostBuffers;
    int32_t threads; // of the decoder: its rings and scratch are frame arrays too
};

DecoderHandle createDecoder(const FailureCase &c, const BufferCallbacks &callbacks) {
    TaVP6DecoderSettings settings{};
    settings.size = sizeof settings;
    settings.callbacks = c.hostBuffers ? &callbacks : nullptr;
    settings.processorMask = -1;
    settings.threads = c.threads;
    return TaVP6Decoder_create_ex3(&settings);
}

class AllocationFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(AllocationFailure, EveryRequestMayFail) {
    const FailureCase &c = GetParam();
    for (const TestStream &stream : failureStreams()) {
        SCOPED_TRACE(stream.name);
        // The clean run, counting the requests it makes.
        armFailingHeap(0, false);
        std::vector<std::string> clean;
        {
            HostBuffers host;
            const BufferCallbacks callbacks = host.callbacks(true);
            HostBuffers *watched = c.hostBuffers ? &host : nullptr;
            DecoderHandle decoder = createDecoder(c, callbacks);
            ASSERT_NE(decoder, nullptr);
            clean = decodeAll(decoder, watched, stream);
            TaVP6Decoder_free(decoder);
        }
        const int64_t requests = failingHeap().calls;
        ASSERT_GT(requests, 2);
        ASSERT_EQ(failingHeap().outstanding, 0);

        for (int64_t n = 1; n <= requests; ++n) {
            SCOPED_TRACE("request " + std::to_string(n) + " of " + std::to_string(requests));
            HostBuffers host;
            const BufferCallbacks callbacks = host.callbacks(true);
            HostBuffers *watched = c.hostBuffers ? &host : nullptr;
            armFailingHeap(n, c.keepFailing);
            DecoderHandle decoder = createDecoder(c, callbacks);
            if (decoder == nullptr) {
                EXPECT_GT(failingHeap().failures, 0);
                EXPECT_EQ(failingHeap().outstanding, 0) << "creation leaked";
                continue;
            }
            size_t frame = 0;
            for (; frame < stream.frames.size() && failingHeap().failures == 0; ++frame) {
                int32_t status = 0;
                const std::string line = decodeLine(decoder, watched, stream.frames[frame], &status);
                if (failingHeap().failures > 0)
                    EXPECT_EQ(status, -5) << "frame " << frame;
                else
                    EXPECT_EQ(line, clean[frame]) << "frame " << frame;
            }
            armFailingHeap(0, false); // memory returns
            // Whatever is left of the stream, then the whole stream again.
            for (; frame < stream.frames.size(); ++frame) decodeLine(decoder, watched, stream.frames[frame]);
            EXPECT_EQ(decodeAll(decoder, watched, stream), clean);
            TaVP6Decoder_free(decoder);
            host.afterCall();
            EXPECT_EQ(failingHeap().outstanding, 0) << "blocks leaked";
            EXPECT_EQ(host.violation(), "");
            EXPECT_EQ(host.held(), 0u);
            EXPECT_EQ(host.obtained(), host.released());
            if (HasFailure()) return;
        }
    }
}

const FailureCase kCases[] = {
    {"OneRequestFails", false, false, 1},
    {"MemoryStaysShort", true, false, 1},
    {"HostBuffersOneRequestFails", false, true, 1},
    {"ThreadsOneRequestFails", false, false, 3},
    {"ThreadsMemoryStaysShort", true, true, 4},
};

INSTANTIATE_TEST_SUITE_P(Heap, AllocationFailure, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

// A keyframe whose re-size runs out of memory has released the references:
// the inter frames after it are skipped without trying the re-size again
// (they ask the heap for nothing), and the next keyframe decodes.
TEST(AllocationFailure, InterFramesAfterAResizeOutOfMemoryAreSkipped) {
    using namespace tavp6::test;
    WriterState state;
    FrameSyntax small;
    small.mbRows = small.mbCols = 2;
    FrameSyntax large = small;
    large.mbRows = large.mbCols = 3;
    FrameSyntax inter = large;
    inter.keyframe = false;
    const std::vector<uint8_t> first = writeFrame(small, state);
    const std::vector<uint8_t> resized = writeFrame(large, state);
    const std::vector<uint8_t> next = writeFrame(inter, state);
    const auto decode = [](TaVP6DecoderHandle decoder, const std::vector<uint8_t> &bytes) {
        TaVP6PictureInfo info;
        const int32_t status = TaVP6Decoder_decode(decoder, &info, bytes.data(), int32_t(bytes.size()), nullptr, 0);
        EXPECT_EQ(checkDecodeResult(status, info), "");
        return status;
    };

    armFailingHeap(0, false);
    TaVP6DecoderHandle decoder = TaVP6Decoder_create();
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decode(decoder, first), 0);
    armFailingHeap(1, true);
    EXPECT_EQ(decode(decoder, resized), TAVP6_ERROR_MEMORY);
    const int64_t requests = failingHeap().calls;
    EXPECT_EQ(decode(decoder, next), TAVP6_SKIPPED);
    EXPECT_EQ(decode(decoder, next), TAVP6_SKIPPED);
    EXPECT_EQ(failingHeap().calls, requests);
    armFailingHeap(0, false);
    EXPECT_EQ(decode(decoder, resized), 0);
    EXPECT_EQ(decode(decoder, next), 0);
    TaVP6Decoder_free(decoder);
    EXPECT_EQ(failingHeap().outstanding, 0);
}

} // namespace
} // namespace tavp6::robust
