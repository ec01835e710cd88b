// SPDX-License-Identifier: BSD-2-Clause
// What every decode call promises, checked from the outside: the status is
// one of the library's values (or a host's getBuffer code), info is all zeros
// on failure, and the picture lies inside its buffer.
#pragma once

#include <cstdint>
#include <string>

#include "tavp6/tavp6.h"

namespace tavp6::robust {

// Empty when the call kept its promises, else what was broken. hostCode is
// the one extra status a host getBuffer may have returned (0: none).
std::string checkDecodeResult(int32_t status, const PictureInfo &info, int32_t hostCode = 0);

// The whole displayed picture (Y, then U and V as the planes lie), so that
// a sanitizer sees any byte of it that lies outside the buffer; a cheap
// checksum of the pixels.
uint64_t displayedChecksum(const PictureInfo &info);

} // namespace tavp6::robust
