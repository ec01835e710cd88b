// SPDX-License-Identifier: BSD-2-Clause
// Rate control.  Only the four basic operations, square roots and
// exact scalings by powers of two (logarithms and powers are computed here
// as series), so the choices are the same on every platform.
#include "encoder/rate_control.h"

#include "encoder/portable_math.h"

#include <algorithm>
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
// A first keyframe with a reference boost (what the pictures after it reuse
// of it, measured ahead) aims at kFirstKeyframeFrames times what a step
// 2^(boost - kUsualKeyframeBoost) finer costs (bits taken to grow as
// step^-1.5), to kMostBoostedKeyframeFrames; a keyframe with a boost may
// take that many frames' worth (within half a buffer). Measured on natural
// clips (640x480, 300-2400 kbit/s) against 6 frames' worth for every first
// keyframe: -11% to -13% in BD-rate on slow and medium motion, +3% to +4%
// on fast, where the measure foresees more reuse than the frames find (with
// no offset or a cap of 24: -12% to -25% on the slow clips, +18% to +32% on
// the fast).
constexpr double kBoostCostExponent = 1.5;
constexpr double kUsualKeyframeBoost = 0.3;
constexpr double kMostBoostedKeyframeFrames = 12.0;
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
// A golden refresh is boosted only while the bits spent are not ahead of
// those due by more than this part of a buffer.
constexpr double kBoostDebt = 0.0625;
// A boosted inter frame aims at most at this many frames' worth.
constexpr double kMostBoostFrames = 3.0;
// The index of inter frames moves at most this many times the largest step
// a frame, when the model expects a frame far from its target.
constexpr int32_t kMostReach = 8;
// A frame coded at two indices shows the exponent free of content changes.
constexpr double kRecodeWeight = 4.0;

// step^e of index q.
double stepPower(const RateControl &control, int32_t q) {
    return exp2Of(control.exponent * log2Of(control.config.step[q]));
}

// The index from `from` to the finest allowed whose step is nearest, as a
// ratio, to 2^logStep (the first of equals).
int32_t nearestIndex(const RateControlConfig &config, int32_t from, double logStep) {
    int32_t best = from;
    double bestDistance = 0.0;
    for (int32_t q = from; q <= config.maxQuantizer; ++q) {
        const double distance = std::fabs(log2Of(config.step[q]) - logStep);
        if (q == from || distance < bestDistance) {
            best = q;
            bestDistance = distance;
        }
    }
    return best;
}

// The index within the allowed range whose step is nearest, as a ratio, to
// the step at which the model expects `bits`.
int32_t indexForBits(const RateControl &control, double k, double activity, double bits) {
    const double wanted = log2Of(k * activity / (bits > 1.0 ? bits : 1.0)) / control.exponent;
    return nearestIndex(control.config, control.config.minQuantizer, wanted);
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
    // (the second pass keeps the exponent its allocation assumes)
    if (control.config.mode == RateMode::TwoPass)
        return;
    const double x = log2Of(control.config.step[q2]) - log2Of(control.config.step[q1]);
    if (x == 0.0)
        return;
    const double y = logRate2 - logRate1;
    control.exponentWeight = kExponentMemory * control.exponentWeight + weight * x * x;
    control.exponentMoment = kExponentMemory * control.exponentMoment + weight * x * y;
    control.exponent = std::clamp(-control.exponentMoment / control.exponentWeight, kExponentLow, kExponentHigh);
}

// A calibrated model moves a quarter of the way (on a log scale) towards
// what each frame shows: enough to follow a scene, not the noise of a frame.
double blendModel(double model, double observed) {
    return std::sqrt(std::sqrt(model * model * model * observed));
}

// The second pass's k of a frame type (0 keyframes, 1 inter frames) after
// this frame: its bits over what the first pass's bits foretell at its step,
// summed over the frames of the type with a slow forgetting, so that the
// base step the clip is coded at stays steady (the first pass's bits foretell
// each frame's only to about a fifth).
constexpr double kTwoPassMemory = 0.95;

double averageModel(RateControl &control, int32_t type, const FramePlan &plan, int64_t bits) {
    control.twoPassBits[type] = kTwoPassMemory * control.twoPassBits[type] + double(bits > 1 ? bits : 1);
    control.twoPassForetold[type] =
        kTwoPassMemory * control.twoPassForetold[type] + plan.activity / stepPower(control, plan.quantizer);
    return control.twoPassBits[type] / control.twoPassForetold[type];
}

