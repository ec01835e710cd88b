// SPDX-License-Identifier: BSD-2-Clause
// SSE2 inverse transform, coefficients in transposed order: storage row u
// holds the coefficients (v, u) for v = 0..7, so one load gives input u of
// all eight row transforms at once.
//
// Eight 16-bit lanes give exactly the 32-bit results as long as every value
// that feeds a multiply, and every column output, fits in 16 bits (sums that
// wrap in between do no harm). Each such value is a sum of the pass's inputs
// with weights of at most 1, plus at most 7 of rounding, so a pass is exact
// when in every lane the magnitudes of its inputs sum to less than
// kExactInputSum. Blocks beyond that (only extreme coefficients reach it)
// take the portable arithmetic; zero and DC-only blocks take a short path
// with the same result.
#include <emmintrin.h>

#include "dsp/simd/simd_kernels.h"
#include "dsp/simd/transpose_sse2.h"

namespace tavp6::sse2 {
namespace {

constexpr int16_t kExactInputSum = 32700;

// floor(x * c / 65536); a constant above 32767 is applied as the high half
// of the product with c - 65536, plus x.
template <uint32_t c> TAVP6_ALWAYS_INLINE __m128i mulHigh(__m128i x) {
    if constexpr (c > 32767)
        return _mm_add_epi16(_mm_mulhi_epi16(x, _mm_set1_epi16(static_cast<int16_t>(c - 65536))), x);
    else
        return _mm_mulhi_epi16(x, _mm_set1_epi16(static_cast<int16_t>(c)));
}

// One 8-point pass in every lane, in place: x[0..7] in, y[0..7] out.
TAVP6_ALWAYS_INLINE void idct8(__m128i x[8]) {
    constexpr uint32_t C1 = 64277, C2 = 60547, C3 = 54491, C4 = 46341, C5 = 36410, C6 = 25080,
                       C7 = 12785;
    const __m128i a = _mm_add_epi16(mulHigh<C1>(x[1]), mulHigh<C7>(x[7]));
    const __m128i b = _mm_sub_epi16(mulHigh<C7>(x[1]), mulHigh<C1>(x[7]));
    const __m128i c = _mm_add_epi16(mulHigh<C3>(x[3]), mulHigh<C5>(x[5]));
    const __m128i d = _mm_sub_epi16(mulHigh<C3>(x[5]), mulHigh<C5>(x[3]));

    const __m128i ad = mulHigh<C4>(_mm_sub_epi16(a, c));
    const __m128i bd = mulHigh<C4>(_mm_sub_epi16(b, d));
    const __m128i cd = _mm_add_epi16(a, c);
    const __m128i dd = _mm_add_epi16(b, d);

    const __m128i e = mulHigh<C4>(_mm_add_epi16(x[0], x[4]));
    const __m128i f = mulHigh<C4>(_mm_sub_epi16(x[0], x[4]));
    const __m128i g = _mm_add_epi16(mulHigh<C2>(x[2]), mulHigh<C6>(x[6]));
    const __m128i h = _mm_sub_epi16(mulHigh<C6>(x[2]), mulHigh<C2>(x[6]));

    const __m128i ed = _mm_sub_epi16(e, g);
    const __m128i gd = _mm_add_epi16(e, g);
    const __m128i add = _mm_add_epi16(f, ad);
    const __m128i fd = _mm_sub_epi16(f, ad);
    const __m128i bdd = _mm_sub_epi16(bd, h);
    const __m128i hd = _mm_add_epi16(bd, h);

    x[0] = _mm_add_epi16(gd, cd);
    x[1] = _mm_add_epi16(add, hd);
    x[2] = _mm_sub_epi16(add, hd);
    x[3] = _mm_add_epi16(ed, dd);
    x[4] = _mm_sub_epi16(ed, dd);
    x[5] = _mm_add_epi16(fd, bdd);
    x[6] = _mm_sub_epi16(fd, bdd);
    x[7] = _mm_sub_epi16(gd, cd);
}

// True when in every lane the magnitudes of the eight inputs sum to less
// than kExactInputSum (the saturating sum cannot hide a larger one).
TAVP6_ALWAYS_INLINE bool passIsExact(const __m128i x[8]) {
    const __m128i zero = _mm_setzero_si128();
    __m128i sum = zero;
    for (int i = 0; i < 8; ++i)
        sum = _mm_adds_epi16(sum, _mm_max_epi16(x[i], _mm_subs_epi16(zero, x[i])));
    const __m128i over = _mm_cmpgt_epi16(sum, _mm_set1_epi16(kExactInputSum - 1));
    return _mm_movemask_epi8(over) == 0;
}

// How a block is reconstructed.
enum class BlockShape { DcOnly, Full, Extreme };

// Loads the block; DcOnly when every coefficient but the DC is zero (a
// zero block included), Extreme when it needs the exact path.
TAVP6_ALWAYS_INLINE BlockShape loadBlock(const int16_t *coefficients, __m128i v[8]) {
    const __m128i *in = reinterpret_cast<const __m128i *>(coefficients);
    __m128i ac = _mm_setzero_si128();
    for (int i = 0; i < 8; ++i) {
        v[i] = _mm_load_si128(in + i);
        if (i > 0) ac = _mm_or_si128(ac, v[i]);
    }
    ac = _mm_or_si128(ac, _mm_srli_si128(v[0], 2));  // (v, 0) for v > 0
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(ac, _mm_setzero_si128())) == 0xFFFF)
        return BlockShape::DcOnly;
    return passIsExact(v) ? BlockShape::Full : BlockShape::Extreme;
}

