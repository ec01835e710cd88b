// SPDX-License-Identifier: BSD-2-Clause
// Several encoders on several threads at once, each with its own settings:
// every packet must equal the one a lone encoder writes; and one encoder's
// worker threads write what a single thread writes, over a table of
// configurations whose streams take every path of the analysis (the
// decoder's own records show it). Run under ThreadSanitizer by the threads
// stage.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "decoder/context.h"
#include "decoder/frame_driver.h"
#include "decoder/lifecycle.h"
#include "encoder_clip.h"

namespace {

using tavp6::test::ClipSettings;
using tavp6::test::Coded;
using tavp6::test::ClipCase;
using tavp6::test::encodeClip;
using tavp6::test::everyPathClips;

// Six small frames with one worker thread, so the only concurrency in the test below comes from
// several encoders running together.
Coded encodeClip(int32_t preset, int32_t coding) {
    ClipSettings clip;
    clip.width = 64;
    clip.height = 48;
    return encodeClip(clip, 6, 1, [&](TaVP6EncoderConfig &c) {
        c.preset = preset;
        c.coefficientCoding = coding;
    });
}

TEST(EncoderThreads, EncodersOnManyThreadsWriteWhatALoneOneWrites) {
    constexpr int kThreads = 6;
    // Both vectors have their full size before a thread starts. Each thread then assigns only its
    // own element, which needs no lock.
    std::vector<Coded> expected(kThreads), actual(kThreads);
    // Six threads over four presets and two codings: threads 4 and 5 repeat the settings of 0 and
    // 1, so encoders with equal settings run at once as well as different ones.
    const auto presetOf = [](int i) { return i % 4; };
    const auto codingOf = [](int i) { return i % 2 ? TAVP6ENC_CODING_HUFFMAN : TAVP6ENC_CODING_BOOL; };
    // The expected output is made one encoder at a time, before any thread exists.
    for (int i = 0; i < kThreads; ++i) expected[i] = encodeClip(presetOf(i), codingOf(i));
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] { actual[i] = encodeClip(presetOf(i), codingOf(i)); });
    for (auto &t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        // Six frames with two entries each. Without this check two encoders that both failed at
        // once would compare equal.
        ASSERT_EQ(expected[i].size(), 12u);
        EXPECT_EQ(actual[i], expected[i]) << "thread " << i;
    }
}

// What a decoder reads from coded clips: the macroblock modes of the inter
// frames and the golden refreshes.
struct Paths {
    // Indexed by the mode number the decoder stores for a macroblock, so that number must stay
    // below 10.
    int32_t modes[10] = {};
    int32_t goldenRefreshes = 0;
};

void readPaths(const Coded &coded, const ClipSettings &clip, Paths &paths) {
    tavp6::DecoderContext *decoder = tavp6::createContext(nullptr, 0, 0, 1);
    ASSERT_NE(decoder, nullptr);
    const uint8_t extra = static_cast<uint8_t>(((-clip.width & 15) << 4) | (-clip.height & 15));
    for (size_t i = 0; i < coded.size(); i += 2) {
        tavp6::FrameBuffer out{};
        ASSERT_EQ(tavp6::decodeFrame(*decoder, out, coded[i].data(), static_cast<int32_t>(coded[i].size()), &extra, 1),
                  TAVP6_OK);
        decoder->pending.needKeyframe = 0; // as the interface does after a decoded frame
        if (!(coded[i][0] & 0x80)) continue;
        if (decoder->frames.slot[tavp6::kGoldenFrame].base == out.base) ++paths.goldenRefreshes;
        for (int32_t m = 0; m < decoder->grid.mbCols * decoder->grid.mbRows; ++m) ++paths.modes[decoder->grid.info[m].mode];
    }
    tavp6::destroyContext(decoder);
}

// The worker threads analyse the rows of a frame side by side: the packets
// and the reconstructions must not depend on how many there are (seven
// leave some idle), whichever paths the configuration takes.
TEST(EncoderThreads, WorkerThreadsWriteWhatOneThreadWrites) {
    Paths paths;
    for (const ClipCase &c : everyPathClips()) {
        const Coded single = encodeClip(c.clip, c.frames, 1, c.configure);
        ASSERT_EQ(single.size(), 2u * static_cast<size_t>(c.frames)) << c.name;
        readPaths(single, c.clip, paths);
        if (HasFatalFailure()) return;
        for (const int32_t threads : {2, 4, 7})
            EXPECT_EQ(encodeClip(c.clip, c.frames, threads, c.configure), single) << c.name << ", " << threads
                                                                                   << " threads";
    }
    for (int mode = 0; mode < 10; ++mode) EXPECT_GT(paths.modes[mode], 0) << "mode " << mode;
    EXPECT_GT(paths.goldenRefreshes, 0);
}

} // namespace
