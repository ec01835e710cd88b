// SPDX-License-Identifier: BSD-2-Clause
// SSE2 form of the filtered window: the twelve rows are loaded once, the
// vertical edge is filtered in the registers and every row is stored whole,
// so that the filter and the interpolation after it read only what a single
// store wrote. The twelve lines crossing an edge are filtered side by side:
// the correction f is computed in 16-bit lanes exactly as the portable form
// does; its magnitude (0..128) and the fold then fit bytes, and saturating
// byte arithmetic is the clamp of p0 + f and q0 - f to 0..255.
#include <emmintrin.h>

#include <utility>

#include "recon/simd/simd_kernels.h"

namespace tavp6::sse2 {

namespace {

TAVP6_ALWAYS_INLINE __m128i load16(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
TAVP6_ALWAYS_INLINE void store16(uint8_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

// (p1 - q1 + 3 (q0 - p0) + 4) >> 3 in 16-bit lanes.
TAVP6_ALWAYS_INLINE __m128i rawCorrection(__m128i p1, __m128i p0, __m128i q0, __m128i q1) {
    const __m128i difference = _mm_sub_epi16(q0, p0);
    const __m128i f = _mm_add_epi16(_mm_sub_epi16(p1, q1), _mm_add_epi16(difference, _mm_add_epi16(difference, difference)));
    return _mm_srai_epi16(_mm_add_epi16(f, _mm_set1_epi16(4)), 3);
}

// Sixteen lines: f in two registers of eight 16-bit lanes; p0 and q0 bytes.
// Magnitudes strictly between S and 2S fold back to 2S - magnitude. Only the
// lines set in `lines` change.
TAVP6_ALWAYS_INLINE void applyCorrection(__m128i fLow, __m128i fHigh, int32_t strength, __m128i lines, __m128i &p0,
                                         __m128i &q0) {
    const __m128i signLow = _mm_srai_epi16(fLow, 15);
    const __m128i signHigh = _mm_srai_epi16(fHigh, 15);
    const __m128i magnitude = _mm_packus_epi16(_mm_sub_epi16(_mm_xor_si128(fLow, signLow), signLow),
                                               _mm_sub_epi16(_mm_xor_si128(fHigh, signHigh), signHigh));
    const __m128i negative = _mm_packs_epi16(signLow, signHigh);
    const __m128i s = _mm_set1_epi8(static_cast<char>(strength));
    const __m128i twiceS = _mm_add_epi8(s, s);
    // A magnitude of 128 compares as -128: never folded, as it must not be.
    const __m128i fold = _mm_and_si128(_mm_cmpgt_epi8(magnitude, s), _mm_cmpgt_epi8(twiceS, magnitude));
    const __m128i folded = _mm_sub_epi8(twiceS, magnitude);
    const __m128i limited = _mm_and_si128(
        lines, _mm_xor_si128(magnitude, _mm_and_si128(fold, _mm_xor_si128(magnitude, folded))));
    const __m128i down = _mm_and_si128(limited, negative);
    const __m128i up = _mm_andnot_si128(negative, limited);
    p0 = _mm_subs_epu8(_mm_adds_epu8(p0, up), down);
    q0 = _mm_adds_epu8(_mm_subs_epu8(q0, up), down);
}

TAVP6_ALWAYS_INLINE __m128i load32(const uint8_t *p) { return _mm_loadu_si32(p); }

// Word kWord of v in every word.
template <int kWord> TAVP6_ALWAYS_INLINE __m128i broadcastWord(__m128i v) {
    if constexpr (kWord < 4)
        return _mm_shuffle_epi32(_mm_shufflelo_epi16(v, kWord * 0x55), 0x00);
    else
        return _mm_shuffle_epi32(_mm_shufflehi_epi16(v, (kWord - 4) * 0x55), 0xFF);
}

// Bytes 16 and 17 set: loaded from 17 - c, the columns c - 1 and c.
alignas(16) constexpr uint8_t kTwoColumns[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

// The vertical edge left of `column` (3..9) of the twelve rows, whose
// source rows are read again at src for the four samples about the edge.
void filterColumn(__m128i row[12], const uint8_t *src, ptrdiff_t stride, int32_t column, int32_t strength) {
    const __m128i zero = _mm_setzero_si128();
    // Each line's p1 p0 q0 q1; pairs of lines interleaved byte by byte ...
    const uint8_t *line = src + column - 2;
    __m128i pairs[6];
    for (int i = 0; i < 6; ++i, line += 2 * stride)
        pairs[i] = _mm_unpacklo_epi8(load32(line), load32(line + stride));
    // ... then four lines of each sample side by side ...
    const __m128i lines0to3 = _mm_unpacklo_epi16(pairs[0], pairs[1]);
    const __m128i lines4to7 = _mm_unpacklo_epi16(pairs[2], pairs[3]);
    const __m128i lines8to11 = _mm_unpacklo_epi16(pairs[4], pairs[5]); // p1 | p0 | q0 | q1
    // ... and eight.
    const __m128i p = _mm_unpacklo_epi32(lines0to3, lines4to7); // p1 of lines 0..7 | p0
    const __m128i q = _mm_unpackhi_epi32(lines0to3, lines4to7); // q0 | q1
    const __m128i fLow = rawCorrection(_mm_unpacklo_epi8(p, zero), _mm_unpackhi_epi8(p, zero),
                                       _mm_unpacklo_epi8(q, zero), _mm_unpackhi_epi8(q, zero));
    // Lines 8..11 in lanes 0..3 (the upper lanes compute nothing used).
    const __m128i p1p0 = _mm_unpacklo_epi8(lines8to11, zero);
    const __m128i q0q1 = _mm_unpackhi_epi8(lines8to11, zero);
    const __m128i fHigh = rawCorrection(p1p0, _mm_shuffle_epi32(p1p0, 0x4E), q0q1, _mm_shuffle_epi32(q0q1, 0x4E));
    __m128i p0 = _mm_unpackhi_epi64(p, _mm_slli_si128(lines8to11, 4)); // p0 of lines 0..11
    __m128i q0 = _mm_unpacklo_epi64(q, _mm_srli_si128(lines8to11, 8)); // q0 of lines 0..11
    applyCorrection(fLow, fHigh, strength, _mm_set1_epi8(-1), p0, q0);
    // Each line's pair repeated across a register, p0 first where column - 1
    // is even, q0 first where it is odd, then merged into the rows under
    // the mask of the two columns: no branch on the column.
    const __m128i odd = _mm_set1_epi8(static_cast<char>(-((column - 1) & 1)));
    const __m128i first = _mm_or_si128(_mm_andnot_si128(odd, p0), _mm_and_si128(odd, q0));
    const __m128i second = _mm_or_si128(_mm_andnot_si128(odd, q0), _mm_and_si128(odd, p0));
    const __m128i low = _mm_unpacklo_epi8(first, second);
    const __m128i high = _mm_unpackhi_epi8(first, second);
    const __m128i columns = _mm_loadu_si128(reinterpret_cast<const __m128i *>(kTwoColumns + 17 - column));
    [&]<int... kRows>(std::integer_sequence<int, kRows...>) {
        ((row[kRows] = _mm_or_si128(_mm_andnot_si128(columns, row[kRows]),
                                    _mm_and_si128(columns, broadcastWord<kRows % 8>(kRows < 8 ? low : high)))),
         ...);
    }(std::make_integer_sequence<int, 12>());
}

// The horizontal edge above edgeStart: the first twelve of the sixteen
// columns change.
void filterRow(uint8_t *edgeStart, ptrdiff_t stride, int32_t strength) {
    const __m128i zero = _mm_setzero_si128();
    uint8_t *rowP0 = edgeStart - stride;
    const __m128i p1 = load16(rowP0 - stride);
    __m128i p0 = load16(rowP0);
    __m128i q0 = load16(edgeStart);
    const __m128i q1 = load16(edgeStart + stride);
    const __m128i fLow = rawCorrection(_mm_unpacklo_epi8(p1, zero), _mm_unpacklo_epi8(p0, zero),
                                       _mm_unpacklo_epi8(q0, zero), _mm_unpacklo_epi8(q1, zero));
    const __m128i fHigh = rawCorrection(_mm_unpackhi_epi8(p1, zero), _mm_unpackhi_epi8(p0, zero),
                                        _mm_unpackhi_epi8(q0, zero), _mm_unpackhi_epi8(q1, zero));
    applyCorrection(fLow, fHigh, strength, _mm_srli_si128(_mm_set1_epi8(-1), 4), p0, q0);
    store16(rowP0, p0);
    store16(edgeStart, q0);
}

} // namespace

void copyFilteredWindow(uint8_t *window, const uint8_t *src, int32_t stride, int32_t edgeColumn, int32_t edgeRow,
                        int32_t strength) {
    const ptrdiff_t s = stride;
    if (edgeColumn != 0) {
        __m128i rows[12];
        for (int r = 0; r < 12; ++r) rows[r] = load16(src + r * s);
        filterColumn(rows, src, s, edgeColumn, strength);
        for (int r = 0; r < 12; ++r) store16(window + r * s, rows[r]);
    } else if (window != src) {
        for (int r = 0; r < 12; ++r) store16(window + r * s, load16(src + r * s));
    }
    if (edgeRow != 0) filterRow(window + edgeRow * s, s, strength);
}

void copyFilteredWindowPair(uint8_t *windowA, uint8_t *windowB, const uint8_t *srcA, const uint8_t *srcB,
                            int32_t stride, int32_t edgeColumn, int32_t edgeRow, int32_t strength) {
    copyFilteredWindow(windowA, srcA, stride, edgeColumn, edgeRow, strength);
    copyFilteredWindow(windowB, srcB, stride, edgeColumn, edgeRow, strength);
}

} // namespace tavp6::sse2
