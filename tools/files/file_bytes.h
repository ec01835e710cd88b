// SPDX-License-Identifier: BSD-2-Clause
// Whole-file reading.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavp6tool {

// Reads the whole file; false with a reason ("No such file or directory")
// when it cannot be read.
bool readFileBytes(const std::string &path, std::vector<uint8_t> &bytes, std::string &reason);

} // namespace tavp6tool