// Residuals d of the eight pixel rows of a Full block, or false when its
// column pass needs the exact path.
TAVP6_ALWAYS_INLINE bool residualRows(__m128i v[8]) {
    idct8(v);  // lane v of v[k]: intermediate at row v, column k
    transpose8x8(v);
    if (TAVP6_UNLIKELY(!passIsExact(v))) return false;
    idct8(v);  // lane k of v[j]: output at row j, column k
    const __m128i eight = _mm_set1_epi16(8);
    for (int j = 0; j < 8; ++j) v[j] = _mm_srai_epi16(_mm_add_epi16(v[j], eight), 4);
    return true;
}

// Extreme blocks: back to natural order and the portable arithmetic.
void transformExactly(uint8_t *dst, const int16_t *coefficients, int32_t stride,
                      TransformFn portableForm) {
    alignas(16) int16_t natural[64];
    __m128i v[8];
    const __m128i *in = reinterpret_cast<const __m128i *>(coefficients);
    for (int i = 0; i < 8; ++i) v[i] = _mm_load_si128(in + i);
    transpose8x8(v);
    for (int i = 0; i < 8; ++i) _mm_store_si128(reinterpret_cast<__m128i *>(natural) + i, v[i]);
    portableForm(dst, natural, stride);
}

TAVP6_ALWAYS_INLINE void storeTwoRows(uint8_t *dst, int32_t stride, __m128i packed) {
    _mm_storel_epi64(reinterpret_cast<__m128i *>(dst), packed);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + stride), _mm_unpackhi_epi64(packed, packed));
}

} // namespace

void transformIntra(uint8_t *dst, int16_t *coefficients, int32_t stride) {
    __m128i d[8];
    const BlockShape shape = loadBlock(coefficients, d);
    if (shape == BlockShape::DcOnly) {
        const __m128i pixels = _mm_set1_epi8(static_cast<char>(clampToByte(dcResidual(coefficients[0]) + 128)));
        for (int j = 0; j < 8; ++j, dst += stride) _mm_storel_epi64(reinterpret_cast<__m128i *>(dst), pixels);
        return;
    }
    if (TAVP6_UNLIKELY(shape == BlockShape::Extreme || !residualRows(d))) {
        transformExactly(dst, coefficients, stride, portable::transformIntra);
        return;
    }
    const __m128i bias = _mm_set1_epi16(128);
    for (int j = 0; j < 8; j += 2, dst += 2 * stride)
        storeTwoRows(dst, stride,
                     _mm_packus_epi16(_mm_add_epi16(d[j], bias), _mm_add_epi16(d[j + 1], bias)));
}

void transformIntraPair(uint8_t *dstA, uint8_t *dstB, int16_t *coefficients, int32_t stride) {
    transformIntra(dstA, coefficients, stride);
    transformIntra(dstB, coefficients + 64, stride);
}

