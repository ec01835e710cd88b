// SPDX-License-Identifier: BSD-2-Clause
#include "files/file_name.h"

#include <cctype>

namespace tavp6tool {

// Takes what follows the last dot, unless a slash comes after it: "b/Clip.FLV" gives "flv",
// "a.d/clip" gives "".
std::string extensionOf(const std::string &path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return "";
    std::string extension = path.substr(dot + 1);
    for (char &c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

} // namespace tavp6tool
