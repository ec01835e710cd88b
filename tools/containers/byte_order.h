// SPDX-License-Identifier: BSD-2-Clause
// Reading multi-byte numbers from container bytes.
#pragma once

#include <cstdint>

namespace tavp6tool {

// Builds each number byte by byte, so the result does not depend on the host's byte order and the
// pointer needs no alignment. No length is passed: the caller must know that the bytes are there.
inline uint32_t readBigEndian24(const uint8_t *p) {
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}
inline uint32_t readBigEndian32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | readBigEndian24(p + 1);
}
inline uint64_t readBigEndian64(const uint8_t *p) {
    // The cast comes before the shift because shifting a 32-bit value by 32 is undefined.
    return uint64_t(readBigEndian32(p)) << 32 | readBigEndian32(p + 4);
}
inline uint16_t readLittleEndian16(const uint8_t *p) {
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t readLittleEndian32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t readLittleEndian64(const uint8_t *p) {
    return uint64_t(readLittleEndian32(p)) | uint64_t(readLittleEndian32(p + 4)) << 32;
}

} // namespace tavp6tool
