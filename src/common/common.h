// SPDX-License-Identifier: BSD-2-Clause
// Small helpers shared by every part of the library.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__GNUC__)
#define TAVP6_ALWAYS_INLINE inline __attribute__((always_inline))
#define TAVP6_LIKELY(x) __builtin_expect(!!(x), 1)
#define TAVP6_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#define TAVP6_ALWAYS_INLINE inline
#define TAVP6_LIKELY(x) (x)
#define TAVP6_UNLIKELY(x) (x)
#endif

namespace tavp6 {

TAVP6_ALWAYS_INLINE uint8_t clampToByte(int32_t v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

} // namespace tavp6
