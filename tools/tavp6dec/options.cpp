// SPDX-License-Identifier: BSD-2-Clause
#include "tavp6dec/options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tavp6/tavp6.h"

namespace tavp6tool {
namespace {

constexpr OptionDefinition kOptions[] = {
    {"input", 'i', true},     {"output", 'o', true},     {"muxer", 0, true},
    {"alpha", 0, true},       {"md5", 0, false},         {"framemd5", 0, false},
    {"verify", 0, true},      {"null", 0, false},        {"info", 0, false},
    {"frames", 0, true},      {"frametimes", 0, true},   {"limit", 0, true},
    {"skip", 0, true},        {"even", 0, false},        {"size-limit", 0, true},
    {"flip", 0, false},       {"cpu-mask", 0, true},     {"strict", 0, false},
    {"summary", 0, false},    {"quiet", 'q', false},     {"help", 'h', false},
    {"version", 0, false},
};

bool parseCount(const char *text, int64_t &count) {
    char *end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 0 || !std::isdigit(uint8_t(text[0])))
        return false;
    count = value;
    return true;
}

// Decimal, 0x hexadecimal or negative; any 32-bit pattern.
bool parseMaskNumber(const std::string &text, int32_t &mask) {
    char *end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0' || value < INT32_MIN || value > UINT32_MAX)
        return false;
    mask = int32_t(uint32_t(value));
    return true;
}

constexpr struct {
    const char *name;
    int32_t bits;
} kCpuNames[] = {
    {"portable", TAVP6_CPU_PORTABLE}, {"mmx", TAVP6_CPU_MMX},   {"sse", TAVP6_CPU_SSE},
    {"sse2", TAVP6_CPU_SSE2},         {"avx2", TAVP6_CPU_AVX2}, {"all", TAVP6_CPU_ALL},
};

// Names joined by '+' ("sse2+avx2"), or a number.
bool parseMask(const std::string &text, int32_t &mask) {
    if (!text.empty() && (std::isdigit(uint8_t(text[0])) || text[0] == '-'))
        return parseMaskNumber(text, mask);
    mask = 0;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t plus = std::min(text.find('+', start), text.size());
        const std::string word = text.substr(start, plus - start);
        bool known = false;
        for (const auto &cpu : kCpuNames) {
            if (word == cpu.name) {
                mask |= cpu.bits;
                known = true;
            }
        }
        if (!known)
            return false;
        start = plus + 1;
    }
    return true;
}

bool looksLikeFrameList(const char *text) {
    if (std::strcmp(text, "all") == 0)
        return true;
    if (!std::isdigit(uint8_t(text[0])))
        return false;
    for (const char *c = text; *c != '\0'; ++c) {
        if (!std::isdigit(uint8_t(*c)) && *c != ',' && *c != '-')
            return false;
    }
    return true;
}

// "0,10,100-120"; "all" selects every frame.
bool parseFrameList(const std::string &text, std::vector<FrameRange> &ranges) {
    ranges.clear();
    if (text == "all")
        return true;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, comma - start);
        const size_t dash = item.find('-');
        FrameRange range{};
        const std::string first = item.substr(0, dash);
        const std::string last = dash == std::string::npos ? first : item.substr(dash + 1);
        if (!parseCount(first.c_str(), range.first) || !parseCount(last.c_str(), range.last) ||
            range.last < range.first)
            return false;
        ranges.push_back(range);
        start = comma + 1;
    }
    return true;
}

bool parseSize(const std::string &text, int32_t &width, int32_t &height) {
    const size_t x = text.find('x');
    int64_t w = 0, h = 0;
    if (x == std::string::npos || !parseCount(text.substr(0, x).c_str(), w) ||
        !parseCount(text.substr(x + 1).c_str(), h) || w < 1 || h < 1 || w > INT32_MAX || h > INT32_MAX)
        return false;
    width = int32_t(w);
    height = int32_t(h);
    return true;
}

bool isHexMd5(std::string &text) {
    if (text.size() != 32)
        return false;
    for (char &c : text) {
        if (!std::isxdigit(uint8_t(c)))
            return false;
        c = char(std::tolower(uint8_t(c)));
    }
    return true;
}

