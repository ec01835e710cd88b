// SPDX-License-Identifier: BSD-2-Clause
// libFuzzer target: the same through host buffer callbacks that count every
// buffer, refuse some requests, and prove that references are not written.
#include "fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tavp6::fuzz::runFuzzInput(data, size, true);
    return 0;
}
