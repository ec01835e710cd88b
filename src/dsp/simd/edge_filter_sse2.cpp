// SPDX-License-Identifier: BSD-2-Clause
// SSE2 form of the filtered window. Across the vertical edge the twelve
// lines' four samples are gathered into bytes and filtered side by side.
// With no horizontal edge after it, the rows are copied whole while the
// filter runs and each line's four samples are stored over its row after;
// with one, the filtered samples are merged into the rows and each row
// stored whole, so that the horizontal edge's filter reads only what a
// single store wrote (reading across two stores costs more than the
// merge saves). Across the horizontal edge the sixteen columns are
// filtered side by side. The correction f is computed exactly in bytes
// (sixteen lines a register), the fold works on its magnitude (0..128), and
// saturating byte arithmetic is the clamp of p0 + f and q0 - f to 0..255.
#include <emmintrin.h>

#include "dsp/simd/simd_kernels.h"

namespace tavp6::sse2 {

namespace {

TAVP6_ALWAYS_INLINE __m128i load16(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
TAVP6_ALWAYS_INLINE void store16(uint8_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

// v in every byte.
TAVP6_ALWAYS_INLINE __m128i broadcastByte(int32_t v) {
    return _mm_shuffle_epi32(_mm_cvtsi32_si128(static_cast<int32_t>(static_cast<uint32_t>(v & 0xFF) * 0x01010101u)), 0);
}

// The filter of sixteen lines: p0 + f and q0 - f clamped to 0..255, f the
// folded correction, written over first and second, which hold p0 and q0,
// exchanged where `swap` is set. Only the lines set in `lines` change.
//
// f = (p1 - q1 + 3 (q0 - p0) + 4) >> 3 is computed in bytes. With u = p1 +
// 255 - q1 and v = q0 + 255 - p0 (0..510), f + 127 = floor((u + 3 v) / 8):
// u and v are halved by byte averages, then the sum of the halves, then
// that and v's half again, and the one carry that the dropped low bits can
// make is taken into account on the way. Every step is kept complemented
// (255 - x), which is what the rounding-up byte average gives for floors.
// Its positive part goes up, its negative part down (where swapped the
// other way round, from the complement 127 + f); magnitudes strictly
// between S and 2S fold back to 2S - magnitude.
TAVP6_ALWAYS_INLINE void filterLines(__m128i p1, __m128i p0, __m128i q0, __m128i q1, int32_t strength, __m128i swap,
                                     __m128i lines, __m128i &first, __m128i &second) {
    const __m128i ones = _mm_set1_epi8(-1), one = _mm_set1_epi8(1);
    const __m128i halfU = _mm_avg_epu8(_mm_xor_si128(p1, ones), q1); // 255 - floor(u / 2)
    const __m128i halfV = _mm_avg_epu8(_mm_xor_si128(q0, ones), p0); // 255 - floor(v / 2)
    // Bit 0 of each: u even, v even, the two halves' sum odd. A carry where
    // v is odd and u is odd too, or u is even and the halves' sum odd.
    const __m128i uEven = _mm_xor_si128(p1, q1);
    const __m128i vEven = _mm_xor_si128(q0, p0);
    const __m128i bothOdd = _mm_andnot_si128(_mm_or_si128(vEven, uEven), one);
    const __m128i onlyVOdd = _mm_andnot_si128(vEven, _mm_and_si128(uEven, one));
    const __m128i halvesOdd = _mm_xor_si128(halfU, halfV);
    const __m128i quarter =
        _mm_sub_epi8(_mm_sub_epi8(_mm_avg_epu8(halfU, halfV), bothOdd), _mm_and_si128(onlyVOdd, halvesOdd));
    const __m128i eighth = _mm_xor_si128(_mm_avg_epu8(quarter, halfV), swap); // 128 - f, or 127 + f
    const __m128i twiceS = broadcastByte(2 * strength);
    const __m128i bias = _mm_xor_si128(_mm_set1_epi8(static_cast<char>(128)), swap);
    // Each part x beside 2S - x, both taken from `eighth` (2S - x at least
    // 0): the smaller of the two, 2S - x counting as 255 where it is 0, is
    // the folded part (2S - x is the smaller just where S < x < 2S).
    const __m128i zero = _mm_setzero_si128();
    const __m128i up = _mm_and_si128(lines, _mm_subs_epu8(bias, eighth));
    const __m128i down = _mm_and_si128(lines, _mm_subs_epu8(eighth, bias));
    const __m128i upFolded = _mm_subs_epu8(eighth, _mm_subs_epu8(bias, twiceS));
    const __m128i downFolded = _mm_subs_epu8(_mm_adds_epu8(bias, twiceS), eighth);
    const __m128i limitedUp = _mm_min_epu8(up, _mm_or_si128(upFolded, _mm_cmpeq_epi8(upFolded, zero)));
    const __m128i limitedDown = _mm_min_epu8(down, _mm_or_si128(downFolded, _mm_cmpeq_epi8(downFolded, zero)));
    first = _mm_subs_epu8(_mm_adds_epu8(first, limitedUp), limitedDown);
    second = _mm_adds_epu8(_mm_subs_epu8(second, limitedUp), limitedDown);
}

TAVP6_ALWAYS_INLINE __m128i load32(const uint8_t *p) { return _mm_loadu_si32(p); }

// Bytes 16 and 17 set: loaded from 17 - c, the columns c - 1 and c.
alignas(16) constexpr uint8_t kTwoColumns[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

// The four samples about the vertical edge left of `column` (3..9) of the
// twelve rows at src, each of the twelve lines' in bytes 0..11.
struct ColumnSamples {
    __m128i p1, p0, q0, q1;
};

TAVP6_ALWAYS_INLINE ColumnSamples gatherColumn(const uint8_t *src, ptrdiff_t stride, int32_t column) {
    // Each line's p1 p0 q0 q1; pairs of lines interleaved byte by byte ...
    const uint8_t *line = src + column - 2;
    __m128i pairs[6];
    for (int i = 0; i < 6; ++i)
        pairs[i] = _mm_unpacklo_epi8(load32(line + 2 * i * stride), load32(line + (2 * i + 1) * stride));
    // ... then four lines of each sample side by side ...
    const __m128i lines0to3 = _mm_unpacklo_epi16(pairs[0], pairs[1]);
    const __m128i lines4to7 = _mm_unpacklo_epi16(pairs[2], pairs[3]);
    const __m128i lines8to11 = _mm_unpacklo_epi16(pairs[4], pairs[5]); // p1 | p0 | q0 | q1
    // ... and each sample of the twelve lines in bytes 0..11.
    const __m128i p = _mm_unpacklo_epi32(lines0to3, lines4to7); // p1 of lines 0..7 | p0
    const __m128i q = _mm_unpackhi_epi32(lines0to3, lines4to7); // q0 | q1
    return {_mm_unpacklo_epi64(p, lines8to11), _mm_unpackhi_epi64(p, _mm_slli_si128(lines8to11, 4)),
            _mm_unpacklo_epi64(q, _mm_srli_si128(lines8to11, 8)), _mm_unpackhi_epi64(q, _mm_srli_si128(lines8to11, 4))};
}

// The vertical edge left of `column` (3..9) of the twelve rows at src: the
// twelve lines' four samples about the edge are read and filtered side by
// side, and each line's two new bytes come back as a 16-bit word (p0's
// byte first where column - 1 is even, q0's where it is odd) twice in a
// 32-bit lane, four lines a register: repeated across a row by one
// shuffle, the word lies on the two columns.
struct ColumnWords {
    __m128i lanes[3];
};

TAVP6_ALWAYS_INLINE ColumnWords filterColumn(const uint8_t *src, ptrdiff_t stride, int32_t column, int32_t strength) {
    const auto [p1, p0, q0, q1] = gatherColumn(src, stride, column);
    const __m128i odd = broadcastByte(-((column - 1) & 1));
    const __m128i exchange = _mm_and_si128(odd, _mm_xor_si128(p0, q0));
    const __m128i oldFirst = _mm_xor_si128(p0, exchange), oldSecond = _mm_xor_si128(q0, exchange);
    __m128i first = oldFirst, second = oldSecond;
    filterLines(p1, p0, q0, q1, strength, odd, _mm_set1_epi8(-1), first, second);
    const __m128i words0to7 = _mm_unpacklo_epi8(first, second);
    const __m128i words8to11 = _mm_unpackhi_epi8(first, second);
    return {{_mm_unpacklo_epi16(words0to7, words0to7), _mm_unpackhi_epi16(words0to7, words0to7),
             _mm_unpacklo_epi16(words8to11, words8to11)}};
}

// The twelve rows of src copied to window with the two columns about the
// edge left of `column` from `words`, each row loaded, merged and stored
// whole, one at a time (which keeps every value in a register and reads
// every source row before the window row over it is written).
TAVP6_ALWAYS_INLINE void mergeColumn(uint8_t *window, const uint8_t *src, ptrdiff_t stride, int32_t column,
                                     const ColumnWords &words) {
    const __m128i columns = _mm_loadu_si128(reinterpret_cast<const __m128i *>(kTwoColumns + 17 - column));
    const ptrdiff_t stride3 = 3 * stride;
    for (int group = 0; group < 3; ++group, src += 4 * stride, window += 4 * stride) {
        const __m128i lanes = words.lanes[group];
        const auto merge = [&](ptrdiff_t offset, __m128i word) {
            store16(window + offset,
                    _mm_or_si128(_mm_andnot_si128(columns, load16(src + offset)), _mm_and_si128(columns, word)));
        };
        merge(0, _mm_shuffle_epi32(lanes, 0x00));
        merge(stride, _mm_shuffle_epi32(lanes, 0x55));
        merge(2 * stride, _mm_shuffle_epi32(lanes, 0xAA));
        merge(stride3, _mm_shuffle_epi32(lanes, 0xFF));
    }
}

// The twelve rows of src copied to window with the vertical edge left of
// `column` (3..9) filtered: the rows copied whole, which does not wait for
// the filter, and each line's four samples about the edge written over its
// row after it.
TAVP6_ALWAYS_INLINE void copyFilteredColumn(uint8_t *window, const uint8_t *src, ptrdiff_t stride,
                                                  int32_t column, int32_t strength) {
    const auto [p1, p0, q0, q1] = gatherColumn(src, stride, column);
    if (window != src)
        for (int r = 0; r < 12; ++r) store16(window + r * stride, load16(src + r * stride));
    __m128i newP0 = p0, newQ0 = q0;
    filterLines(p1, p0, q0, q1, strength, _mm_setzero_si128(), _mm_set1_epi8(-1), newP0, newQ0);
    const __m128i outer0to7 = _mm_unpacklo_epi8(p1, newP0), inner0to7 = _mm_unpacklo_epi8(newQ0, q1);
    const __m128i outer8to11 = _mm_unpackhi_epi8(p1, newP0), inner8to11 = _mm_unpackhi_epi8(newQ0, q1);
    const __m128i groups[3] = {_mm_unpacklo_epi16(outer0to7, inner0to7), _mm_unpackhi_epi16(outer0to7, inner0to7),
                               _mm_unpacklo_epi16(outer8to11, inner8to11)};
    uint8_t *out = window + column - 2;
    for (int g = 0; g < 3; ++g, out += 4 * stride) {
        _mm_storeu_si32(out, groups[g]);
        _mm_storeu_si32(out + stride, _mm_shuffle_epi32(groups[g], 0x55));
        _mm_storeu_si32(out + 2 * stride, _mm_shuffle_epi32(groups[g], 0xAA));
        _mm_storeu_si32(out + 3 * stride, _mm_shuffle_epi32(groups[g], 0xFF));
    }
}

// The horizontal edge above edgeStart: the first twelve of the sixteen
// columns change.
TAVP6_ALWAYS_INLINE void filterRow(uint8_t *edgeStart, ptrdiff_t stride, int32_t strength) {
    uint8_t *rowP0 = edgeStart - stride;
    const __m128i p1 = load16(rowP0 - stride);
    const __m128i p0 = load16(rowP0);
    const __m128i q0 = load16(edgeStart);
    const __m128i q1 = load16(edgeStart + stride);
    __m128i newP0 = p0, newQ0 = q0;
    filterLines(p1, p0, q0, q1, strength, _mm_setzero_si128(), _mm_srli_si128(_mm_set1_epi8(-1), 4), newP0, newQ0);
    store16(rowP0, newP0);
    store16(edgeStart, newQ0);
}

} // namespace

void copyFilteredWindow(uint8_t *window, const uint8_t *src, int32_t stride, int32_t edgeColumn, int32_t edgeRow,
                        int32_t strength) {
    const ptrdiff_t s = stride;
    if (edgeColumn != 0 && edgeRow == 0)
        copyFilteredColumn(window, src, s, edgeColumn, strength);
    else if (edgeColumn != 0)
        mergeColumn(window, src, s, edgeColumn, filterColumn(src, s, edgeColumn, strength));
    else if (window != src)
        for (int r = 0; r < 12; ++r) store16(window + r * s, load16(src + r * s));
    if (edgeRow != 0) filterRow(window + edgeRow * s, s, strength);
}

// The two windows' filters side by side, each step of one beside the same
// of the other.
void copyFilteredWindowPair(uint8_t *windowA, uint8_t *windowB, const uint8_t *srcA, const uint8_t *srcB,
                            int32_t stride, int32_t edgeColumn, int32_t edgeRow, int32_t strength) {
    const ptrdiff_t s = stride;
    if (edgeColumn != 0) {
        const ColumnWords wordsA = filterColumn(srcA, s, edgeColumn, strength);
        const ColumnWords wordsB = filterColumn(srcB, s, edgeColumn, strength);
        mergeColumn(windowA, srcA, s, edgeColumn, wordsA);
        mergeColumn(windowB, srcB, s, edgeColumn, wordsB);
    } else {
        for (int r = 0; r < 12; ++r) {
            if (windowA != srcA) store16(windowA + r * s, load16(srcA + r * s));
            if (windowB != srcB) store16(windowB + r * s, load16(srcB + r * s));
        }
    }
    if (edgeRow != 0) {
        filterRow(windowA + edgeRow * s, s, strength);
        filterRow(windowB + edgeRow * s, s, strength);
    }
}

} // namespace tavp6::sse2
