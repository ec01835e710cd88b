// SPDX-License-Identifier: BSD-2-Clause
// Rate control: picks the quantiser index of each frame: one index for every
// frame; a constant quality (one index, finer for the references that later
// frames reuse); in one pass, the index that keeps the average bitrate on a
// target; or in the second of two passes, the share of the clip's bits that
// each frame's first-pass cost and boost give it. In every mode but the first
// a decoder buffer (leaky bucket) may bound the frames.
//
// Quantiser indices run from 0 (the coarsest step) to 63 (the finest).  The
// model is bits = k * activity / step^e, with one k for keyframes and one for
// inter frames fitted from the bits of every coded frame, and the exponent e
// fitted from frames coded at two indices (a frame coded again, or, with
// complexity hints, two inter frames in a row).  Activity is the encoder's
// measure of the frame (say, the sum of absolute residuals of a cheap
// prediction), or the picture's size when it gives none.
//
// Each frame's plan, in steps (rate_control.cpp gives the figures):
// - what was spent beyond the bits due is paid back over about half a second;
// - a keyframe aims at a few frames' worth (the first borrows from the frames
//   after it), later ones at the inter frames' index made finer, within a cap;
// - an inter frame aims at the mean less what it sets aside for the next
//   keyframe and golden refresh, within the room of a buffer of one second at
//   the target rate; its index moves a few steps a frame, more while the
//   frames keep missing far to one side or where the model expects a far miss;
// - a golden refresh (an inter frame the encoder boosts) is coded finer, at
//   most a few frames' worth;
// - where even the coarsest index cannot keep the rate and the bits run
//   ahead, the frame rate is lowered evenly: one picture in a few is coded,
//   at their bits together, the others dropped or repeating the picture
//   before.
// In the second pass every frame is coded at one base step (a reference
// 2^boost finer) chosen so that what the model foretells of the frames left,
// from their first-pass bits, matches the bits left: the clip ends on its
// target. With a buffer, no frame
// aims at more than a part of what the buffer holds, and one that would take
// more than it holds is coded again coarser, or dropped.
// A frame is coded again at another index when it is over its plan's limit,
// far over its target, a finer step costing far more than the frame before
// saved, or far from its target while the model was still guessing (a
// keyframe of a new scene, a boosted refresh).
//
// Use: RateControl_init once, then per frame RateControl_planFrame, code it
// at plan.quantizer, and while RateControl_recode says so (it updates
// plan.quantizer) code it again; then RateControl_frameDone with the bits of
// the frame that was kept.  No allocation, no global state.
#pragma once

#include <cstdint>