// (never below one frame's worth, at one frame a second or less)
double keyframeCap(const RateControl &control, bool boosted) {
    const double frames = (boosted ? kMostBoostedKeyframeFrames : kMostKeyframeFrames) * control.bitsPerFrame;
    const double buffers = kMostKeyframeBuffers * control.bufferSize;
    const double cap = frames < buffers ? frames : buffers;
    return cap > control.bitsPerFrame ? cap : control.bitsPerFrame;
}

// What was spent beyond (or short of) the bits due, less what is set aside
// for the next keyframe and golden refresh (not owed to the next frames);
// never more than a buffer's worth either way, so that a stretch the index
// range cannot follow does not leave a debt that floods the next.
double owedBits(const RateControl &control) {
    return std::clamp(double(control.frames) * control.bitsPerFrame - double(control.totalBits) -
                           control.keyframeReserve - control.goldenReserve,
                       -control.bufferSize, control.bufferSize);
}

int64_t toBits(double bits) {
    return bits >= 9.0e18 ? INT64_MAX : int64_t(std::llround(bits));
}

// ------------------------------------------------------------ planning

// What was spent beyond (or short of) the bits due is paid back over about
// half a second (so that even a short clip ends near its target), and over
// four frames at least.
constexpr double kPaybackSeconds = 0.5;
constexpr double kLeastPaybackFrames = 4.0;
// A keyframe nobody saved for (after a scene cut) takes this part of the cap
// at most: what it takes beyond a frame's worth is owed at once.
constexpr double kUnforeseenKeyframeCap = 0.5;
// Keyframes in a row (no inter frame yet to borrow from) aim at a frame's
// worth each, and at least at this part of one.
constexpr double kLeastKeyframeInRowFrames = 0.25;
// An inter frame, boosted or not, aims at most at this part of the room the
// buffer has left.
constexpr double kMostRoomShare = 0.5;
// The inter frames before a golden refresh set aside this part of what the
// last one took beyond an inter frame's target, over the golden interval.
constexpr double kGoldenExtraSetAside = 0.5;
// The index of inter frames moves one more step a frame for each doubling of
// the smaller of the last two misses to one side, up to this many steps.
constexpr int32_t kMostMissSteps = 4;
// A frame that misses its target (or is expected to) by this factor either
// way misses it far.
constexpr double kFarMiss = 1.5;

double paybackFrames(const RateControlConfig &config) {
    const double framesPerSecond = double(config.rateNumerator) / double(config.rateDenominator);
    return std::max(framesPerSecond * kPaybackSeconds, kLeastPaybackFrames);
}

// A keyframe is coded finer than the inter frames it will be the reference
// of: by its reference boost, or by the configuration's without one.
int32_t keyframeIndex(const RateControl &control, double referenceBoost) {
    const RateControlConfig &config = control.config;
    if (referenceBoost > 0.0)
        return RateControl_boostedIndex(control, control.lastInterQuantizer, referenceBoost);
    return std::clamp(control.lastInterQuantizer + config.keyframeBoost, config.minQuantizer, config.maxQuantizer);
}

// A keyframe's index; returns its target. The first keyframe borrows from
// the inter frames after it (no more than come before the next keyframe);
// keyframes in a row have none to borrow from: each aims at a frame's worth
// and pays back what the first took. Later ones take the inter frames' index
// with the keyframe boost, within the cap.
double planKeyframe(const RateControl &control, const FrameHint &hint, double owed, FramePlan &plan) {
    const RateControlConfig &config = control.config;
    const double fullCap = keyframeCap(control, hint.referenceBoost > 0.0);
    const double unforeseenCap = kUnforeseenKeyframeCap * fullCap;
    const double cap = hint.sceneCut && unforeseenCap > control.bitsPerFrame ? unforeseenCap : fullCap;
    plan.maxBits = toBits(kKeyframeLimitBuffers * control.bufferSize);
    if (control.lastInterQuantizer < 0) {
        const bool inRow = control.keyCalibrated;
        const double interval = config.keyframeInterval > 0 ? double(config.keyframeInterval) : kFirstKeyframeFrames;
        // (with a boost: as much more as a step 2^boost finer costs)
        const double first =
            hint.referenceBoost > 0.0
                ? std::min(kFirstKeyframeFrames * exp2Of(kBoostCostExponent * (hint.referenceBoost - kUsualKeyframeBoost)),
                           kMostBoostedKeyframeFrames)
                : kFirstKeyframeFrames;
        const double frames = inRow ? 1.0 : std::min(interval, first);
        const double least = inRow ? kLeastKeyframeInRowFrames * control.bitsPerFrame : control.bitsPerFrame;
        const double target = std::clamp(frames * control.bitsPerFrame + owed / paybackFrames(config), least, cap);
        plan.quantizer = indexForBits(control, control.modelKey, plan.activity, target);
        return target;
    }
    plan.quantizer = keyframeIndex(control, hint.referenceBoost);
    if (modelBits(control, control.modelKey, plan.activity, plan.quantizer) > cap)
        plan.quantizer = std::min(plan.quantizer, indexForBits(control, control.modelKey, plan.activity, cap));
    return modelBits(control, control.modelKey, plan.activity, plan.quantizer);
}

