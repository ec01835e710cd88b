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
#include "support/synthetic_clip.h"
#include "tavp6/tavp6enc.h"

namespace {

using tavp6::test::ClipSettings;

// The packets of a clip, each followed by the reconstruction of its picture.
using Coded = std::vector<std::vector<uint8_t>>;

// Encodes the first frames of a clip and returns packet and picture in turn, so n frames give 2n
// entries: the packet of frame i sits at 2i, its picture at 2i + 1. A failed call ends the loop
// and leaves the list shorter, so callers check the size before they trust a comparison.
template <typename Configure>
Coded encodeClip(const ClipSettings &clip, int32_t frames, int32_t threads, Configure configure) {
    TaVP6EncoderConfig config;
    config.size = sizeof(config);
    TaVP6Encoder_defaultConfig(&config);
    config.width = clip.width;
    config.height = clip.height;
    config.bitrateKbps = 300;
    configure(config);
    // Set after configure has run, so a case of the table cannot change the thread count under
    // test.
    config.threads = threads;
    Coded coded;
    TaVP6EncoderHandle e = TaVP6Encoder_create(&config, nullptr);
    if (!e) return coded;
    for (int32_t i = 0; i < frames; ++i) {
        const tavp6::test::SyntheticPicture p = tavp6::test::syntheticFrame(clip, i);
        // Chroma rounds up for odd sizes: a width of 31 gives 16 samples a row.
        const int32_t cw = (p.width + 1) / 2;
        const TaVP6EncoderPicture in{p.y.data(), p.u.data(), p.v.data(), p.width, cw, cw};
        TaVP6EncoderPacket packet;
        if (TaVP6Encoder_encode(e, &in, 0, &packet) != 0) break;
        // The bytes are copied out, so the result stays usable after the encoder is freed below.
        coded.emplace_back(packet.data, packet.data + packet.size);
        TaVP6EncoderPicture out;
        if (TaVP6Encoder_getReconstruction(e, &out) != 0) break;
        std::vector<uint8_t> samples;
        const int32_t ch = (clip.height + 1) / 2;
        // Only the visible part of a row is copied. Whatever lies between the width and the stride
        // stays out of the comparison.
        for (int32_t y = 0; y < clip.height; ++y) samples.insert(samples.end(), out.y + y * out.yStride,
                                                                 out.y + y * out.yStride + clip.width);
        // One row of U, then one row of V. The mixed order is harmless because a picture is only
        // compared with another one packed here. A 64 x 48 picture comes to 3072 + 2 * 768 = 4608
        // bytes.
        for (int32_t y = 0; y < ch; ++y) {
            samples.insert(samples.end(), out.u + y * out.uStride, out.u + y * out.uStride + cw);
            samples.insert(samples.end(), out.v + y * out.vStride, out.v + y * out.vStride + cw);
        }
        coded.push_back(std::move(samples));
    }
    TaVP6Encoder_free(e);
    return coded;
}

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

// Decodes the packets of a clip and adds what it finds to paths, which keeps its counts from
// earlier clips. A failed ASSERT only leaves this function; the caller has to ask HasFatalFailure.
void readPaths(const Coded &coded, const ClipSettings &clip, Paths &paths) {
    tavp6::DecoderContext *decoder = tavp6::createContext(nullptr, 0, 0);
    ASSERT_NE(decoder, nullptr);
    // How far the coded size, a multiple of 16, exceeds the picture: columns in the high four
    // bits, rows in the low four. 31 x 47 is coded as 32 x 48 and gives 0x11; 64 x 48 gives 0.
    const uint8_t extra = static_cast<uint8_t>(((-clip.width & 15) << 4) | (-clip.height & 15));
    // Steps by two to skip the reconstructions between the packets.
    for (size_t i = 0; i < coded.size(); i += 2) {
        tavp6::FrameBuffer out{};
        ASSERT_EQ(tavp6::decodeFrame(*decoder, out, coded[i].data(), static_cast<int32_t>(coded[i].size()), &extra, 1),
                  TAVP6_OK);
        decoder->pending.needKeyframe = 0; // as the interface does after a decoded frame
        // The top bit of the first byte is clear on a keyframe. Keyframes are left out because
        // they would count as golden refreshes and intra modes without any choice by the encoder.
        if (!(coded[i][0] & 0x80)) continue;
        // The golden slot points at the very buffer just put out, so this inter frame was also
        // stored as the golden frame.
        if (decoder->frames.slot[tavp6::kGoldenFrame].base == out.base) ++paths.goldenRefreshes;
        for (int32_t m = 0; m < decoder->grid.mbCols * decoder->grid.mbRows; ++m) ++paths.modes[decoder->grid.info[m].mode];
    }
    tavp6::destroyContext(decoder);
}

ClipSettings clip(int32_t width, int32_t height, int32_t panX, int32_t panY) {
    ClipSettings c;
    c.width = width;
    c.height = height;
    c.panX = panX;
    c.panY = panY;
    return c;
}

// The worker threads analyse the rows of a frame side by side: the packets
// and the reconstructions must not depend on how many there are (seven
// leave some idle), whichever paths the configuration takes.
TEST(EncoderThreads, WorkerThreadsWriteWhatOneThreadWrites) {
    // A plain function pointer holds the settings, so the lambdas in the table cannot capture
    // anything.
    struct Case {
        const char *name;
        void (*configure)(TaVP6EncoderConfig &);
        ClipSettings clip;
        int32_t frames;
    };
    // No panning, a cut at frame 2 and a return at frame 4. Its case turns scene-cut keyframes
    // off, so the returning picture can be predicted from the golden frame.
    ClipSettings returning = clip(128, 64, 0, 0);
    returning.cutAt = 2;
    returning.returnAt = 4;
    // The heights give two to six rows of macroblocks, so seven threads outnumber the rows in each
    // case. The 22 frames of the keyframe interval case run past its interval of 20.
    const Case cases[] = {
        {"best: four vectors, golden modes, all candidates coded",
         [](TaVP6EncoderConfig &c) { c.preset = TAVP6ENC_PRESET_BEST; }, clip(256, 96, 5, -3), 5},
        {"good, Huffman, edge filter", [](TaVP6EncoderConfig &c) {
             c.coefficientCoding = TAVP6ENC_CODING_HUFFMAN;
             c.edgeFilter = 1;
         }, clip(192, 80, -7, 2), 5},
        {"good, one partition, four-tap filter, fixed quantiser", [](TaVP6EncoderConfig &c) {
             c.partitions = 1;
             c.interpolation = TAVP6ENC_FILTER_FOURTAP;
             c.rateControl = TAVP6ENC_RATE_QUANTIZER;
             c.quantizer = 50;
         }, clip(160, 64, 4, 4), 4},
        {"fast, simple profile", [](TaVP6EncoderConfig &c) {
             c.preset = TAVP6ENC_PRESET_FAST;
             c.profile = TAVP6ENC_PROFILE_SIMPLE;
             c.interpolation = TAVP6ENC_FILTER_BILINEAR;
             c.edgeFilter = 1;
         }, clip(208, 64, 9, -5), 4},
        {"fastest, Huffman", [](TaVP6EncoderConfig &c) {
             c.preset = TAVP6ENC_PRESET_FASTEST;
             c.coefficientCoding = TAVP6ENC_CODING_HUFFMAN;
         }, clip(112, 80, 3, 1), 4},
        {"a still scene that comes back: golden modes", [](TaVP6EncoderConfig &c) { c.sceneCutKeyframes = 0; },
         returning, 6},
        {"golden refresh, keyframe interval", [](TaVP6EncoderConfig &c) {
             c.bitrateKbps = 200;
             c.keyframeInterval = 20;
         }, clip(48, 32, 3, 1), 22},
        {"one and two macroblocks wide", [](TaVP6EncoderConfig &) {}, clip(16, 80, 2, 3), 3},
        {"odd size, two columns", [](TaVP6EncoderConfig &) {}, clip(31, 47, -2, 3), 3},
    };
    // Shared by the whole table: the cases together must reach all the modes, no single one has
    // to.
    Paths paths;
    for (const Case &c : cases) {
        // Only the single-threaded stream is decoded. The others must equal it byte for byte, so
        // decoding them would add nothing.
        const Coded single = encodeClip(c.clip, c.frames, 1, c.configure);
        ASSERT_EQ(single.size(), 2u * static_cast<size_t>(c.frames)) << c.name;
        readPaths(single, c.clip, paths);
        if (HasFatalFailure()) return;
        for (const int32_t threads : {2, 4, 7})
            EXPECT_EQ(encodeClip(c.clip, c.frames, threads, c.configure), single) << c.name << ", " << threads
                                                                                   << " threads";
    }
    // A failure here means that the table no longer exercises a path, not that a stream is wrong.
    for (int mode = 0; mode < 10; ++mode) EXPECT_GT(paths.modes[mode], 0) << "mode " << mode;
    EXPECT_GT(paths.goldenRefreshes, 0);
}

} // namespace
