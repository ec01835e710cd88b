// SPDX-License-Identifier: BSD-2-Clause
// The round trip: every packet the encoder writes decodes with the decoder to
// exactly the encoder's reconstruction, frame by frame, for a table of
// configurations; the decoder's own records show every mode and vector kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "decoder/context.h"
#include "decoder/frame_driver.h"
#include "decoder/lifecycle.h"
#include "support/synthetic_clip.h"
#include "tavp6/tavp6enc.h"

namespace {

using tavp6::test::ClipSettings;
using tavp6::test::SyntheticPicture;

// Tallies from the decoder's records, added up over all the cases a test runs, so that a mode or
// vector kind missing from one case can come from another. Keyframes return early in checkPacket
// and add nothing to modes or quarterVectors.
struct Seen {
    int32_t modes[10] = {};
    int32_t singlePartitionInterFrames = 0; // without the multi-partition flag
    int32_t quarterVectors = 0; // vectors with an odd component
    int32_t keyframes = 0;
    int32_t goldenRefreshes = 0;
    int32_t dropped = 0;
};

// One row of the table. configure runs after runCase has set the picture size, the rate control
// and quantizer 36, so a row may override any of these and names only what differs.
struct RoundTripCase {
    const char *name;
    std::function<void(TaVP6EncoderConfig &)> configure;
    ClipSettings clip;
    int32_t frames;
    int32_t forcedKeyframe; // frame index, or -1
    bool shuffled = false;  // later frames move every macroblock its own way
};

// Frame 0 with each 16x16 luma block (and its chroma) taken from its own
// offset of up to 15 samples, the same for every frame after the first.
SyntheticPicture shuffledFrame(const SyntheticPicture &first) {
    // Samples are read from first and written to the copy, so a block that has already been moved
    // never feeds another one.
    SyntheticPicture p = first;
    const int32_t cw = (p.width + 1) / 2, ch = (p.height + 1) / 2;
    for (int32_t by = 0; by < p.height; by += 16)
        for (int32_t bx = 0; bx < p.width; bx += 16) {
            // A multiplicative hash of the block's corner, in wrapping unsigned arithmetic, gives
            // each block a repeatable offset without a random generator. The top five bits give dx
            // and the next five dy, each 0 to 31 less 15, so -15 to 16. The block at (0, 0) hashes
            // to 0 and gets (-15, -15); after clamping, all its samples come from sample (0, 0).
            const uint32_t h = static_cast<uint32_t>(bx * 7919 + by * 104729) * 2654435761u;
            const int32_t dx = static_cast<int32_t>(h >> 27) - 15, dy = static_cast<int32_t>((h >> 22) & 31) - 15;
            for (int32_t y = by; y < by + 16 && y < p.height; ++y)
                for (int32_t x = bx; x < bx + 16 && x < p.width; ++x) {
                    const int32_t sx = std::clamp(x + dx, 0, p.width - 1), sy = std::clamp(y + dy, 0, p.height - 1);
                    p.y[static_cast<size_t>(y) * p.width + x] = first.y[static_cast<size_t>(sy) * p.width + sx];
                    // Chroma has half the resolution, so it is written once per 2x2 luma group, at
                    // the even corner. Blocks start at multiples of 16, hence no chroma sample is
                    // shared between two of them, and with an odd width the last even x still
                    // reaches column cw - 1.
                    if (!(x & 1) && !(y & 1)) {
                        const int32_t cx = std::clamp((x + dx) / 2, 0, cw - 1), cy = std::clamp((y + dy) / 2, 0, ch - 1);
                        p.u[static_cast<size_t>(y / 2) * cw + x / 2] = first.u[static_cast<size_t>(cy) * cw + cx];
                        p.v[static_cast<size_t>(y / 2) * cw + x / 2] = first.v[static_cast<size_t>(cy) * cw + cx];
                    }
                }
        }
    return p;
}

// Both passes of a two-pass case call this, so they see identical pictures. In a shuffled case i
// only separates frame 0 from the rest.
tavp6::test::SyntheticPicture casePicture(const RoundTripCase &rc, int32_t i) {
    return rc.shuffled && i > 0 ? shuffledFrame(tavp6::test::syntheticFrame(rc.clip, 0))
                                : tavp6::test::syntheticFrame(rc.clip, i);
}

// Decodes one packet and compares the picture with the encoder's reconstruction.
void checkPacket(const RoundTripCase &rc, TaVP6EncoderHandle encoder, tavp6::DecoderContext *decoder,
                 const TaVP6EncoderPacket &packet, Seen &seen) {
    SCOPED_TRACE("frame " + std::to_string(packet.index));
    if (packet.index == 0 || packet.index == rc.forcedKeyframe) {
        ASSERT_EQ(packet.keyframe, 1);
    }
    const int32_t width = rc.clip.width, height = rc.clip.height;
    tavp6::FrameBuffer out{};
    ASSERT_EQ(tavp6::decodeFrame(*decoder, out, packet.data, packet.size, &packet.extra, 1), TAVP6_OK);
    decoder->pending.needKeyframe = 0; // as the interface does after a decoded frame
    ASSERT_EQ(decoder->header.displayWidth, width);
    ASSERT_EQ(decoder->header.displayHeight, height);
    // The reconstruction is fetched while this packet is still the encoder's latest: runCase
    // checks each one before it calls encode or flush again.
    TaVP6EncoderPicture recon;
    ASSERT_EQ(TaVP6Encoder_getReconstruction(encoder, &recon), 0);
    const int32_t cw = (width + 1) / 2, ch = (height + 1) / 2;
    const uint8_t *decoded[3] = {out.planes[0], out.planes[1], out.planes[2]};
    const uint8_t *expected[3] = {recon.y, recon.u, recon.v};
    const int32_t strides[3] = {recon.yStride, recon.uStride, recon.vStride};
    const int32_t widths[3] = {width, cw, cw}, heights[3] = {height, ch, ch};
    for (int plane = 0; plane < 3; ++plane) {
        for (int32_t y = 0; y < heights[plane]; ++y) {
            // Rows are compared one at a time over the visible width only, because the two sides
            // have their own strides and may differ in the padding. The decoder's chroma stride is
            // half its luma stride; the encoder gives one for each plane.
            ASSERT_EQ(std::memcmp(decoded[plane] + static_cast<ptrdiff_t>(y) * (plane ? out.stride / 2 : out.stride),
                                  expected[plane] + static_cast<ptrdiff_t>(y) * strides[plane],
                                  static_cast<size_t>(widths[plane])),
                      0)
                << "plane " << plane << " row " << y;
        }
    }
    if (packet.keyframe) {
        ++seen.keyframes;
        return;
    }
    if (!(packet.data[0] & 1)) ++seen.singlePartitionInterFrames;
    // Bit 7 is set on inter frames. The frame counts as a golden refresh when the decoder's golden
    // slot holds the very buffer it just output, so buffer addresses are compared, not pixels.
    if (packet.data[0] & 0x80 && decoder->frames.slot[tavp6::kGoldenFrame].base == out.base) ++seen.goldenRefreshes;
    const tavp6::MacroblockGrid &grid = decoder->grid;
    for (int32_t m = 0; m < grid.mbCols * grid.mbRows; ++m) {
        ++seen.modes[grid.info[m].mode];
        // ORing the components keeps bit 0 if either is odd: for (4, 3), 4 | 3 is 7 and the vector
        // counts; for (4, 2) it is 6 and does not.
        if ((grid.info[m].vector.x | grid.info[m].vector.y) & 1) ++seen.quarterVectors;
    }
}

// The first pass's statistics of the case's clip (its configuration as a first pass).
std::vector<uint8_t> firstPass(const RoundTripCase &rc, TaVP6EncoderConfig config) {
    config.pass = TAVP6ENC_PASS_FIRST;
    TaVP6EncoderHandle encoder = TaVP6Encoder_create(&config, nullptr);
    // The function returns a value, where GoogleTest's ASSERT macros do not compile, so it uses
    // EXPECT and returns by hand when there is no encoder.
    EXPECT_NE(encoder, nullptr);
    std::vector<uint8_t> statistics;
    if (!encoder) return statistics;
    TaVP6EncoderPacket packet;
    for (int32_t i = 0; i < rc.frames; ++i) {
        const tavp6::test::SyntheticPicture p = casePicture(rc, i);
        const int32_t cw = (p.width + 1) / 2;
        const TaVP6EncoderPicture in{p.y.data(), p.u.data(), p.v.data(), p.width, cw, cw};
        EXPECT_EQ(TaVP6Encoder_encode(encoder, &in, 0, &packet), 0);
        // A first pass only measures, so every packet, flushed ones included, must be empty.
        EXPECT_EQ(packet.size, 0);
    }
    while (TaVP6Encoder_flush(encoder, &packet) == TAVP6ENC_OK) EXPECT_EQ(packet.size, 0);
    const uint8_t *data = nullptr;
    int32_t size = 0;
    EXPECT_EQ(TaVP6Encoder_getStatistics(encoder, &data, &size), 0);
    // The bytes are copied before the encoder is freed, so the result does not depend on its
    // lifetime.
    statistics.assign(data, data + size);
    TaVP6Encoder_free(encoder);
    return statistics;
}

// Runs encoder and decoder in step: each packet is decoded before the next picture goes in, so the
// decoder's references follow the encoder's through the whole clip. Failures carry the case's name
// through SCOPED_TRACE.
void runCase(const RoundTripCase &rc, Seen &seen) {
    SCOPED_TRACE(rc.name);
    TaVP6EncoderConfig config;
    config.size = sizeof(config);
    ASSERT_EQ(TaVP6Encoder_defaultConfig(&config), 0);
    config.width = rc.clip.width;
    config.height = rc.clip.height;
    config.rateControl = TAVP6ENC_RATE_QUANTIZER;
    config.quantizer = 36;
    rc.configure(config);
    std::vector<uint8_t> statistics;
    if (config.pass == TAVP6ENC_PASS_SECOND) {
        statistics = firstPass(rc, config);
        // The configuration points into statistics, so the vector is declared outside this block
        // and lives until the encoder is freed.
        config.statistics = statistics.data();
        config.statisticsSize = int32_t(statistics.size());
    }
    const char *reason = nullptr;
    TaVP6EncoderHandle encoder = TaVP6Encoder_create(&config, &reason);
    ASSERT_NE(encoder, nullptr) << (reason ? reason : "");
    tavp6::DecoderContext *decoder = tavp6::createContext(nullptr, 0, 0, 1);
    ASSERT_NE(decoder, nullptr);
    int64_t next = 0; // the index the next packet must have
    const auto take = [&](const TaVP6EncoderPacket &packet) {
        // With lag the encoder may take a picture and give nothing back: size 0, no dropped flag,
        // index -1. A dropped picture has size 0 too but carries the flag and uses up an index, so
        // next advances for it.
        if (packet.size == 0 && !(packet.flags & TAVP6ENC_PACKET_DROPPED)) {
            EXPECT_EQ(packet.index, -1);
            return;
        }
        EXPECT_EQ(packet.index, next++);
        if (packet.size > 0) checkPacket(rc, encoder, decoder, packet, seen);
        else ++seen.dropped;
    };
    for (int32_t i = 0; i < rc.frames; ++i) {
        SCOPED_TRACE("picture " + std::to_string(i));
        const tavp6::test::SyntheticPicture p = casePicture(rc, i);
        const int32_t cw = (p.width + 1) / 2;
        const TaVP6EncoderPicture in{p.y.data(), p.u.data(), p.v.data(), p.width, cw, cw};
        TaVP6EncoderPacket packet;
        ASSERT_EQ(TaVP6Encoder_encode(encoder, &in, i == rc.forcedKeyframe ? TAVP6ENC_FORCE_KEYFRAME : 0, &packet), 0);
        take(packet);
        // A fatal assertion in checkPacket only returns from checkPacket, so the loop has to look
        // for it. It breaks instead of returning so that the decoder and encoder are still
        // released.
        if (testing::Test::HasFatalFailure()) break;
    }
    // Flushing brings out the pictures still held back by lag, until the encoder reports anything
    // but OK.
    TaVP6EncoderPacket packet;
    while (!testing::Test::HasFatalFailure() && TaVP6Encoder_flush(encoder, &packet) == TAVP6ENC_OK) take(packet);
    // Coded and dropped packets together must account for each picture given.
    EXPECT_EQ(next, rc.frames);
    tavp6::destroyContext(decoder);
    EXPECT_EQ(TaVP6Encoder_free(encoder), 0);
}

ClipSettings clip(int32_t width, int32_t height, int32_t cutAt = -1, int32_t panX = 3, int32_t panY = 1) {
    ClipSettings c;
    c.width = width;
    c.height = height;
    c.cutAt = cutAt;
    c.panX = panX;
    c.panY = panY;
    return c;
}

ClipSettings noisy(ClipSettings c) {
    c.noise = 60;
    return c;
}

ClipSettings returning(int32_t width, int32_t height, int32_t cutAt, int32_t returnAt, int32_t pan) {
    ClipSettings c = clip(width, height, cutAt, pan, pan);
    c.returnAt = returnAt;
    return c;
}

TEST(EncoderRoundTrip, DecoderOutputEqualsReconstruction) {
    const RoundTripCase cases[] = {
        {"advanced, automatic filter, edge filter, two partitions", [](TaVP6EncoderConfig &c) { c.edgeFilter = 1; },
         clip(96, 64), 8, -1},
        {"the defaults", [](TaVP6EncoderConfig &) {}, clip(96, 64, -1, 4, -5), 6, -1},
        {"advanced, four-tap, edge filter, one partition", [](TaVP6EncoderConfig &c) {
             c.interpolation = TAVP6ENC_FILTER_FOURTAP;
             c.edgeFilter = 1;
             c.partitions = 1;
         }, clip(80, 48, -1, 5, -3), 6, -1},
        {"advanced, bilinear, no edge filter, Huffman", [](TaVP6EncoderConfig &c) {
             c.interpolation = TAVP6ENC_FILTER_BILINEAR;
             c.edgeFilter = 0;
             c.coefficientCoding = TAVP6ENC_CODING_HUFFMAN;
         }, clip(64, 64, -1, -7, 2), 6, -1},
        {"simple profile, one partition", [](TaVP6EncoderConfig &c) {
             c.profile = TAVP6ENC_PROFILE_SIMPLE;
             c.interpolation = TAVP6ENC_FILTER_BILINEAR;
             c.edgeFilter = 1;
             c.partitions = 1;
         }, clip(48, 32), 5, -1},
        {"simple profile, Huffman, fine quantiser", [](TaVP6EncoderConfig &c) {
             c.profile = TAVP6ENC_PROFILE_SIMPLE;
             c.interpolation = TAVP6ENC_FILTER_BILINEAR;
             c.edgeFilter = 1;
             c.coefficientCoding = TAVP6ENC_CODING_HUFFMAN;
             c.quantizer = 60;
         }, clip(48, 48), 4, -1},
        {"1x1", [](TaVP6EncoderConfig &) {}, clip(1, 1), 3, -1},
        {"odd size 17x9, coarse quantiser", [](TaVP6EncoderConfig &c) { c.quantizer = 2; }, clip(17, 9), 4, -1},
        {"odd size 33x31, best preset", [](TaVP6EncoderConfig &c) { c.preset = TAVP6ENC_PRESET_BEST; },
         clip(33, 31, -1, 12, 9), 5, -1},
        {"scene cut and forced keyframe, fastest preset", [](TaVP6EncoderConfig &c) {
             c.preset = TAVP6ENC_PRESET_FASTEST;
         },
         clip(64, 48, 3), 7, 5},
        {"constant quality, lag, golden refresh", [](TaVP6EncoderConfig &c) {
             c.rateControl = TAVP6ENC_RATE_QUALITY;
             c.quality = 30;
             c.lag = 5;
         }, clip(48, 32, 12), 20, 3},
        {"two passes, fast preset", [](TaVP6EncoderConfig &c) {
             c.rateControl = TAVP6ENC_RATE_BITRATE;
             c.bitrateKbps = 150;
             c.pass = TAVP6ENC_PASS_SECOND;
             c.preset = TAVP6ENC_PRESET_FAST;
         }, clip(48, 32, 10), 24, -1},
        {"a small buffer: dropped pictures", [](TaVP6EncoderConfig &c) {
             // A low bitrate, a short buffer and a noisy clip that pans fast together push the
             // rate control into dropping pictures, which seen.dropped checks at the end.
             c.rateControl = TAVP6ENC_RATE_BITRATE;
             c.bitrateKbps = 10;
             c.bufferMs = 400;
         }, noisy(clip(64, 48, -1, 40, 30)), 16, -1},
        {"golden refresh, keyframe interval, bitrate", [](TaVP6EncoderConfig &c) {
             c.rateControl = TAVP6ENC_RATE_BITRATE;
             c.bitrateKbps = 200;
             c.keyframeInterval = 20;
         }, clip(48, 32, 30), 40, -1},
        {"a scene that comes back: golden modes", [](TaVP6EncoderConfig &c) { c.sceneCutKeyframes = 0; },
         returning(64, 48, 3, 5, 3), 9, -1},
        {"a still scene that comes back", [](TaVP6EncoderConfig &c) { c.sceneCutKeyframes = 0; },
         returning(64, 48, 2, 4, 0), 6, -1},
    };
    Seen seen;
    for (const RoundTripCase &c : cases) {
        runCase(c, seen);
        // Stopping here keeps the totals below from adding failures that only follow from an
        // unfinished table.
        if (testing::Test::HasFatalFailure()) return;
    }
    for (int mode = 0; mode < 10; ++mode) EXPECT_GT(seen.modes[mode], 0) << "mode " << mode;
    EXPECT_GT(seen.quarterVectors, 0);
    EXPECT_GT(seen.keyframes, 12);
    EXPECT_GT(seen.dropped, 0);
}

} // namespace

namespace {

// The largest picture, with motion in every direction: the modes of an inter
// frame outgrow the offset field of a second partition, so the tokens follow
// them in the first one; the round trip holds.
TEST(EncoderRoundTrip, LargestPicture) {
    ClipSettings c = clip(4080, 4080, -1, 29, -21);
    // 4080 is 255 macroblocks each way, 65025 in all. Two frames suffice: a keyframe and one inter
    // frame, whose blocks shuffledFrame has moved apart, each by its own offset.
    const RoundTripCase largest{"4080x4080", [](TaVP6EncoderConfig &config) {
                                    config.preset = TAVP6ENC_PRESET_FAST;
                                    config.quantizer = 20;
                                }, c, 2, -1, true};
    Seen seen;
    runCase(largest, seen);
    // Frame 0 is a keyframe and is not counted, so exactly frame 1 must have given up the second
    // partition.
    EXPECT_EQ(seen.singlePartitionInterFrames, 1);
}

} // namespace
