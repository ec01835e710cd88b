// SPDX-License-Identifier: BSD-2-Clause
// AVX2 form of the filtered window (with the SSSE3 and SSE4.1 operations
// that AVX2 processors have): the same rows, loads and stores as the SSE2
// form, with less work between them. Across the vertical edge each line's
// p1 p0 q0 q1 are four neighbouring bytes, so one multiply-add of bytes by
// (1, -3, 3, -1) and one horizontal add give p1 - q1 + 3 (q0 - p0) exactly;
// byte shuffles gather p0 and q0 and put the results back into the rows.
// Across the horizontal edge the sixteen columns are one 256-bit register
// of 16-bit lanes. The fold and the clamps are those of the SSE2 form.
//
// Built with -mavx2: this file uses intrinsics and file-local helpers only,
// so no inline function shared with other files is compiled for AVX2.
#include <immintrin.h>

#include "dsp/simd/simd_kernels.h"

namespace tavp6::avx2 {
namespace {

inline __m128i load32(const uint8_t *p) { return _mm_loadu_si32(p); }
inline __m128i load16(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
inline void store16(uint8_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

// Sixteen corrections f (16-bit lanes) applied to the p0 and q0 bytes of
// the lines set in `lines`: magnitudes strictly between S and 2S fold back
// to 2S - magnitude, and saturating byte arithmetic clamps p0 + f and
// q0 - f to 0..255.
inline void applyCorrection(__m256i f, int32_t strength, __m128i lines, __m128i &p0, __m128i &q0) {
    const __m256i magnitudeWords = _mm256_abs_epi16(f);
    const __m256i signWords = _mm256_srai_epi16(f, 15);
    const __m128i magnitude =
        _mm_packus_epi16(_mm256_castsi256_si128(magnitudeWords), _mm256_extracti128_si256(magnitudeWords, 1));
    const __m128i negative =
        _mm_packs_epi16(_mm256_castsi256_si128(signWords), _mm256_extracti128_si256(signWords, 1));
    const __m128i s = _mm_set1_epi8(static_cast<char>(strength));
    const __m128i twiceS = _mm_add_epi8(s, s);
    // A magnitude of 128 compares as -128: never folded, as it must not be.
    const __m128i fold = _mm_and_si128(_mm_cmpgt_epi8(magnitude, s), _mm_cmpgt_epi8(twiceS, magnitude));
    const __m128i limited = _mm_and_si128(lines, _mm_blendv_epi8(magnitude, _mm_sub_epi8(twiceS, magnitude), fold));
    const __m128i down = _mm_and_si128(limited, negative);
    const __m128i up = _mm_andnot_si128(negative, limited);
    p0 = _mm_subs_epu8(_mm_adds_epu8(p0, up), down);
    q0 = _mm_adds_epu8(_mm_subs_epu8(q0, up), down);
}

// Four lines' p1 p0 q0 q1, one line per 32 bits.
inline __m128i fourLines(const uint8_t *line, ptrdiff_t stride) {
    const __m128i a = _mm_unpacklo_epi32(load32(line), load32(line + stride));
    const __m128i b = _mm_unpacklo_epi32(load32(line + 2 * stride), load32(line + 3 * stride));
    return _mm_unpacklo_epi64(a, b);
}

// Shuffle of a pair vector that puts pair 0 at bytes 16 and 17 and clears
// the rest: loaded from 17 - c, pair 0 at columns c - 1 and c.
alignas(16) constexpr uint8_t kPairPlacement[32] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0,    1,    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

// The twelve rows of src copied to window with the vertical edge left of
// `column` (3..9) filtered: the four samples about the edge read first,
// then each row read, merged and stored whole, one at a time (which keeps
// every value in a register and reads every source row before the window
// row over it is written).
void copyFilteredColumn(uint8_t *window, const uint8_t *src, ptrdiff_t stride, int32_t column, int32_t strength) {
    const uint8_t *line = src + column - 2;
    const __m128i lines0to3 = fourLines(line, stride);
    const __m128i lines4to7 = fourLines(line + 4 * stride, stride);
    const __m128i lines8to11 = fourLines(line + 8 * stride, stride);
    // p1 - 3 p0 and 3 q0 - q1 per line, then their sum.
    const __m128i weights = _mm_set1_epi32(static_cast<int32_t>(0xFF03FD01u));
    const __m128i sum0to7 =
        _mm_hadd_epi16(_mm_maddubs_epi16(lines0to3, weights), _mm_maddubs_epi16(lines4to7, weights));
    const __m128i products8to11 = _mm_maddubs_epi16(lines8to11, weights);
    const __m128i sum8to11 = _mm_hadd_epi16(products8to11, products8to11);
    const __m256i f = _mm256_srai_epi16(
        _mm256_add_epi16(_mm256_inserti128_si256(_mm256_castsi128_si256(sum0to7), sum8to11, 1), _mm256_set1_epi16(4)),
        3);
    // Each group's p0 in its first 32 bits, q0 in its second.
    const __m128i gather = _mm_setr_epi8(1, 5, 9, 13, 2, 6, 10, 14, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i g0 = _mm_shuffle_epi8(lines0to3, gather);
    const __m128i g1 = _mm_shuffle_epi8(lines4to7, gather);
    const __m128i g2 = _mm_shuffle_epi8(lines8to11, gather);
    const __m128i g01 = _mm_unpacklo_epi32(g0, g1); // p0 0..7 | q0 0..7
    __m128i p0 = _mm_unpacklo_epi64(g01, g2);                    // p0 of lines 0..11
    __m128i q0 = _mm_unpackhi_epi64(g01, _mm_slli_si128(g2, 4)); // q0 of lines 0..11
    applyCorrection(f, strength, _mm_set1_epi8(-1), p0, q0);
    // Back as (p0, q0) byte pairs, each shuffled to its columns and blended
    // into its row.
    const __m128i low = _mm_unpacklo_epi8(p0, q0);
    const __m128i high = _mm_unpackhi_epi8(p0, q0);
    const __m128i placement = _mm_loadu_si128(reinterpret_cast<const __m128i *>(kPairPlacement + 17 - column));
    const __m128i columns = _mm_cmpgt_epi8(placement, _mm_set1_epi8(-1));
    for (int r = 0; r < 12; ++r) {
        const __m128i pairs = r < 8 ? low : high;
        const __m128i shuffle = _mm_add_epi8(placement, _mm_set1_epi8(static_cast<char>(2 * (r % 8))));
        store16(window + r * stride,
                _mm_blendv_epi8(load16(src + r * stride), _mm_shuffle_epi8(pairs, shuffle), columns));
    }
}

// The horizontal edge above edgeStart: the first twelve of the sixteen
// columns change.
void filterRow(uint8_t *edgeStart, ptrdiff_t stride, int32_t strength) {
    uint8_t *rowP0 = edgeStart - stride;
    const __m128i p1 = load16(rowP0 - stride);
    __m128i p0 = load16(rowP0);
    __m128i q0 = load16(edgeStart);
    const __m128i q1 = load16(edgeStart + stride);
    const __m256i difference = _mm256_sub_epi16(_mm256_cvtepu8_epi16(q0), _mm256_cvtepu8_epi16(p0));
    const __m256i outer = _mm256_sub_epi16(_mm256_cvtepu8_epi16(p1), _mm256_cvtepu8_epi16(q1));
    const __m256i sum = _mm256_add_epi16(outer, _mm256_add_epi16(difference, _mm256_add_epi16(difference, difference)));
    const __m256i f = _mm256_srai_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(4)), 3);
    applyCorrection(f, strength, _mm_srli_si128(_mm_set1_epi8(-1), 4), p0, q0);
    store16(rowP0, p0);
    store16(edgeStart, q0);
}

} // namespace

void copyFilteredWindow(uint8_t *window, const uint8_t *src, int32_t stride, int32_t edgeColumn, int32_t edgeRow,
                        int32_t strength) {
    // A horizontal edge alone, or a vertical one alone (whose rows the SSE2
    // form copies whole while the four columns around the edge filter
    // beside them), gain nothing from the wider registers.
    if (edgeColumn == 0 || edgeRow == 0) {
        sse2::copyFilteredWindow(window, src, stride, edgeColumn, edgeRow, strength);
        return;
    }
    const ptrdiff_t s = stride;
    copyFilteredColumn(window, src, s, edgeColumn, strength);
    filterRow(window + edgeRow * s, s, strength);
}

namespace {

// The pair form: block A's rows in the low 128-bit lanes, block B's in the
// high ones; every step of the single form works lane by lane.
inline __m256i loadPair(const uint8_t *a, const uint8_t *b) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(load16(a)), load16(b), 1);
}
inline void storePair(uint8_t *a, uint8_t *b, __m256i v) {
    store16(a, _mm256_castsi256_si128(v));
    store16(b, _mm256_extracti128_si256(v, 1));
}

// Sixteen corrections per lane (fLow: lines 0..7, fHigh: 8..15, 16-bit)
// applied to the p0 and q0 bytes of the lines set in `lines`, as
// applyCorrection does.
inline void applyCorrectionPair(__m256i fLow, __m256i fHigh, int32_t strength, __m256i lines, __m256i &p0,
                                __m256i &q0) {
    const __m256i magnitude = _mm256_packus_epi16(_mm256_abs_epi16(fLow), _mm256_abs_epi16(fHigh));
    const __m256i negative = _mm256_packs_epi16(_mm256_srai_epi16(fLow, 15), _mm256_srai_epi16(fHigh, 15));
    const __m256i s = _mm256_set1_epi8(static_cast<char>(strength));
    const __m256i twiceS = _mm256_add_epi8(s, s);
    const __m256i fold = _mm256_and_si256(_mm256_cmpgt_epi8(magnitude, s), _mm256_cmpgt_epi8(twiceS, magnitude));
    const __m256i limited =
        _mm256_and_si256(lines, _mm256_blendv_epi8(magnitude, _mm256_sub_epi8(twiceS, magnitude), fold));
    const __m256i down = _mm256_and_si256(limited, negative);
    const __m256i up = _mm256_andnot_si256(negative, limited);
    p0 = _mm256_subs_epu8(_mm256_adds_epu8(p0, up), down);
    q0 = _mm256_adds_epu8(_mm256_subs_epu8(q0, up), down);
}

// The vertical edge left of `column` (3..9) of both blocks' twelve rows at
// srcA and srcB, merged into their rows on the way to windowA and windowB.
// Each line's four samples are read into one 32-bit slot of its group of
// four; the rows are read again one at a time for the merge, so that every
// value stays in a register and every source row is read before the window
// row over it is written.
void copyFilteredColumnPair(uint8_t *windowA, uint8_t *windowB, const uint8_t *srcA, const uint8_t *srcB,
                            ptrdiff_t stride, int32_t column, int32_t strength) {
    __m256i groups[3];
    for (int g = 0; g < 3; ++g) {
        const ptrdiff_t at = 4 * g * stride + column - 2;
        groups[g] = _mm256_inserti128_si256(_mm256_castsi128_si256(fourLines(srcA + at, stride)),
                                            fourLines(srcB + at, stride), 1);
    }
    const __m256i weights = _mm256_set1_epi32(static_cast<int32_t>(0xFF03FD01u));
    const __m256i four = _mm256_set1_epi16(4);
    const __m256i products8to11 = _mm256_maddubs_epi16(groups[2], weights);
    const __m256i fLow = _mm256_srai_epi16(
        _mm256_add_epi16(_mm256_hadd_epi16(_mm256_maddubs_epi16(groups[0], weights),
                                           _mm256_maddubs_epi16(groups[1], weights)),
                         four),
        3);
    const __m256i fHigh = _mm256_srai_epi16(_mm256_add_epi16(_mm256_hadd_epi16(products8to11, products8to11), four), 3);
    const __m256i gather = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(1, 5, 9, 13, 2, 6, 10, 14, -1, -1, -1, -1, -1, -1, -1, -1));
    const __m256i g0 = _mm256_shuffle_epi8(groups[0], gather);
    const __m256i g1 = _mm256_shuffle_epi8(groups[1], gather);
    const __m256i g2 = _mm256_shuffle_epi8(groups[2], gather);
    const __m256i g01 = _mm256_unpacklo_epi32(g0, g1);
    __m256i p0 = _mm256_unpacklo_epi64(g01, g2);
    __m256i q0 = _mm256_unpackhi_epi64(g01, _mm256_slli_si256(g2, 4));
    applyCorrectionPair(fLow, fHigh, strength, _mm256_set1_epi8(-1), p0, q0);
    const __m256i low = _mm256_unpacklo_epi8(p0, q0);
    const __m256i high = _mm256_unpackhi_epi8(p0, q0);
    const __m256i placement = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(kPairPlacement + 17 - column)));
    const __m256i columns = _mm256_cmpgt_epi8(placement, _mm256_set1_epi8(-1));
    for (int r = 0; r < 12; ++r) {
        const __m256i pairs = r < 8 ? low : high;
        const __m256i shuffle = _mm256_add_epi8(placement, _mm256_set1_epi8(static_cast<char>(2 * (r % 8))));
        const __m256i row = loadPair(srcA + r * stride, srcB + r * stride);
        storePair(windowA + r * stride, windowB + r * stride,
                  _mm256_blendv_epi8(row, _mm256_shuffle_epi8(pairs, shuffle), columns));
    }
}