namespace tavp6enc {

inline constexpr int32_t kQuantizerCount = 64;

enum class RateMode {
    ConstantQuantizer, // every frame at `quantizer`
    ConstantQuality,   // every frame at `quantizer`, references finer by their boost
    AverageBitrate,    // one pass towards `targetBitrate`
    TwoPass,           // the second pass towards `targetBitrate` over `clip`
};

// What becomes of a frame the rate control cannot afford: the picture is
// dropped (no frame), the frame repeats the picture before, or it is coded
// all the same.
enum class Dropping { Picture, Repeat, Never };

// The second pass's view of the clip, made from the first pass's statistics.
struct TwoPassFrame {
    double complexity; // the first pass's bits (its activity for the model)
    double weight;     // its share of the clip's bits: complexity times 2^(exponent * boost)
    double boost;      // a reference coded at a step 2^boost finer than the frames around it
    bool keyframe;
};
struct TwoPassClip {
    const TwoPassFrame *frames;
    // weightFrom[2 * i]: the weights of the keyframes i to count - 1, [2 * i + 1]
    // those of the inter frames (2 * count + 2 entries)
    const double *weightFrom;
    int32_t count;
    int32_t firstPassStep;    // the step the first pass coded at
    double exponent;          // bits as step^-exponent, as the weights assume
};

struct RateControlConfig {
    RateMode mode = RateMode::AverageBitrate;
    int64_t targetBitrate = 0;   // bits per second, for AverageBitrate
    uint32_t rateNumerator = 30; // frames per second, as a fraction
    uint32_t rateDenominator = 1;
    int32_t pixels = 0;          // luma samples per frame; sets the first guess
    int32_t quantizer = 40;      // the index of every frame in ConstantQuantizer mode
    int32_t minQuantizer = 0;    // AverageBitrate keeps indices within these
    int32_t maxQuantizer = 63;
    int32_t maxStep = 3;         // largest change of the index between inter frames
    int32_t keyframeBoost = 4;   // keyframes this many indices finer than the inter frames
    bool complexityHints = false; // every FrameHint gives the frame's complexity
    // The longest distance between keyframes, in frames (0: none).  With it
    // each inter frame sets aside a share of the next keyframe's cost, so that
    // the frames after a keyframe need not pay for it.
    int32_t keyframeInterval = 0;
    // The distance between golden refreshes, in frames (0: none).  With it
    // the inter frames before a refresh set aside what the last one took
    // beyond an inter frame, so that a clip does not end owing it.
    int32_t goldenInterval = 0;
    // The quantiser step of each index (the AC dequantisation factor), above 0
    // and not increasing with the index.
    int32_t step[kQuantizerCount] = {};
    TwoPassClip clip = {};       // TwoPass
    Dropping dropping = Dropping::Repeat;
    // A decoder buffer of bufferBits (0: none), bufferInitialBits full at the
    // start, filled by bufferFillBits after each frame.
    double bufferBits = 0.0;
    double bufferInitialBits = 0.0;
    double bufferFillBits = 0.0;
};

// What the encoder knows of a frame before coding it.
struct FrameHint {
    bool keyframe = false;
    bool sceneCut = false;   // the content changed: what the model knows is stale
    double complexity = 0.0; // the frame's activity, with complexityHints
    // An inter frame that later frames will predict from for long (a golden
    // refresh): coded this many indices finer than the inter frames around
    // it (within the buffer), the bits beyond its share paid back by them.
    int32_t boost = 0;
    bool golden = false;     // the frame is a golden refresh (boosted or not)
    // A keyframe or golden refresh coded at a step this power of two finer
    // than the inter frames (what later frames reuse of it says how much);
    // above 0 it replaces `boost` and the keyframe boost of the configuration.
    double referenceBoost = 0.0;
};

struct FramePlan {
    bool keyframe = false;
    int32_t quantizer = 0;
    int64_t targetBits = 0;
    int64_t maxBits = 0;   // an inter frame above this is coded again, coarser
    int32_t attempt = 0;   // how often the frame was coded again
    // The model's view of the frame: its activity, whether the model has
    // seen such frames (of this scene) before, and the scene-cut hint.
    double activity = 0.0;
    bool calibrated = false;
    bool sceneCut = false;
    double keyframeShare = 0.0; // what this inter frame sets aside
    double goldenShare = 0.0;   // the same for the next golden refresh
    bool golden = false;
    int32_t triedQuantizer = -1; // the index and bits of the last try, when coded again
    int64_t triedBits = 0;
    int32_t boost = 0;           // how much finer than planned for the inter frames around it
    // The frame repeats the last picture (the frame rate is lowered below the
    // rate the coarsest index keeps, or the buffer cannot take the frame):
    // only its bits count, the model learns nothing from it.
    bool repeat = false;
    // The buffer cannot take the frame even at the coarsest index: the
    // picture is dropped (no frame; its bits are 0).
    bool drop = false;
    int32_t twoPassFrame = -1; // the frame's place in the clip of TwoPass, -1 beyond it
    double frameStep = 1.0;    // the frame aims at the bits of this many pictures (the rest dropped)
    bool saturated = false;    // TwoPass: the frames left overrun the bits left even at the coarsest index
    double overrun = 0.0;      // by this factor
};

struct RateControl {
    RateControlConfig config;
    double bitsPerFrame = 0.0;
    double bufferSize = 0.0;     // one second at the target rate
    double bufferFullness = 0.0; // bits above the steady drain, 0 to bufferSize
    double modelKey = 0.0;       // k of the model, per frame type
    double modelInter = 0.0;
    double exponent = 1.0;       // e of the model
    double exponentWeight = 0.0; // the fit of e: sums of x * x and x * y over
    double exponentMoment = 0.0; // pairs of log2 step (x) and log2 bits (y) changes
    double lastInterRate = 0.0;  // log2 of the last inter frame's bits per activity
    double lastInterMiss = 1.0;  // its bits over its target
    double previousInterMiss = 1.0; // the same of the inter frame before
    bool keyCalibrated = false;
    bool interCalibrated = false;
    int32_t lastInterQuantizer = -1; // -1 before the first inter frame
    double keyframeActivity = 0.0;   // of the last keyframe; 0 before the first
    double keyframeReserve = 0.0;    // bits set aside for the next keyframe
    double goldenExtra = 0.0;        // what the last golden refresh took beyond an inter frame's target
    double goldenReserve = 0.0;      // bits set aside for the next golden refresh
    double frameStep = 1.0;          // one picture in so many is coded (below the reachable rate)
    double stepCredit = 1.0;         // pictures since the last coded frame's share (one is coded at frameStep)
    double decoderBuffer = 0.0;      // bits in the decoder buffer before the next frame is taken out
    double twoPassBits[2] = {};     // the second pass's k: bits of keyframes and inter frames
    double twoPassForetold[2] = {}; // over their first-pass bits / step^exponent (both fading)
    int64_t frames = 0;
    int64_t totalBits = 0;
    int64_t droppedFrames = 0;
};

// False when the configuration cannot be used (no rate, a bitrate or
// picture size of 0 in AverageBitrate or TwoPass mode, indices out of range,
// a step table that is not positive or grows with the index, a buffer in
// ConstantQuantizer mode, no clip in TwoPass mode).
bool RateControl_init(RateControl &control, const RateControlConfig &config);
void RateControl_planFrame(RateControl &control, const FrameHint &hint, FramePlan &plan);
// After coding the frame at plan.quantizer into `bits`: true when it should
// be coded again at the new plan.quantizer (a frame over its limit, or far
// from its target while the model was still guessing).
bool RateControl_recode(RateControl &control, FramePlan &plan, int64_t bits);
// After the frame was kept with `bits` (0 for a dropped picture).
void RateControl_frameDone(RateControl &control, const FramePlan &plan, int64_t bits);
// The index whose step is nearest, as a ratio, to that of index q times
// 2^(-boost), within the allowed range (q itself for a boost of 0).
int32_t RateControl_boostedIndex(const RateControl &control, int32_t q, double boost);
// Bits per second over the frames done so far.
double RateControl_averageBitrate(const RateControl &control);

} // namespace tavp6enc
