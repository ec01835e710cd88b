// SPDX-License-Identifier: BSD-2-Clause
// SSE2 form of the coefficient clear: 128-bit integer moves. The stores are
// unaligned ones; on aligned addresses (the coefficient blocks are) they
// cost the same.
#include <emmintrin.h>

#include "dsp/simd/simd_kernels.h"

namespace tavp6::sse2 {

void clearCoefficients(int16_t *coefficients) {
    __m128i *blocks = reinterpret_cast<__m128i *>(coefficients);
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < 48; ++i) _mm_storeu_si128(blocks + i, zero);
}

} // namespace tavp6::sse2
