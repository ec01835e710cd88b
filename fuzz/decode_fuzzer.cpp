// SPDX-License-Identifier: BSD-2-Clause
// libFuzzer target: frames with optional extra bytes, resets, re-creation
// flipped or not with any processor mask, on the library's own buffer pool.
#include "fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tavp6::fuzz::runFuzzInput(data, size, false);
    return 0;
}
