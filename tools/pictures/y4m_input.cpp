// SPDX-License-Identifier: BSD-2-Clause
#include "pictures/y4m_input.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include <sys/stat.h>

namespace tavp6tool {
namespace {

// Reads YUV4MPEG2 streams or headerless I420 frames through stdio into packed 8-bit 4:2:0
// pictures, and writes such pictures out as y4m. Opening fills a Y4mFormat, from the header line
// or from a given size, and each later read takes its byte count and conversion from that format.
// A read goes through the frame line, then the sample bytes, then convertFrame when y4mConversion
// names a conversion. The position lives in the FILE, so reads follow one another between a
// successful open and Y4mInput_close. Failures come back with a message in `error`.
constexpr char kMagic[] = "YUV4MPEG2";
// Leaves out the terminating zero that sizeof counts, so 9 characters are compared.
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
        // Quotes and backslashes are escaped too, so the input cannot be mistaken for the closing
        // quote or an escape: a tab becomes \x09, a quote \x22.
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            out += char(c);
        } else {
            // Room for the four characters of \xNN and the terminating zero. The unsigned char
            // above keeps bytes from 0x80 up from being sign-extended into longer numbers.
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

// Leaves `at` on the first byte that is not a digit, so the caller decides what may follow. False,
// with a value of 0, when there is no digit; a sign or a blank is not one.
bool parseNumber(const char *&at, const char *end, uint64_t &value) {
    const char *start = at;
    uint64_t number = 0;
    // Clamping after each digit keeps the arithmetic within 64 bits however long the digits run,
    // as the number is at most 2^32 before it is multiplied by 10 again.
    while (at < end && *at >= '0' && *at <= '9')
        number = std::min(number * 10 + uint64_t(*at++ - '0'), kTooLarge);
    value = number;
    return at > start;
}

// "N:D" after the field letter.
bool parseRatio(const std::string &text, uint32_t &numerator, uint32_t &denominator) {
    // Skips the field letter, so the field must not be empty; parseY4mHeader passes over empty
    // ones.
    const char *at = text.data() + 1;
    const char *end = text.data() + text.size();
    uint64_t first = 0;
    uint64_t second = 0;
    if (!parseNumber(at, end, first) || at == end || *at != ':')
        return false;
    ++at;
    if (!parseNumber(at, end, second) || at != end || first >= kTooLarge || second >= kTooLarge)
        return false;
    // Written only once both numbers have passed, so "F25" or "F25:1x" leaves the caller's values
    // as they were.
    numerator = uint32_t(first);
    denominator = uint32_t(second);
    return true;
}

// A ratio field; 0:0 stands for unknown, other zeros are refused.
bool parseRatioField(const std::string &text, const char *what, const char *form, uint32_t &numerator,
                     uint32_t &denominator, std::string &error) {
    // Both zero or neither: F0:0 passes as unknown, F25:0 and F0:1 do not.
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
    // kTooLarge lies above every int32_t limit, so a number with too many digits fails here
    // instead of wrapping in the cast below.
    if (value == 0 || value > uint64_t(most)) {
        error = std::string(what) + " " + shown(text) + " is out of range (1 to " + std::to_string(most) + ")";
        return false;
    }
    size = int32_t(value);
    return true;
}

// The tags of a chroma format: 4:2:0 in its sitings, 4:2:2, 4:4:4 and
// mono, 8 bits a sample or more ("C420p10", "C444p12", "Cmono16").
bool parseChroma(const std::string &text, Y4mFormat &format, std::string &error) {
    const std::string tag = text.substr(1);
    const struct {
        const char *base;
        Y4mChroma chroma;
        bool depthAfterP; // "420p10"; mono takes its depth as it is ("mono16")
    } kBases[] = {{"420jpeg", Y4mChroma::Yuv420, false}, {"420paldv", Y4mChroma::Yuv420, false},
                  {"420mpeg2", Y4mChroma::Yuv420, false}, {"420", Y4mChroma::Yuv420, true},
                  {"422", Y4mChroma::Yuv422, true},       {"444", Y4mChroma::Yuv444, true},
                  {"mono", Y4mChroma::Mono, false}};
    // An entry that matches but cannot take what follows is passed over, so later entries still
    // get their turn. "C420p10" misses the three longer 420 names, matches "420" with "p10" left
    // and gives 10 bits. "C420jpeg10" fits no entry and ends in the error below.
    for (const auto &known : kBases) {
        const size_t length = std::strlen(known.base);
        if (tag.compare(0, length, known.base) != 0)
            continue;
        std::string depth = tag.substr(length);
        if (depth.empty()) {
            format.chroma = known.chroma;
            format.bitDepth = 8;
            return true;
        }
        // Three cases: entries with depthAfterP need the p, mono takes bare digits, and the sited
        // 4:2:0 names take no depth at all.
        if (known.depthAfterP && depth[0] == 'p')
            depth.erase(0, 1);
        else if (known.depthAfterP || known.chroma != Y4mChroma::Mono)
            continue;
        const char *at = depth.data();
        uint64_t bits = 0;
        if (!parseNumber(at, depth.data() + depth.size(), bits) || at != depth.data() + depth.size())
            continue;
        // A well-formed depth out of range ends the search at once, so that the message can name
        // it.
        if (bits < 8 || bits > 16) {
            error = "chroma format " + shown(text) + " has " + std::to_string(bits) +
                    " bits a sample; 8 to 16 are read";
            return false;
        }
        format.chroma = known.chroma;
        format.bitDepth = int32_t(bits);
        return true;
    }
    error = "chroma format " + shown(text) + " is not one that is read: 4:2:0 (C420jpeg, C420paldv, "
            "C420mpeg2, C420), 4:2:2 (C422), 4:4:4 (C444) or Cmono, of 8 to 16 bits (C420p10, Cmono16)";
    return false;
}

bool parseInterlacing(const std::string &text, std::string &error) {
    // An unknown interlacing (I?) is read as progressive.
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

// Tells a failed read from a plain end of input, which getc and fread report alike. True means
// that there was an error, the reverse of the parsing helpers. Where errno is 0 although the
// stream is marked as failed, EIO supplies the text.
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
        // A last line without its newline counts as unfinished too. Callers then look at `line`:
        // empty means that nothing was left to read.
        if (c == EOF)
            return false;
        if (c == '\n')
            return true;
        // Tested after the newline, so a line of exactly `most` bytes still passes. The byte that
        // was too many is already gone from the stream.
        if (line.size() == most)
            return false;
        line += char(c);
    }
}

// The chroma planes' size as the file holds them.
void fileChromaSize(const Y4mFormat &format, int32_t &width, int32_t &height) {
    // Only 4:4:4 keeps the full width and only 4:2:0 halves the height, so 4:2:2 comes out half as
    // wide and full height.
    width = format.chroma == Y4mChroma::Yuv444 ? format.width : y4mChromaWidth(format.width);
    height = format.chroma == Y4mChroma::Yuv420 ? y4mChromaHeight(format.height) : format.height;
    // Empty planes make y4mFrameBytes count the luma alone.
    if (format.chroma == Y4mChroma::Mono)
        width = height = 0;
}

// The sum of `count` samples in 8 to 16 bits as one 8-bit sample: their
// mean, rounded (`shift` = log2(count) + bits - 8).
uint8_t roundedSample(uint32_t sum, int shift) {
    // Adding half the divisor rounds to the nearest value. One 10-bit sample of 514 gives (514 +
    // 2) >> 2 = 129, while 1023 gives 256 and is held at 255. A shift of 0 is kept apart because
    // shifting by -1 is undefined.
    const uint32_t value = shift > 0 ? (sum + (1u << (shift - 1))) >> shift : sum;
    return uint8_t(std::min<uint32_t>(value, 255));
}

// A frame as the file holds it (`in`: 4:2:2, 4:4:4 or more than 8 bits) as
// an 8-bit 4:2:0 picture: the luma rounded, the chroma the mean of the
// samples each 4:2:0 sample covers (the last row and column of an odd size
// standing for the one past them).
void convertFrame(const Y4mFormat &format, const uint8_t *in, Y4mPicture &picture) {
    const bool wide = format.bitDepth > 8;
    const int depthShift = format.bitDepth - 8;
    // The index counts samples, not bytes, so wide input doubles it. The low byte comes first
    // whatever the machine's own order: 0x01 0x02 reads as 0x0201.
    const auto sampleAt = [in, wide](size_t index) {
        return wide ? uint32_t(in[2 * index]) | uint32_t(in[2 * index + 1]) << 8 : uint32_t(in[index]);
    };
    const size_t luma = size_t(format.width) * size_t(format.height);
    // The caller has already sized picture.samples for the whole 4:2:0 picture; everything below
    // writes through plain pointers.
    uint8_t *out = picture.samples.data();
    for (size_t i = 0; i < luma; ++i)
        out[i] = roundedSample(sampleAt(i), depthShift);
    const int32_t chromaWidth = y4mChromaWidth(format.width), chromaHeight = y4mChromaHeight(format.height);
    uint8_t *chroma = out + luma;
    // 128 is neutral chroma, which leaves the picture grey.
    if (format.chroma == Y4mChroma::Mono) {
        std::fill(chroma, chroma + 2 * size_t(chromaWidth) * size_t(chromaHeight), uint8_t{128});
        return;
    }
    int32_t fileWidth = 0, fileHeight = 0;
    fileChromaSize(format, fileWidth, fileHeight);
    // A file plane that already has the target size is walked one by one. That includes 4:4:4 of
    // width 1, where both chroma widths are 1.
    const int32_t stepX = fileWidth == chromaWidth ? 1 : 2, stepY = fileHeight == chromaHeight ? 1 : 2;
    // Each halved direction doubles the samples in a sum and so adds one bit: 10-bit 4:4:4 adds up
    // four samples and shifts by 2 + 1 + 1 = 4.
    const int shift = depthShift + (stepX == 2) + (stepY == 2);
    for (int32_t plane = 0; plane < 2; ++plane) {
        // Located by the file's plane size, in samples. The output pointer `chroma` just runs on
        // from U into V and is not reset.
        const size_t base = luma + size_t(plane) * size_t(fileWidth) * size_t(fileHeight);
        for (int32_t y = 0; y < chromaHeight; ++y) {
            // With 4:4:4 of height 5, the last chroma row has top 4 and bottom min(5, 4) = 4. Row
            // 4 is added twice, so the divisor still fits.
            const int32_t top = y * stepY, bottom = std::min(top + stepY - 1, fileHeight - 1);
            for (int32_t x = 0; x < chromaWidth; ++x) {
                const int32_t left = x * stepX, right = std::min(left + stepX - 1, fileWidth - 1);
                uint32_t sum = 0;
                const auto addRow = [&](int32_t row) {
                    const size_t at = base + size_t(row) * size_t(fileWidth);
                    sum += sampleAt(at + size_t(left));
                    // When columns are not paired, right equals left and would be counted twice.
                    if (stepX == 2)
                        sum += sampleAt(at + size_t(right));
                };
                addRow(top);
                if (stepY == 2)
                    addRow(bottom);
                *chroma++ = roundedSample(sum, shift);
            }
        }
    }
}

} // namespace

