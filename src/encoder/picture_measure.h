// SPDX-License-Identifier: BSD-2-Clause
// A cheap measure of a source picture against the one before it, made on
// the pictures at half size before any coding: how much its macroblocks cost
// alone (their transformed differences from their own mean) and predicted
// from the picture before (the best of a short search), how much of it is
// new, and whether it is another picture. The scene cuts, what the frames
// after a keyframe or golden refresh reuse of it, and the first pass's
// statistics come from it.
#pragma once

#include "dsp/encoder_kernels.h"

namespace tavp6enc {

// A luma plane at half size: each sample the mean of a 2x2 block, one
// 8x8 block per macroblock.
struct HalfPicture {
    uint8_t *samples;
    int32_t width, height; // 8 per macroblock
};

struct PictureMeasure {
    int64_t intraCost;  // sum over the macroblocks of their cost alone
    int64_t interCost;  // sum of the lesser of that and their cost predicted
    int32_t newShare;   // per mille of the macroblocks cheaper alone than predicted
    bool changed;       // another picture: the macroblocks' mean levels correlate by less than one half
};

inline constexpr int32_t kPerMille = 1000;

// Fills the half picture from a luma plane of the coded size (16 per macroblock).
void HalfPicture_fill(HalfPicture &half, const uint8_t *luma, int32_t stride);

// The measure of `picture` against `before` (null: the first picture, all
// new). `searchSteps`: the diamond search's steps, 0 for only the zero
// vector and the vectors found to the left and above.
void measurePicture(const tavp6::EncoderKernelTable &kernels, const HalfPicture &picture, const HalfPicture *before,
                    int32_t searchSteps, PictureMeasure &measure);

// What of the picture the next one takes over, from 0 (nothing) to 1 (all):
// one less the share of its cost that remains when it is predicted.
double PictureMeasure_carried(const PictureMeasure &measure);

} // namespace tavp6enc
