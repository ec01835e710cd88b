// SPDX-License-Identifier: BSD-2-Clause
// The FLV numbers that the reader and the writer share.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavp6tool::flv {

inline constexpr size_t kFileHeaderSize = 9;
inline constexpr size_t kTagHeaderSize = 11; // type, 24-bit size, time, stream id
inline constexpr uint8_t kTagVideo = 9;
inline constexpr uint8_t kTagScript = 18;
inline constexpr uint8_t kCodecVp6 = 4;      // the low nibble of a video tag's first byte
inline constexpr uint8_t kCodecVp6Alpha = 5; // colour frame, 24-bit offset, alpha frame

} // namespace tavp6tool::flv
