// SPDX-License-Identifier: BSD-2-Clause
// SSE forms of the block copy and the cache hint: 64-bit moves through XMM
// registers (no MMX state is touched).
#include <xmmintrin.h>

#include "dsp/simd/simd_kernels.h"

namespace tavp6::sse {

void copyBlock8x8(uint8_t *dst, const uint8_t *src, int32_t stride) {
    for (int r = 0; r < 8; ++r, dst += stride, src += stride) {
        const __m128 row = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64 *>(src));
        _mm_storel_pi(reinterpret_cast<__m64 *>(dst), row);
    }
}

void prefetch8Rows(const uint8_t *src, int32_t stride) {
    for (int r = 0; r < 8; ++r, src += stride)
        _mm_prefetch(reinterpret_cast<const char *>(src), _MM_HINT_NTA);
}

} // namespace tavp6::sse
