// SPDX-License-Identifier: BSD-2-Clause
// SSE2 interpolation kernels: eight 16-bit lanes per row of eight pixels.
//
// Bilinear sums stay below 2^14 and need no care. A four-tap sum is formed
// as (t0 a + t1 b + t3 e + 64), which lies in -9626..32704 for every entry
// of fourTapFilters (outer taps <= 0, inner taps 0..128), and then t2 c is
// added with signed saturation: the sum saturates only when the exact value
// is 32767 or more, whose pixel is 255 either way.
#include <emmintrin.h>

#include "dsp/simd/simd_kernels.h"

namespace tavp6::sse2 {
namespace {

TAVP6_ALWAYS_INLINE __m128i loadPixels(const uint8_t *p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)),
                             _mm_setzero_si128());
}

TAVP6_ALWAYS_INLINE void storePixels(uint8_t *p, __m128i words) {
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p), _mm_packus_epi16(words, words));
}

struct FourTaps {
    __m128i t0, t1, t2, t3;
};

inline FourTaps fourTapsOf(const int16_t *t) {
    return FourTaps{_mm_set1_epi16(t[0]), _mm_set1_epi16(t[1]), _mm_set1_epi16(t[2]), _mm_set1_epi16(t[3])};
}

// Filtered and shifted: -76..255, still to be clamped below.
TAVP6_ALWAYS_INLINE __m128i fourTap(__m128i a, __m128i b, __m128i c, __m128i e,
                                    const FourTaps &t) {
    __m128i sum = _mm_add_epi16(_mm_mullo_epi16(a, t.t0), _mm_mullo_epi16(b, t.t1));
    sum = _mm_add_epi16(sum, _mm_mullo_epi16(e, t.t3));
    sum = _mm_add_epi16(sum, _mm_set1_epi16(64));
    sum = _mm_adds_epi16(sum, _mm_mullo_epi16(c, t.t2));
    return _mm_srai_epi16(sum, 7);
}

TAVP6_ALWAYS_INLINE __m128i fourTapAlongRow(const uint8_t *row, const FourTaps &t) {
    return fourTap(loadPixels(row - 1), loadPixels(row), loadPixels(row + 1), loadPixels(row + 2),
                   t);
}

TAVP6_ALWAYS_INLINE __m128i bilinear(__m128i a, __m128i b, __m128i wa, __m128i wb) {
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(a, wa), _mm_mullo_epi16(b, wb));
    return _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(4)), 3);
}

} // namespace

void bilinearHorizontal(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rows,
                        int32_t fraction) {
    const __m128i wa = _mm_set1_epi16(static_cast<int16_t>(8 - fraction));
    const __m128i wb = _mm_set1_epi16(static_cast<int16_t>(fraction));
    for (int r = 0; r < rows; ++r, dst += stride, src += stride)
        storePixels(dst, bilinear(loadPixels(src), loadPixels(src + 1), wa, wb));
}

void bilinearVertical(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rows,
                      int32_t fraction) {
    const __m128i wa = _mm_set1_epi16(static_cast<int16_t>(8 - fraction));
    const __m128i wb = _mm_set1_epi16(static_cast<int16_t>(fraction));
    __m128i above = loadPixels(src);
    for (int r = 0; r < rows; ++r, dst += stride) {
        src += stride;
        const __m128i below = loadPixels(src);
        storePixels(dst, bilinear(above, below, wa, wb));
        above = below;
    }
}