// The horizontal edge above row edgeRow of both windows.
void filterRowPair(uint8_t *windowA, uint8_t *windowB, ptrdiff_t stride, int32_t edgeRow, int32_t strength) {
    const ptrdiff_t q0Offset = edgeRow * stride;
    const __m256i p1 = loadPair(windowA + q0Offset - 2 * stride, windowB + q0Offset - 2 * stride);
    __m256i p0 = loadPair(windowA + q0Offset - stride, windowB + q0Offset - stride);
    __m256i q0 = loadPair(windowA + q0Offset, windowB + q0Offset);
    const __m256i q1 = loadPair(windowA + q0Offset + stride, windowB + q0Offset + stride);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i four = _mm256_set1_epi16(4);
    const auto correction = [&](__m256i a, __m256i b, __m256i c, __m256i e) {
        const __m256i difference = _mm256_sub_epi16(c, b);
        const __m256i sum =
            _mm256_add_epi16(_mm256_sub_epi16(a, e), _mm256_add_epi16(difference, _mm256_add_epi16(difference, difference)));
        return _mm256_srai_epi16(_mm256_add_epi16(sum, four), 3);
    };
    const __m256i fLow = correction(_mm256_unpacklo_epi8(p1, zero), _mm256_unpacklo_epi8(p0, zero),
                                    _mm256_unpacklo_epi8(q0, zero), _mm256_unpacklo_epi8(q1, zero));
    const __m256i fHigh = correction(_mm256_unpackhi_epi8(p1, zero), _mm256_unpackhi_epi8(p0, zero),
                                     _mm256_unpackhi_epi8(q0, zero), _mm256_unpackhi_epi8(q1, zero));
    applyCorrectionPair(fLow, fHigh, strength, _mm256_srli_si256(_mm256_set1_epi8(-1), 4), p0, q0);
    storePair(windowA + q0Offset - stride, windowB + q0Offset - stride, p0);
    storePair(windowA + q0Offset, windowB + q0Offset, q0);
}

} // namespace

void copyFilteredWindowPair(uint8_t *windowA, uint8_t *windowB, const uint8_t *srcA, const uint8_t *srcB,
                            int32_t stride, int32_t edgeColumn, int32_t edgeRow, int32_t strength) {
    const ptrdiff_t s = stride;
    if (edgeColumn != 0) {
        copyFilteredColumnPair(windowA, windowB, srcA, srcB, s, edgeColumn, strength);
    } else {
        for (int r = 0; r < 12; ++r) {
            if (windowA != srcA) store16(windowA + r * s, load16(srcA + r * s));
            if (windowB != srcB) store16(windowB + r * s, load16(srcB + r * s));
        }
    }
    if (edgeRow != 0) filterRowPair(windowA, windowB, s, edgeRow, strength);
}

} // namespace tavp6::avx2