// The most an inter frame may take: the room the buffer has (with this
// frame's drain), a buffer at most.
double interFrameLimit(const RateControl &control) {
    return std::min(control.bufferSize - control.bufferFullness + control.bitsPerFrame, control.bufferSize);
}

// What an inter frame sets aside for the next keyframe (what that takes
// beyond the mean, if it comes at the end of the interval with the content
// of the last one) and for the next golden refresh.
void setAsideShares(const RateControl &control, FramePlan &plan) {
    const RateControlConfig &config = control.config;
    if (config.keyframeInterval > 0 && control.keyframeActivity > 0 && control.lastInterQuantizer >= 0) {
        const double keyBits = std::clamp(
            modelBits(control, control.modelKey, control.keyframeActivity, keyframeIndex(control, 0.0)), 0.0,
            keyframeCap(control, false));
        plan.keyframeShare = std::clamp((keyBits - control.bitsPerFrame) / config.keyframeInterval, 0.0,
                                        kMostKeyframeShare * control.bitsPerFrame);
    }
    if (config.goldenInterval > 0 && !plan.golden)
        plan.goldenShare = std::clamp(kGoldenExtraSetAside * control.goldenExtra / config.goldenInterval, 0.0,
                                      kMostGoldenShare * control.bitsPerFrame);
}

// An inter frame's target: the mean less what it sets aside, with its part
// of what is owed, within a range around the mean and the room of the buffer.
double interTarget(const RateControl &control, const FramePlan &plan, double owed, double limit) {
    const double bitsPerFrame = control.bitsPerFrame * plan.frameStep;
    const double target = std::clamp(
        bitsPerFrame - plan.keyframeShare - plan.goldenShare + owed * plan.frameStep / paybackFrames(control.config),
        kLeastInterTarget * bitsPerFrame, kMostInterTarget * bitsPerFrame);
    return std::min(target, kMostRoomShare * limit);
}

// The index moves a few steps a frame from the last inter frame's, more
// while the frames keep missing their targets by far on one side (the
// picture came to rest or burst into motion). (A miss to either side in turn
// is the index swinging, which more steps would feed.) Where the model
// expects this frame within that reach to miss its target far (the content
// changed at once: a fade, a burst of motion, the picture after a fade),
// further steps until it expects less, before the frames show it; not while
// the last two frames missed far to either side in turn: there the model is
// wrong about the indices between them (at the finest indices one step can
// double the bits).
int32_t stepLimitedIndex(const RateControl &control, const FramePlan &plan, double target) {
    const RateControlConfig &config = control.config;
    const double last = control.lastInterMiss, before = control.previousInterMiss;
    double miss = 1.0;
    if (last > 1.0 && before > 1.0)
        miss = std::min(last, before);
    else if (last < 1.0 && before < 1.0)
        miss = 1.0 / std::max(last, before);
    int32_t reach = config.maxStep;
    for (; miss >= 2.0 && reach < kMostMissSteps * config.maxStep; miss /= 2) reach += config.maxStep;
    const int32_t wanted = plan.quantizer, from = control.lastInterQuantizer;
    int32_t q = std::clamp(wanted, from - reach, from + reach);
    const bool swinging = (last > kFarMiss && before * kFarMiss < 1.0) || (last * kFarMiss < 1.0 && before > kFarMiss);
    while (!swinging && reach < kMostReach * config.maxStep) {
        const double expected = modelBits(control, control.modelInter, plan.activity, q) / target;
        if (expected < kFarMiss && kFarMiss * expected > 1.0)
            break;
        ++reach;
        q = std::clamp(wanted, from - reach, from + reach);
    }
    return q;
}

