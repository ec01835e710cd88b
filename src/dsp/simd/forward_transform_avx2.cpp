// SPDX-License-Identifier: BSD-2-Clause
// AVX2 form of the encoder's forward DCT: all eight frequencies of a row at
// once, each sum in the order of the portable form (so the values are its
// values).
//
// Built with -mavx2: this file uses intrinsics and file-local helpers only,
// so no inline function shared with other files is compiled for AVX2.
#include <immintrin.h>

#include "dsp/simd/simd_kernels.h"

namespace tavp6::avx2 {

void forwardTransform(const int16_t residual[64], int16_t coefficients[64]) {
    const auto &basis = forwardTransformBasis.value;
    __m256 rows[8];
    for (int j = 0; j < 8; ++j) {
        __m256 acc = _mm256_setzero_ps();
        for (int k = 0; k < 8; ++k)
            acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_set1_ps(static_cast<float>(residual[8 * j + k])),
                                                   _mm256_loadu_ps(basis[k])));
        rows[j] = acc;
    }
    for (int v = 0; v < 8; v += 2) {
        __m256 first = _mm256_setzero_ps(), second = _mm256_setzero_ps();
        for (int j = 0; j < 8; ++j) {
            first = _mm256_add_ps(first, _mm256_mul_ps(_mm256_set1_ps(basis[j][v]), rows[j]));
            second = _mm256_add_ps(second, _mm256_mul_ps(_mm256_set1_ps(basis[j][v + 1]), rows[j]));
        }
        // To the nearest integer (ties to even), at most 8160 in magnitude;
        // the pack interleaves the lanes, the permute puts them back.
        const __m256i packed = _mm256_packs_epi32(_mm256_cvtps_epi32(first), _mm256_cvtps_epi32(second));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(coefficients + 8 * v),
                            _mm256_permute4x64_epi64(packed, 0xD8));
    }
}

} // namespace tavp6::avx2
