// SPDX-License-Identifier: BSD-2-Clause
#include "pictures/y4m_input.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include <sys/stat.h>

namespace tavp6tool {
namespace {

constexpr char kMagic[] = "YUV4MPEG2";
constexpr size_t kMagicLength = sizeof kMagic - 1;
// Longer lines are not y4m: no header or frame line of a real file comes close.
constexpr size_t kMostHeaderBytes = 4096;
constexpr size_t kMostFrameLineBytes = 1024;
// Samples are read in steps of this much, so a header announcing a large
// picture in front of a short file costs no more memory than the file.
constexpr size_t kReadStep = size_t{1} << 20;

// The text found, cut to a readable length with unprintable bytes escaped.
std::string shown(const char *text, size_t length) {
    constexpr size_t kMostShown = 40;
    std::string out = "\"";
    for (size_t i = 0; i < length && i < kMostShown; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            out += char(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
    }
    if (length > kMostShown)
        out += "...";
    return out + "\"";
}

std::string shown(const std::string &text) { return shown(text.data(), text.size()); }

// A decimal number; a value past 2^32 - 1 reads as kTooLarge.
constexpr uint64_t kTooLarge = uint64_t{1} << 32;

bool parseNumber(const char *&at, const char *end, uint64_t &value) {
    const char *start = at;
    uint64_t number = 0;
    while (at < end && *at >= '0' && *at <= '9')
        number = std::min(number * 10 + uint64_t(*at++ - '0'), kTooLarge);
    value = number;
    return at > start;
}

// "N:D" after the field letter.
bool parseRatio(const std::string &text, uint32_t &numerator, uint32_t &denominator) {
    const char *at = text.data() + 1;
    const char *end = text.data() + text.size();
    uint64_t first = 0;
    uint64_t second = 0;
    if (!parseNumber(at, end, first) || at == end || *at != ':')
        return false;
    ++at;
    if (!parseNumber(at, end, second) || at != end || first >= kTooLarge || second >= kTooLarge)
        return false;
    numerator = uint32_t(first);
    denominator = uint32_t(second);
    return true;
}

// A ratio field; 0:0 stands for unknown, other zeros are refused.
bool parseRatioField(const std::string &text, const char *what, const char *form, uint32_t &numerator,
                     uint32_t &denominator, std::string &error) {
    if (parseRatio(text, numerator, denominator) && (numerator == 0) == (denominator == 0))
        return true;
    error = std::string("bad ") + what + " " + shown(text) + " in the stream header (expected " + form + ")";
    return false;
}

bool parseSize(const std::string &text, const char *what, int32_t most, int32_t &size, std::string &error) {
    const char *at = text.data() + 1;
    uint64_t value = 0;
    if (!parseNumber(at, text.data() + text.size(), value) || at != text.data() + text.size()) {
        error = std::string("bad ") + what + " " + shown(text) + " in the stream header";
        return false;
    }
    if (value == 0 || value > uint64_t(most)) {
        error = std::string(what) + " " + shown(text) + " is out of range (1 to " + std::to_string(most) + ")";
        return false;
    }
    size = int32_t(value);
    return true;
}

bool parseChroma(const std::string &text, Y4mChroma &chroma, std::string &error) {
    const std::string tag = text.substr(1);
    if (tag == "420jpeg" || tag == "420paldv" || tag == "420mpeg2" || tag == "420" || tag == "420p8") {
        chroma = Y4mChroma::Yuv420;
        return true;
    }
    if (tag == "mono") {
        chroma = Y4mChroma::Mono;
        return true;
    }
    // C420p10, C444p12, Cmono16: more than 8 bits a sample.
    const size_t digits = tag.find_last_not_of("0123456789");
    const bool deeper = digits != std::string::npos && digits + 1 < tag.size() &&
                        (tag[digits] == 'p' || tag.compare(0, digits + 1, "mono") == 0);
    error = "chroma format " + shown(text) + (deeper ? " has more than 8 bits a sample" : " is not 4:2:0") +
            "; the input must be 8-bit 4:2:0 (C420jpeg, C420paldv, C420mpeg2, C420 or C420p8)";
    return false;
}

bool parseInterlacing(const std::string &text, std::string &error) {
    if (text == "Ip" || text == "I?")
        return true;
    if (text == "It" || text == "Ib" || text == "Im") {
        error = "interlaced input (" + text.substr(0, 2) + ", " +
                (text[1] == 't' ? "top field first" : text[1] == 'b' ? "bottom field first" : "mixed fields") +
                ") is not supported; the input must be progressive (Ip)";
        return false;
    }
    error = "bad interlacing field " + shown(text) + " in the stream header";
    return false;
}

bool readError(const Y4mInput &input, std::string &error) {
    if (!std::ferror(input.file))
        return false;
    error = input.name + ": " + std::strerror(errno ? errno : EIO);
    return true;
}

// Reads up to the newline (dropped).  False at the end of the input, on a
// read error or when the line is longer than `most`; `line` keeps what was read.
bool readLine(FILE *file, size_t most, std::string &line) {
    line.clear();
    for (;;) {
        const int c = std::getc(file);
        if (c == EOF)
            return false;
        if (c == '\n')
            return true;
        if (line.size() == most)
            return false;
        line += char(c);
    }
}

} // namespace

size_t y4mFrameBytes(const Y4mFormat &format) {
    const size_t luma = size_t(format.width) * size_t(format.height);
    if (format.chroma == Y4mChroma::Mono)
        return luma;
    return luma + 2 * size_t(y4mChromaWidth(format.width)) * size_t(y4mChromaHeight(format.height));
}

bool parseY4mHeader(const char *line, size_t length, Y4mFormat &format, std::string &error) {
    format = Y4mFormat{};
    if (length < kMagicLength || std::memcmp(line, kMagic, kMagicLength) != 0 ||
        (length > kMagicLength && line[kMagicLength] != ' ')) {
        error = "not a y4m stream: it starts with " + shown(line, length) + ", not \"YUV4MPEG2 \"";
        return false;
    }
    bool haveWidth = false;
    bool haveHeight = false;
    size_t at = kMagicLength;
    while (at < length) {
        const size_t end = std::find(line + at, line + length, ' ') - line;
        const std::string field(line + at, end - at);
        at = end + 1;
        if (field.empty())
            continue;
        bool ok = true;
        switch (field[0]) {
        case 'W':
            ok = parseSize(field, "width", kY4mMaxWidth, format.width, error);
            haveWidth = true;
            break;
        case 'H':
            ok = parseSize(field, "height", kY4mMaxHeight, format.height, error);
            haveHeight = true;
            break;
        case 'F':
            ok = parseRatioField(field, "frame rate", "F<frames>:<seconds>", format.rateNumerator,
                                 format.rateDenominator, error);
            break;
        case 'A':
            ok = parseRatioField(field, "pixel aspect", "A<width>:<height>", format.aspectNumerator,
                                 format.aspectDenominator, error);
            break;
        case 'I':
            ok = parseInterlacing(field, error);
            break;
        case 'C':
            ok = parseChroma(field, format.chroma, error);
            break;
        case 'X': // extensions, free text
            break;
        default:
            ok = false;
            error = "unknown field " + shown(field) + " in the stream header";
        }
        if (!ok)
            return false;
    }
    if (!haveWidth || !haveHeight) {
        error = std::string("the stream header gives no ") + (haveWidth ? "height (H)" : "width (W)");
        return false;
    }
    return true;
}

bool Y4mInput_openStream(Y4mInput &input, FILE *file, const std::string &name, std::string &error) {
    input = Y4mInput{};
    input.file = file;
    input.name = name;
    std::string line;
    if (!readLine(file, kMostHeaderBytes, line)) {
        if (readError(input, error))
            return false;
        if (line.empty())
            error = name + ": empty input, no y4m stream header";
        else if (line.size() == kMostHeaderBytes)
            error = name + ": the stream header " + shown(line) + " runs past " + std::to_string(kMostHeaderBytes) +
                    " bytes without an end of line";
        else
            error = name + ": the stream header " + shown(line) + " is cut short (no end of line)";
        return false;
    }
    if (!parseY4mHeader(line.data(), line.size(), input.format, error)) {
        error = name + ": " + error;
        return false;
    }
    return true;
}

bool Y4mInput_open(Y4mInput &input, const std::string &path, std::string &error) {
    if (path == "-")
        return Y4mInput_openStream(input, stdin, "standard input", error);
    FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!Y4mInput_openStream(input, file, path, error)) {
        std::fclose(file);
        input.file = nullptr;
        return false;
    }
    input.ownsFile = true;
    return true;
}

Y4mRead Y4mInput_read(Y4mInput &input, Y4mPicture &picture, std::string &error) {
    const int64_t number = input.framesRead + 1;
    const std::string where = input.name + ": frame " + std::to_string(number);
    std::string line;
    if (!readLine(input.file, kMostFrameLineBytes, line)) {
        if (readError(input, error))
            return Y4mRead::Error;
        if (line.empty())
            return Y4mRead::End;
        error = where + ": the frame header " + shown(line) +
                (line.size() == kMostFrameLineBytes ? " is too long" : " is cut short");
        return Y4mRead::Error;
    }
    // "FRAME", maybe followed by fields of its own (none changes the picture).
    if (line.compare(0, 5, "FRAME") != 0 || (line.size() > 5 && line[5] != ' ')) {
        error = where + ": expected \"FRAME\", found " + shown(line);
        return Y4mRead::Error;
    }
    const Y4mFormat &format = input.format;
    const size_t fileBytes = y4mFrameBytes(format);
    const size_t lumaBytes = size_t(format.width) * size_t(format.height);
    const size_t pictureBytes = lumaBytes + 2 * size_t(y4mChromaWidth(format.width)) *
                                                size_t(y4mChromaHeight(format.height));
    picture.width = format.width;
    picture.height = format.height;
    if (picture.samples.size() != pictureBytes) {
        picture.samples.clear();
        picture.samples.reserve(pictureBytes);
    }
    for (size_t have = 0; have < fileBytes;) {
        const size_t step = std::min(kReadStep, fileBytes - have);
        if (picture.samples.size() < have + step)
            picture.samples.resize(have + step);
        const size_t got = std::fread(picture.samples.data() + have, 1, step, input.file);
        have += got;
        if (got < step) {
            if (!readError(input, error))
                error = where + " is cut short: " + std::to_string(have) + " of " + std::to_string(fileBytes) +
                        " bytes";
            return Y4mRead::Error;
        }
    }
    picture.samples.resize(pictureBytes);
    if (format.chroma == Y4mChroma::Mono)
        std::fill(picture.samples.begin() + std::ptrdiff_t(lumaBytes), picture.samples.end(), uint8_t{128});
    input.framesRead = number;
    return Y4mRead::Frame;
}

int64_t Y4mInput_framesLeft(const Y4mInput &input) {
    struct stat status;
    if (input.file == nullptr || fstat(fileno(input.file), &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    const long at = std::ftell(input.file);
    if (at < 0 || status.st_size < at)
        return -1;
    return int64_t(status.st_size - at) / int64_t(y4mFrameBytes(input.format) + 6);
}

void Y4mInput_close(Y4mInput &input) {
    if (input.file != nullptr && input.ownsFile)
        std::fclose(input.file);
    input.file = nullptr;
    input.ownsFile = false;
}

bool writeY4mHeader(FILE *file, const Y4mFormat &format, std::string &error) {
    const bool rateKnown = format.rateNumerator != 0 && format.rateDenominator != 0;
    char aspect[32] = "";
    if (format.aspectNumerator != 0 && format.aspectDenominator != 0)
        std::snprintf(aspect, sizeof aspect, " A%u:%u", format.aspectNumerator, format.aspectDenominator);
    if (std::fprintf(file, "YUV4MPEG2 W%d H%d F%u:%u Ip%s C420jpeg\n", format.width, format.height,
                     rateKnown ? format.rateNumerator : 30u, rateKnown ? format.rateDenominator : 1u, aspect) < 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

bool writeY4mFrame(FILE *file, int32_t width, int32_t height, const uint8_t *y, int32_t yStride,
                   const uint8_t *u, const uint8_t *v, int32_t chromaStride, std::string &error) {
    bool ok = std::fwrite("FRAME\n", 1, 6, file) == 6;
    const auto writePlane = [&](const uint8_t *plane, int32_t stride, int32_t planeWidth, int32_t rows) {
        for (int32_t row = 0; ok && row < rows; ++row)
            ok = std::fwrite(plane + std::ptrdiff_t(row) * stride, 1, size_t(planeWidth), file) == size_t(planeWidth);
    };
    writePlane(y, yStride, width, height);
    writePlane(u, chromaStride, y4mChromaWidth(width), y4mChromaHeight(height));
    writePlane(v, chromaStride, y4mChromaWidth(width), y4mChromaHeight(height));
    if (!ok)
        error = std::strerror(errno);
    return ok;
}

} // namespace tavp6tool