// A golden refresh coded finer by up to hint.boost indices, within a few
// frames' worth and the room of the buffer (not while the bits spent run
// ahead); the frames after it pay back what it takes beyond its target like
// any excess. Returns the frame's target.
double boostGoldenRefresh(const RateControl &control, const FrameHint &hint, double owed, double limit,
                          FramePlan &plan, double target) {
    if (!((hint.boost > 0 || hint.referenceBoost > 0.0) && owed > -kBoostDebt * control.bufferSize))
        return target;
    const RateControlConfig &config = control.config;
    const double most = std::min(kMostBoostFrames * control.bitsPerFrame, kMostRoomShare * limit);
    int32_t boosted = hint.referenceBoost > 0.0
                          ? RateControl_boostedIndex(control, plan.quantizer, hint.referenceBoost)
                          : std::clamp(plan.quantizer + hint.boost, config.minQuantizer, config.maxQuantizer);
    while (boosted > plan.quantizer && modelBits(control, control.modelInter, plan.activity, boosted) > most)
        --boosted;
    plan.boost = boosted - plan.quantizer;
    plan.quantizer = boosted;
    return plan.boost > 0 ? modelBits(control, control.modelInter, plan.activity, boosted) : target;
}

// Below the rate the coarsest index keeps, one picture in frameStep is coded
// (aiming at the bits of all of them) and the others are dropped or repeat
// the picture before: the frame rate is lowered evenly. Where a coded frame
// at the coarsest index costs more than kStepUpMiss times its target with
// the bits spent running ahead, the step becomes as many pictures as the
// frame took pictures' worth of bits (one more at least, to a second's worth
// at most); it falls by one when a coded frame comes kStepDownIndices above
// the coarsest index. (Measured at 1280x720 and 300 kbit/s, 176x144 and 50:
// 27 to 35 dB on Garden where pictures repeated by the debt gave 27.1, the
// same on Path's hard motion, 21.1 dB.)
constexpr double kStepUpMiss = 1.5;
// (and the bits spent run ahead, at first by more than this part of a
// buffer: a keyframe's debt alone does not lower the frame rate; a quarter
// let hard motion at the coarsest index end 2-second clips 6% over)
constexpr double kStepDebt = 0.2;
constexpr int32_t kStepDownIndices = 6;

bool skipsPicture(const RateControl &control, FramePlan &plan) {
    plan.frameStep = control.frameStep;
    if (control.config.dropping == Dropping::Never || control.stepCredit >= control.frameStep)
        return false;
    plan.quantizer = control.config.minQuantizer;
    plan.repeat = control.config.dropping == Dropping::Repeat;
    plan.drop = !plan.repeat;
    plan.maxBits = INT64_MAX;
    return true;
}

void stepFrameRate(RateControl &control, const FramePlan &plan, int64_t bits) {
    const RateControlConfig &config = control.config;
    if (plan.keyframe || !(config.mode == RateMode::AverageBitrate || config.mode == RateMode::TwoPass))
        return;
    const double second = double(config.rateNumerator) / double(config.rateDenominator);
    const double most = second > 1.0 ? std::floor(second) : 1.0;
    // The second pass knows how far over the bits left the frames left are
    // at the coarsest step: one picture in that many is coded (up at once,
    // down by one picture at most a frame).
    // A frame at the coarsest index that took more than foretold: the frames
    // after it as much more (the model's k follows only slowly, and there
    // the step is all that is left to choose).
    if (plan.twoPassFrame >= 0) {
        const double foretold = double(plan.targetBits) / plan.frameStep;
        const double miss = plan.quantizer == config.minQuantizer && foretold > 0.0 ? double(bits) / foretold : 1.0;
        control.frameStep = std::clamp(plan.overrun * std::max(miss, 1.0), std::max(control.frameStep - 1.0, 1.0), most);
        return;
    }
    const bool ahead = owedBits(control) < (control.frameStep > 1.0 ? 0.0 : -kStepDebt * control.bufferSize);
    if (plan.calibrated && plan.quantizer == config.minQuantizer &&
        double(bits) > kStepUpMiss * double(plan.targetBits) && ahead) {
        const double worth = std::floor(double(bits) / control.bitsPerFrame);
        control.frameStep = std::min(std::max(control.frameStep + 1.0, worth), most);
    } else if (plan.calibrated && plan.frameStep > 1.0 && plan.quantizer == config.minQuantizer &&
               bits > plan.targetBits && ahead) {
        // (a lowered frame rate still over its targets: lowered as much further)
        control.frameStep = std::min(plan.frameStep * double(bits) / double(plan.targetBits), most);
    } else if (control.frameStep > 1.0 && plan.quantizer >= config.minQuantizer + kStepDownIndices)
        control.frameStep = std::max(control.frameStep - 1.0, 1.0);
}

