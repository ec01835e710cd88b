// SPDX-License-Identifier: BSD-2-Clause
// Rate control driving a synthetic encoder whose frame sizes are a known
// function of the quantiser step and of a complexity that changes with a
// scene cut: the average bitrate, the buffer bound, the smoothness of the
// index, and constant-quantiser mode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "encoder/rate_control.h"

namespace {

using tavp6enc::FrameHint;
using tavp6enc::FramePlan;
using tavp6enc::RateControl;
using tavp6enc::RateControlConfig;
using tavp6enc::RateMode;

constexpr int32_t kPixels = 640 * 480;

// Steps spaced evenly on a log scale from 376 (index 0) down to 4 (63).
RateControlConfig configWithSteps() {
    RateControlConfig config;
    for (int q = 0; q < 64; ++q) config.step[q] = int32_t(std::lround(376.0 * std::pow(4.0 / 376.0, q / 63.0)));
    config.pixels = kPixels;
    return config;
}

// The encoder's own setting: complexity hints, one index a frame.
RateControlConfig hintedConfig(int64_t bitrate) {
    RateControlConfig config = configWithSteps();
    config.targetBitrate = bitrate;
    config.complexityHints = true;
    config.maxStep = 1;
    return config;
}

// The synthetic encoder.  Its bits fall faster than 1 / step (the model's
// first guess), by a power of 1.25 or 2, and carry a fixed overhead,
// keyframes cost five times as much, and every frame gets up to 8% of noise.
// The scene has a complexity of 0.3 that drifts slowly, then 0.9 after the cut.
struct Clip {
    int32_t frames;
    int32_t sceneCut; // first frame of the second scene
    int32_t keyframeInterval;
    int32_t flash = -1; // a frame fifty times as complex, without a hint
    double exponent = 1.25;
    int32_t boostEvery = 0; // every so many frames an inter frame asks for a boost of 4
    double goldenCost = 1.0; // those frames (golden refreshes) cost this much more at any index
    int32_t surge = -1;     // from this frame on surgeFactor times as complex (a fade)
    double surgeFactor = 6.0;
    double flashFactor = 50.0;

