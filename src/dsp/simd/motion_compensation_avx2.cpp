// SPDX-License-Identifier: BSD-2-Clause
// AVX2 four-tap filters: two rows of eight pixels per 256-bit register, the
// same arithmetic as the SSE2 forms (see motion_compensation_sse2.cpp for
// why the sum order keeps every entry of fourTapFilters exact); along rows with
// byte multiply-adds where the taps fit bytes (see ByteTaps). The bilinear
// pair weighs byte pairs by multiply-adds too (its weights always fit).
//
// Built with -mavx2: this file uses intrinsics and file-local helpers only,
// so no inline function shared with other files is compiled for AVX2.
#include <immintrin.h>

#include "dsp/simd/simd_kernels.h"

namespace tavp6::avx2 {
namespace {

// Rows `row` and `row + stride`, eight pixels each, as sixteen words.
inline __m256i loadTwoRows(const uint8_t *row, int32_t stride) {
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row));
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + stride));
    return _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(a, b));
}

inline void storeTwoRows(uint8_t *dst, int32_t stride, __m256i words) {
    const __m256i packed = _mm256_packus_epi16(words, words);  // row 0 low, row 1 high lane
    _mm_storel_epi64(reinterpret_cast<__m128i *>(dst), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + stride), _mm256_extracti128_si256(packed, 1));
}

struct FourTaps {
    __m256i t0, t1, t2, t3;
};

inline FourTaps fourTapsOf(const int16_t *t) {
    return FourTaps{_mm256_set1_epi16(t[0]), _mm256_set1_epi16(t[1]), _mm256_set1_epi16(t[2]),
                    _mm256_set1_epi16(t[3])};
}

// (t0 a + t1 b + t3 e + 64), then t2 c added with saturation, then >> 7.
inline __m256i fourTap(__m256i a, __m256i b, __m256i c, __m256i e, const FourTaps &t) {
    __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(a, t.t0), _mm256_mullo_epi16(b, t.t1));
    sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(e, t.t3));
    sum = _mm256_add_epi16(sum, _mm256_set1_epi16(64));
    sum = _mm256_adds_epi16(sum, _mm256_mullo_epi16(c, t.t2));
    return _mm256_srai_epi16(sum, 7);
}

// Horizontal filter of rows `row` and `row + stride`, clamped below at 0 (the
// shift leaves nothing above 255).
inline __m256i horizontalTwoRows(const uint8_t *row, int32_t stride, const FourTaps &t) {
    const __m256i h = fourTap(loadTwoRows(row - 1, stride), loadTwoRows(row, stride),
                              loadTwoRows(row + 1, stride), loadTwoRows(row + 2, stride), t);
    return _mm256_max_epi16(h, _mm256_setzero_si256());
}

// Taps of one fraction as byte pairs for a byte multiply-add: (t0, t1) and
// (t2, t3). Every fraction but 0 has all four taps in -128..127 (0 has an
// inner tap of 128 and takes the word form). The two products a t0 + b t1
// and c t2 + e t3 are then exact in 16 bits (-4845..31875), and their sum
// plus 64 saturates only where the exact value is 32767 or more, whose
// pixel is 255 either way, as in the word form.
struct ByteTaps {
    __m256i first, second;
};

inline bool tapsFitBytes(const int16_t *t) { return t[1] < 128 && t[2] < 128; }

inline ByteTaps byteTapsOf(const int16_t *t) {
    return ByteTaps{_mm256_set1_epi16(static_cast<int16_t>((t[1] << 8) | (t[0] & 0xFF))),
                    _mm256_set1_epi16(static_cast<int16_t>((t[3] << 8) | (t[2] & 0xFF)))};
}

// Rows `row` and `row + stride` filtered along the row with byte
// multiply-adds: samples -1..9 of each row in one 128-bit lane (bytes 0..7:
// samples -1..6, bytes 8..15: samples 2..9), shuffled into the pairs
// (x[k-1], x[k]) and (x[k+1], x[k+2]) of each pixel k. Filtered and
// shifted, not yet clamped.
inline __m256i fourTapBytesTwoRows(const uint8_t *row, int32_t stride, const ByteTaps &t) {
    const auto samples = [](const uint8_t *p) {
        return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p - 1)),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + 2)));
    };
    const __m256i x = _mm256_inserti128_si256(_mm256_castsi128_si256(samples(row)), samples(row + stride), 1);
    const __m256i outerPairs = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 13));
    const __m256i innerPairs = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(2, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15));
    const __m256i first = _mm256_maddubs_epi16(_mm256_shuffle_epi8(x, outerPairs), t.first);
    const __m256i second = _mm256_maddubs_epi16(_mm256_shuffle_epi8(x, innerPairs), t.second);
    return _mm256_srai_epi16(_mm256_adds_epi16(_mm256_add_epi16(first, _mm256_set1_epi16(64)), second), 7);
}

} // namespace

