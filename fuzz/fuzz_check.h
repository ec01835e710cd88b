// SPDX-License-Identifier: BSD-2-Clause
// A promise of the code under test that an input broke: named on standard
// error, then an abort, which the fuzzer reports with the input.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace tavp6::fuzz {

inline void check(bool condition, const char *what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace tavp6::fuzz