void bilinear2D(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t rows, int32_t fx,
                int32_t fy) {
    const __m128i w00 = _mm_set1_epi16(static_cast<int16_t>((8 - fx) * (8 - fy)));
    const __m128i w01 = _mm_set1_epi16(static_cast<int16_t>(fx * (8 - fy)));
    const __m128i w10 = _mm_set1_epi16(static_cast<int16_t>((8 - fx) * fy));
    const __m128i w11 = _mm_set1_epi16(static_cast<int16_t>(fx * fy));
    const __m128i round = _mm_set1_epi16(32);
    __m128i left = loadPixels(src), right = loadPixels(src + 1);
    for (int r = 0; r < rows; ++r, dst += stride) {
        src += stride;
        const __m128i belowLeft = loadPixels(src), belowRight = loadPixels(src + 1);
        __m128i sum = _mm_add_epi16(_mm_mullo_epi16(left, w00), _mm_mullo_epi16(right, w01));
        sum = _mm_add_epi16(sum, _mm_mullo_epi16(belowLeft, w10));
        sum = _mm_add_epi16(sum, _mm_mullo_epi16(belowRight, w11));
        storePixels(dst, _mm_srli_epi16(_mm_add_epi16(sum, round), 6));
        left = belowLeft;
        right = belowRight;
    }
}

// Each block: the horizontal pass row by row, kept in registers for the
// vertical one. A fraction of 0: that pass copies, and is left out.
void bilinearSeparablePair(uint8_t *dstA, uint8_t *dstB, const uint8_t *srcA, const uint8_t *srcB, int32_t stride,
                           int32_t fractionX, int32_t fractionY) {
    if (bilinearOnePassPair<bilinearHorizontal, bilinearVertical>(dstA, dstB, srcA, srcB, stride, fractionX,
                                                                  fractionY))
        return;
    const __m128i wa = _mm_set1_epi16(static_cast<int16_t>(8 - fractionX));
    const __m128i wb = _mm_set1_epi16(static_cast<int16_t>(fractionX));
    const __m128i va = _mm_set1_epi16(static_cast<int16_t>(8 - fractionY));
    const __m128i vb = _mm_set1_epi16(static_cast<int16_t>(fractionY));
    for (int block = 0; block < 2; ++block) {
        uint8_t *dst = block == 0 ? dstA : dstB;
        const uint8_t *src = block == 0 ? srcA : srcB;
        __m128i above = bilinear(loadPixels(src), loadPixels(src + 1), wa, wb);
        for (int r = 0; r < 8; ++r, dst += stride) {
            src += stride;
            const __m128i below = bilinear(loadPixels(src), loadPixels(src + 1), wa, wb);
            storePixels(dst, bilinear(above, below, va, vb));
            above = below;
        }
    }
}

// Rows of sixteen pixels as two halves of eight words; each pass is left
// out where its fraction is 0 (it would copy).
void bilinear16x16(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t fractionX, int32_t fractionY) {
    const ptrdiff_t s = stride;
    const __m128i zero = _mm_setzero_si128();
    const __m128i wa = _mm_set1_epi16(static_cast<int16_t>(8 - fractionX));
    const __m128i wb = _mm_set1_epi16(static_cast<int16_t>(fractionX));
    const __m128i va = _mm_set1_epi16(static_cast<int16_t>(8 - fractionY));
    const __m128i vb = _mm_set1_epi16(static_cast<int16_t>(fractionY));
    struct Row {
        __m128i low, high;
    };
    const auto load = [&](int r) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + r * s));
        return Row{_mm_unpacklo_epi8(a, zero), _mm_unpackhi_epi8(a, zero)};
    };
    const auto horizontal = [&](int r) {
        if (fractionX == 0) return load(r);
        const Row a = load(r);
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + r * s + 1));
        return Row{bilinear(a.low, _mm_unpacklo_epi8(b, zero), wa, wb),
                   bilinear(a.high, _mm_unpackhi_epi8(b, zero), wa, wb)};
    };
    const auto store = [&](int r, __m128i low, __m128i high) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + r * s), _mm_packus_epi16(low, high));
    };
    if (fractionY == 0) {
        for (int r = 0; r < 16; ++r) {
            const Row h = horizontal(r);
            store(r, h.low, h.high);
        }
        return;
    }
    Row above = horizontal(0);
    for (int r = 0; r < 16; ++r) {
        const Row below = horizontal(r + 1);
        store(r, bilinear(above.low, below.low, va, vb), bilinear(above.high, below.high, va, vb));
        above = below;
    }
}