// The byte steps that add a DC residual with saturation, residual A's in
// the low eight bytes and B's in the high eight: adding `up`, then
// subtracting `down`, one of them zero in each half, so no branch on the
// sign (and |residual| beyond 255 clamps the same).
static inline void dcSteps(int32_t residualA, int32_t residualB, __m128i &up, __m128i &down) {
    const __m128i wordsA = _mm_set1_epi16(static_cast<int16_t>(residualA));
    const __m128i wordsB = _mm_set1_epi16(static_cast<int16_t>(residualB));
    const __m128i zero = _mm_setzero_si128();
    up = _mm_packus_epi16(wordsA, wordsB);
    down = _mm_packus_epi16(_mm_sub_epi16(zero, wordsA), _mm_sub_epi16(zero, wordsB));
}

void transformAdd(uint8_t *dst, int16_t *coefficients, int32_t stride) {
    __m128i d[8];
    const BlockShape shape = loadBlock(coefficients, d);
    if (shape == BlockShape::DcOnly) {
        const int32_t residual = dcResidual(coefficients[0]);
        if (residual == 0) return;
        __m128i up, down;
        dcSteps(residual, residual, up, down);
        for (int j = 0; j < 8; ++j, dst += stride) {
            const __m128i p = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(dst));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(dst), _mm_subs_epu8(_mm_adds_epu8(p, up), down));
        }
        return;
    }
    if (TAVP6_UNLIKELY(shape == BlockShape::Extreme || !residualRows(d))) {
        transformExactly(dst, coefficients, stride, portable::transformAdd);
        return;
    }
    const __m128i zero = _mm_setzero_si128();
    for (int j = 0; j < 8; j += 2, dst += 2 * stride) {
        const __m128i p0 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(dst));
        const __m128i p1 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(dst + stride));
        const __m128i r0 = _mm_add_epi16(_mm_unpacklo_epi8(p0, zero), d[j]);
        const __m128i r1 = _mm_add_epi16(_mm_unpacklo_epi8(p1, zero), d[j + 1]);
        storeTwoRows(dst, stride, _mm_packus_epi16(r0, r1));
    }
}

// Block A's steps in the low eight bytes, block B's in the high eight: one
// register per row of both blocks.
void addDcPair(uint8_t *dstA, uint8_t *dstB, const int16_t *coefficients, int32_t stride) {
    const int32_t residualA = dcResidual(coefficients[0]), residualB = dcResidual(coefficients[64]);
    if ((residualA | residualB) == 0) return;
    __m128i up, down;
    dcSteps(residualA, residualB, up, down);
    for (int j = 0; j < 8; ++j, dstA += stride, dstB += stride) {
        const __m128i p = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(dstA)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i *>(dstB)));
        const __m128i r = _mm_subs_epu8(_mm_adds_epu8(p, up), down);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(dstA), r);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(dstB), _mm_unpackhi_epi64(r, r));
    }
}

// The left blocks' steps in the low eight bytes, the right ones' in the
// high eight: one register per row of sixteen.
void addDc16x16(uint8_t *dst, const int16_t *coefficients, int32_t stride) {
    const int32_t residuals[4] = {dcResidual(coefficients[0]), dcResidual(coefficients[64]),
                                  dcResidual(coefficients[128]), dcResidual(coefficients[192])};
    for (int half = 0; half < 2; ++half, dst += 8 * static_cast<ptrdiff_t>(stride)) {
        const int32_t left = residuals[2 * half], right = residuals[2 * half + 1];
        if ((left | right) == 0) continue;
        __m128i up, down;
        dcSteps(left, right, up, down);
        uint8_t *row = dst;
        for (int j = 0; j < 8; ++j, row += stride) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(row), _mm_subs_epu8(_mm_adds_epu8(p, up), down));
        }
    }
}

// Two DC-only blocks (the common pair at low rates) in one pass; any other
// pair block by block.
void transformAddPair(uint8_t *dstA, uint8_t *dstB, int16_t *coefficients, int32_t stride) {
    const __m128i *in = reinterpret_cast<const __m128i *>(coefficients);
    __m128i ac = _mm_or_si128(_mm_srli_si128(_mm_load_si128(in), 2), _mm_srli_si128(_mm_load_si128(in + 8), 2));
    for (int i = 1; i < 8; ++i) ac = _mm_or_si128(ac, _mm_or_si128(_mm_load_si128(in + i), _mm_load_si128(in + 8 + i)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(ac, _mm_setzero_si128())) == 0xFFFF) {
        addDcPair(dstA, dstB, coefficients, stride);
        return;
    }
    transformAdd(dstA, coefficients, stride);
    transformAdd(dstB, coefficients + 64, stride);
}

} // namespace tavp6::sse2
