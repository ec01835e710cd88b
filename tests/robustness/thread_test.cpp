// SPDX-License-Identifier: BSD-2-Clause
// Many decoders on many threads at once, each decoding the whole corpus with
// its own orientation, processor mask and buffer provision, and decoders
// that share each frame between threads of their own: every picture must
// equal the one a lone decoder on one thread gives. Run under
// ThreadSanitizer by the threads stage.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "api_checks.h"
#include "host_buffers.h"
#include "pictures/displayed_picture.h"
#include "stream_corpus.h"
#include "tavp6/tavp6.h"

namespace tavp6::robust {
namespace {

struct DecoderSetup {
    int32_t flipped;
    int32_t processorMask;
    bool hostBuffers;
    int32_t threads = 1; // of the decoder itself
};

// One line per frame of every stream: status and picture MD5.
std::vector<std::string> decodeCorpus(const std::vector<TestStream> &streams, const DecoderSetup &setup) {
    std::vector<std::string> lines;
    for (const TestStream &stream : streams) {
        HostBuffers host;
        const BufferCallbacks callbacks = host.callbacks(true);
        TaVP6DecoderSettings settings{};
        settings.size = sizeof settings;
        settings.flipped = setup.flipped;
        settings.callbacks = setup.hostBuffers ? &callbacks : nullptr;
        settings.processorMask = setup.processorMask;
        settings.threads = setup.threads;
        DecoderHandle decoder = TaVP6Decoder_create_ex3(&settings);
        if (decoder == nullptr) return {"create failed"};
        for (const TestFrame &frame : stream.frames) {
            PictureInfo info;
            const int32_t status =
                TaVP6Decoder_decode(decoder, &info, frame.bytes.data(), int32_t(frame.bytes.size()),
                                    frame.hasExtra ? &frame.extra : nullptr, frame.hasExtra ? 1 : 0);
            std::string line = stream.name + " " + std::to_string(status) + " " + checkDecodeResult(status, info);
            if (status == 0) line += tavp6tool::displayedPictureMd5(info, setup.flipped != 0);
            if (setup.hostBuffers) host.afterDecode(status, info);
            lines.push_back(std::move(line));
        }
        TaVP6Decoder_free(decoder);
        if (setup.hostBuffers) {
            host.afterCall();
            if (!host.violation().empty()) lines.push_back(stream.name + " " + host.violation());
        }
    }
    return lines;
}

std::vector<TestStream> corpus() {
    std::vector<TestStream> streams = conformanceStreams(TAVP6_CONFORMANCE_DIR);
    for (TestStream &stream : writerStreams()) streams.push_back(std::move(stream));
    return streams;
}

TEST(Threads, ManyDecodersAtOnceGiveIdenticalPictures) {
    const std::vector<TestStream> streams = corpus();
    const std::vector<std::string> expected = decodeCorpus(streams, {0, TAVP6_CPU_PORTABLE, false});
    ASSERT_FALSE(expected.empty());

    const DecoderSetup setups[] = {
        {0, TAVP6_CPU_ALL, false},  {1, TAVP6_CPU_ALL, true},  {0, TAVP6_CPU_SSE2, true},
        {1, TAVP6_CPU_MMX, false},  {0, TAVP6_CPU_PORTABLE, true}, {1, TAVP6_CPU_SSE, false},
        {0, TAVP6_CPU_AVX2, false}, {1, TAVP6_CPU_PORTABLE, false},
    };
    constexpr int kThreads = 8, kRounds = 3;
    std::vector<std::vector<std::vector<std::string>>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) results[size_t(t)].push_back(decodeCorpus(streams, setups[t]));
        });
    for (std::thread &thread : threads) thread.join();

    for (int t = 0; t < kThreads; ++t)
        for (int round = 0; round < kRounds; ++round)
            EXPECT_EQ(results[size_t(t)][size_t(round)], expected) << "thread " << t << " round " << round;
}

// Each decoder shares its frames' rows between threads of its own; several
// such decoders decode at once, each from a host thread of its own.
TEST(Threads, DecodersOnThreadsGiveTheOneThreadPictures) {
    const std::vector<TestStream> streams = corpus();
    const DecoderSetup setups[] = {
        {0, TAVP6_CPU_ALL, false, 2},      {1, TAVP6_CPU_ALL, true, 3}, {0, TAVP6_CPU_PORTABLE, true, 4},
        {1, TAVP6_CPU_PORTABLE, false, 8}, {0, TAVP6_CPU_SSE2, true, 8},
    };
    const std::vector<std::string> expected = decodeCorpus(streams, {0, TAVP6_CPU_PORTABLE, false});
    ASSERT_FALSE(expected.empty());
    constexpr size_t kSetups = std::size(setups);
    std::vector<std::vector<std::string>> results(kSetups);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kSetups; ++t)
        threads.emplace_back([&, t] { results[t] = decodeCorpus(streams, setups[t]); });
    for (std::thread &thread : threads) thread.join();
    for (size_t t = 0; t < kSetups; ++t)
        EXPECT_EQ(results[t], expected) << setups[t].threads << " threads, setup " << t;
}

} // namespace
} // namespace tavp6::robust