// An inter frame's index, limit and shares; returns its target.
double planInterFrame(const RateControl &control, const FrameHint &hint, double owed, FramePlan &plan) {
    const double limit = interFrameLimit(control);
    setAsideShares(control, plan);
    double target = interTarget(control, plan, owed, limit);
    plan.quantizer = indexForBits(control, control.modelInter, plan.activity, target);
    if (plan.calibrated && control.lastInterQuantizer >= 0)
        plan.quantizer = stepLimitedIndex(control, plan, target);
    target = boostGoldenRefresh(control, hint, owed, limit, plan, target);
    plan.maxBits = toBits(limit);
    return target;
}

// ------------------------------------------------------------ second pass and constant quality

// An inter frame of the second pass costs about this part of its first-pass
// bits at the same step (the first pass's fastest search finds worse
// predictions; measured 0.42 on natural clips); a keyframe all of them.
constexpr double kFirstPassInterShare = 0.45;

// The second pass codes every frame at one base step, references at theirs
// 2^boost finer, and chooses the base so that what the model foretells of
// the frames left (each at its step within the allowed ones: a frame at the
// coarsest costs what it costs there) matches the bits left over the clip.
// The frames of the next kTwoPassWindow are foretold one by one, those
// after them by their weights (at a step within the allowed ones). The base
// is found by bisection, to a 2^-30 of its range.
constexpr int32_t kTwoPassWindow = 120;
constexpr int32_t kBisections = 30;
// A frame aims at a sixteenth of a frame's worth at least.
constexpr double kLeastTwoPassTarget = 1.0 / 16.0;

// Bits of frame j of the clip coded at log2 step `logStep` (within the allowed).
double foretoldBits(const RateControl &control, const TwoPassFrame &frame, double logStep) {
    const double k = frame.keyframe ? control.modelKey : control.modelInter;
    return k * frame.complexity / exp2Of(control.exponent * logStep);
}

// The frame's index; returns its target.
double planSecondPass(const RateControl &control, FramePlan &plan) {
    const RateControlConfig &config = control.config;
    const TwoPassClip &clip = config.clip;
    const int32_t i = plan.twoPassFrame;
    const double seconds = double(clip.count) * double(config.rateDenominator) / double(config.rateNumerator);
    const double left = double(config.targetBitrate) * seconds - double(control.totalBits);
    const int32_t end = std::min(clip.count, i + kTwoPassWindow);
    const double beyond = clip.weightFrom[2 * end] * control.modelKey + clip.weightFrom[2 * end + 1] * control.modelInter;
    const double coarsest = log2Of(config.step[config.minQuantizer]), finest = log2Of(config.step[config.maxQuantizer]);
    // What the frames left cost with the base step 2^base.
    const auto foretoldFrom = [&](double base) {
        double sum = beyond / exp2Of(control.exponent * std::clamp(base, finest, coarsest));
        for (int32_t j = i; j < end; ++j)
            sum += foretoldBits(control, clip.frames[j], std::clamp(base - clip.frames[j].boost, finest, coarsest));
        return sum;
    };
    double low = finest - 8.0, high = coarsest + 8.0;
    for (int32_t n = 0; n < kBisections; ++n) {
        const double base = (low + high) / 2;
        (foretoldFrom(base) > left ? low : high) = base;
    }
    // How far over the bits left the frames left are at the coarsest step,
    // all of them coded (above 1: the frame rate must be lowered).
    const double atCoarsest = foretoldFrom(coarsest + 8.0);
    plan.overrun = left > 0.0 ? atCoarsest / left : 1e9;
    plan.saturated = plan.overrun > 1.0;
    // (while the frame rate is lowered, the frames coded are at the coarsest step)
    const double logStep = control.frameStep > 1.0 ? coarsest : std::clamp(high - clip.frames[i].boost, finest, coarsest);
    plan.quantizer = nearestIndex(config, config.minQuantizer, logStep);
    const double target = foretoldBits(control, clip.frames[i], log2Of(config.step[plan.quantizer]));
    return std::max(target, kLeastTwoPassTarget * control.bitsPerFrame);
}

