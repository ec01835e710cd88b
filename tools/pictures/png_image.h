// SPDX-License-Identifier: BSD-2-Clause
// PNG encoding of 8-bit grey, RGB or RGBA pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavp6tool {

// True when this build can write PNG images.
bool pngAvailable();
// channels: 1 grey, 3 RGB, 4 RGBA; rows of width * channels bytes.
bool encodePng(const uint8_t *pixels, int32_t width, int32_t height, int channels,
               std::vector<uint8_t> &png, std::string &error);

} // namespace tavp6tool