// Along rows only: the vertical filter gains nothing from pairing rows (its
// SSE2 form loads every row once), so it stays the SSE2 one.
void fourTap1D(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t pixelStep,
               const int16_t *taps) {
    if (pixelStep != 1) {
        sse2::fourTap1D(dst, src, stride, pixelStep, taps);
        return;
    }
    if (tapsFitBytes(taps)) {
        const ByteTaps t = byteTapsOf(taps);
        for (int r = 0; r < 8; r += 2, dst += 2 * stride, src += 2 * stride)
            storeTwoRows(dst, stride, fourTapBytesTwoRows(src, stride, t));
        return;
    }
    const FourTaps t = fourTapsOf(taps);
    for (int r = 0; r < 8; r += 2, dst += 2 * stride, src += 2 * stride)
        storeTwoRows(dst, stride,
                     fourTap(loadTwoRows(src - 1, stride), loadTwoRows(src, stride),
                             loadTwoRows(src + 1, stride), loadTwoRows(src + 2, stride), t));
}

// Horizontal pass over rows -1..9 as pairs (-1, 0), (1, 2) ... (7, 8) and
// row 9 alone; the vertical pass takes the pairs it needs from neighbours.
void fourTap2D(uint8_t *dst, const uint8_t *src, int32_t stride, const int16_t *tapsX,
               const int16_t *tapsY) {
    const FourTaps tx = fourTapsOf(tapsX), ty = fourTapsOf(tapsY);
    __m256i pair[6];  // pair[m] holds rows 2m - 1 and 2m
    const uint8_t *row = src - stride;
    if (tapsFitBytes(tapsX)) {
        const ByteTaps bx = byteTapsOf(tapsX);
        const __m256i zero = _mm256_setzero_si256();
        for (int m = 0; m < 5; ++m, row += 2 * stride) pair[m] = _mm256_max_epi16(fourTapBytesTwoRows(row, stride, bx), zero);
        pair[5] = _mm256_max_epi16(fourTapBytesTwoRows(row, 0, bx), zero);
    } else {
        for (int m = 0; m < 5; ++m, row += 2 * stride) pair[m] = horizontalTwoRows(row, stride, tx);
        pair[5] = horizontalTwoRows(row, 0, tx);  // row 9 twice: row 10 is not read
    }
    for (int m = 0; m < 4; ++m, dst += 2 * stride) {
        // Output rows 2m and 2m + 1 need rows 2m - 1 .. 2m + 3.
        const __m256i a = pair[m];                                             // 2m-1, 2m
        const __m256i b = _mm256_permute2x128_si256(pair[m], pair[m + 1], 0x21);  // 2m, 2m+1
        const __m256i c = pair[m + 1];                                         // 2m+1, 2m+2
        const __m256i e = _mm256_permute2x128_si256(pair[m + 1], pair[m + 2], 0x21);
        storeTwoRows(dst, stride, fourTap(a, b, c, e, ty));
    }
}

