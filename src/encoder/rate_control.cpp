// SPDX-License-Identifier: BSD-2-Clause
// One-pass rate control.  Only the four basic operations, square roots and
// exact scalings by powers of two (logarithms and powers are computed here
// as series), so the choices are the same on every platform.
#include "encoder/rate_control.h"

#include <cmath>
#include <cstdint>

namespace tavp6enc {
namespace {

// First guesses, replaced by what the first frames show: a keyframe's bits
// times its step per pixel, and an inter frame's k as a part of a keyframe's.
constexpr double kFirstKeyframeModel = 30.0;
constexpr double kInterToKeyframe = 0.2;
// The first keyframe aims at this many frames' worth of bits, later ones at
// most at the second figure and at half a buffer (at low frame rates eight
// frames would fill it); only beyond two buffers are they coded again.
constexpr double kFirstKeyframeFrames = 6.0;
constexpr double kMostKeyframeFrames = 8.0;
constexpr double kMostKeyframeBuffers = 0.5;
constexpr double kKeyframeLimitBuffers = 2.0;
// Inter frames set aside at most this part of the mean for keyframes.
constexpr double kMostKeyframeShare = 0.5;
// At most this share of an inter frame's bits is set aside for the next
// golden refresh.
constexpr double kMostGoldenShare = 0.25;
// Inter frames aim at a quarter to four times the mean, and at most half of
// the room the buffer has left.
constexpr double kLeastInterTarget = 0.25;
constexpr double kMostInterTarget = 4.0;
// A frame the model could not foresee is coded again when it misses its
// target by more than this factor.
constexpr double kGuessTolerance = 1.4;
// A frame the model did foresee is coded again only when it costs more than
// kGrossMiss times its target and a part kGrossPart of the buffer beyond it
// (the content turned at once: the end of a fade, where noise that the fade
// hid is coded at a fine index).  Not for less: at the finest indices one
// step can double the bits, and the frames around such a step keep the
// average by turns.  Nor a golden refresh: the frames after it predict from
// it, and those before it set bits aside for it.
constexpr double kGrossMiss = 2.5;
// An inter frame coded finer than the one before is coded again at that one's
// index when it costs more than this factor times its target.
constexpr double kSteepMiss = 2.0;
constexpr double kGrossPart = 0.2;
// A keyframe of a scene the model has not seen (the first, or after a cut)
// sets the level of the frames after it and is large: it is coded again when
// it misses its target by more than this factor.
constexpr double kKeyframeGuessTolerance = 1.25;
constexpr int32_t kMostRecodes = 2;
// An inter frame repeats the picture before it when at the coarsest index
// the model expects more than kRepeatMiss times its target while the bits
// spent are ahead of those due by more than kRepeatDebt buffers (a second
// one in a row beyond one and a half times that, and more in a row only
// while a coded frame would cost more frames' worth than the run is long).
// (A sixteenth of a buffer: what is still owed at the end of a clip of two
// seconds stays within 3% of its bits.)
constexpr double kRepeatMiss = 1.5;
constexpr double kRepeatDebt = 0.0625;
// A boosted inter frame aims at most at this many frames' worth.
constexpr double kMostBoostFrames = 3.0;
// The index of inter frames moves at most this many times the largest step
// a frame, when the model expects a frame far from its target.
constexpr int32_t kMostReach = 8;
// A frame coded at two indices shows the exponent free of content changes.
constexpr double kRecodeWeight = 4.0;

double clampDouble(double value, double low, double high) {
    return value < low ? low : (value > high ? high : value);
}

int32_t clampIndex(int32_t q, int32_t low, int32_t high) {
    return q < low ? low : (q > high ? high : q);
}

// log2 of x > 0: the exponent, then 2 atanh((m - 1) / (m + 1)) / ln 2 for
// the mantissa m in [1, 2) as a series (|t| < 1/3: eight terms reach 1e-9).
double log2Of(double x) {
    int exponent = 0;
    const double m = 2 * std::frexp(x, &exponent);
    const double t = (m - 1) / (m + 1), t2 = t * t;
    double sum = 0, term = t;
    for (int n = 1; n <= 15; n += 2, term *= t2) sum += term / n;
    return double(exponent - 1) + 2 * sum / 0.69314718055994531;
}

// 2 to the power y: the integer part exactly, e^(f ln 2) for the fraction
// as a series (eighteen terms).
double exp2Of(double y) {
    const double whole = std::floor(y);
    const double z = (y - whole) * 0.69314718055994531;
    double sum = 1, term = 1;
    for (int n = 1; n <= 18; ++n) {
        term *= z / n;
        sum += term;
    }
    return std::ldexp(sum, int(whole));
}

// step^e of index q.
double stepPower(const RateControl &control, int32_t q) {
    return exp2Of(control.exponent * log2Of(control.config.step[q]));
}

// The index within the allowed range whose step is nearest, as a ratio, to
// the step at which the model expects `bits`.
int32_t indexForBits(const RateControl &control, double k, double activity, double bits) {
    const RateControlConfig &config = control.config;
    const double wanted = log2Of(k * activity / (bits > 1.0 ? bits : 1.0)) / control.exponent;
    int32_t best = config.minQuantizer;
    double bestDistance = 0.0;
    for (int32_t q = config.minQuantizer; q <= config.maxQuantizer; ++q) {
        const double distance = std::fabs(log2Of(config.step[q]) - wanted);
        if (q == config.minQuantizer || distance < bestDistance) {
            best = q;
            bestDistance = distance;
        }
    }
    return best;
}

double modelBits(const RateControl &control, double k, double activity, int32_t q) {
    return k * activity / stepPower(control, q);
}

// The k that explains `bits` for the frame at index q.
double observedModel(const RateControl &control, const FramePlan &plan, int64_t bits) {
    return double(bits > 1 ? bits : 1) * stepPower(control, plan.quantizer) / plan.activity;
}

// One pair of codings at two indices: the exponent is the (weighted, slowly
// forgetting) least-squares slope of log bits against log step, kept within
// what quantisers show.
constexpr double kExponentLow = 0.6;
constexpr double kExponentHigh = 3.0;
constexpr double kExponentMemory = 0.97;

void fitExponent(RateControl &control, int32_t q1, double logRate1, int32_t q2, double logRate2, double weight) {
    const double x = log2Of(control.config.step[q2]) - log2Of(control.config.step[q1]);
    if (x == 0.0)
        return;
    const double y = logRate2 - logRate1;
    control.exponentWeight = kExponentMemory * control.exponentWeight + weight * x * x;
    control.exponentMoment = kExponentMemory * control.exponentMoment + weight * x * y;
    control.exponent = clampDouble(-control.exponentMoment / control.exponentWeight, kExponentLow, kExponentHigh);
}

// A calibrated model moves a quarter of the way (on a log scale) towards
// what each frame shows: enough to follow a scene, not the noise of a frame.
double blendModel(double model, double observed) {
    return std::sqrt(std::sqrt(model * model * model * observed));
}

// (never below one frame's worth, at one frame a second or less)
double keyframeCap(const RateControl &control) {
    const double frames = kMostKeyframeFrames * control.bitsPerFrame;
    const double buffers = kMostKeyframeBuffers * control.bufferSize;
    const double cap = frames < buffers ? frames : buffers;
    return cap > control.bitsPerFrame ? cap : control.bitsPerFrame;
}

// What was spent beyond (or short of) the bits due, less what is set aside
// for the next keyframe and golden refresh; never more than a buffer's worth
// either way.
double owedBits(const RateControl &control) {
    return clampDouble(double(control.frames) * control.bitsPerFrame - double(control.totalBits) -
                           control.keyframeReserve - control.goldenReserve,
                       -control.bufferSize, control.bufferSize);
}

int64_t toBits(double bits) {
    return bits >= 9.0e18 ? INT64_MAX : int64_t(std::llround(bits));
}

} // namespace

bool RateControl_init(RateControl &control, const RateControlConfig &config) {
    control = RateControl{};
    if (config.rateNumerator == 0 || config.rateDenominator == 0)
        return false;
    if (config.minQuantizer < 0 || config.maxQuantizer >= kQuantizerCount ||
        config.minQuantizer > config.maxQuantizer || config.quantizer < 0 ||
        config.quantizer >= kQuantizerCount || config.maxStep < 1 || config.keyframeBoost < 0)
        return false;
    for (int32_t q = 0; q < kQuantizerCount; ++q) {
        if (config.step[q] <= 0 || (q > 0 && config.step[q] > config.step[q - 1]))
            return false;
    }
    if (config.mode == RateMode::AverageBitrate && (config.targetBitrate <= 0 || config.pixels <= 0))
        return false;
    control.config = config;
    const double framesPerSecond = double(config.rateNumerator) / double(config.rateDenominator);
    control.bitsPerFrame = double(config.targetBitrate) / framesPerSecond;
    control.bufferSize = double(config.targetBitrate);
    control.modelKey = kFirstKeyframeModel;
    control.modelInter = kFirstKeyframeModel * kInterToKeyframe;
    // The exponent starts at 1, as if seen once over a step ratio of two.
    control.exponent = 1.0;
    control.exponentWeight = 1.0;
    control.exponentMoment = -1.0;
    return true;
}

void RateControl_planFrame(RateControl &control, const FrameHint &hint, FramePlan &plan) {
    const RateControlConfig &config = control.config;
    plan = FramePlan{};
    plan.keyframe = hint.keyframe;
    plan.sceneCut = hint.sceneCut;
    plan.golden = hint.golden && !hint.keyframe;
    if (config.mode == RateMode::ConstantQuantizer) {
        plan.quantizer = config.quantizer;
        plan.maxBits = INT64_MAX;
        return;
    }
    plan.activity = config.complexityHints ? (hint.complexity > 1.0 ? hint.complexity : 1.0)
                                           : double(config.pixels);
    if (hint.sceneCut)
        control.interCalibrated = false;
    plan.calibrated = (hint.keyframe ? control.keyCalibrated : control.interCalibrated) && !hint.sceneCut;

    // What was spent beyond (or short of) the bits due, paid back over about
    // half a second (so that even a short clip ends near its target); never
    // more than a buffer's worth, so a stretch the index range cannot follow
    // does not leave a debt that floods the next.
    const double framesPerSecond = double(config.rateNumerator) / double(config.rateDenominator);
    const double window = framesPerSecond > 8.0 ? framesPerSecond / 2 : 4.0;
    // Savings set aside for the next keyframe are not owed to the next frames.
    const double owed = owedBits(control);
    double target;
    if (hint.keyframe) {
        // A keyframe nobody saved for (the content changed) takes half as
        // much at most: what it takes beyond a frame's worth is owed at once.
        const double fullCap = keyframeCap(control);
        const double cap = hint.sceneCut && fullCap / 2 > control.bitsPerFrame ? fullCap / 2 : fullCap;
        if (control.lastInterQuantizer < 0) {
            // The first keyframe borrows from the inter frames after it (no
            // more than come before the next keyframe). Keyframes in a row
            // have none to borrow from: each aims at a frame's worth and
            // pays back what the first took.
            const bool inRow = control.keyCalibrated;
            const double interval = config.keyframeInterval > 0 ? double(config.keyframeInterval) : kFirstKeyframeFrames;
            const double frames = inRow ? 1.0 : interval < kFirstKeyframeFrames ? interval : kFirstKeyframeFrames;
            target = clampDouble(frames * control.bitsPerFrame + owed / window,
                                 inRow ? control.bitsPerFrame / 4 : control.bitsPerFrame, cap);
            plan.quantizer = indexForBits(control, control.modelKey, plan.activity, target);
        } else {
            // Finer than the inter frames it will be the reference of, within the cap.
            plan.quantizer = clampIndex(control.lastInterQuantizer + config.keyframeBoost,
                                        config.minQuantizer, config.maxQuantizer);
            if (modelBits(control, control.modelKey, plan.activity, plan.quantizer) > cap) {
                const int32_t capped = indexForBits(control, control.modelKey, plan.activity, cap);
                plan.quantizer = capped < plan.quantizer ? capped : plan.quantizer;
            }
            target = modelBits(control, control.modelKey, plan.activity, plan.quantizer);
        }
        plan.maxBits = toBits(kKeyframeLimitBuffers * control.bufferSize);
    } else {
        const double room = control.bufferSize - control.bufferFullness + control.bitsPerFrame;
        const double limit = room < control.bufferSize ? room : control.bufferSize;
        if (config.keyframeInterval > 0 && control.keyframeActivity > 0 && control.lastInterQuantizer >= 0) {
            // What the next keyframe will take beyond the mean, if it comes
            // at the end of the interval with the content of the last one.
            const int32_t keyQuantizer = clampIndex(control.lastInterQuantizer + config.keyframeBoost,
                                                    config.minQuantizer, config.maxQuantizer);
            const double keyBits =
                clampDouble(modelBits(control, control.modelKey, control.keyframeActivity, keyQuantizer), 0.0,
                            keyframeCap(control));
            plan.keyframeShare = clampDouble((keyBits - control.bitsPerFrame) / config.keyframeInterval, 0.0,
                                             kMostKeyframeShare * control.bitsPerFrame);
        }
        if (config.goldenInterval > 0 && !plan.golden)
            plan.goldenShare = clampDouble(control.goldenExtra / (2.0 * config.goldenInterval), 0.0,
                                           kMostGoldenShare * control.bitsPerFrame);
        target = clampDouble(control.bitsPerFrame - plan.keyframeShare - plan.goldenShare + owed / window,
                             kLeastInterTarget * control.bitsPerFrame, kMostInterTarget * control.bitsPerFrame);
        if (target > limit / 2)
            target = limit / 2;
        plan.quantizer = indexForBits(control, control.modelInter, plan.activity, target);
        if (plan.calibrated && control.lastInterQuantizer >= 0) {
            // The index moves a few steps a frame, more while the frames keep
            // missing their targets by far on one side (the picture came to
            // rest or burst into motion): one more step for each doubling of
            // the smaller of the last two misses.  (A miss to either side in
            // turn is the index swinging, which more steps would feed.)
            const double last = control.lastInterMiss, before = control.previousInterMiss;
            double miss = 1.0;
            if (last > 1.0 && before > 1.0)
                miss = last < before ? last : before;
            else if (last < 1.0 && before < 1.0)
                miss = last > before ? 1.0 / last : 1.0 / before;
            int32_t reach = config.maxStep;
            for (; miss >= 2.0 && reach < 4 * config.maxStep; miss /= 2) reach += config.maxStep;
            // Where the model expects this frame within that reach to miss
            // its target by half again or more (the content changed at once:
            // a fade, a burst of motion, the picture after a fade), further
            // steps until it expects less, before the frames show it.  Not
            // while the last two frames missed by half again to either side
            // in turn: there the model is wrong about the indices between
            // them (at the finest indices one step can double the bits).
            const int32_t wanted = plan.quantizer;
            plan.quantizer = clampIndex(wanted, control.lastInterQuantizer - reach, control.lastInterQuantizer + reach);
            const bool swinging = (last > 1.5 && before * 1.5 < 1.0) || (last * 1.5 < 1.0 && before > 1.5);
            while (!swinging && reach < kMostReach * config.maxStep) {
                const double expected = modelBits(control, control.modelInter, plan.activity, plan.quantizer) / target;
                if (expected < 1.5 && 1.5 * expected > 1.0)
                    break;
                ++reach;
                plan.quantizer =
                    clampIndex(wanted, control.lastInterQuantizer - reach, control.lastInterQuantizer + reach);
            }
        }
        if (hint.boost > 0 && owed > -kRepeatDebt * control.bufferSize) {
            // Finer, within half the room the buffer has; the frames after it
            // pay back what it takes beyond its target like any excess.  (Not
            // while the bits spent run ahead.)
            const double most = kMostBoostFrames * control.bitsPerFrame < limit / 2
                                    ? kMostBoostFrames * control.bitsPerFrame
                                    : limit / 2;
            int32_t boosted = clampIndex(plan.quantizer + hint.boost, config.minQuantizer, config.maxQuantizer);
            while (boosted > plan.quantizer && modelBits(control, control.modelInter, plan.activity, boosted) > most)
                --boosted;
            plan.boost = boosted - plan.quantizer;
            plan.quantizer = boosted;
            if (plan.boost > 0)
                target = modelBits(control, control.modelInter, plan.activity, boosted);
        }
        plan.maxBits = toBits(limit);
        const double debt = -owed / (kRepeatDebt * control.bufferSize);
        const double coarsest = modelBits(control, control.modelInter, plan.activity, plan.quantizer);
        const int32_t run = control.repeatsInRow;
        const bool goOn = run == 0 ? debt > 1.0
                                   : (run == 1 || double(run + 1) * control.bitsPerFrame < coarsest) && debt > 1.5;
        plan.repeat = plan.calibrated && plan.boost == 0 && plan.quantizer == config.minQuantizer && goOn &&
                      coarsest > kRepeatMiss * target;
    }
    plan.targetBits = toBits(target);
}

bool RateControl_recode(RateControl &control, FramePlan &plan, int64_t bits) {
    const RateControlConfig &config = control.config;
    if (config.mode == RateMode::ConstantQuantizer || plan.attempt >= kMostRecodes || plan.repeat)
        return false;
    // This frame itself is the best evidence of the model for its next try.
    double &k = plan.keyframe ? control.modelKey : control.modelInter;
    if (plan.triedQuantizer >= 0) {
        fitExponent(control, plan.triedQuantizer, log2Of(double(plan.triedBits > 1 ? plan.triedBits : 1)),
                    plan.quantizer, log2Of(double(bits > 1 ? bits : 1)), kRecodeWeight);
        plan.triedQuantizer = -1; // (so that frameDone does not count the pair again)
    }
    k = observedModel(control, plan, bits);
    const double tolerance = plan.keyframe ? kKeyframeGuessTolerance : kGuessTolerance;
    int32_t q = plan.quantizer;
    if (bits > plan.maxBits) {
        q = indexForBits(control, k, plan.activity, double(plan.maxBits) / 2);
        if (q >= plan.quantizer)
            q = plan.quantizer - 1;
        if (q < config.minQuantizer)
            return false;
    } else if (!plan.keyframe && !plan.golden && plan.calibrated &&
               double(bits) > kGrossMiss * double(plan.targetBits) &&
               double(bits) - double(plan.targetBits) > kGrossPart * control.bufferSize) {
        // (no further than the index moves from frame to frame at most)
        q = indexForBits(control, k, plan.activity, double(plan.targetBits));
        if (q >= plan.quantizer)
            q = plan.quantizer - 1;
        if (q < plan.quantizer - kMostReach * config.maxStep)
            q = plan.quantizer - kMostReach * config.maxStep;
        q = clampIndex(q, config.minQuantizer, config.maxQuantizer);
    } else if (!plan.keyframe && !plan.golden && plan.calibrated && plan.boost == 0 &&
               control.lastInterQuantizer >= 0 && plan.quantizer > control.lastInterQuantizer &&
               double(bits) > kSteepMiss * double(plan.targetBits) &&
               double(bits) - double(plan.targetBits) >
                   2.0 * (double(control.frames) * control.bitsPerFrame - double(control.totalBits))) {
        // Finer than the frame before and far above its target, by more than
        // twice what the frames before saved (so that keeping it would leave
        // the spending further from what is due than coding it again): the
        // bits grew steeper than the model knows (at the finest indices one
        // step can multiply them), so back to the index the frame before
        // showed.
        q = control.lastInterQuantizer;
    } else if (!plan.calibrated && (double(bits) > tolerance * double(plan.targetBits) ||
                                    tolerance * double(bits) < double(plan.targetBits))) {
        q = indexForBits(control, k, plan.activity, double(plan.targetBits));
    } else if (plan.boost > 0 && double(bits) > tolerance * double(plan.targetBits)) {
        // A boosted frame far above what the model foresaw (the bits grow
        // steeper than it knows at fine indices): less boost, down to none.
        q = indexForBits(control, k, plan.activity, double(plan.targetBits));
        if (q >= plan.quantizer)
            q = plan.quantizer - 1;
        if (q < plan.quantizer - plan.boost)
            q = plan.quantizer - plan.boost;
    }
    if (q == plan.quantizer)
        return false;
    plan.triedQuantizer = plan.quantizer;
    plan.triedBits = bits;
    // (coarser than planned: what is left of the boost)
    if (q < plan.quantizer)
        plan.boost = plan.boost > plan.quantizer - q ? plan.boost - (plan.quantizer - q) : 0;
    plan.quantizer = q;
    ++plan.attempt;
    return true;
}

void RateControl_frameDone(RateControl &control, const FramePlan &plan, int64_t bits) {
    const RateControlConfig &config = control.config;
    ++control.frames;
    control.totalBits += bits;
    if (config.mode == RateMode::ConstantQuantizer)
        return;
    control.repeatsInRow = plan.repeat ? control.repeatsInRow + 1 : 0;
    if (plan.repeat) {
        control.bufferFullness =
            clampDouble(control.bufferFullness + double(bits) - control.bitsPerFrame, 0.0, control.bufferSize);
        return;
    }
    if (plan.triedQuantizer >= 0)
        fitExponent(control, plan.triedQuantizer, log2Of(double(plan.triedBits > 1 ? plan.triedBits : 1)),
                    plan.quantizer, log2Of(double(bits > 1 ? bits : 1)), kRecodeWeight);
    const double observed = observedModel(control, plan, bits);
    if (plan.keyframe) {
        const double previous = control.modelKey;
        control.modelKey = plan.calibrated ? blendModel(control.modelKey, observed) : observed;
        control.keyCalibrated = true;
        // The keyframe draws on what was set aside for it; what it took beyond
        // that is owed like any other excess.
        control.keyframeActivity = plan.activity;
        control.keyframeReserve = clampDouble(control.keyframeReserve - (double(bits) - control.bitsPerFrame), 0.0,
                                              control.bufferSize);
        // The inter frames of a new scene: as much harder or easier as this
        // keyframe found its scene to be.
        if (!control.interCalibrated)
            control.modelInter = control.lastInterQuantizer < 0 || config.complexityHints
                                     ? observed * kInterToKeyframe
                                     : control.modelInter * (observed / previous);
    } else {
        control.modelInter = plan.calibrated ? blendModel(control.modelInter, observed) : observed;
        // Two inter frames of one scene in a row: a noisier pair, and one
        // that says nothing without the encoder's measure of each frame (the
        // index moves because the content does).
        const double rate = log2Of(double(bits > 1 ? bits : 1) / plan.activity);
        if (config.complexityHints && plan.calibrated && control.lastInterQuantizer >= 0)
            fitExponent(control, control.lastInterQuantizer, control.lastInterRate, plan.quantizer, rate, 1.0);
        control.lastInterRate = rate;
        const double target = double(plan.targetBits > 1 ? plan.targetBits : 1);
        const double done = double(bits > 1 ? bits : 1);
        control.previousInterMiss = control.lastInterMiss;
        control.lastInterMiss = done / target;
        control.interCalibrated = true;
        // (the frames after a boosted one go on from the index planned for it)
        control.lastInterQuantizer = plan.quantizer - plan.boost;
        control.keyframeReserve = clampDouble(control.keyframeReserve + plan.keyframeShare, 0.0, control.bufferSize);
        // A golden refresh draws on what was set aside for it, and tells the
        // next one what to set aside.
        if (plan.golden) {
            const double extra = double(bits) > control.bitsPerFrame ? double(bits) - control.bitsPerFrame : 0.0;
            control.goldenExtra = extra;
            control.goldenReserve = clampDouble(control.goldenReserve - extra, 0.0, control.bufferSize);
        } else {
            control.goldenReserve = clampDouble(control.goldenReserve + plan.goldenShare, 0.0, control.bufferSize);
        }
    }
    control.bufferFullness =
        clampDouble(control.bufferFullness + double(bits) - control.bitsPerFrame, 0.0, control.bufferSize);
}

double RateControl_averageBitrate(const RateControl &control) {
    if (control.frames == 0)
        return 0.0;
    const double seconds = double(control.frames) * double(control.config.rateDenominator) /
                           double(control.config.rateNumerator);
    return double(control.totalBits) / seconds;
}

} // namespace tavp6enc
