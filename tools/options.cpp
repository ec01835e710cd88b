// SPDX-License-Identifier: BSD-2-Clause
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "options.h"

namespace tavp6tool {
namespace {

// Turns the command line into an Options record, or into an error text that says what is wrong
// with it. parseCommandLine walks argv once from left to right, lets splitArgument separate a name
// from a value joined to it by '=', and sends numbers through the two strict parsers, which refuse
// empty text, trailing characters and overflow. Rules that concern several options together are
// checked after the walk, so the order of the options does not matter to them. The usage text is
// kept apart from the parser and has to be changed along with it.
bool parseCount(const char *text, int64_t &count) {
    char *end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 0)
        return false;
    count = value;
    return true;
}

// Decimal, 0x hexadecimal or negative; any 32-bit pattern.
bool parseMask(const char *text, int32_t &mask) {
    // strtoll sets errno on overflow but does not clear it on success, so an old error has to be
    // wiped first. Base 0 lets the prefix choose the base, which also means a leading 0 reads as
    // octal: "010" is 8.
    char *end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || value < INT32_MIN || value > UINT32_MAX)
        return false;
    // Going through uint32_t keeps the bit pattern: "0xffffffff" and "-1" both become -1, and
    // "0x80000000" becomes INT32_MIN.
    mask = int32_t(uint32_t(value));
    return true;
}

// "--name=value" and "--name value" are both accepted.
struct Argument {
    // The name keeps its leading dashes; for an argument that is not split it is the whole
    // argument.
    std::string name;
    // Null means that no '=' was found, which differs from the empty text of "--name=". It points
    // into argv and is not owned.
    const char *inlineValue = nullptr;
};

// Splits at the first '=', so "--output=a=b.y4m" gives "--output" and "a=b.y4m". Arguments without
// two leading dashes stay whole, which keeps a file name such as "a=b.flv" intact.
Argument splitArgument(const char *arg) {
    Argument argument;
    const char *equals = std::strncmp(arg, "--", 2) == 0 ? std::strchr(arg, '=') : nullptr;
    if (equals != nullptr) {
        argument.name.assign(arg, size_t(equals - arg));
        argument.inlineValue = equals + 1;
    } else {
        argument.name = arg;
    }
    return argument;
}

} // namespace

// The caller picks the stream. The text goes through fputs and not a printf function, so a percent
// sign in it would need no doubling.
void printUsage(FILE *to) {
    std::fputs(
        "usage: tavp6dec [options] FILE    (or -i FILE)\n"
        "Decodes the VP6 video of FILE (FLV, AVI or IVF, recognised by content).\n"
        "\n"
        "Outputs (at least one):\n"
        "  -o, --output OUT    write the decoded frames: OUT ending in .y4m as YUV4MPEG2,\n"
        "                      any other name as raw I420; '-' writes YUV4MPEG2 to\n"
        "                      standard output; y4m keeps the first frame's size and\n"
        "                      cuts or pads frames of another size to it\n"
        "      --md5           print one MD5 over all decoded frames (I420)\n"
        "      --framemd5      print 'index status md5' for every decode call\n"
        "      --null          decode only\n"
        "      --alpha OUT     write the alpha stream of a file with alpha as YUV4MPEG2\n"
        "      --info          describe the file and its frames without decoding\n"
        "\n"
        "Options:\n"
        "      --limit N       decode at most N frames (after the skipped ones)\n"
        "      --skip N        decode the first N frames without output; they still\n"
        "                      serve as references for the frames after them\n"
        "      --flip          decode into bottom-up storage; -o and --alpha then write\n"
        "                      the rows in memory order (the picture upside down);\n"
        "                      checksums always read the picture from its top row\n"
        "      --cpu-mask MASK processor feature mask (-1 all, 0 portable code only)\n"
        "      --strict        stop with an error at the first frame that fails\n"
        "      --summary       print frames, time and frames per second at the end\n"
        "  -q, --quiet         no progress line and no warnings\n"
        "  -h, --help          print this help\n"
        "      --version       print the version\n"
        "\n"
        "Exit status: 0 done, 1 a file could not be read or written or (--strict) a\n"
        "frame failed, 2 the command line is wrong.\n",
        to);
}