// The pair: block A's rows in the low 128-bit lanes, block B's in the high
// ones. Along a row, one 16-byte load of each block's row and one byte
// shuffle give each sample beside its right-hand neighbour, so that one
// multiply-add of bytes by (8 - f, f) weighs them (a row reads 16 bytes, of
// which the filter uses 9). The horizontal pass stays in words for the
// vertical one, which weighs by two word multiplies; two output rows are
// packed together, so that each pair of rows takes one pack and one lane
// extract (the shuffle port was the limit with one row per pack).
void bilinearSeparablePair(uint8_t *dstA, uint8_t *dstB, const uint8_t *srcA, const uint8_t *srcB, int32_t stride,
                           int32_t fractionX, int32_t fractionY) {
    const __m256i four = _mm256_set1_epi16(4);
    const ptrdiff_t s = stride;
    // Rows r and r + 1 of both blocks, as words.
    const auto storeRows = [&](int r, __m256i upper, __m256i lower) {
        const __m256i packed = _mm256_packus_epi16(upper, lower);  // per lane: row r, row r + 1
        const __m128i a = _mm256_castsi256_si128(packed), b = _mm256_extracti128_si256(packed, 1);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(dstA + r * s), a);
        _mm_storeh_pd(reinterpret_cast<double *>(dstA + (r + 1) * s), _mm_castsi128_pd(a));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(dstB + r * s), b);
        _mm_storeh_pd(reinterpret_cast<double *>(dstB + (r + 1) * s), _mm_castsi128_pd(b));
    };
    if (fractionX == 0) {
        // Each row's samples interleaved with the row below's.
        const __m256i wy = _mm256_set1_epi16(static_cast<int16_t>((8 - fractionY) | (fractionY << 8)));
        const auto load8 = [](const uint8_t *p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)); };
        const auto rows = [&](int r) {
            return _mm256_inserti128_si256(_mm256_castsi128_si256(load8(srcA + r * s)), load8(srcB + r * s), 1);
        };
        const auto weighDown = [&](__m256i above, __m256i below) {
            return _mm256_srli_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(above, below), wy), four), 3);
        };
        __m256i above = rows(0);
        for (int r = 0; r < 8; r += 2) {
            const __m256i middle = rows(r + 1), below = rows(r + 2);
            storeRows(r, weighDown(above, middle), weighDown(middle, below));
            above = below;
        }
        return;
    }
    const __m256i wx = _mm256_set1_epi16(static_cast<int16_t>((8 - fractionX) | (fractionX << 8)));
    const __m256i besideRight = _mm256_setr_epi8(0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8,
                                                 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8);
    const auto horizontal = [&](int r) {
        const __m256i rows = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(srcA + r * s))),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(srcB + r * s)), 1);
        return _mm256_srli_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(rows, besideRight), wx), four), 3);
    };
    if (fractionY == 0) {
        for (int r = 0; r < 8; r += 2) storeRows(r, horizontal(r), horizontal(r + 1));
        return;
    }
    const __m256i wa = _mm256_set1_epi16(static_cast<int16_t>(8 - fractionY));
    const __m256i wb = _mm256_set1_epi16(static_cast<int16_t>(fractionY));
    const auto weighDown = [&](__m256i above, __m256i below) {
        const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(above, wa), _mm256_mullo_epi16(below, wb));
        return _mm256_srli_epi16(_mm256_add_epi16(sum, four), 3);
    };
    __m256i above = horizontal(0);
    for (int r = 0; r < 8; r += 2) {
        const __m256i middle = horizontal(r + 1), below = horizontal(r + 2);
        storeRows(r, weighDown(above, middle), weighDown(middle, below));
        above = below;
    }
}

// The 16x16 forms: one row of sixteen pixels per register, as words (the
// left eight in the low lane). Along a row, one 16-byte load in each lane
// (the high lane's from further on, so that neither reads past the samples
// the filter uses) and one byte shuffle per pair of taps give each pixel's
// samples side by side for a multiply-add of bytes. Two rows of words are
// packed together and their 64-bit quarters reordered, so that each row is
// stored with one 16-byte store.
namespace {

// Rows r and r + 1 of words to the destination.
inline void storeRowPair(uint8_t *dst, ptrdiff_t s, __m256i upper, __m256i lower) {
    const __m256i rows = _mm256_permute4x64_epi64(_mm256_packus_epi16(upper, lower), _MM_SHUFFLE(3, 1, 2, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), _mm256_castsi256_si128(rows));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + s), _mm256_extracti128_si256(rows, 1));
}

// Sixteen bytes from p in the low lane and from p + highOffset in the high one.
inline __m256i loadLanes(const uint8_t *p, int highOffset) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + highOffset)), 1);
}

// Sixteen bytes as sixteen words.
inline __m256i loadWords(const uint8_t *p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

} // namespace

