// SPDX-License-Identifier: BSD-2-Clause
// The encoder's interface: invalid configurations give null and a reason,
// calls with bad arguments give their statuses, and the one-pass rate
// control meets its target on a short natural-looking clip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "support/synthetic_clip.h"
#include "tavp6/tavp6enc.h"

namespace {

// The size field has to be set before the call, which refuses a structure whose size is too small.
// The check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
TaVP6EncoderConfig defaults() {
    TaVP6EncoderConfig c;
    c.size = sizeof(c);
    EXPECT_EQ(TaVP6Encoder_defaultConfig(&c), 0);
    return c;
}

TEST(EncoderInterface, InvalidConfigurationsGiveNullAndAReason) {
    struct Case {
        const char *expected; // a word of the reason
        std::function<void(TaVP6EncoderConfig &)> change;
    };
    const Case cases[] = {
        {"size", [](TaVP6EncoderConfig &c) { c.width = 0; }},
        {"size", [](TaVP6EncoderConfig &c) { c.height = 4081; }},
        {"frame rate", [](TaVP6EncoderConfig &c) { c.frameRateDen = 0; }},
        {"bitrate", [](TaVP6EncoderConfig &c) { c.bitrateKbps = 0; }},
        {"quantizer", [](TaVP6EncoderConfig &c) {
             c.rateControl = TAVP6ENC_RATE_QUANTIZER;
             c.quantizer = 64;
         }},
        {"rate control", [](TaVP6EncoderConfig &c) { c.rateControl = 7; }},
        {"keyframe interval", [](TaVP6EncoderConfig &c) { c.keyframeInterval = -1; }},
        {"profile", [](TaVP6EncoderConfig &c) { c.profile = 2; }},
        {"bilinear", [](TaVP6EncoderConfig &c) {
             c.profile = TAVP6ENC_PROFILE_SIMPLE;
             c.interpolation = TAVP6ENC_FILTER_FOURTAP;
         }},
        {"edge filter", [](TaVP6EncoderConfig &c) {
             // The simple profile with the four-tap filter is already refused by the case above,
             // so this one selects bilinear to leave the edge filter as the setting at fault.
             c.profile = TAVP6ENC_PROFILE_SIMPLE;
             c.interpolation = TAVP6ENC_FILTER_BILINEAR;
             c.edgeFilter = 0;
         }},
        {"partitions", [](TaVP6EncoderConfig &c) { c.partitions = 3; }},
        {"two partitions", [](TaVP6EncoderConfig &c) {
             c.partitions = 1;
             c.coefficientCoding = TAVP6ENC_CODING_HUFFMAN;
         }},
        {"preset", [](TaVP6EncoderConfig &c) { c.preset = 9; }},
        {"threads", [](TaVP6EncoderConfig &c) { c.threads = 0; }},
        {"size field", [](TaVP6EncoderConfig &c) { c.size = 8; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        // Each case starts from fresh defaults, so a change made by one case cannot cause the
        // refusal seen in the next.
        TaVP6EncoderConfig config = defaults();
        c.change(config);
        const char *reason = nullptr;
        EXPECT_EQ(TaVP6Encoder_create(&config, &reason), nullptr);
        // The pointer starts as null, so this proves that the call wrote a reason. It must stop
        // the test on failure, since building a std::string from null is undefined.
        ASSERT_NE(reason, nullptr);
        EXPECT_NE(std::string(reason).find(c.expected), std::string::npos) << reason;
    }
    const char *reason = nullptr;
    EXPECT_EQ(TaVP6Encoder_create(nullptr, &reason), nullptr);
    EXPECT_NE(reason, nullptr);
    // The reason pointer is optional, even when creation fails.
    EXPECT_EQ(TaVP6Encoder_create(nullptr, nullptr), nullptr);
}

TEST(EncoderInterface, CallsCheckTheirArguments) {
    TaVP6EncoderConfig small = defaults();
    small.size = 4;
    EXPECT_EQ(TaVP6Encoder_defaultConfig(&small), TAVP6ENC_ERROR_ARGUMENT);
    EXPECT_EQ(TaVP6Encoder_defaultConfig(nullptr), TAVP6ENC_ERROR_ARGUMENT);
    EXPECT_EQ(TaVP6Encoder_getVersion(), TAVP6ENC_INTERFACE_VERSION);
    TaVP6EncoderPacket packet;
    TaVP6EncoderPicture picture{};
    EXPECT_EQ(TaVP6Encoder_encode(nullptr, &picture, 0, &packet), TAVP6ENC_ERROR_HANDLE);
    EXPECT_EQ(TaVP6Encoder_flush(nullptr, &packet), TAVP6ENC_ERROR_HANDLE);
    EXPECT_EQ(TaVP6Encoder_getReconstruction(nullptr, &picture), TAVP6ENC_ERROR_HANDLE);
    EXPECT_EQ(TaVP6Encoder_free(nullptr), TAVP6ENC_ERROR_HANDLE);

    TaVP6EncoderConfig config = defaults();
    config.width = 20;
    config.height = 10;
    config.lag = 0;
    TaVP6EncoderHandle e = TaVP6Encoder_create(&config, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(TaVP6Encoder_getReconstruction(e, &picture), TAVP6ENC_ERROR_ARGUMENT); // nothing coded yet
    EXPECT_EQ(TaVP6Encoder_encode(e, &picture, 0, &packet), TAVP6ENC_ERROR_ARGUMENT); // no planes
    uint8_t y[20 * 10] = {}, uv[10 * 5] = {};
    picture = {y, uv, uv, 19, 10, 10};
    EXPECT_EQ(TaVP6Encoder_encode(e, &picture, 0, &packet), TAVP6ENC_ERROR_ARGUMENT); // stride too small
    picture.yStride = 20;
    EXPECT_EQ(TaVP6Encoder_encode(e, nullptr, 0, &packet), TAVP6ENC_ERROR_ARGUMENT);
    EXPECT_EQ(TaVP6Encoder_encode(e, &picture, 0, nullptr), TAVP6ENC_ERROR_ARGUMENT);
    ASSERT_EQ(TaVP6Encoder_encode(e, &picture, 0, &packet), 0);
    EXPECT_EQ(packet.keyframe, 1);
    EXPECT_EQ(packet.extra, (12 << 4) | 6); // 32x16 coded, 20x10 shown
    EXPECT_EQ(packet.index, 0);
    const uint8_t *statistics = nullptr;
    int32_t size = 0;
    EXPECT_EQ(TaVP6Encoder_getStatistics(e, &statistics, &size), TAVP6ENC_ERROR_ARGUMENT); // not a first pass
    EXPECT_EQ(TaVP6Encoder_getStatistics(nullptr, &statistics, &size), TAVP6ENC_ERROR_HANDLE);
    EXPECT_EQ(TaVP6Encoder_flush(e, &packet), TAVP6ENC_DONE);
    EXPECT_EQ(TaVP6Encoder_encode(e, &picture, 0, &packet), TAVP6ENC_ERROR_ARGUMENT); // after the flush
    EXPECT_EQ(TaVP6Encoder_free(e), 0);
}

// With a lag the first pictures give no packet, the later ones those of the
// pictures `lag` before them, the flush the rest, in order; without one each
// picture's packet comes from its own call, as for a host of an earlier
// header (whose configuration ends before the lag and whose packets end
// before the quantiser: no byte past them is written).
TEST(EncoderInterface, TheLagHoldsPicturesBackUntilTheFlush) {
    tavp6::test::ClipSettings clip;
    clip.width = 48;
    clip.height = 32;
    for (const int32_t lag : {0, 3, -1}) {
        SCOPED_TRACE("lag " + std::to_string(lag));
        TaVP6EncoderConfig config = defaults();
        config.width = clip.width;
        config.height = clip.height;
        config.lag = lag;
        if (lag < 0) config.size = offsetof(TaVP6EncoderConfig, statistics); // an earlier host's
        TaVP6EncoderHandle e = TaVP6Encoder_create(&config, nullptr);
        ASSERT_NE(e, nullptr);
        const int32_t held = lag > 0 ? lag : 0;
        int64_t next = 0;
        for (int32_t i = 0; i < 8; ++i) {
            const tavp6::test::SyntheticPicture p = tavp6::test::syntheticFrame(clip, i);
            const int32_t cw = (p.width + 1) / 2;
            const TaVP6EncoderPicture in{p.y.data(), p.u.data(), p.v.data(), p.width, cw, cw};
            TaVP6EncoderPacket packet;
            std::memset(&packet, 0x5A, sizeof packet);
            ASSERT_EQ(TaVP6Encoder_encode(e, &in, 0, &packet), 0);
            if (i < held) {
                EXPECT_EQ(packet.size, 0);
                EXPECT_EQ(packet.index, -1);
                continue;
            }
            EXPECT_GT(packet.size, 0);
            EXPECT_EQ(packet.index, next++);
            const uint8_t *tail = reinterpret_cast<const uint8_t *>(&packet) + offsetof(TaVP6EncoderPacket, quantizer);
            if (lag < 0) {
                EXPECT_EQ(tail[0], 0x5A);
            } else {
                EXPECT_GE(packet.quantizer, 0);
            }
        }
        TaVP6EncoderPacket packet;
        while (TaVP6Encoder_flush(e, &packet) == TAVP6ENC_OK) {
            EXPECT_GT(packet.size, 0);
            EXPECT_EQ(packet.index, next++);
        }
        EXPECT_EQ(next, 8);
        EXPECT_EQ(TaVP6Encoder_flush(e, &packet), TAVP6ENC_DONE);
        TaVP6Encoder_free(e);
    }
}

// Three seconds of a natural-looking clip at several targets, also with a
// fade to a seventh of the brightness over frames 60 to 70: the average bitrate
// within 5%, no inter frame above a second's worth of bits, and no keyframe
// but the first (a fade is not a scene cut).
TEST(EncoderRateControl, MeetsTheTargetBitrate) {
    tavp6::test::ClipSettings clip;
    clip.width = 160;
    clip.height = 120;
    clip.panX = 6;
    clip.panY = 2;
    for (const auto &[kbps, fade] : {std::pair{150, false}, {600, false}, {150, true}, {600, true}}) {
        SCOPED_TRACE(std::to_string(kbps) + " kbit/s" + (fade ? " with a fade" : ""));
        TaVP6EncoderConfig config = defaults();
        config.width = clip.width;
        config.height = clip.height;
        config.bitrateKbps = kbps;
        config.preset = TAVP6ENC_PRESET_FAST;
        TaVP6EncoderHandle e = TaVP6Encoder_create(&config, nullptr);
        ASSERT_NE(e, nullptr);
        int64_t bits = 0;
        const int32_t frames = 90;
        const int64_t secondBits = int64_t{kbps} * 1000; // (Clang before 16 captures no structured binding)
        const auto take = [&](const TaVP6EncoderPacket &packet) {
            if (packet.size == 0) return;
            EXPECT_EQ(packet.keyframe, packet.index == 0 ? 1 : 0) << "frame " << packet.index;
            if (!packet.keyframe) {
                EXPECT_LE(int64_t{packet.size} * 8, secondBits);
            }
            bits += int64_t{packet.size} * 8;
        };
        for (int32_t i = 0; i < frames; ++i) {
            tavp6::test::SyntheticPicture p = tavp6::test::syntheticFrame(clip, i);
            if (fade) {
                const int32_t level = 256 - 220 * std::clamp(i - 60, 0, 10) / 10;
                for (uint8_t &sample : p.y) sample = uint8_t(sample * level >> 8);
                for (auto *plane : {&p.u, &p.v})
                    for (uint8_t &sample : *plane) sample = uint8_t(128 + ((sample - 128) * level >> 8));
            }
            const int32_t cw = (p.width + 1) / 2;
            const TaVP6EncoderPicture in{p.y.data(), p.u.data(), p.v.data(), p.width, cw, cw};
            TaVP6EncoderPacket packet;
            ASSERT_EQ(TaVP6Encoder_encode(e, &in, 0, &packet), 0);
            take(packet);
        }
        TaVP6EncoderPacket packet;
        while (TaVP6Encoder_flush(e, &packet) == TAVP6ENC_OK) take(packet);
        const double average = double(bits) / (frames / 30.0) / 1000.0;
        EXPECT_NEAR(average, kbps, 0.05 * kbps);
        TaVP6Encoder_free(e);
    }
}

} // namespace