// A 4x4 picture in 10-bit 4:2:2 has 16 luma and 2 * 2 * 4 chroma samples, 32 in all, and so takes
// 64 bytes.
size_t y4mFrameBytes(const Y4mFormat &format) {
    int32_t chromaWidth = 0, chromaHeight = 0;
    fileChromaSize(format, chromaWidth, chromaHeight);
    const size_t samples = size_t(format.width) * size_t(format.height) + 2 * size_t(chromaWidth) * size_t(chromaHeight);
    return format.bitDepth > 8 ? 2 * samples : samples;
}

// Y4mInput_read takes an empty text as the sign that samples can go straight into the picture, so
// a format that needs convertFrame must give some text here. 8-bit mono gives none, as the reader
// fills in its chroma itself.
std::string y4mConversion(const Y4mFormat &format) {
    std::string how;
    if (format.chroma == Y4mChroma::Yuv422)
        how = "4:2:2 to 4:2:0 by the mean of each vertical pair of chroma samples";
    else if (format.chroma == Y4mChroma::Yuv444)
        how = "4:4:4 to 4:2:0 by the mean of each 2x2 block of chroma samples";
    if (format.bitDepth > 8)
        how += (how.empty() ? "" : ", ") + std::to_string(format.bitDepth) + " bits a sample to 8, rounded";
    return how;
}

