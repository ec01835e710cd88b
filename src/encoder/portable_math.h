// SPDX-License-Identifier: BSD-2-Clause
// Logarithms and powers of two from the four basic operations and exact
// scalings by powers of two, as series, so that the decisions made with them
// are the same on every platform (the library's math functions may round
// differently).
#pragma once

#include <cmath>

namespace tavp6enc {

// log2 of x > 0: the exponent, then 2 atanh((m - 1) / (m + 1)) / ln 2 for
// the mantissa m in [1, 2) as a series (|t| < 1/3: eight terms reach 1e-9).
inline double log2Of(double x) {
    int exponent = 0;
    const double m = 2 * std::frexp(x, &exponent);
    const double t = (m - 1) / (m + 1), t2 = t * t;
    double sum = 0, term = t;
    for (int n = 1; n <= 15; n += 2, term *= t2) sum += term / n;
    return double(exponent - 1) + 2 * sum / 0.69314718055994531;
}

// 2 to the power y: the integer part exactly, e^(f ln 2) for the fraction
// as a series (eighteen terms).
inline double exp2Of(double y) {
    const double whole = std::floor(y);
    const double z = (y - whole) * 0.69314718055994531;
    double sum = 1, term = 1;
    for (int n = 1; n <= 18; ++n) {
        term *= z / n;
        sum += term;
    }
    return std::ldexp(sum, int(whole));
}

} // namespace tavp6enc