// ------------------------------------------------------------ the buffer

// A frame aims at most at this part of what the decoder buffer holds when
// it is due: a keyframe more, so that the inter frames after it still find
// room; and one that takes more than the buffer holds is coded again
// coarser, up to this many times, then dropped.
constexpr double kMostBufferKeyframeShare = 0.6;
constexpr double kMostBufferInterShare = 0.4;
constexpr int32_t kMostBufferRecodes = 4;

bool buffered(const RateControl &control) { return control.config.bufferBits > 0.0; }

// The plan within the buffer: the limit what it holds, the target and the
// index coarser where the model expects more than the frame's part of it.
double fitBuffer(const RateControl &control, FramePlan &plan, double target) {
    if (!buffered(control))
        return target;
    const double available = control.decoderBuffer;
    plan.maxBits = std::min(plan.maxBits, toBits(std::floor(available)));
    const double most = (plan.keyframe ? kMostBufferKeyframeShare : kMostBufferInterShare) * available;
    const double k = plan.keyframe ? control.modelKey : control.modelInter;
    if (modelBits(control, k, plan.activity, plan.quantizer) > most) {
        plan.quantizer = std::min(plan.quantizer, indexForBits(control, k, plan.activity, most));
        plan.boost = 0;
    }
    return std::min(target, most);
}

} // namespace

int32_t RateControl_boostedIndex(const RateControl &control, int32_t q, double boost) {
    const RateControlConfig &config = control.config;
    q = std::clamp(q, config.minQuantizer, config.maxQuantizer);
    if (!(boost > 0.0))
        return q;
    return nearestIndex(config, q, log2Of(config.step[q]) - boost);
}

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
    const bool toBitrate = config.mode == RateMode::AverageBitrate || config.mode == RateMode::TwoPass;
    if (toBitrate && (config.targetBitrate <= 0 || config.pixels <= 0))
        return false;
    if (config.mode == RateMode::TwoPass &&
        (config.clip.count < 1 || !config.clip.frames || !config.clip.weightFrom || config.clip.firstPassStep <= 0))
        return false;
    if (config.bufferBits < 0.0 || config.bufferInitialBits < 0.0 || config.bufferInitialBits > config.bufferBits ||
        (config.bufferBits > 0.0 && (config.mode == RateMode::ConstantQuantizer || !(config.bufferFillBits > 0.0))))
        return false;
    control.config = config;
    control.decoderBuffer = config.bufferInitialBits;
    const double framesPerSecond = double(config.rateNumerator) / double(config.rateDenominator);
    control.bitsPerFrame = double(config.targetBitrate) / framesPerSecond;
    control.bufferSize = double(config.targetBitrate);
    control.modelKey = kFirstKeyframeModel;
    control.modelInter = kFirstKeyframeModel * kInterToKeyframe;
    // The second pass's activity is the first pass's bits: at the first
    // pass's step, k is that step (to the first exponent, 1).

    // The exponent starts at 1, as if seen once over a step ratio of two.
    control.exponent = 1.0;
    control.exponentWeight = 1.0;
    control.exponentMoment = -1.0;
    // The second pass's activity is the first pass's bits: at the first
    // pass's step, k is that step to the exponent its allocation assumes.
    if (config.mode == RateMode::TwoPass) {
        control.exponent = config.clip.exponent;
        control.modelKey = exp2Of(control.exponent * log2Of(config.clip.firstPassStep));
        control.modelInter = kFirstPassInterShare * control.modelKey;
    }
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
    if (config.mode == RateMode::TwoPass && control.frames < config.clip.count) {
        plan.twoPassFrame = static_cast<int32_t>(control.frames);
        plan.activity = std::max(config.clip.frames[plan.twoPassFrame].complexity, 1.0);
    }
    // After a scene cut what the model knows of inter frames is stale (not
    // in the second pass: the first one measured every frame).
    if (hint.sceneCut && plan.twoPassFrame < 0)
        control.interCalibrated = false;
    plan.calibrated = (hint.keyframe ? control.keyCalibrated : control.interCalibrated) &&
                      (!hint.sceneCut || plan.twoPassFrame >= 0);
    double target = 0.0;
    if (config.mode == RateMode::ConstantQuality) {
        plan.quantizer = config.quantizer;
        if (hint.referenceBoost > 0.0 && (hint.keyframe || hint.golden))
            plan.quantizer = RateControl_boostedIndex(control, config.quantizer, hint.referenceBoost);
        plan.quantizer = std::clamp(plan.quantizer, config.minQuantizer, config.maxQuantizer);
        plan.maxBits = INT64_MAX;
        target = modelBits(control, hint.keyframe ? control.modelKey : control.modelInter, plan.activity,
                           plan.quantizer);
    } else if (plan.twoPassFrame >= 0) {
        if (!hint.keyframe && skipsPicture(control, plan))
            return;
        target = planSecondPass(control, plan) * plan.frameStep;
        plan.maxBits = INT64_MAX;
    } else {
        const double owed = owedBits(control);
        if (!hint.keyframe && skipsPicture(control, plan))
            return;
        target = hint.keyframe ? planKeyframe(control, hint, owed, plan) : planInterFrame(control, hint, owed, plan);
    }
    target = fitBuffer(control, plan, target);
    plan.targetBits = toBits(target);
}

