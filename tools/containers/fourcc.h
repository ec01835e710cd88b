// SPDX-License-Identifier: BSD-2-Clause
// Four-character codec codes of VP6, and the frame layout of VP6 with alpha.
#pragma once

#include <cstdint>
#include <string>

#include "containers/container.h"

namespace tavp6tool {

// VP60, VP61, VP62, VP6F or VP6A, in any letter case.
bool isVp6Fourcc(const uint8_t code[4]);
bool isVp6AlphaFourcc(const uint8_t code[4]);
// The code as text, with unprintable bytes shown as '?'.
std::string fourccText(const uint8_t code[4]);

// Sets the colour (and, with alpha, the alpha) frame of `frame` from one
// record.  A record with alpha starts with a 24-bit big-endian size of the
// colour frame, then the colour frame, then the alpha frame.  False when that
// size runs past the record (the colour frame then takes what is there).
bool splitAlphaFrame(const uint8_t *record, uint32_t size, bool hasAlpha, CompressedFrame &frame);

} // namespace tavp6tool
