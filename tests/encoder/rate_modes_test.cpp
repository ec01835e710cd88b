// SPDX-License-Identifier: BSD-2-Clause
// The rate modes through the interface, on synthetic clips: two passes on
// target and refusing statistics they cannot use, a decoder buffer that never underflows (simulated from the written
// packets), constant quality monotonic in its level, the quantiser bounds in
// every mode, and keyframes at every scene cut beyond the minimum distance.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/synthetic_clip.h"
#include "tavp6/tavp6enc.h"

namespace {

using tavp6::test::ClipSettings;

struct Frame {
    std::vector<uint8_t> bytes;
    bool keyframe;
    bool dropped;
    int64_t index;
    int32_t quantizer;
    double squaredError; // luma, of the picture a player shows for this index
};

struct Clip {
    ClipSettings settings;
    int32_t frames;
    std::vector<int32_t> cuts; // frames where the scene changes
};

tavp6::test::SyntheticPicture pictureOf(const Clip &clip, int32_t i) {
    ClipSettings s = clip.settings;
    for (const int32_t cut : clip.cuts) s.sceneBase += i >= cut ? 2 : 0;
    return tavp6::test::syntheticFrame(s, i);
}

TaVP6EncoderConfig configFor(const Clip &clip) {
    TaVP6EncoderConfig c;
    c.size = sizeof(c);
    EXPECT_EQ(TaVP6Encoder_defaultConfig(&c), 0);
    c.width = clip.settings.width;
    c.height = clip.settings.height;
    c.preset = TAVP6ENC_PRESET_FAST;
    return c;
}

// Every picture of the clip through one encoder (and its flush): the frame
// or drop of each, in order, with the error of what a player shows.
std::vector<Frame> encode(const Clip &clip, const TaVP6EncoderConfig &config) {
    std::vector<Frame> frames;
    const char *reason = nullptr;
    TaVP6EncoderHandle e = TaVP6Encoder_create(&config, &reason);
    EXPECT_NE(e, nullptr) << (reason ? reason : "");
    if (!e) return frames;
    std::vector<tavp6::test::SyntheticPicture> pictures;
    double lastError = 0; // of the picture shown before (a drop keeps it)
    std::vector<uint8_t> shown;
    const auto take = [&](const TaVP6EncoderPacket &p) {
        if (p.size == 0 && !(p.flags & TAVP6ENC_PACKET_DROPPED)) return;
        Frame f{std::vector<uint8_t>(p.data, p.data + p.size), p.keyframe != 0,
                (p.flags & TAVP6ENC_PACKET_DROPPED) != 0, p.index, p.quantizer, 0};
        const tavp6::test::SyntheticPicture &source = pictures[size_t(p.index)];
        if (!f.dropped) {
            TaVP6EncoderPicture r;
            EXPECT_EQ(TaVP6Encoder_getReconstruction(e, &r), 0);
            shown.clear();
            for (int32_t y = 0; y < source.height; ++y)
                shown.insert(shown.end(), r.y + y * r.yStride, r.y + y * r.yStride + source.width);
        }
        double sum = 0;
        for (size_t k = 0; k < shown.size(); ++k) {
            const double d = double(shown[k]) - double(source.y[k]);
            sum += d * d;
        }
        lastError = sum;
        f.squaredError = lastError;
        frames.push_back(std::move(f));
    };
    for (int32_t i = 0; i < clip.frames; ++i) {
        pictures.push_back(pictureOf(clip, i));
        const tavp6::test::SyntheticPicture &p = pictures.back();
        const int32_t cw = (p.width + 1) / 2;
        const TaVP6EncoderPicture in{p.y.data(), p.u.data(), p.v.data(), p.width, cw, cw};
        TaVP6EncoderPacket packet;
        EXPECT_EQ(TaVP6Encoder_encode(e, &in, 0, &packet), 0);
        take(packet);
    }
    TaVP6EncoderPacket packet;
    while (TaVP6Encoder_flush(e, &packet) == TAVP6ENC_OK) take(packet);
    TaVP6Encoder_free(e);
    EXPECT_EQ(frames.size(), size_t(clip.frames));
    return frames;
}

int64_t totalBits(const std::vector<Frame> &frames) {
    int64_t bits = 0;
    for (const Frame &f : frames) bits += int64_t(f.bytes.size()) * 8;
    return bits;
}

double kbps(const std::vector<Frame> &frames, const TaVP6EncoderConfig &config) {
    return double(totalBits(frames)) * config.frameRateNum / config.frameRateDen / double(frames.size()) / 1000.0;
}

[[maybe_unused]] double psnr(const std::vector<Frame> &frames, const Clip &clip) {
    double sum = 0;
    for (const Frame &f : frames) sum += f.squaredError;
    const double samples = double(clip.settings.width) * clip.settings.height * double(frames.size());
    return 10 * std::log10(255.0 * 255.0 * samples / (sum > 0 ? sum : 1));
}

// The first pass's statistics of the clip.
std::vector<uint8_t> firstPass(const Clip &clip, const TaVP6EncoderConfig &config) {
    TaVP6EncoderConfig first = config;
    first.pass = TAVP6ENC_PASS_FIRST;
    TaVP6EncoderHandle e = TaVP6Encoder_create(&first, nullptr);
    EXPECT_NE(e, nullptr);
    if (!e) return {};
    TaVP6EncoderPacket packet;
    for (int32_t i = 0; i < clip.frames; ++i) {
        const tavp6::test::SyntheticPicture p = pictureOf(clip, i);
        const int32_t cw = (p.width + 1) / 2;
        const TaVP6EncoderPicture in{p.y.data(), p.u.data(), p.v.data(), p.width, cw, cw};
        EXPECT_EQ(TaVP6Encoder_encode(e, &in, 0, &packet), 0);
    }
    while (TaVP6Encoder_flush(e, &packet) == TAVP6ENC_OK) {}
    const uint8_t *data = nullptr;
    int32_t size = 0;
    EXPECT_EQ(TaVP6Encoder_getStatistics(e, &data, &size), 0);
    const std::vector<uint8_t> statistics(data, data + size);
    TaVP6Encoder_free(e);
    return statistics;
}

// Both passes: the first's statistics, then the second with them.
std::vector<Frame> encodeTwoPasses(const Clip &clip, TaVP6EncoderConfig config) {
    const std::vector<uint8_t> statistics = firstPass(clip, config);
    if (statistics.empty()) return {};
    config.pass = TAVP6ENC_PASS_SECOND;
    config.statistics = statistics.data();
    config.statisticsSize = int32_t(statistics.size());
    return encode(clip, config);
}

Clip panning(int32_t width, int32_t height, int32_t frames, int32_t noise = 5) {
    Clip clip;
    clip.settings.width = width;
    clip.settings.height = height;
    clip.settings.panX = 9;
    clip.settings.panY = 3;
    clip.settings.noise = noise;
    clip.frames = frames;
    return clip;
}

// Two passes end within 2% of the target, on clips of two and of five
// seconds with a scene cut, at several rates and presets.
TEST(EncoderRateModes, TwoPassesKeepTheTarget) {
    struct Case {
        int32_t seconds, rate, preset;
    };
    for (const Case &c : {Case{2, 100, TAVP6ENC_PRESET_FAST}, Case{2, 400, TAVP6ENC_PRESET_GOOD},
                          Case{2, 1500, TAVP6ENC_PRESET_FAST}, Case{5, 150, TAVP6ENC_PRESET_FAST},
                          Case{5, 1500, TAVP6ENC_PRESET_GOOD}}) {
        SCOPED_TRACE(std::to_string(c.seconds) + " s at " + std::to_string(c.rate) + " kbit/s, preset " +
                     std::to_string(c.preset));
        Clip clip = panning(160, 96, 30 * c.seconds, 9);
        clip.cuts = {c.seconds * 15};
        TaVP6EncoderConfig config = configFor(clip);
        config.bitrateKbps = c.rate;
        config.preset = c.preset;
        const std::vector<Frame> frames = encodeTwoPasses(clip, config);
        EXPECT_NEAR(kbps(frames, config) / c.rate, 1.0, 0.02);
    }
}

// The second pass refuses statistics it cannot use, with a reason: none,
// another encoder's bytes, another layout, another picture size or frame
// rate, a record cut short, none at all, a damaged record; and codes the
// pictures past those the statistics hold as one pass does.
TEST(EncoderRateModes, TheSecondPassChecksItsStatistics) {
    const Clip clip = panning(64, 48, 8, 9);
    TaVP6EncoderConfig config = configFor(clip);
    config.bitrateKbps = 200;
    const std::vector<uint8_t> good = firstPass(clip, config);
    ASSERT_EQ(good.size(), 32u + 8 * 32); // a header and a record a frame
    struct Case {
        const char *expected;
        std::function<void(std::vector<uint8_t> &, TaVP6EncoderConfig &)> change;
    };
    const Case cases[] = {
        {"needs the first pass's statistics", [](std::vector<uint8_t> &s, TaVP6EncoderConfig &) { s.clear(); }},
        {"not a first pass's", [](std::vector<uint8_t> &s, TaVP6EncoderConfig &) { s[0] ^= 1; }},
        {"another version", [](std::vector<uint8_t> &s, TaVP6EncoderConfig &) { s[8] = 9; }},
        {"another size", [](std::vector<uint8_t> &, TaVP6EncoderConfig &c) { c.width = 80; }},
        {"another frame rate", [](std::vector<uint8_t> &, TaVP6EncoderConfig &c) { c.frameRateNum = 25; }},
        {"cut short", [](std::vector<uint8_t> &s, TaVP6EncoderConfig &) { s.pop_back(); }},
        {"no frame", [](std::vector<uint8_t> &s, TaVP6EncoderConfig &) { s.resize(32); }},
        {"damaged", [](std::vector<uint8_t> &s, TaVP6EncoderConfig &) { s[32 + 3 * 32 + 7] = 0xFF; }},
        {"TAVP6ENC_RATE_BITRATE", [](std::vector<uint8_t> &, TaVP6EncoderConfig &c) {
             c.rateControl = TAVP6ENC_RATE_QUALITY;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        std::vector<uint8_t> statistics = good;
        TaVP6EncoderConfig second = config;
        second.pass = TAVP6ENC_PASS_SECOND;
        c.change(statistics, second);
        second.statistics = statistics.empty() ? nullptr : statistics.data();
        second.statisticsSize = int32_t(statistics.size());
        const char *reason = nullptr;
        EXPECT_EQ(TaVP6Encoder_create(&second, &reason), nullptr);
        ASSERT_NE(reason, nullptr);
        EXPECT_NE(std::string(reason).find(c.expected), std::string::npos) << reason;
    }
    Clip longer = clip;
    longer.frames = 14;
    TaVP6EncoderConfig second = config;
    second.pass = TAVP6ENC_PASS_SECOND;
    second.statistics = good.data();
    second.statisticsSize = int32_t(good.size());
    const std::vector<Frame> frames = encode(longer, second);
    ASSERT_EQ(frames.size(), 14u);
    for (const Frame &f : frames) EXPECT_FALSE(f.bytes.empty()) << "frame " << f.index;
}

// The decoder buffer, simulated from the packets as the configuration
// describes it: no frame takes more than the buffer holds when it is due,
// at a rate the clip keeps and at one so low that pictures must be dropped
// (the packets say which), in one pass, two passes and constant quality.
TEST(EncoderRateModes, TheBufferNeverUnderflows) {
    struct Case {
        const char *name;
        int32_t rate, maxRate, bufferMs, initialMs, noise;
        int32_t rateControl, pass;
        bool drops; // pictures must be dropped
    };
    const Case cases[] = {
        {"constant bitrate, a second", 300, 0, 1000, 0, 9, TAVP6ENC_RATE_BITRATE, TAVP6ENC_PASS_ONE, false},
        {"constant bitrate, a third of a second", 300, 0, 333, 300, 9, TAVP6ENC_RATE_BITRATE, TAVP6ENC_PASS_ONE,
         false},
        {"capped variable bitrate", 200, 400, 500, 400, 9, TAVP6ENC_RATE_BITRATE, TAVP6ENC_PASS_ONE, false},
        {"two passes", 300, 0, 500, 0, 9, TAVP6ENC_RATE_BITRATE, TAVP6ENC_PASS_SECOND, false},
        {"constant quality", 0, 300, 500, 0, 9, TAVP6ENC_RATE_QUALITY, TAVP6ENC_PASS_ONE, false},
        {"far too low: drops", 15, 0, 400, 0, 60, TAVP6ENC_RATE_BITRATE, TAVP6ENC_PASS_ONE, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Clip clip = panning(128, 96, 60, c.noise);
        TaVP6EncoderConfig config = configFor(clip);
        config.rateControl = c.rateControl;
        if (c.rate > 0) config.bitrateKbps = c.rate;
        config.quality = 5;
        config.maxBitrateKbps = c.maxRate;
        config.bufferMs = c.bufferMs;
        config.bufferInitialMs = c.initialMs;
        const std::vector<Frame> frames =
            c.pass == TAVP6ENC_PASS_SECOND ? encodeTwoPasses(clip, config) : encode(clip, config);
        const double fill = double(c.maxRate > 0 ? c.maxRate : c.rate) * 1000.0;
        const double size = fill * c.bufferMs / 1000.0;
        double level = c.initialMs > 0 ? fill * c.initialMs / 1000.0 : 0.75 * size;
        int32_t dropped = 0;
        for (const Frame &f : frames) {
            const double bits = double(f.bytes.size()) * 8;
            EXPECT_LE(bits, level) << "frame " << f.index << " takes more than the buffer holds";
            EXPECT_EQ(f.dropped, f.bytes.empty()) << "frame " << f.index;
            dropped += f.dropped;
            level = std::min(level - bits + fill / 30.0, size);
        }
        if (c.drops) {
            EXPECT_GT(dropped, 0);
        } else {
            EXPECT_EQ(dropped, 0);
        }
    }
}

// A lower quality level never gives a smaller file nor a lower PSNR, from
// the finest to the coarsest.
TEST(EncoderRateModes, ConstantQualityIsMonotonic) {
    Clip clip = panning(128, 80, 24, 9);
    clip.cuts = {12};
    double lastBits = 1e300, lastPsnr = 1e300;
    for (int32_t level = 0; level <= 63; level += 7) {
        SCOPED_TRACE("quality " + std::to_string(level));
        TaVP6EncoderConfig config = configFor(clip);
        config.rateControl = TAVP6ENC_RATE_QUALITY;
        config.quality = level;
        config.preset = TAVP6ENC_PRESET_GOOD;
        const std::vector<Frame> frames = encode(clip, config);
        const double bits = double(totalBits(frames)), quality = psnr(frames, clip);
        EXPECT_LE(bits, lastBits);
        EXPECT_LE(quality, lastPsnr);
        lastBits = bits;
        lastPsnr = quality;
    }
}

// Every frame's quantiser within the bounds, in every rate mode, at rates
// that would take it past either bound.
TEST(EncoderRateModes, QuantizerBoundsHoldInEveryMode) {
    struct Case {
        const char *name;
        int32_t rateControl, pass, rate, quality;
    };
    const Case cases[] = {
        {"one pass, low rate", TAVP6ENC_RATE_BITRATE, TAVP6ENC_PASS_ONE, 40, 0},
        {"one pass, high rate", TAVP6ENC_RATE_BITRATE, TAVP6ENC_PASS_ONE, 20000, 0},
        {"two passes, low rate", TAVP6ENC_RATE_BITRATE, TAVP6ENC_PASS_SECOND, 40, 0},
        {"two passes, high rate", TAVP6ENC_RATE_BITRATE, TAVP6ENC_PASS_SECOND, 20000, 0},
        {"constant quality, finest", TAVP6ENC_RATE_QUALITY, TAVP6ENC_PASS_ONE, 0, 0},
        {"constant quality, coarsest", TAVP6ENC_RATE_QUALITY, TAVP6ENC_PASS_ONE, 0, 63},
    };
    Clip clip = panning(96, 64, 40, 9);
    clip.cuts = {20};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TaVP6EncoderConfig config = configFor(clip);
        config.rateControl = c.rateControl;
        if (c.rate > 0) config.bitrateKbps = c.rate;
        config.quality = c.quality;
        config.minQuantizer = 20;
        config.maxQuantizer = 44;
        config.dropping = TAVP6ENC_DROP_NEVER;
        const std::vector<Frame> frames =
            c.pass == TAVP6ENC_PASS_SECOND ? encodeTwoPasses(clip, config) : encode(clip, config);
        bool low = false, high = false;
        for (const Frame &f : frames) {
            EXPECT_GE(f.quantizer, 20) << "frame " << f.index;
            EXPECT_LE(f.quantizer, 44) << "frame " << f.index;
            low = low || f.quantizer == 20;
            high = high || f.quantizer == 44;
        }
        EXPECT_TRUE(low || high) << "no frame at a bound";
    }
}

// A keyframe at every scene cut that comes at least the minimum distance
// after the last keyframe, none at the others nor elsewhere, with and
// without a lag: the cut 8 frames after the first keyframe is one with a
// minimum of 5 (or none) and not with 10.
TEST(EncoderRateModes, SceneCutsBeyondTheMinimumDistanceAreKeyframes) {
    Clip clip = panning(128, 80, 60, 5);
    clip.cuts = {8, 20, 23, 31, 47};
    struct Case {
        int32_t minimum;
        std::vector<int64_t> keyframes;
    };
    const Case cases[] = {{0, {0, 8, 20, 23, 31, 47}}, {5, {0, 8, 20, 31, 47}}, {10, {0, 20, 31, 47}}};
    for (const Case &c : cases) {
        for (const int32_t lag : {0, 6}) {
            SCOPED_TRACE("minimum " + std::to_string(c.minimum) + ", lag " + std::to_string(lag));
            TaVP6EncoderConfig config = configFor(clip);
            config.bitrateKbps = 500;
            config.minKeyframeInterval = c.minimum;
            config.lag = lag;
            const std::vector<Frame> frames = encode(clip, config);
            std::vector<int64_t> keyframes;
            for (const Frame &f : frames)
                if (f.keyframe) keyframes.push_back(f.index);
            EXPECT_EQ(keyframes, c.keyframes);
        }
    }
}

} // namespace