namespace {

// The index at which a frame coded at two indices is expected to take
// `target`, on the line through both in log bits against log step (the
// second pass, whose exponent stays fixed: a frame's own two codings show
// its bits' slope).
int32_t secantIndex(const RateControl &control, int32_t q1, int64_t bits1, int32_t q2, int64_t bits2,
                    double target) {
    const double x1 = log2Of(control.config.step[q1]), x2 = log2Of(control.config.step[q2]);
    const double y1 = log2Of(double(bits1 > 1 ? bits1 : 1)), y2 = log2Of(double(bits2 > 1 ? bits2 : 1));
    if (x1 == x2 || y1 == y2)
        return q2;
    const double slope = std::clamp((y2 - y1) / (x2 - x1), -kExponentHigh, -kExponentLow);
    const double wanted = x2 + (log2Of(target > 1.0 ? target : 1.0) - y2) / slope;
    return nearestIndex(control.config, control.config.minQuantizer, wanted);
}

// A frame the buffer cannot take: coded again coarser, as far as the model
// expects half of what the buffer holds, or dropped where it cannot be.
bool recodeForBuffer(RateControl &control, FramePlan &plan, int64_t bits) {
    const RateControlConfig &config = control.config;
    double &k = plan.keyframe ? control.modelKey : control.modelInter;
    k = observedModel(control, plan, bits);
    int32_t q = indexForBits(control, k, plan.activity, control.decoderBuffer / 2);
    if (q >= plan.quantizer)
        q = plan.quantizer - 1;
    if (q < config.minQuantizer || plan.attempt >= kMostBufferRecodes) {
        if (config.dropping == Dropping::Never || plan.repeat)
            return false;
        if (config.dropping == Dropping::Picture) {
            plan.drop = true;
            return false;
        }
        // (a frame that repeats the picture before costs its modes only)
        plan.repeat = true;
        ++plan.attempt;
        return true;
    }
    plan.triedQuantizer = -1;
    plan.boost = 0;
    plan.quantizer = q;
    ++plan.attempt;
    return true;
}

} // namespace