    double complexity(int32_t frame) const {
        const double scene = frame < sceneCut ? 0.3 * (1.0 + 0.2 * std::sin(frame / 7.0))
                                              : 0.9 * (1.0 + 0.1 * std::sin(frame / 5.0));
        return frame == flash ? flashFactor * scene : surge >= 0 && frame >= surge ? surgeFactor * scene : scene;
    }
    bool keyframe(int32_t frame) const { return frame % keyframeInterval == 0 || frame == sceneCut; }
};

int64_t syntheticBits(const RateControlConfig &config, const Clip &clip, int32_t frame, bool keyframe,
                      int32_t q) {
    const uint32_t hash = uint32_t(frame + 1) * 2654435761u;
    const double noise = 1.0 + 0.08 * (double(hash >> 8) / double(1u << 24) * 2.0 - 1.0);
    const double bits = kPixels * clip.complexity(frame) * std::pow(16.0 / config.step[q], clip.exponent);
    return int64_t(300 + (keyframe ? 5.0 : 1.0) * bits * noise);
}

struct CodedFrame {
    bool keyframe;
    int32_t quantizer;
    int64_t bits;
    int32_t attempts;
    bool repeat;
};

std::vector<CodedFrame> encodeClip(const RateControlConfig &config, const Clip &clip, RateControl &control) {
    std::vector<CodedFrame> coded;
    EXPECT_TRUE(tavp6enc::RateControl_init(control, config));
    for (int32_t frame = 0; frame < clip.frames; ++frame) {
        FrameHint hint;
        hint.keyframe = clip.keyframe(frame);
        hint.sceneCut = frame == clip.sceneCut;
        // An encoder's activity measure: proportional to the true complexity
        // (but blind to the flash).
        const double seen = clip.complexity(frame == clip.flash ? frame - 1 : frame);
        hint.complexity = 1000.0 * seen * (hint.keyframe ? 3.0 : 1.0);
        hint.boost = clip.boostEvery > 0 && frame % clip.boostEvery == 0 ? 4 : 0;
        hint.golden = hint.boost != 0;
        FramePlan plan;
        tavp6enc::RateControl_planFrame(control, hint, plan);
        const double cost = hint.golden && !plan.keyframe ? clip.goldenCost : 1.0;
        const auto bitsAt = [&](int32_t q) {
            return int64_t(cost * double(syntheticBits(config, clip, frame, plan.keyframe, q)));
        };
        // (a repeated picture costs its modes only)
        int64_t bits = plan.repeat ? 400 : bitsAt(plan.quantizer);
        while (tavp6enc::RateControl_recode(control, plan, bits)) bits = bitsAt(plan.quantizer);
        tavp6enc::RateControl_frameDone(control, plan, bits);
        coded.push_back({plan.keyframe, plan.quantizer, bits, plan.attempt, plan.repeat});
    }
    return coded;
}

TEST(RateControl, AverageBitrateBufferAndSmoothQuantizer) {
    const Clip clips[] = {
        {60, 30, 1000},           // 2 s, a scene cut half way
        {240, 100, 90},           // 8 s, keyframes every 3 s and a scene cut
        {60, 30, 1000, -1, 2.0},  // the same with bits falling faster
        {240, 100, 90, -1, 2.0},
    };
    for (const Clip &clip : clips) {
        for (const int64_t bitrate : {200000, 500000, 1000000, 2000000, 5000000}) {
            for (const bool hints : {false, true}) {
                RateControlConfig config = configWithSteps();
                config.targetBitrate = bitrate;
                config.complexityHints = hints;
                config.keyframeInterval = clip.keyframeInterval;
                RateControl control;
                const std::vector<CodedFrame> coded = encodeClip(config, clip, control);
                const std::string where = std::to_string(clip.frames) + " frames (exponent " +
                                          std::to_string(clip.exponent) + ") at " + std::to_string(bitrate) +
                                          (hints ? " with hints" : " without hints");
                int64_t total = 0;
                for (const CodedFrame &frame : coded) total += frame.bits;
                const double average = double(total) * 30.0 / double(clip.frames);
                EXPECT_NEAR(average / double(bitrate), 1.0, 0.05) << where;
                EXPECT_NEAR(tavp6enc::RateControl_averageBitrate(control), average, 1.0) << where;
                int32_t sceneStart = 0;
                for (size_t i = 0; i < coded.size(); ++i) {
                    const int32_t frame = int32_t(i);
                    // No inter frame beyond one second's worth of bits.
                    if (!coded[i].keyframe) {
                        EXPECT_LE(coded[i].bits, bitrate) << where << ", frame " << frame;
                    }
                    if (frame == clip.sceneCut)
                        sceneStart = frame;
                    // Within a scene, from one inter frame to the next, a few steps at most.
                    if (i >= 1 && !coded[i].keyframe && !coded[i - 1].keyframe && frame > sceneStart + 1) {
                        EXPECT_LE(std::abs(coded[i].quantizer - coded[i - 1].quantizer), config.maxStep)
                            << where << ", frame " << frame;
                    }
                }
                // Inter frames saved up for the periodic keyframes: the index
                // does not dip after them, once a keyframe at the boosted index
                // has shown what one costs (without the savings the mean of
                // the ten frames after falls 2 to 4 below that of the ten before).
                for (int32_t key = 2 * clip.keyframeInterval; key < clip.frames; key += clip.keyframeInterval) {
                    if (key > clip.sceneCut && key - clip.sceneCut < 30)
                        continue; // the new scene's model is still settling
                    double before = 0, after = 0;
                    for (int32_t i = 1; i <= 10; ++i) {
                        before += coded[size_t(key - i)].quantizer / 10.0;
                        after += coded[size_t(key + i)].quantizer / 10.0;
                    }
                    EXPECT_GE(after, before - 1.5) << where << ", around keyframe " << key;
                }
                // No oscillation: on average the index moves by less than two steps.
                int32_t moves = 0, steps = 0;
                for (size_t i = 1; i < coded.size(); ++i) {
                    if (coded[i].keyframe || coded[i - 1].keyframe)
                        continue;
                    ++moves;
                    steps += std::abs(coded[i].quantizer - coded[i - 1].quantizer);
                }
                EXPECT_LT(double(steps) / moves, 2.0) << where;
            }
        }
    }
}

// Keyframes are coded finer than the inter frames before them (by the boost
// unless that would cost more than eight frames' worth) and cost more.
TEST(RateControl, KeyframesFinerAndLarger) {
    RateControlConfig config = configWithSteps();
    config.targetBitrate = 1000000;
    RateControl control;
    const Clip clip{180, 1000, 60};
    const std::vector<CodedFrame> coded = encodeClip(config, clip, control);
    const double bitsPerFrame = 1000000 / 30.0;
    for (const int32_t key : {60, 120}) {
        const CodedFrame &keyframe = coded[size_t(key)], &before = coded[size_t(key - 1)];
        ASSERT_TRUE(keyframe.keyframe);
        EXPECT_GT(keyframe.quantizer, before.quantizer);
        EXPECT_LE(keyframe.quantizer, before.quantizer + config.keyframeBoost);
        EXPECT_GT(keyframe.bits, 3 * before.bits);
        EXPECT_LT(double(keyframe.bits), 10 * bitsPerFrame);
    }
}

// Every frame a keyframe: with no inter frames to lend them bits, the
// keyframes keep the rate on their own (they used to aim at six frames'
// worth each and end up four times over).
TEST(RateControl, AllKeyframesKeepTheRate) {
    for (const int64_t bitrate : {500000, 2000000, 8000000}) {
        for (const bool hints : {false, true}) {
            RateControlConfig config = configWithSteps();
            config.targetBitrate = bitrate;
            config.complexityHints = hints;
            config.keyframeInterval = 1;
            RateControl control;
            const std::vector<CodedFrame> coded = encodeClip(config, Clip{60, 1000, 1}, control);
            int64_t total = 0;
            for (const CodedFrame &frame : coded) total += frame.bits;
            EXPECT_NEAR(double(total) * 30.0 / 60.0 / double(bitrate), 1.0, 0.05)
                << bitrate << (hints ? " with hints" : " without hints");
        }
    }
}

// Boosted inter frames (golden refreshes) are finer than the frames around
// them, which go on at their own level; what the boost costs is paid back,
// and a boost whose frame would cost too much is cut down.
TEST(RateControl, BoostedFramesFinerAndPaidFor) {
    for (const double exponent : {1.25, 2.0}) {
        for (const int64_t bitrate : {200000, 2000000}) {
            RateControlConfig config = hintedConfig(bitrate);
            RateControl control;
            Clip clip{120, 1000, 1000};
            clip.exponent = exponent;
            clip.boostEvery = 16;
            const std::vector<CodedFrame> coded = encodeClip(config, clip, control);
            const std::string where = std::to_string(bitrate) + ", exponent " + std::to_string(exponent);
            EXPECT_NEAR(tavp6enc::RateControl_averageBitrate(control) / double(bitrate), 1.0, 0.05) << where;
            for (int32_t frame = 32; frame < clip.frames; frame += clip.boostEvery) {
                const CodedFrame &boosted = coded[size_t(frame)], &before = coded[size_t(frame - 1)];
                const CodedFrame &after = coded[size_t(frame + 1)];
                EXPECT_GT(boosted.quantizer, before.quantizer) << where << ", frame " << frame;
                EXPECT_LE(boosted.quantizer, before.quantizer + 1 + 4) << where << ", frame " << frame;
                EXPECT_LE(std::abs(after.quantizer - before.quantizer), 2) << where << ", frame " << frame;
                EXPECT_LT(double(boosted.bits), 5.0 * double(bitrate) / 30) << where << ", frame " << frame;
            }
        }
    }
}

// Golden refreshes that cost several frames' worth whatever their index:
// the frames before each set some bits aside for it, so that a clip of two
// seconds does not end owing the last one.
TEST(RateControl, FramesSaveForTheGoldenRefresh) {
    for (const int64_t bitrate : {300000, 2000000}) {
        RateControlConfig config = hintedConfig(bitrate);
        config.goldenInterval = 16;
        RateControl control;
        Clip clip{60, 1000, 1000};
        clip.boostEvery = 16;
        clip.goldenCost = 6.0;
        encodeClip(config, clip, control);
        EXPECT_NEAR(tavp6enc::RateControl_averageBitrate(control) / double(bitrate), 1.0, 0.04) << bitrate;
    }
}

// A clip that turns too complex for the coarsest index: the frame rate is
// lowered evenly (runs of repeated pictures that change by little from one
// to the next), only at the coarsest index, and the average stays on target.
TEST(RateControl, RepeatsPicturesWhereTheCoarsestIndexCannotKeepTheRate) {
    const RateControlConfig config = hintedConfig(200000);
    const struct {
        double factor;
        int32_t from;
        int32_t frames;
    } surges[] = {{6.0, 70, 150}, {30.0, 40, 240}};
    for (const auto [factor, from, frames] : surges) {
        RateControl control;
        Clip clip{frames, 1000, 1000};
        clip.surge = from;
        clip.surgeFactor = factor;
        const std::vector<CodedFrame> coded = encodeClip(config, clip, control);
        EXPECT_NEAR(tavp6enc::RateControl_averageBitrate(control) / 200000.0, 1.0, 0.05) << factor;
        // The runs of repeats between coded frames, each within one of the run before.
        int32_t repeats = 0, run = 0, lastRun = -1;
        for (size_t i = 0; i < coded.size(); ++i) {
            if (!coded[i].repeat) {
                if (run > 0 && lastRun >= 0) {
                    EXPECT_LE(std::abs(run - lastRun), std::max(1, lastRun / 2)) << factor << ", frame " << i;
                }
                if (run > 0) lastRun = run;
                run = 0;
                continue;
            }
            ++repeats;
            ++run;
            EXPECT_GE(int32_t(i), from) << factor;
            EXPECT_EQ(coded[i].quantizer, 0) << factor << ", frame " << i;
        }
        EXPECT_GT(repeats, 0) << factor;
    }
    // Without the surge, none.
    RateControl control;
    for (const CodedFrame &frame : encodeClip(config, {90, 1000, 1000}, control)) EXPECT_FALSE(frame.repeat);
}

// The picture after a fade: the complexity falls to a sixth at once.  From
// the second frame after on, the frames are near their targets again.
TEST(RateControl, IndexFollowsASuddenFall) {
    const RateControlConfig config = hintedConfig(1000000);
    RateControl control;
    Clip clip{90, 1000, 1000};
    clip.surge = 45;
    clip.surgeFactor = 1.0 / 6;
    const std::vector<CodedFrame> coded = encodeClip(config, clip, control);
    EXPECT_NEAR(tavp6enc::RateControl_averageBitrate(control) / 1000000.0, 1.0, 0.03);
    const double bitsPerFrame = 1000000 / 30.0;
    for (size_t i = 45 + 2; i < coded.size(); ++i) EXPECT_GT(double(coded[i].bits), 0.75 * bitsPerFrame) << "frame " << i;
}

// Two frames that missed their targets far to either side in turn (the
// index swings where the model is wrong about the bits between two
// indices): the next frame's index moves one step at most, whatever the
// model expects.
TEST(RateControl, SwingingIndexMovesOneStep) {
    const RateControlConfig config = hintedConfig(1000000);
    RateControl control;
    ASSERT_TRUE(tavp6enc::RateControl_init(control, config));
    const auto code = [&](bool keyframe, double miss) {
        FrameHint hint;
        hint.keyframe = keyframe;
        hint.complexity = 1.0e6;
        FramePlan plan;
        tavp6enc::RateControl_planFrame(control, hint, plan);
        const int64_t bits = int64_t(miss * double(plan.targetBits));
        // (the frame far above its target after one below it may be coded
        // again at the index before: it still shows the miss)
        while (tavp6enc::RateControl_recode(control, plan, bits)) {
        }
        tavp6enc::RateControl_frameDone(control, plan, bits);
        return plan.quantizer;
    };
    code(true, 1.0);
    for (int i = 0; i < 20; ++i) code(false, 1.0);
    for (const bool overFirst : {true, false}) {
        code(false, overFirst ? 3.0 : 1 / 3.0);
        const int32_t last = code(false, overFirst ? 1 / 3.0 : 3.0);
        FrameHint hint;
        hint.complexity = 1.0e6;
        FramePlan plan;
        tavp6enc::RateControl_planFrame(control, hint, plan);
        EXPECT_LE(std::abs(plan.quantizer - last), config.maxStep) << overFirst;
        tavp6enc::RateControl_frameDone(control, plan, plan.targetBits);
        for (int i = 0; i < 20; ++i) code(false, 1.0);
    }
}

// A frame coded finer than the one before that costs far beyond its target
// (at the finest indices one step can multiply the bits) is coded again at
// the index before, unless the frames before saved enough to keep it.
TEST(RateControl, SteepFinerFrameCodedAgainUnlessSavedFor) {
    const RateControlConfig config = hintedConfig(1000000);
    for (const int32_t savingFrames : {1, 10}) {
        RateControl control;
        ASSERT_TRUE(tavp6enc::RateControl_init(control, config));
        FrameHint hint;
        hint.complexity = 1.0e6;
        int32_t last = -1;
        const auto code = [&](bool keyframe, double miss) {
            hint.keyframe = keyframe;
            FramePlan plan;
            tavp6enc::RateControl_planFrame(control, hint, plan);
            const int64_t bits = int64_t(miss * double(plan.targetBits));
            EXPECT_FALSE(tavp6enc::RateControl_recode(control, plan, bits));
            tavp6enc::RateControl_frameDone(control, plan, bits);
            last = plan.quantizer;
        };
        code(true, 1.0);
        for (int i = 0; i < 40; ++i) code(false, 1.0);
        for (int i = 0; i < savingFrames; ++i) code(false, 0.5);
        hint.keyframe = false;
        FramePlan plan;
        tavp6enc::RateControl_planFrame(control, hint, plan);
        ASSERT_GT(plan.quantizer, last);
        const bool recoded = tavp6enc::RateControl_recode(control, plan, 4 * plan.targetBits);
        EXPECT_EQ(recoded, savingFrames == 1) << savingFrames;
        if (recoded) {
            EXPECT_EQ(plan.quantizer, last);
        }
    }
}

// At 5 frames a second the buffer holds five frames: keyframes aim at half
// of it at most (and stay near that), inter frames within all of it, and the
// average on target.
TEST(RateControl, LowFrameRate) {
    RateControlConfig config = configWithSteps();
    config.targetBitrate = 500000;
    config.rateNumerator = 5;
    config.keyframeInterval = 25;
    RateControl control;
    const std::vector<CodedFrame> coded = encodeClip(config, {50, 30, 25}, control);
    EXPECT_NEAR(tavp6enc::RateControl_averageBitrate(control) / 500000, 1.0, 0.05);
    for (const CodedFrame &frame : coded) EXPECT_LE(frame.bits, frame.keyframe ? 300000 : 500000);
}

// A frame that would fill more than the buffer is coded again, coarser.
TEST(RateControl, FlashFrameCodedAgainWithinTheBuffer) {
    for (const bool hints : {false, true}) {
        RateControlConfig config = configWithSteps();
        config.targetBitrate = 200000;
        config.complexityHints = hints;
        RateControl control;
        const std::vector<CodedFrame> coded = encodeClip(config, {60, 1000, 1000, 40}, control);
        EXPECT_GE(coded[40].attempts, 1);
        EXPECT_LT(coded[40].quantizer, coded[39].quantizer);
        EXPECT_LE(coded[40].bits, 200000);
    }
}

// A frame several times as complex as the encoder measured, far from
// filling the buffer but costing several frames' worth beyond its target,
// is coded again, coarser.
TEST(RateControl, FrameFarAboveItsTargetCodedAgain) {
    const RateControlConfig config = hintedConfig(2000000);
    RateControl control;
    Clip clip{60, 1000, 1000, 40};
    clip.flashFactor = 12.0;
    const std::vector<CodedFrame> coded = encodeClip(config, clip, control);
    EXPECT_GE(coded[40].attempts, 1);
    EXPECT_LT(coded[40].quantizer, coded[39].quantizer);
    EXPECT_LT(double(coded[40].bits), 6 * 2000000 / 30.0);
    // A frame at twice the complexity is not.
    clip.flashFactor = 2.0;
    EXPECT_EQ(encodeClip(config, clip, control)[40].attempts, 0);
}

TEST(RateControl, ConstantQuantizer) {
    RateControlConfig config = configWithSteps();
    config.mode = RateMode::ConstantQuantizer;
    config.quantizer = 37;
    config.targetBitrate = 0; // not needed
    RateControl control;
    const std::vector<CodedFrame> coded = encodeClip(config, {40, 20, 30}, control);
    for (const CodedFrame &frame : coded) EXPECT_EQ(frame.quantizer, 37);
}

TEST(RateControl, RejectsUnusableConfigurations) {
    struct Case {
        const char *what;
        void (*change)(RateControlConfig &);
    } cases[] = {
        {"no rate", [](RateControlConfig &c) { c.rateDenominator = 0; }},
        {"no bitrate", [](RateControlConfig &c) { c.targetBitrate = 0; }},
        {"no pixels", [](RateControlConfig &c) { c.pixels = 0; }},
        {"index range inverted", [](RateControlConfig &c) { c.minQuantizer = 40, c.maxQuantizer = 30; }},
        {"index beyond 63", [](RateControlConfig &c) { c.maxQuantizer = 64; }},
        {"constant index beyond 63", [](RateControlConfig &c) { c.quantizer = 64; }},
        {"a zero step", [](RateControlConfig &c) { c.step[63] = 0; }},
        {"steps growing", [](RateControlConfig &c) { c.step[10] = c.step[9] + 1; }},
        {"no step allowed", [](RateControlConfig &c) { c.maxStep = 0; }},
    };
    RateControl control;
    RateControlConfig good = configWithSteps();
    good.targetBitrate = 300000;
    ASSERT_TRUE(tavp6enc::RateControl_init(control, good));
    for (const Case &c : cases) {
        RateControlConfig config = good;
        c.change(config);
        EXPECT_FALSE(tavp6enc::RateControl_init(control, config)) << c.what;
    }
}

} // namespace