bool parseY4mHeader(const char *line, size_t length, Y4mFormat &format, std::string &error) {
    // Fields the header leaves out keep these defaults: 4:2:0, 8 bits, rate and aspect unknown.
    // After a failure `format` may hold the fields parsed so far.
    format = Y4mFormat{};
    // The length is tested first, so memcmp stays inside the line. The byte after the magic must
    // be a space, which refuses "YUV4MPEG20".
    if (length < kMagicLength || std::memcmp(line, kMagic, kMagicLength) != 0 ||
        (length > kMagicLength && line[kMagicLength] != ' ')) {
        error = "not a y4m stream: it starts with " + shown(line, length) + ", not \"YUV4MPEG2 \"";
        return false;
    }
    bool haveWidth = false;
    bool haveHeight = false;
    size_t at = kMagicLength;
    while (at < length) {
        // With no further space, find gives the end of the line; `at` then becomes length + 1 and
        // ends the loop.
        const size_t end = std::find(line + at, line + length, ' ') - line;
        const std::string field(line + at, end - at);
        at = end + 1;
        // The first round starts on the space behind the magic and lands here, as doubled spaces
        // do.
        if (field.empty())
            continue;
        bool ok = true;
        // A field given twice takes its later value.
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
            ok = parseChroma(field, format, error);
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
    // The reset leaves ownsFile false, which is why Y4mInput_close does not close a caller's
    // stream. Y4mInput_open sets it afterwards for a file of its own.
    input = Y4mInput{};
    input.file = file;
    input.name = name;
    std::string line;
    if (!readLine(file, kMostHeaderBytes, line)) {
        // Looked at first, because a read error can also leave the line empty or short.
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
    // ownsFile is still false here, so Y4mInput_close would not close this file. It is closed on
    // the spot and the pointer cleared, so that nothing uses it again.
    if (!Y4mInput_openStream(input, file, path, error)) {
        std::fclose(file);
        input.file = nullptr;
        return false;
    }
    input.ownsFile = true;
    return true;
}

bool Y4mInput_openRaw(Y4mInput &input, const std::string &path, int32_t width, int32_t height,
                      std::string &error) {
    input = Y4mInput{};
    // No header parse checks the size of raw input, so the limits of parseY4mHeader are applied
    // here.
    if (width < 1 || height < 1 || width > kY4mMaxWidth || height > kY4mMaxHeight) {
        error = path + ": a raw picture of " + std::to_string(width) + "x" + std::to_string(height) +
                " is out of range (1x1 to " + std::to_string(kY4mMaxWidth) + "x" + std::to_string(kY4mMaxHeight) + ")";
        return false;
    }
    if (path == "-") {
        input.file = stdin;
        input.name = "standard input";
    } else {
        input.file = std::fopen(path.c_str(), "rb");
        if (input.file == nullptr) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
        input.ownsFile = true;
        input.name = path;
    }
    input.raw = true;
    // The defaults already say 8-bit 4:2:0, so only the size has to be filled in.
    input.format.width = width;
    input.format.height = height;
    return true;
}

Y4mRead Y4mInput_read(Y4mInput &input, Y4mPicture &picture, std::string &error) {
    // Counted from 1 for the messages. framesRead takes this value only after a whole frame.
    const int64_t number = input.framesRead + 1;
    const std::string where = input.name + ": frame " + std::to_string(number);
    if (!input.raw) {
        std::string line;
        if (!readLine(input.file, kMostFrameLineBytes, line)) {
            if (readError(input, error))
                return Y4mRead::Error;
            // Nothing before the end of the input is the regular end; part of a frame line is an
            // error.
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
    }
    const Y4mFormat &format = input.format;
    // The bytes in the file and in the picture differ for converted input and for mono: 4x4 in
    // 8-bit mono reads 16 bytes but fills 16 + 2 * 2 * 2 = 24.
    const size_t fileBytes = y4mFrameBytes(format);
    const size_t lumaBytes = size_t(format.width) * size_t(format.height);
    const size_t pictureBytes = lumaBytes + 2 * size_t(y4mChromaWidth(format.width)) *
                                                size_t(y4mChromaHeight(format.height));
    picture.width = format.width;
    picture.height = format.height;
    // Samples the reader converts are read apart, then converted.
    const bool converted = !y4mConversion(format).empty();
    std::vector<uint8_t> &bytes = converted ? input.fileSamples : picture.samples;
    // A buffer of the right size from the frame before is used again. Otherwise it is emptied and
    // reserved whole, so the resizes in the loop do not move samples already read.
    if (bytes.size() != (converted ? fileBytes : pictureBytes)) {
        bytes.clear();
        bytes.reserve(converted ? fileBytes : pictureBytes);
    }
    for (size_t have = 0; have < fileBytes;) {
        // A 1280x720 frame in 8-bit 4:2:0 has 1382400 bytes, read as 1048576 and then 333824.
        const size_t step = std::min(kReadStep, fileBytes - have);
        if (bytes.size() < have + step)
            bytes.resize(have + step);
        const size_t got = std::fread(bytes.data() + have, 1, step, input.file);
        have += got;
        if (got < step) {
            if (readError(input, error))
                return Y4mRead::Error;
            // Raw frames end where the input does.
            if (input.raw && have == 0)
                return Y4mRead::End;
            error = where + " is cut short: " + std::to_string(have) + " of " + std::to_string(fileBytes) + " bytes";
            return Y4mRead::Error;
        }
    }
    if (converted) {
        // Has to come before convertFrame, which does not grow the vector.
        picture.samples.resize(pictureBytes);
        convertFrame(format, bytes.data(), picture);
    } else {
        // Mono has read only the luma so far. This adds the chroma bytes, and the fill also sets
        // them anew in a picture used before.
        picture.samples.resize(pictureBytes);
        if (format.chroma == Y4mChroma::Mono)
            std::fill(picture.samples.begin() + std::ptrdiff_t(lumaBytes), picture.samples.end(), uint8_t{128});
    }
    input.framesRead = number;
    return Y4mRead::Frame;
}

int64_t Y4mInput_framesLeft(const Y4mInput &input) {
    struct stat status;
    if (input.file == nullptr || fstat(fileno(input.file), &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    // ftell allows for what stdio has buffered, so the count starts at the next byte the reader
    // will get.
    const long at = std::ftell(input.file);
    if (at < 0 || status.st_size < at)
        return -1;
    // 6 is the length of "FRAME" with its newline. A 176x144 frame in 8-bit 4:2:0 takes 38016 + 6
    // = 38022 bytes, and the division drops an incomplete last one. Frame lines with fields of
    // their own make this an estimate.
    return int64_t(status.st_size - at) / int64_t(y4mFrameBytes(input.format) + (input.raw ? 0 : 6));
}

void Y4mInput_close(Y4mInput &input) {
    // A second close finds the pointer cleared and does nothing.
    if (input.file != nullptr && input.ownsFile)
        std::fclose(input.file);
    input.file = nullptr;
    input.ownsFile = false;
}

bool writeY4mHeader(FILE *file, const Y4mFormat &format, std::string &error) {
    const bool rateKnown = format.rateNumerator != 0 && format.rateDenominator != 0;
    // Fits the longest case: two ten-digit numbers take 24 bytes with the terminating zero.
    char aspect[32] = "";
    if (format.aspectNumerator != 0 && format.aspectDenominator != 0)
        std::snprintf(aspect, sizeof aspect, " A%u:%u", format.aspectNumerator, format.aspectDenominator);
    // The chroma tag is fixed, whatever format.chroma and format.bitDepth say, because
    // writeY4mFrame writes 8-bit 4:2:0 planes.
    if (std::fprintf(file, "YUV4MPEG2 W%d H%d F%u:%u Ip%s C420jpeg\n", format.width, format.height,
                     rateKnown ? format.rateNumerator : 30u, rateKnown ? format.rateDenominator : 1u, aspect) < 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

bool writeY4mFrame(FILE *file, int32_t width, int32_t height, const uint8_t *y, int32_t yStride,
                   const uint8_t *u, const uint8_t *v, int32_t chromaStride, std::string &error) {
    // `ok` is shared with writePlane: after the first failed write the remaining rows and planes
    // are skipped, so errno below still belongs to that write.
    bool ok = std::fwrite("FRAME\n", 1, 6, file) == 6;
    const auto writePlane = [&](const uint8_t *plane, int32_t stride, int32_t planeWidth, int32_t rows) {
        // Only planeWidth bytes of a row go out, which drops any padding. The offset is computed
        // as ptrdiff_t, so large planes do not overflow 32 bits.
        for (int32_t row = 0; ok && row < rows; ++row)
            ok = std::fwrite(plane + std::ptrdiff_t(row) * stride, 1, size_t(planeWidth), file) == size_t(planeWidth);
    };
    writePlane(y, yStride, width, height);
    // Chroma sizes round up: a 5x3 picture has chroma planes of 3x2.
    writePlane(u, chromaStride, y4mChromaWidth(width), y4mChromaHeight(height));
    writePlane(v, chromaStride, y4mChromaWidth(width), y4mChromaHeight(height));
    if (!ok)
        error = std::strerror(errno);
    return ok;
}

} // namespace tavp6tool
