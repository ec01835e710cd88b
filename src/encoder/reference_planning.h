// SPDX-License-Identifier: BSD-2-Clause
// Which frames become references, from the pictures' measures: keyframes
// (the first, forced, at the interval, and scene cuts beyond the minimum
// distance), golden refreshes, and how much finer each of them is coded by
// what the frames after it reuse of it (from the measures of the pictures
// held back, the first pass's, or without either what the frames before
// took over from theirs).
#pragma once

#include <cstdint>

#include "encoder/picture_measure.h"

namespace tavp6enc {

// Golden refreshes every so many frames (measured better on natural clips
// than 32: golden modes find a recent picture).
inline constexpr int32_t kGoldenRefreshInterval = 16;

// The boost of a keyframe per doubling of 1 + what later pictures reuse of
// it, in powers of two of the step: the second pass spreads what a keyframe
// takes over the whole clip and gains from more (0.8 against 0.5: 2.5% in
// BD-rate over natural clips, 10% on a dense slow one); one pass, paying it
// back from the frames right after it, loses on fast motion with more.
inline constexpr double kKeyframeBoostPerDoubling = 0.5;
inline constexpr double kSecondPassKeyframeBoostPerDoubling = 0.8;

struct ReferenceSettings {
    int32_t keyframeInterval;    // 0: none
    int32_t minKeyframeInterval;
    int32_t sceneCutShare;       // per mille of a picture's cost left when predicted that makes a cut
    bool sceneCuts;
    int32_t goldenInterval;      // frames from one golden refresh to the next
    double keyframeBoostPerDoubling;
};

// What the choice remembers of the frames before.
struct ReferenceHistory {
    int64_t sinceKeyframe;  // frames since the last keyframe; -1 before the first
    int64_t sinceGolden;    // frames since the last golden picture (refresh or keyframe)
    bool lastWasNew;        // the picture before was new enough for a cut
    double pastCarried;     // a running mean of what the pictures took over from those before
};

struct ReferenceChoice {
    bool keyframe;
    bool sceneCut;  // (a keyframe)
    bool golden;    // a golden refresh (an inter frame)
    double boost;   // keyframe or golden refresh: its step 2^boost times finer than the inter frames'
    bool foreseen;  // the boost comes from the pictures after it (else from those before)
};

void ReferenceHistory_start(ReferenceHistory &history);

// measures[0]: the picture's own (against the one before it); then those of
// the `count - 1` pictures after it, as far as they are known.
ReferenceChoice chooseReferences(const ReferenceSettings &settings, const ReferenceHistory &history,
                                 const PictureMeasure *measures, int32_t count, bool forceKeyframe);

void ReferenceHistory_advance(ReferenceHistory &history, const ReferenceSettings &settings,
                              const ReferenceChoice &choice, const PictureMeasure &own);

} // namespace tavp6enc