// Rows of sixteen pixels as two halves of eight words: along rows alone,
// down columns alone (a window of four rows slides down), or along rows
// (clamped) and then down a window of four of those.
void fourTap16x16(uint8_t *dst, const uint8_t *src, int32_t stride, const int16_t (*taps)[4], int32_t fractionX,
                  int32_t fractionY) {
    const ptrdiff_t s = stride;
    const FourTaps tx = fourTapsOf(taps[fractionX]), ty = fourTapsOf(taps[fractionY]);
    struct Row {
        __m128i low, high;
    };
    const auto store = [&](int r, __m128i low, __m128i high) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + r * s), _mm_packus_epi16(low, high));
    };
    const auto along = [&](int r) {
        const uint8_t *row = src + r * s;
        return Row{fourTapAlongRow(row, tx), fourTapAlongRow(row + 8, tx)};
    };
    if (fractionY == 0) {
        for (int r = 0; r < 16; ++r) {
            const Row h = along(r);
            store(r, h.low, h.high);
        }
        return;
    }
    const __m128i zero = _mm_setzero_si128();
    const auto rowAt = [&](int r) {
        if (fractionX == 0) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + r * s));
            return Row{_mm_unpacklo_epi8(a, zero), _mm_unpackhi_epi8(a, zero)};
        }
        const Row h = along(r);
        return Row{_mm_max_epi16(h.low, zero), _mm_max_epi16(h.high, zero)};
    };
    Row x0 = rowAt(-1), x1 = rowAt(0), x2 = rowAt(1);
    for (int r = 0; r < 16; ++r) {
        const Row x3 = rowAt(r + 2);
        store(r, fourTap(x0.low, x1.low, x2.low, x3.low, ty), fourTap(x0.high, x1.high, x2.high, x3.high, ty));
        x0 = x1;
        x1 = x2;
        x2 = x3;
    }
}

void fourTap1D(uint8_t *dst, const uint8_t *src, int32_t stride, int32_t pixelStep,
               const int16_t *taps) {
    const FourTaps t = fourTapsOf(taps);
    if (pixelStep == 1) {
        for (int r = 0; r < 8; ++r, dst += stride, src += stride)
            storePixels(dst, fourTapAlongRow(src, t));
        return;
    }
    if (pixelStep == stride) {  // vertical: a window of four rows slides down
        __m128i x0 = loadPixels(src - stride), x1 = loadPixels(src);
        __m128i x2 = loadPixels(src + stride);
        for (int r = 0; r < 8; ++r, dst += stride) {
            const __m128i x3 = loadPixels(src + (r + 2) * stride);
            storePixels(dst, fourTap(x0, x1, x2, x3, t));
            x0 = x1;
            x1 = x2;
            x2 = x3;
        }
        return;
    }
    for (int r = 0; r < 8; ++r, dst += stride, src += stride)
        storePixels(dst, fourTap(loadPixels(src - pixelStep), loadPixels(src),
                                 loadPixels(src + pixelStep), loadPixels(src + 2 * pixelStep), t));
}

// Horizontal pass over rows -1..9, clamped (the shift leaves nothing above
// 255), kept in registers; then the vertical pass over it.
void fourTap2D(uint8_t *dst, const uint8_t *src, int32_t stride, const int16_t *tapsX,
               const int16_t *tapsY) {
    const FourTaps tx = fourTapsOf(tapsX), ty = fourTapsOf(tapsY);
    __m128i h[11];
    const uint8_t *row = src - stride;
    for (int r = 0; r < 11; ++r, row += stride)
        h[r] = _mm_max_epi16(fourTapAlongRow(row, tx), _mm_setzero_si128());
    for (int r = 0; r < 8; ++r, dst += stride)
        storePixels(dst, fourTap(h[r], h[r + 1], h[r + 2], h[r + 3], ty));
}

} // namespace tavp6::sse2
