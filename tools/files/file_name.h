// SPDX-License-Identifier: BSD-2-Clause
// What a file's name says of it.
#pragma once

#include <string>

namespace tavp6tool {

// The extension of a name's last part, in lower case ("" when it has none).
std::string extensionOf(const std::string &path);

} // namespace tavp6tool
