// SPDX-License-Identifier: BSD-2-Clause
#include "pictures/md5.h"

#include <cstring>
#include <utility>

namespace tavp6tool {
namespace {

// Per-step left rotations, four per round.
constexpr uint32_t kShift[4][4] = {
    {7, 12, 17, 22},
    {5, 9, 14, 20},
    {4, 11, 16, 23},
    {6, 10, 15, 21},
};

// floor(abs(sin(i + 1)) * 2^32), i = 0..63.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

inline uint32_t rotateLeft(uint32_t value, uint32_t count) {
    return (value << count) | (value >> (32 - count));
}

// Keeps the compiler from moving the additions before it past the code
// after it (see step).
#if defined(__GNUC__) || defined(__clang__)
#define MD5_SETTLED(value) __asm__("" : "+r"(value))
#else
#define MD5_SETTLED(value) ((void)0)
#endif

// Step i of the 64, unrolled by the caller so that everything indexed here
// is a constant. Each step waits only for the one before, through b: the
// word, constant and old a are added before b is known, and the empty asm
// keeps the compiler from moving those additions after the function of b
// (Clang does, and each step then waits three additions longer). The second
// round's (b & d) | (c & ~d) is a sum of disjoint bits, so c & ~d joins the
// early additions too.
template <int i>
inline void step(uint32_t &a, uint32_t &b, uint32_t &c, uint32_t &d, const uint32_t words[16]) {
    constexpr int round = i / 16;
    constexpr int wordIndex = round == 0 ? i : round == 1 ? (5 * i + 1) % 16 : round == 2 ? (3 * i + 5) % 16 : (7 * i) % 16;
    uint32_t early = a + words[wordIndex] + kSine[i];
    uint32_t f;
    if constexpr (round == 0) {
        f = d ^ (b & (c ^ d));
    } else if constexpr (round == 1) {
        early += c & ~d;
        f = b & d;
    } else if constexpr (round == 2) {
        f = b ^ c ^ d;
    } else {
        f = c ^ (b | ~d);
    }
    MD5_SETTLED(early);
    const uint32_t next = b + rotateLeft(early + f, kShift[round][i % 4]);
    a = d;
    d = c;
    c = b;
    b = next;
}

template <size_t... i>
inline void steps(uint32_t &a, uint32_t &b, uint32_t &c, uint32_t &d, const uint32_t words[16],
                  std::index_sequence<i...>) {
    (step<int(i)>(a, b, c, d, words), ...);
}

void processBlocks(uint32_t state[4], const uint8_t *data, size_t blocks) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; blocks > 0; --blocks, data += 64) {
        uint32_t words[16];
        for (int i = 0; i < 16; ++i) {
            words[i] = uint32_t(data[4 * i]) | uint32_t(data[4 * i + 1]) << 8 | uint32_t(data[4 * i + 2]) << 16 |
                       uint32_t(data[4 * i + 3]) << 24;
        }
        const uint32_t a0 = a, b0 = b, c0 = c, d0 = d;
        steps(a, b, c, d, words, std::make_index_sequence<64>());
        a += a0;
        b += b0;
        c += c0;
        d += d0;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

#undef MD5_SETTLED

} // namespace

void Md5_init(Md5 &md5) {
    md5.state[0] = 0x67452301;
    md5.state[1] = 0xefcdab89;
    md5.state[2] = 0x98badcfe;
    md5.state[3] = 0x10325476;
    md5.byteCount = 0;
}

void Md5_update(Md5 &md5, const uint8_t *data, size_t size) {
    size_t used = size_t(md5.byteCount % 64);
    md5.byteCount += size;
    if (used > 0) {
        const size_t take = size < 64 - used ? size : 64 - used;
        std::memcpy(md5.pending + used, data, take);
        data += take;
        size -= take;
        used += take;
        if (used < 64)
            return;
        processBlocks(md5.state, md5.pending, 1);
    }
    processBlocks(md5.state, data, size / 64);
    data += size - size % 64;
    size %= 64;
    if (size > 0)
        std::memcpy(md5.pending, data, size);
}

void Md5_final(Md5 &md5, uint8_t digest[16]) {
    const uint64_t bitCount = md5.byteCount * 8;
    // Padding: one 1 bit, zeros up to 56 bytes mod 64, then the bit count.
    uint8_t padding[72] = {0x80};
    const size_t used = size_t(md5.byteCount % 64);
    const size_t padSize = used < 56 ? 56 - used : 120 - used;
    Md5_update(md5, padding, padSize);
    uint8_t length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = uint8_t(bitCount >> (8 * i));
    Md5_update(md5, length, 8);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = uint8_t(md5.state[i] >> (8 * j));
    }
}

std::string Md5_finalHex(Md5 &md5) {
    uint8_t digest[16];
    Md5_final(md5, digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text(32, '0');
    for (int i = 0; i < 16; ++i) {
        text[2 * i] = kHex[digest[i] >> 4];
        text[2 * i + 1] = kHex[digest[i] & 15];
    }
    return text;
}

} // namespace tavp6tool
