// SPDX-License-Identifier: BSD-2-Clause
#include "files/file_bytes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tavp6tool {

// Appends 64 KiB chunks until fread returns 0, then asks ferror whether that was the end or a
// failure. After a failed read, the bytes that came before it stay in the vector.
bool readFileBytes(const std::string &path, std::vector<uint8_t> &bytes, std::string &reason) {
    bytes.clear();
    FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        reason = std::strerror(errno);
        return false;
    }
    uint8_t chunk[1 << 16];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    const bool failed = std::ferror(file) != 0;
    // fclose may change errno.
    const int savedErrno = errno;
    std::fclose(file);
    if (failed) {
        reason = std::strerror(savedErrno);
        return false;
    }
    return true;
}

} // namespace tavp6tool