constexpr const char *kMuxers[] = {"y4m", "yuv", "md5", "png", "null"};

struct Parser : OptionParserBase {
    Options &options;

    bool setInput(const char *value) { return setInputName(options.input, value, error); }

    // Applies one option; `shown` is how the user wrote its name.
    bool apply(const OptionDefinition &definition, const std::string &shown, const char *value) {
        const std::string name = definition.longName;
        if (name == "input")
            return setInput(value);
        if (name == "output")
            return setName(options.output, shown, value);
        if (name == "alpha")
            return setName(options.alphaOutput, shown, value);
        if (name == "frametimes")
            return setName(options.frameTimes, shown, value);
        if (name == "muxer") {
            for (const char *muxer : kMuxers) {
                if (std::strcmp(value, muxer) == 0) {
                    options.muxer = value;
                    return true;
                }
            }
            return fail(std::string("--muxer needs one of y4m, yuv, md5, png or null, not '") + value + "'");
        }
        if (name == "verify") {
            options.verifyMd5 = value;
            if (!isHexMd5(options.verifyMd5))
                return fail(std::string("--verify needs an MD5 of 32 hexadecimal digits, not '") + value + "'");
            return true;
        }
        if (name == "frames") {
            options.infoFrames = true;
            if (value == nullptr)
                return true;
            options.frameList = true;
            if (!parseFrameList(value, options.frames))
                return fail(std::string("--frames needs a list such as 0,10,100-120, not '") + value + "'");
            return true;
        }
        if (name == "limit" || name == "skip") {
            if (!parseCount(value, name == "limit" ? options.limit : options.skip))
                return fail("--" + name + " needs a count, not '" + value + "'");
            return true;
        }
        if (name == "size-limit") {
            if (!parseSize(value, options.sizeLimitWidth, options.sizeLimitHeight))
                return fail(std::string("--size-limit needs WIDTHxHEIGHT, not '") + value + "'");
            return true;
        }
        if (name == "cpu-mask") {
            if (!parseMask(value, options.cpuMask))
                return fail(std::string("--cpu-mask needs a number or names such as sse2+avx2 (portable, mmx, "
                                        "sse, sse2, avx2, all), not '") +
                            value + "'");
            return true;
        }
        bool *flag = name == "md5"        ? &options.md5
                     : name == "framemd5" ? &options.frameMd5
                     : name == "null"     ? &options.null
                     : name == "info"     ? &options.info
                     : name == "even"     ? &options.even
                     : name == "flip"     ? &options.flip
                     : name == "strict"   ? &options.strict
                     : name == "summary"  ? &options.summary
                     : name == "quiet"    ? &options.quiet
                                          : nullptr;
        if (flag != nullptr)
            *flag = true;
        return true;
    }
};

} // namespace

