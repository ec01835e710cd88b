// SPDX-License-Identifier: BSD-2-Clause
// Several encoders on several threads at once, each with its own settings:
// every packet must equal the one a lone encoder writes; and one encoder's
// worker threads write what a single thread writes. Run under
// ThreadSanitizer by the threads stage.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/synthetic_clip.h"
#include "tavp6/tavp6enc.h"

namespace {

std::vector<std::vector<uint8_t>> encodeClip(int32_t preset, int32_t coding, int32_t threads = 1,
                                             int32_t width = 64, int32_t height = 48) {
    tavp6::test::ClipSettings clip;
    clip.width = width;
    clip.height = height;
    TaVP6EncoderConfig config;
    config.size = sizeof(config);
    TaVP6Encoder_defaultConfig(&config);
    config.width = clip.width;
    config.height = clip.height;
    config.bitrateKbps = 300;
    config.preset = preset;
    config.coefficientCoding = coding;
    config.threads = threads;
    std::vector<std::vector<uint8_t>> packets;
    TaVP6EncoderHandle e = TaVP6Encoder_create(&config, nullptr);
    if (!e) return packets;
    for (int32_t i = 0; i < 6; ++i) {
        const tavp6::test::SyntheticPicture p = tavp6::test::syntheticFrame(clip, i);
        const int32_t cw = (p.width + 1) / 2;
        const TaVP6EncoderPicture in{p.y.data(), p.u.data(), p.v.data(), p.width, cw, cw};
        TaVP6EncoderPacket packet;
        if (TaVP6Encoder_encode(e, &in, 0, &packet) != 0) break;
        packets.emplace_back(packet.data, packet.data + packet.size);
    }
    TaVP6Encoder_free(e);
    return packets;
}

TEST(EncoderThreads, EncodersOnManyThreadsWriteWhatALoneOneWrites) {
    constexpr int kThreads = 6;
    std::vector<std::vector<std::vector<uint8_t>>> expected(kThreads), actual(kThreads);
    const auto presetOf = [](int i) { return i % 4; };
    const auto codingOf = [](int i) { return i % 2 ? TAVP6ENC_CODING_HUFFMAN : TAVP6ENC_CODING_BOOL; };
    for (int i = 0; i < kThreads; ++i) expected[i] = encodeClip(presetOf(i), codingOf(i));
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] { actual[i] = encodeClip(presetOf(i), codingOf(i)); });
    for (auto &t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_EQ(expected[i].size(), 6u);
        EXPECT_EQ(actual[i], expected[i]) << "thread " << i;
    }
}

// The worker threads share the rows of a frame (five here, so that seven
// threads leave some idle): the packets must not depend on how many.
TEST(EncoderThreads, WorkerThreadsWriteWhatOneThreadWrites) {
    for (const int32_t preset : {TAVP6ENC_PRESET_BEST, TAVP6ENC_PRESET_FASTEST}) {
        const auto single = encodeClip(preset, TAVP6ENC_CODING_BOOL, 1, 112, 80);
        ASSERT_EQ(single.size(), 6u);
        for (const int32_t threads : {2, 4, 7})
            EXPECT_EQ(encodeClip(preset, TAVP6ENC_CODING_BOOL, threads, 112, 80), single)
                << "preset " << preset << ", " << threads << " threads";
    }
}

} // namespace
