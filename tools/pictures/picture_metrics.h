// SPDX-License-Identifier: BSD-2-Clause
// Objective quality of decoded pictures against their source, the same for
// every codec compared: PSNR from the squared error summed over the whole
// clip, and SSIM of luma with the 11x11 Gaussian window (sigma 1.5,
// K1 = 0.01, K2 = 0.03) at every position where the window fits, averaged
// over the picture and then over the frames.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace tavp6tool {

// Pictures that are equal give this instead of an infinite PSNR.
inline constexpr double kMostPsnr = 100.0;

uint64_t sumSquaredError(const uint8_t *a, int32_t aStride, const uint8_t *b, int32_t bStride, int32_t width,
                         int32_t height);
// 10 log10(255^2 / mean squared error), at most kMostPsnr.
double psnrOf(uint64_t squaredError, uint64_t samples);
// Pictures narrower or lower than the window are taken as one window of
// equal weights.
double ssimOf(const uint8_t *a, int32_t aStride, const uint8_t *b, int32_t bStride, int32_t width, int32_t height);

struct ClipQuality {
    int64_t frames = 0;
    double psnrY = 0;
    double psnrU = 0;
    double psnrV = 0;
    double psnrAll = 0; // from the error of all three planes together
    double ssimY = 0;
};

// Compares two y4m clips frame by frame; they must have the same size and
// the same number of frames.
bool compareY4mClips(FILE *reference, FILE *decoded, ClipQuality &quality, std::string &error);

} // namespace tavp6tool