// The first problem met from the left decides the result. On Help, Version or Invalid, options may
// be filled in part, so it is meant for use after Run; error is set on the Invalid paths.
CommandLine parseCommandLine(int argc, char **argv, Options &options, std::string &error) {
    // Starts from the defaults, so nothing from an earlier call survives.
    options = Options{};
    for (int i = 1; i < argc; ++i) {
        const Argument argument = splitArgument(argv[i]);
        const std::string &name = argument.name;
        // The value of an option that takes one.
        auto value = [&](const char *&text) {
            // A joined value wins and leaves the next argument alone.
            if (argument.inlineValue != nullptr) {
                text = argument.inlineValue;
                return true;
            }
            if (i + 1 >= argc) {
                error = name + " needs a value";
                return false;
            }
            // Moves the loop's own index, so the value is not parsed again as an option. It is
            // taken even if it starts with a dash, which is what makes "--cpu-mask -1" and "-o -"
            // work.
            text = argv[++i];
            return true;
        };
        const char *text = nullptr;
        if (name == "-h" || name == "--help") {
            // Returns at once, so help needs neither an input file nor an output.
            return CommandLine::Help;
        } else if (name == "--version") {
            return CommandLine::Version;
        } else if (name == "-i" || name == "--input") {
            if (!value(text))
                return CommandLine::Invalid;
            // The same test guards the positional form below, so "-i a.flv b.flv" fails just like
            // "a.flv b.flv". A repeated -o, in contrast, replaces the earlier name.
            if (!options.input.empty()) {
                error = "more than one input file";
                return CommandLine::Invalid;
            }
            options.input = text;
        } else if (name == "-o" || name == "--output") {
            if (!value(text))
                return CommandLine::Invalid;
            options.output = text;
        } else if (name == "--alpha") {
            if (!value(text))
                return CommandLine::Invalid;
            options.alphaOutput = text;
        } else if (name == "--limit" || name == "--skip") {
            if (!value(text))
                return CommandLine::Invalid;
            // Both fields are int64_t, so the conditional yields the field itself and parseCount
            // writes straight into it. A refused number leaves the default in place.
            if (!parseCount(text, name == "--limit" ? options.limit : options.skip)) {
                error = name + " needs a count, not '" + text + "'";
                return CommandLine::Invalid;
            }
        } else if (name == "--cpu-mask") {
            if (!value(text))
                return CommandLine::Invalid;
            if (!parseMask(text, options.cpuMask)) {
                error = std::string("--cpu-mask needs a number, not '") + text + "'";
                return CommandLine::Invalid;
            }
        } else if (name == "--md5") {
            options.md5 = true;
        } else if (name == "--framemd5") {
            options.frameMd5 = true;
        } else if (name == "--null") {
            options.null = true;
        } else if (name == "--info") {
            options.info = true;
        } else if (name == "--summary") {
            options.summary = true;
        } else if (name == "-q" || name == "--quiet") {
            options.quiet = true;
        } else if (name == "--strict") {
            options.strict = true;
        } else if (name == "--flip") {
            // The length test lets a lone "-" through as an input name instead of an unknown
            // option.
            options.flip = true;
        } else if (name.size() > 1 && name[0] == '-') {
            error = "unknown option " + name;
            return CommandLine::Invalid;
        } else if (!options.input.empty()) {
            error = "more than one input file";
            return CommandLine::Invalid;
        } else {
            options.input = name;
        }
    }
    if (options.input.empty()) {
        error = "no input file";
        return CommandLine::Invalid;
    }
    // --summary, --quiet, --strict, --flip and the frame limits change how a run behaves but
    // produce no output of their own, so they do not satisfy this check. --null counts, as
    // decoding is then the purpose.
    if (options.output.empty() && options.alphaOutput.empty() && !options.md5 &&
        !options.frameMd5 && !options.null && !options.info) {
        error = "nothing to do: give -o OUT, --md5, --framemd5, --null, --alpha OUT or --info";
        return CommandLine::Invalid;
    }
    // Covers both outputs: "--alpha - --md5" is refused just as "-o - --md5" is, because text
    // between the frames would break the stream for its reader.
    const bool outputToStdout = options.output == "-" || options.alphaOutput == "-";
    if (outputToStdout && (options.md5 || options.frameMd5 || options.info)) {
        error = "-o - writes frames to standard output; it cannot share it with checksums";
        return CommandLine::Invalid;
    }
    // Two YUV4MPEG2 streams in one pipe could not be told apart.
    if (options.output == "-" && options.alphaOutput == "-") {
        error = "-o and --alpha cannot both write to standard output";
        return CommandLine::Invalid;
    }
    return CommandLine::Run;
}

} // namespace tavp6tool
