// SPDX-License-Identifier: BSD-2-Clause
#include "encoder/reference_planning.h"

#include "encoder/portable_math.h"

namespace tavp6enc {

namespace {

// What later pictures reuse of a reference: the sum over the pictures after
// it of what each took over from the one before, multiplied along the way
// (a picture that takes over 0.9 of the one before keeps 0.81 of the
// reference's two pictures later), up to a cut or the next keyframe. Without
// pictures after it, the pictures before say what to expect: kPastWindow
// more like them.
constexpr int32_t kPastWindow = 16;
// Before any picture was measured against another.
constexpr double kFirstCarried = 0.8;
// The boost of a golden refresh per doubling of 1 + that reuse, in powers
// of two of the step (a keyframe's is in the settings).
constexpr double kGoldenBoostPerDoubling = 0.3;
// The running mean of what pictures take over: this part of each new one.
constexpr double kCarriedWeight = 0.25;

// A picture new enough for a cut: another picture, of whose cost alone
// predicting from the one before leaves at least the threshold's share.
bool isNew(const ReferenceSettings &settings, const PictureMeasure &m) {
    return m.changed && m.interCost * kPerMille >= int64_t{settings.sceneCutShare} * m.intraCost;
}

double reuseAfter(const ReferenceSettings &settings, const ReferenceHistory &history, const PictureMeasure *measures,
                  int32_t count, bool keyframe) {
    double reuse = 0.0;
    if (count <= 1) {
        const double carried = history.sinceKeyframe < 0 ? kFirstCarried : history.pastCarried;
        double along = 1.0;
        for (int32_t j = 1; j <= kPastWindow; ++j) {
            along *= carried;
            reuse += along;
        }
        return reuse;
    }
    double along = 1.0;
    const int64_t distance = keyframe ? 0 : history.sinceKeyframe;
    for (int32_t j = 1; j < count; ++j) {
        const int64_t sinceKeyframe = distance + j;
        if (settings.keyframeInterval > 0 && sinceKeyframe >= settings.keyframeInterval) break;
        if (settings.sceneCuts && isNew(settings, measures[j]) && sinceKeyframe >= settings.minKeyframeInterval)
            break;
        along *= PictureMeasure_carried(measures[j]);
        reuse += along;
    }
    return reuse;
}

} // namespace

void ReferenceHistory_start(ReferenceHistory &history) {
    history = ReferenceHistory{};
    history.sinceKeyframe = -1;
    history.pastCarried = kFirstCarried;
}

ReferenceChoice chooseReferences(const ReferenceSettings &settings, const ReferenceHistory &history,
                                 const PictureMeasure *measures, int32_t count, bool forceKeyframe) {
    ReferenceChoice choice{};
    const PictureMeasure &own = measures[0];
    const int64_t since = history.sinceKeyframe;
    choice.sceneCut = since >= 0 && settings.sceneCuts && isNew(settings, own) && !history.lastWasNew &&
                      since >= settings.minKeyframeInterval;
    choice.keyframe = since < 0 || forceKeyframe || choice.sceneCut ||
                      (settings.keyframeInterval > 0 && since >= settings.keyframeInterval);
    choice.golden = !choice.keyframe && history.sinceGolden >= settings.goldenInterval;
    if (choice.keyframe || choice.golden) {
        const double reuse = reuseAfter(settings, history, measures, count, choice.keyframe);
        const double perDoubling = choice.keyframe ? settings.keyframeBoostPerDoubling : kGoldenBoostPerDoubling;
        choice.boost = perDoubling * log2Of(1.0 + reuse);
        choice.foreseen = count > 1;
    }
    return choice;
}

void ReferenceHistory_advance(ReferenceHistory &history, const ReferenceSettings &settings,
                              const ReferenceChoice &choice, const PictureMeasure &own) {
    history.sinceKeyframe = choice.keyframe ? 1 : history.sinceKeyframe + 1;
    history.sinceGolden = choice.keyframe || choice.golden ? 1 : history.sinceGolden + 1;
    history.lastWasNew = isNew(settings, own);
    // (a keyframe's own measure is against another scene, or none)
    if (!choice.keyframe)
        history.pastCarried =
            (1.0 - kCarriedWeight) * history.pastCarried + kCarriedWeight * PictureMeasure_carried(own);
}

} // namespace tavp6enc