bool printUsage(FILE *to) {
    return writeUsage(
        to,
        "usage: tavp6dec [options] FILE    (or -i FILE; '-' reads standard input)\n"
        "Decodes the VP6 video of FILE (FLV, AVI or IVF, recognised by content).\n"
        "\n"
        "Outputs (at least one):\n"
        "  -o, --output OUT    write the decoded frames; the format comes from the name\n"
        "                      (.y4m, .yuv raw I420, .md5 the MD5 of all frames, .png)\n"
        "                      or from --muxer; '-' writes y4m to standard output.\n"
        "                      %n (or %05n, %5) the frame number, %w %h the size make\n"
        "                      one file per frame: -o frames/%05n.png\n"
        "      --muxer NAME    y4m, yuv, md5, png or null, whatever the name of OUT\n"
        "      --alpha OUT     write the alpha plane of a stream with alpha (y4m Cmono,\n"
        "                      grey PNG, raw, md5)\n"
        "      --md5           print one MD5 over all decoded frames (I420)\n"
        "      --framemd5      print 'index status md5' for every decode call (with alpha\n"
        "                      a fourth column: the alpha plane's MD5)\n"
        "      --verify MD5    compare the MD5 of all frames; exit 1 if it differs\n"
        "      --frametimes F  write each frame's decode time in microseconds to F\n"
        "      --null          decode only\n"
        "      --info          describe the file; with --frames, every frame too\n"
        "\n"
        "Options:\n"
        "      --frames LIST   output only these frames, e.g. 0,10,100-120\n"
        "      --limit N       decode at most N frames (after the skipped ones)\n"
        "      --skip N        decode the first N frames without output; they still\n"
        "                      serve as references for the frames after them\n"
        "      --even          round an odd width or height up to even in -o and --alpha\n"
        "                      with the decoded pixels beside the picture\n"
        "      --size-limit WxH refuse pictures wider or taller than this\n"
        "      --flip          decode into bottom-up storage; -o and --alpha then write\n"
        "                      the rows in memory order (the picture upside down);\n"
        "                      checksums always read the picture from its top row\n"
        "      --cpu-mask MASK processor features to use: portable, mmx, sse, sse2,\n"
        "                      avx2, all, joined with '+' (sse2+avx2), or a number\n"
        "      --strict        stop with an error at the first frame that fails\n"
        "      --summary       print frames, time and frames per second at the end\n"
        "  -q, --quiet         no progress line and no warnings\n"
        "  -h, --help          print this help\n"
        "      --version       print the version\n"
        "  --                  ends the options: the next word is the input file\n"
        "\n"
        "Exit status: 0 done, 1 a file could not be read or written, no frame was\n"
        "decoded, --verify found another MD5, a picture exceeded --size-limit or\n"
        "(--strict) a frame failed, 2 the command line is wrong.\n");
}

CommandLine parseCommandLine(int argc, char **argv, Options &options, std::string &error) {
    options = Options{};
    Parser parser{{error}, options};
    CommandLineHandlers handlers = handlersFor(parser);
    // --frames alone (before a word that is not a list) is a flag.
    handlers.optionalValue = [](const OptionDefinition &definition, const char *next) {
        return std::strcmp(definition.longName, "frames") == 0 && (next == nullptr || looksLikeFrameList(next));
    };
    const CommandLine walked = walkCommandLine(argc, argv, kOptions, handlers, error);
    if (walked != CommandLine::Run)
        return walked;
    if (options.input.empty()) {
        error = "no input file";
        return CommandLine::Invalid;
    }
    if (options.output.empty() && options.alphaOutput.empty() && !options.md5 && !options.frameMd5 &&
        !options.null && !options.info && options.verifyMd5.empty() && options.frameTimes.empty() &&
        options.muxer != "null") {
        error = "nothing to do: give -o OUT, --md5, --framemd5, --verify MD5, --null, --alpha OUT or --info";
        return CommandLine::Invalid;
    }
    auto toStdout = [](const std::string &name) { return name == "-" || name == "/dev/stdout"; };
    const bool framesToStdout = toStdout(options.output) || toStdout(options.alphaOutput);
    if (framesToStdout && (options.md5 || options.frameMd5 || options.info || toStdout(options.frameTimes))) {
        error = "-o - writes frames to standard output; it cannot share it with checksums, --info or --frametimes";
        return CommandLine::Invalid;
    }
    if (toStdout(options.output) && toStdout(options.alphaOutput)) {
        error = "-o and --alpha cannot both write to standard output";
        return CommandLine::Invalid;
    }
    if (options.infoFrames && !options.info && !options.frameList) {
        error = "--frames needs a list such as 0,10,100-120 (or comes with --info)";
        return CommandLine::Invalid;
    }
    return CommandLine::Run;
}

bool isSelected(const Options &options, int64_t index) {
    if (options.frames.empty())
        return true;
    for (const FrameRange &range : options.frames) {
        if (index >= range.first && index <= range.last)
            return true;
    }
    return false;
}

int64_t lastSelected(const Options &options) {
    int64_t last = -1;
    for (const FrameRange &range : options.frames)
        last = std::max(last, range.last);
    return last;
}

} // namespace tavp6tool
