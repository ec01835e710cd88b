// SPDX-License-Identifier: BSD-2-Clause
// MD5 message digest (RFC 1321), for frame checksums.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavp6tool {

struct Md5 {
    uint32_t state[4];
    uint64_t byteCount;
    uint8_t pending[64];
};

void Md5_init(Md5 &md5);
void Md5_update(Md5 &md5, const uint8_t *data, size_t size);
// Finishes the digest; md5 must be initialised again before reuse.
void Md5_final(Md5 &md5, uint8_t digest[16]);
// Lower-case hexadecimal form of the finished digest.
std::string Md5_finalHex(Md5 &md5);

} // namespace tavp6tool