bool RateControl_recode(RateControl &control, FramePlan &plan, int64_t bits) {
    const RateControlConfig &config = control.config;
    if (buffered(control) && double(bits) > control.decoderBuffer)
        return recodeForBuffer(control, plan, bits);
    // (nor a frame of the second pass while the frame rate is lowered: it is
    // at the coarsest index, and the bits of the pictures dropped around it
    // are no share of its own to spend finer)
    if (config.mode == RateMode::ConstantQuantizer || config.mode == RateMode::ConstantQuality ||
        plan.attempt >= kMostRecodes || plan.repeat || (plan.twoPassFrame >= 0 && plan.frameStep > 1.0))
        return false;
    // This frame itself is the best evidence of the model for its next try.
    double &k = plan.keyframe ? control.modelKey : control.modelInter;
    const int32_t triedQuantizer = plan.triedQuantizer;
    const int64_t triedBits = plan.triedBits;
    if (plan.triedQuantizer >= 0) {
        fitExponent(control, plan.triedQuantizer, log2Of(double(plan.triedBits > 1 ? plan.triedBits : 1)),
                    plan.quantizer, log2Of(double(bits > 1 ? bits : 1)), kRecodeWeight);
        plan.triedQuantizer = -1; // (so that RateControl_frameDone does not count the pair again)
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
        q = std::clamp(q, config.minQuantizer, config.maxQuantizer);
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
    } else if ((!plan.calibrated || plan.twoPassFrame >= 0) &&
               (double(bits) > tolerance * double(plan.targetBits) ||
                tolerance * double(bits) < double(plan.targetBits))) {
        // (in the second pass any frame far from its share: the first pass's
        // bits foretell a frame's only roughly, and the bits of a reference
        // coded finer grow steeper than the allocation assumes)
        q = triedQuantizer >= 0 && config.mode == RateMode::TwoPass
                ? secantIndex(control, triedQuantizer, triedBits, plan.quantizer, bits, double(plan.targetBits))
                : indexForBits(control, k, plan.activity, double(plan.targetBits));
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
    if (plan.drop)
        bits = 0;
    control.totalBits += bits;
    if (buffered(control))
        control.decoderBuffer =
            std::min(control.decoderBuffer - double(bits) + config.bufferFillBits, config.bufferBits);
    // (a coded frame spends a step's worth of pictures: a step of 1.25 codes
    // four pictures in five)
    control.stepCredit = (plan.drop || plan.repeat ? control.stepCredit : std::max(control.stepCredit - plan.frameStep, 0.0)) + 1.0;
    if (plan.drop) {
        ++control.droppedFrames;
        control.bufferFullness = std::clamp(control.bufferFullness - control.bitsPerFrame, 0.0, control.bufferSize);
        return;
    }
    if (config.mode == RateMode::ConstantQuantizer)
        return;
    if (!plan.repeat)
        stepFrameRate(control, plan, bits);
    if (plan.repeat) {
        control.bufferFullness =
            std::clamp(control.bufferFullness + double(bits) - control.bitsPerFrame, 0.0, control.bufferSize);
        return;
    }
    if (plan.triedQuantizer >= 0)
        fitExponent(control, plan.triedQuantizer, log2Of(double(plan.triedBits > 1 ? plan.triedBits : 1)),
                    plan.quantizer, log2Of(double(bits > 1 ? bits : 1)), kRecodeWeight);
    const double observed = observedModel(control, plan, bits);
    if (plan.keyframe) {
        const double previous = control.modelKey;
        control.modelKey = plan.twoPassFrame >= 0 ? averageModel(control, 0, plan, bits)
                           : plan.calibrated    ? blendModel(control.modelKey, observed)
                                                : observed;
        control.keyCalibrated = true;
        // The keyframe draws on what was set aside for it; what it took beyond
        // that is owed like any other excess.
        control.keyframeActivity = plan.activity;
        control.keyframeReserve = std::clamp(control.keyframeReserve - (double(bits) - control.bitsPerFrame), 0.0,
                                              control.bufferSize);
        // The inter frames of a new scene: as much harder or easier as this
        // keyframe found its scene to be.
        if (!control.interCalibrated)
            control.modelInter = control.lastInterQuantizer < 0 || config.complexityHints
                                     ? observed * kInterToKeyframe
                                     : control.modelInter * (observed / previous);
    } else {
        control.modelInter = plan.twoPassFrame >= 0 ? averageModel(control, 1, plan, bits)
                             : plan.calibrated    ? blendModel(control.modelInter, observed)
                                                  : observed;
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
        control.keyframeReserve = std::clamp(control.keyframeReserve + plan.keyframeShare, 0.0, control.bufferSize);
        // A golden refresh draws on what was set aside for it, and tells the
        // next one what to set aside.
        if (plan.golden) {
            const double extra = double(bits) > control.bitsPerFrame ? double(bits) - control.bitsPerFrame : 0.0;
            control.goldenExtra = extra;
            control.goldenReserve = std::clamp(control.goldenReserve - extra, 0.0, control.bufferSize);
        } else {
            control.goldenReserve = std::clamp(control.goldenReserve + plan.goldenShare, 0.0, control.bufferSize);
        }
    }
    control.bufferFullness =
        std::clamp(control.bufferFullness + double(bits) - control.bitsPerFrame, 0.0, control.bufferSize);
}

double RateControl_averageBitrate(const RateControl &control) {
    if (control.frames == 0)
        return 0.0;
    const double seconds = double(control.frames) * double(control.config.rateDenominator) /
                           double(control.config.rateNumerator);
    return double(control.totalBits) / seconds;
}

} // namespace tavp6enc
