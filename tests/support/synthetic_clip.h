// SPDX-License-Identifier: BSD-2-Clause
// A small natural-looking clip made in the test: a textured backdrop under a
// panning camera, objects that move on their own, noise, and an optional cut
// to a different scene.
#pragma once

#include <cstdint>
#include <vector>

namespace tavp6::test {

struct SyntheticPicture {
    int32_t width, height;
    std::vector<uint8_t> y, u, v; // strides width and (width + 1) / 2
};

struct ClipSettings {
    int32_t width = 96;
    int32_t height = 64;
    int32_t panX = 3;  // backdrop motion per frame, in eighths of a sample
    int32_t panY = 1;
    int32_t cutAt = -1;    // frame where the scene changes (-1 none)
    int32_t returnAt = -1; // frame where the first scene comes back (-1 never)
    uint32_t seed = 1;
    int32_t noise = 5;      // the sensor noise's range of values (5: -2..2)
    uint32_t sceneBase = 0; // the scene before any cut (another backdrop for each)
};

SyntheticPicture syntheticFrame(const ClipSettings &settings, int32_t frame);

} // namespace tavp6::test
