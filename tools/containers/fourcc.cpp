// SPDX-License-Identifier: BSD-2-Clause
#include "containers/fourcc.h"

#include <cctype>

#include "containers/byte_order.h"

namespace tavp6tool {
namespace {

// Recognises VP6 codec codes and divides a frame record into its colour and alpha parts. The split
// does not look at the code itself but relies on the caller's alpha flag.
constexpr char kVp6Codes[][5] = {"VP60", "VP61", "VP62", "VP6F", "VP6A"};

bool sameCode(const uint8_t code[4], const char *name) {
    for (int i = 0; i < 4; ++i) {
        // Only the file's byte is raised, so the names compared with must be upper case.
        if (std::toupper(code[i]) != name[i])
            return false;
    }
    return true;
}

} // namespace

bool isVp6Fourcc(const uint8_t code[4]) {
    for (const char *name : kVp6Codes) {
        if (sameCode(code, name))
            return true;
    }
    return false;
}

bool isVp6AlphaFourcc(const uint8_t code[4]) {
    return sameCode(code, "VP6A");
}

std::string fourccText(const uint8_t code[4]) {
    std::string text(4, '?');
    for (int i = 0; i < 4; ++i) {
        if (std::isprint(code[i]))
            text[size_t(i)] = char(code[i]);
    }
    return text;
}

bool splitAlphaFrame(const uint8_t *record, uint32_t size, bool hasAlpha, CompressedFrame &frame) {
    if (!hasAlpha) {
        frame.data = record;
        frame.size = size;
        return true;
    }
    // With 103 bytes and a stored size of 60, colour gets 60 and alpha 40; a stored 120 gives
    // colour all 100 and returns false. Under 3 bytes, both are empty and the result is true.
    const uint32_t payload = size >= 3 ? size - 3 : 0;
    const uint32_t colourSize = size >= 3 ? readBigEndian24(record) : 0;
    frame.data = record + (size >= 3 ? 3 : size);
    frame.size = colourSize < payload ? colourSize : payload;
    frame.alphaData = frame.data + frame.size;
    frame.alphaSize = payload - frame.size;
    return colourSize <= payload;
}

} // namespace tavp6tool
