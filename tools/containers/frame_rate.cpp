// SPDX-License-Identifier: BSD-2-Clause
#include <cmath>
#include <numeric>

#include "containers/container.h"

namespace tavp6tool {

// Turns a decimal rate into a fraction: NTSC rates snap to a 1001 denominator, others are rounded
// to thousandths and reduced, so 12.5 becomes 12500/1000, then 25/2.
void frameRateFromDecimal(double framesPerSecond, uint32_t &numerator, uint32_t &denominator) {
    // The negated test also catches NaN.
    if (!(framesPerSecond > 0.0) || framesPerSecond > 1000000.0) {
        numerator = 30;
        denominator = 1;
        return;
    }
    // The NTSC family is written as 24000/1001 and the like.
    for (const uint32_t base : {24000u, 30000u, 48000u, 60000u, 120000u}) {
        if (std::fabs(framesPerSecond - base / 1001.0) < 0.0005) {
            numerator = base;
            denominator = 1001;
            return;
        }
    }
    const uint64_t thousandths = uint64_t(std::llround(framesPerSecond * 1000.0));
    const uint64_t divisor = std::gcd(thousandths, uint64_t(1000));
    numerator = uint32_t(thousandths / divisor);
    denominator = uint32_t(1000 / divisor);
    // Rates below 0.0005 round to 0 thousandths and would give 0/1.
    if (numerator == 0) {
        numerator = 30;
        denominator = 1;
    }
}

} // namespace tavp6tool