void bilinear16x16(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t fractionX, int32_t fractionY) {
    const ptrdiff_t s = stride;
    const __m256i four = _mm256_set1_epi16(4);
    const __m256i va = _mm256_set1_epi16(static_cast<int16_t>(8 - fractionY));
    const __m256i vb = _mm256_set1_epi16(static_cast<int16_t>(fractionY));
    const auto weighDown = [&](__m256i above, __m256i below) {
        const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(above, va), _mm256_mullo_epi16(below, vb));
        return _mm256_srli_epi16(_mm256_add_epi16(sum, four), 3);
    };
    if (fractionX == 0) {
        __m256i above = loadWords(src);
        for (int r = 0; r < 16; r += 2) {
            const __m256i middle = loadWords(src + (r + 1) * s), below = loadWords(src + (r + 2) * s);
            storeRowPair(dst + r * s, s, weighDown(above, middle), weighDown(middle, below));
            above = below;
        }
        return;
    }
    // Samples 0..15 in the low lane, 1..16 in the high one: pixel c's
    // samples c and c + 1 are bytes (c, c + 1) of the low lane for c < 8,
    // (c - 1, c) of the high lane for the others.
    const __m256i wx = _mm256_set1_epi16(static_cast<int16_t>((8 - fractionX) | (fractionX << 8)));
    const __m256i besideRight = _mm256_setr_epi8(0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8,
                                                 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15);
    const auto horizontal = [&](int r) {
        const __m256i pairs = _mm256_shuffle_epi8(loadLanes(src + r * s, 1), besideRight);
        return _mm256_srli_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(pairs, wx), four), 3);
    };
    if (fractionY == 0) {
        for (int r = 0; r < 16; r += 2) storeRowPair(dst + r * s, s, horizontal(r), horizontal(r + 1));
        return;
    }
    __m256i above = horizontal(0);
    for (int r = 0; r < 16; r += 2) {
        const __m256i middle = horizontal(r + 1), below = horizontal(r + 2);
        storeRowPair(dst + r * s, s, weighDown(above, middle), weighDown(middle, below));
        above = below;
    }
}

// Along rows with byte multiply-adds (the taps of every fraction but 0 fit
// bytes, see ByteTaps), down columns with the word form. Where neither
// holds (a copy, which the decoder makes otherwise), the SSE2 form.
void fourTap16x16(uint8_t *dst, const uint8_t *src, int32_t stride, const int16_t (*taps)[4], int32_t fractionX,
                  int32_t fractionY) {
    const int16_t *tapsX = taps[fractionX];
    if (fractionX == 0 ? fractionY == 0 : !tapsFitBytes(tapsX)) {
        sse2::fourTap16x16(dst, src, stride, taps, fractionX, fractionY);
        return;
    }
    const ptrdiff_t s = stride;
    // Samples -1..14 in the low lane, 2..17 in the high one: pixel c's pair
    // (c - 1, c) and pair (c + 1, c + 2) are bytes (c, c + 1) and (c + 2,
    // c + 3) of the low lane for c < 8, (c - 3, c - 2) and (c - 1, c) of the
    // high lane for the others.
    const ByteTaps bx = byteTapsOf(tapsX);
    const __m256i outerPairs = _mm256_setr_epi8(0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8,
                                                5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13);
    const __m256i innerPairs = _mm256_setr_epi8(2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10,
                                                7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15);
    const auto along = [&](int r) {
        const __m256i x = loadLanes(src + r * s - 1, 3);
        const __m256i first = _mm256_maddubs_epi16(_mm256_shuffle_epi8(x, outerPairs), bx.first);
        const __m256i second = _mm256_maddubs_epi16(_mm256_shuffle_epi8(x, innerPairs), bx.second);
        return _mm256_srai_epi16(_mm256_adds_epi16(_mm256_add_epi16(first, _mm256_set1_epi16(64)), second), 7);
    };
    if (fractionY == 0) {
        for (int r = 0; r < 16; r += 2) storeRowPair(dst + r * s, s, along(r), along(r + 1));
        return;
    }
    const FourTaps ty = fourTapsOf(taps[fractionY]);
    const __m256i zero = _mm256_setzero_si256();
    const auto rowAt = [&](int r) {
        return fractionX == 0 ? loadWords(src + r * s) : _mm256_max_epi16(along(r), zero);
    };
    __m256i x0 = rowAt(-1), x1 = rowAt(0), x2 = rowAt(1);
    for (int r = 0; r < 16; r += 2) {
        const __m256i x3 = rowAt(r + 2), x4 = rowAt(r + 3);
        storeRowPair(dst + r * s, s, fourTap(x0, x1, x2, x3, ty), fourTap(x1, x2, x3, x4, ty));
        x0 = x2;
        x1 = x3;
        x2 = x4;
    }
}

} // namespace tavp6::avx2
