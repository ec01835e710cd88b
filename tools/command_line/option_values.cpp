// SPDX-License-Identifier: BSD-2-Clause
// The values most options take, and the messages that refuse them.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "command_line/command_line.h"
#include "tavp6/tavp6.h"

namespace tavp6tool {
namespace {

// Decimal, 0x hexadecimal or negative; any 32-bit pattern.
bool parseMaskNumber(const std::string &text, int32_t &mask) {
    char *end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 0);
    // The end test refuses text without digits, such as "-", and the next one refuses trailing
    // characters. The range joins the signed and unsigned 32-bit ones, so both -1 and 4294967295
    // pass.
    if (errno != 0 || end == text.c_str() || *end != '\0' || value < INT32_MIN || value > UINT32_MAX)
        return false;
    // Going through uint32_t keeps the low 32 bits, so -1 and 4294967295 give the same mask, all
    // bits set.
    mask = int32_t(uint32_t(value));
    return true;
}

constexpr OptionChoice kCpuNames[] = {
    {"portable", TAVP6_CPU_PORTABLE}, {"mmx", TAVP6_CPU_MMX},   {"sse", TAVP6_CPU_SSE},
    {"sse2", TAVP6_CPU_SSE2},         {"avx2", TAVP6_CPU_AVX2}, {"all", TAVP6_CPU_ALL},
};

// Names joined by '+' ("sse2+avx2"), or a number.
bool parseMask(const std::string &text, int32_t &mask) {
    // The first character alone decides between number and names, so no name in kCpuNames may
    // begin with a digit or '-'.
    if (!text.empty() && (std::isdigit(uint8_t(text[0])) || text[0] == '-'))
        return parseMaskNumber(text, mask);
    mask = 0;
    size_t start = 0;
    // With <=, text that is empty or ends in '+' yields one last empty word, which matches no name
    // and is refused. For "sse2+avx2" start goes 0, 5, 10 and the loop ends past size 9.
    while (start <= text.size()) {
        // When no '+' is left, find returns npos, and min turns that into the end of the text.
        const size_t plus = std::min(text.find('+', start), text.size());
        const std::string word = text.substr(start, plus - start);
        bool known = false;
        for (const OptionChoice &cpu : kCpuNames) {
            if (word == cpu.name) {
                mask |= cpu.value;
                known = true;
            }
        }
        if (!known)
            return false;
        start = plus + 1;
    }
    return true;
}

} // namespace

bool parseNumber(const char *text, int64_t lowest, int64_t highest, int64_t &number) {
    // strtoll would skip leading spaces and accept a sign; requiring a digit first rules out both,
    // and empty text too. It also means that at least one digit is converted.
    if (!std::isdigit(uint8_t(text[0])))
        return false;
    char *end = nullptr;
    // strtoll reports overflow through errno and leaves it alone on success, so an old value must
    // be cleared first.
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < lowest || value > highest)
        return false;
    number = value;
    return true;
}

bool parseSize(const std::string &text, int32_t &width, int32_t &height) {
    const size_t x = text.find('x');
    int64_t w = 0, h = 0;
    // The split is at the first 'x': "640x480x2" leaves "480x2" for the height, which parseNumber
    // refuses. Both outputs stay untouched unless both halves pass.
    if (x == std::string::npos || !parseNumber(text.substr(0, x).c_str(), 1, INT32_MAX, w) ||
        !parseNumber(text.substr(x + 1).c_str(), 1, INT32_MAX, h))
        return false;
    width = int32_t(w);
    height = int32_t(h);
    return true;
}

bool OptionWord::count(int64_t &target) {
    if (!parseNumber(value, 0, INT64_MAX, target))
        return fail(shown + " needs a count, not '" + value + "'");
    return true;
}

// The bounds must lie within int32_t, since the parsed number is narrowed to it without another
// check.
bool OptionWord::number(int64_t lowest, int64_t highest, int32_t &target) {
    int64_t parsed = 0;
    if (!parseNumber(value, lowest, highest, parsed))
        return fail(shown + " needs a number from " + std::to_string(lowest) + " to " + std::to_string(highest) +
                    ", not '" + value + "'");
    target = int32_t(parsed);
    return true;
}

bool OptionWord::choice(std::span<const OptionChoice> choices, int32_t &target) {
    std::string list;
    for (size_t i = 0; i < choices.size(); ++i) {
        if (std::strcmp(value, choices[i].name) == 0) {
            target = choices[i].value;
            return true;
        }
        // The list for the message grows while the search runs and is used only if no name
        // matches. Three names read "a, b or c".
        list += std::string(i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + choices[i].name;
    }
    return fail(shown + " needs " + list + ", not '" + value + "'");
}

bool OptionWord::cpuMask(int32_t &target) {
    if (!parseMask(value, target))
        return fail(shown + " needs a number or names such as sse2+avx2 (portable, mmx, sse, sse2, avx2, all), not '" +
                    value + "'");
    return true;
}

} // namespace tavp6tool
