// SPDX-License-Identifier: BSD-2-Clause
// Kernels that compute no pixels: coefficient clear and prefetch hint.
#include <cstring>

#include "dsp/kernels.h"

namespace tavp6 {
namespace portable {

// Six blocks of 64 coefficients, 768 bytes.
void clearCoefficients(int16_t *coefficients) { std::memset(coefficients, 0, 6 * 64 * 2); }

// Only a cache hint; the portable form has nothing to say.
void prefetch8Rows(const uint8_t *, int32_t) {}

} // namespace portable
} // namespace tavp6
