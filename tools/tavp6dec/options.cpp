// SPDX-License-Identifier: BSD-2-Clause
#include "tavp6dec/options.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "sound/sound_output.h"

namespace tavp6tool {
namespace {

// A count from 0.
bool parseCount(const char *text, int64_t &count) {
    // A count starts at 0, so no accepted frame index is negative and lastSelected can keep -1 for
    // "no list".
    return parseNumber(text, 0, INT64_MAX, count);
}

// Whether the word after --frames is its list: a list, or a word meant as
// one (it names no file, so it is no input), which then gets a message of
// its own.  An option, "-" and a file are not.
bool looksLikeFrameList(const char *text) {
    // A word that begins with a digit counts as a list even if a file has that name, so --frames
    // 10 selects frame 10. The cast keeps char values above 127 in the range isdigit accepts.
    if (std::strcmp(text, "all") == 0 || std::isdigit(uint8_t(text[0])))
        return true;
    struct stat status;
    // With an existing clip.flv, "--frames clip.flv" gives false here and the word stays free to
    // be the input. A mistyped "--frames al" names no file, gives true, and reaches setFrames,
    // which rejects it with the --frames message.
    return text[0] != '-' && text[0] != '\0' && stat(text, &status) != 0;
}

// "0,10,100-120"; "all" selects every frame.
bool parseFrameList(const std::string &text, std::vector<FrameRange> &ranges) {
    // The result holds the items of this text alone. After a failure it may still hold the items
    // before the bad one.
    ranges.clear();
    // The empty vector stands for every frame in isSelected, so "all" adds no range.
    if (text == "all")
        return true;
    size_t start = 0;
    // For "0,10,100-120" (12 characters) start runs 0, 2, 5 and then 13, which ends the loop. The
    // comparison includes equality so that empty text or a trailing comma still gives an empty
    // item, which goes through parseCount like the others.
    while (start <= text.size()) {
        // Without a further comma find returns npos, and min turns that into the end of the text.
        const size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, comma - start);
        const size_t dash = item.find('-');
        FrameRange range{};
        // Without a dash the length is npos, which makes substr take the whole item.
        const std::string first = item.substr(0, dash);
        // A lone "10" becomes the range 10 to 10, and "100-120" splits into "100" and "120". Just
        // the first dash splits, so in "1-2-3" the second part is "2-3".
        const std::string last = dash == std::string::npos ? first : item.substr(dash + 1);
        // The order matters: both ends are parsed before they are compared. A reversed range such
        // as 120-100 fails the whole list.
        if (!parseCount(first.c_str(), range.first) || !parseCount(last.c_str(), range.last) ||
            range.last < range.first)
            return false;
        // Ranges stay in the order given, unsorted and possibly overlapping. isSelected and
        // lastSelected scan the whole vector and rely on no order.
        ranges.push_back(range);
        start = comma + 1;
    }
    return true;
}

// Checks and converts in one pass: on success text is in lower case, the form Options promises for
// verifyMd5. On failure the digits before the bad character may already be changed.
bool isHexMd5(std::string &text) {
    if (text.size() != 32)
        return false;
    for (char &c : text) {
        // The cast is needed because the ctype functions are undefined for negative char values
        // other than EOF.
        if (!std::isxdigit(uint8_t(c)))
            return false;
        c = char(std::tolower(uint8_t(c)));
    }
    return true;
}

// The names are spelled out again in the message of setMuxer and in kUsage, so a new muxer has to
// be added in three places.
constexpr const char *kMuxers[] = {"y4m", "yuv", "md5", "png", "null"};

using Call = OptionCall<Options>;

// The match is exact and case-sensitive, so "PNG" is refused. The setting changes only on a match.
bool setMuxer(Call &call) {
    for (const char *muxer : kMuxers) {
        if (std::strcmp(call.value, muxer) == 0) {
            call.settings.muxer = call.value;
            return true;
        }
    }
    return call.fail(std::string("--muxer needs one of y4m, yuv, md5, png or null, not '") + call.value + "'");
}

bool setVerify(Call &call) {
    // The value is copied first because isHexMd5 rewrites its argument. The message below quotes
    // call.value, which keeps the user's spelling.
    call.settings.verifyMd5 = call.value;
    if (!isHexMd5(call.settings.verifyMd5))
        return call.fail(std::string("--verify needs an MD5 of 32 hexadecimal digits, not '") + call.value + "'");
    return true;
}

// Alone, with --info: list the frames; with a list: choose them.
bool setFrames(Call &call) {
    // Set with or without a list. checkOptions later refuses the bare form unless --info is there
    // too.
    call.settings.infoFrames = true;
    // A null value means that --frames came without a list.
    if (call.value == nullptr)
        return true;
    // This flag is what tells "--frames all" from no list, since both leave frames empty.
    call.settings.frameList = true;
    if (!parseFrameList(call.value, call.settings.frames))
        return call.fail(std::string("--frames needs a list such as 0,10,100-120, not '") + call.value + "'");
    return true;
}

bool setAudioFormat(Call &call) {
    // A second --audio-format is an error instead of replacing the first. An empty string marks
    // the option as not yet given.
    if (!call.settings.audioFormat.empty())
        return call.fail("--audio-format is given more than once");
    if (!isSoundFormatName(call.value))
        return call.fail(std::string("--audio-format needs one of mp3, aac or wav, not '") + call.value + "'");
    call.settings.audioFormat = call.value;
    return true;
}

bool setSizeLimit(Call &call) {
    // One value fills both limits. In Options a limit of 0 means none.
    if (!parseSize(call.value, call.settings.sizeLimitWidth, call.settings.sizeLimitHeight))
        return call.fail(std::string("--size-limit needs WIDTHxHEIGHT, not '") + call.value + "'");
    return true;
}

// A row holds the long name, the short letter or 0 for none, whether a value follows, and the
// handler that stores it in Options. The --frames row adds the test that decides whether the next
// word is its value. The lambdas capture nothing and work through the Call alone. For --threads
// the range starts at 0, which leaves the default -1 to mean "not given".
constexpr Option<Options> kOptions[] = {
    {"input", 'i', kValue, [](Call &c) { return c.inputName(c.settings.input); }},
    {"output", 'o', kValue, [](Call &c) { return c.fileName(c.settings.output); }},
    {"muxer", 0, kValue, setMuxer},
    {"alpha", 0, kValue, [](Call &c) { return c.fileName(c.settings.alphaOutput); }},
    {"md5", 0, kFlag, [](Call &c) { return c.flag(c.settings.md5); }},
    {"framemd5", 0, kFlag, [](Call &c) { return c.flag(c.settings.frameMd5); }},
    {"verify", 0, kValue, setVerify},
    {"null", 0, kFlag, [](Call &c) { return c.flag(c.settings.null); }},
    {"info", 0, kFlag, [](Call &c) { return c.flag(c.settings.info); }},
    // Alone (before a word that is not a list) it is a flag.
    {"frames", 0, OptionValue::Optional, setFrames, looksLikeFrameList},
    {"frametimes", 0, kValue, [](Call &c) { return c.fileName(c.settings.frameTimes); }},
    {"audio", 0, kValue, [](Call &c) { return c.fileName(c.settings.audioOutput); }},
    {"audio-format", 0, kValue, setAudioFormat},
    {"limit", 0, kValue, [](Call &c) { return c.count(c.settings.limit); }},
    {"skip", 0, kValue, [](Call &c) { return c.count(c.settings.skip); }},
    {"even", 0, kFlag, [](Call &c) { return c.flag(c.settings.even); }},
    {"size-limit", 0, kValue, setSizeLimit},
    {"flip", 0, kFlag, [](Call &c) { return c.flag(c.settings.flip); }},
    {"cpu-mask", 0, kValue, [](Call &c) { return c.cpuMask(c.settings.cpuMask); }},
    {"threads", 0, kValue, [](Call &c) { return c.number(0, 64, c.settings.threads); }},
    {"strict", 0, kFlag, [](Call &c) { return c.flag(c.settings.strict); }},
    {"summary", 0, kFlag, [](Call &c) { return c.flag(c.settings.summary); }},
    {"quiet", 'q', kFlag, [](Call &c) { return c.flag(c.settings.quiet); }},
};
// The table is checked while compiling, so a malformed row stops the build and not a user's run.
static_assert(isOptionTable(kOptions));

// The text repeats values set in code, such as the 0 to 64 of --threads, the 640x480 of
// decoderThreadsFor and the muxer names, so change them together. It contains sequences such as
// %05n and must be printed as plain data, not as a printf format.
constexpr char kUsage[] =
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
    "      --info          describe the file and its sound; with --frames, every\n"
    "                      frame too\n"
    "      --audio OUT     write the sound track, whole: MP3 to .mp3 as stored, AAC\n"
    "                      to .aac (ADTS), PCM and G.711 to .wav (and MP3 where the\n"
    "                      build decodes it); '-' standard output, in its own format\n"
    "      --audio-format F mp3, aac or wav, whatever the name of OUT\n"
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
    "      --threads N     threads that decode each frame, 1 to 64, 0 one per\n"
    "                      processor (up to 8); by default one per processor for\n"
    "                      pictures larger than 640x480, else 1\n"
    "      --strict        stop with an error at the first frame that fails\n"
    "      --summary       print frames, time and frames per second at the end\n"
    "  -q, --quiet         no progress line and no warnings\n"
    "  -h, --help          print this help\n"
    "      --version       print the version\n"
    "  --                  ends the options: the next word is the input file\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be read or written, no frame was\n"
    "decoded, the sound cannot be written as asked, --verify found another MD5, a\n"
    "picture exceeded --size-limit, (--strict) a frame failed or memory ran out,\n"
    "2 the command line is wrong.\n";

// What the options must say together.
bool checkOptions(const Options &options, std::string &error) {
    // The checks run in order and the first failure sets the message, so a command line with
    // several mistakes reports one of them.
    if (options.input.empty()) {
        error = "no input file";
        return false;
    }
    // Any one of these is enough, including --verify, --frametimes or --muxer null alone. Options
    // that merely shape the work, such as --skip or --flip, do not count.
    if (options.output.empty() && options.alphaOutput.empty() && !options.md5 && !options.frameMd5 &&
        !options.null && !options.info && options.verifyMd5.empty() && options.frameTimes.empty() &&
        options.muxer != "null" && options.audioOutput.empty()) {
        error = "nothing to do: give -o OUT, --md5, --framemd5, --verify MD5, --null, --alpha OUT, --audio OUT or "
                "--info";
        return false;
    }
    // An option not given is an empty name, which does not count as standard output.
    auto toStdout = [](const std::string &name) { return name == "-" || name == "/dev/stdout"; };
    const bool framesToStdout = toStdout(options.output) || toStdout(options.alphaOutput);
    // Frame data and report text mixed in one stream could not be told apart by the reader.
    if (framesToStdout && (options.md5 || options.frameMd5 || options.info || toStdout(options.frameTimes))) {
        error = "-o - writes frames to standard output; it cannot share it with checksums, --info or --frametimes";
        return false;
    }
    // Sound needs standard output to itself, so this test adds the frames to the list above.
    if (toStdout(options.audioOutput) &&
        (framesToStdout || options.md5 || options.frameMd5 || options.info || toStdout(options.frameTimes))) {
        error = "--audio - writes the sound to standard output; it cannot share it with frames, checksums, --info "
                "or --frametimes";
        return false;
    }
    // framesToStdout is true for one or both outputs, so two frame streams on standard output need
    // a test of their own.
    if (toStdout(options.output) && toStdout(options.alphaOutput)) {
        error = "-o and --alpha cannot both write to standard output";
        return false;
    }
    if (!options.audioFormat.empty() && options.audioOutput.empty()) {
        error = "--audio-format names the format of --audio OUT, which is not given";
        return false;
    }
    // The format and fromTrack are dropped here: the call is made for its verdict, so that an
    // unusable name or format is refused with the other command line errors. It receives error for
    // its message, which is why none is set below.
    SoundFormat soundFormat;
    bool fromTrack = false;
    if (!options.audioOutput.empty() &&
        !soundFormatFor(options.audioOutput, options.audioFormat, soundFormat, fromTrack, error))
        return false;
    // Bare --frames asks for a frame listing, which needs --info. With a list, "all" included, it
    // is a selection and stands without --info.
    if (options.infoFrames && !options.info && !options.frameList) {
        error = "--frames needs a list such as 0,10,100-120 (or comes with --info)";
        return false;
    }
    return true;
}

constexpr ToolCommandLine<Options> kCommandLine{kOptions, checkOptions, kUsage};

} // namespace

const ToolCommandLine<Options> &decoderCommandLine() {
    // The object has static storage, so the reference stays valid for the whole run.
    return kCommandLine;
}

int32_t decoderThreadsFor(const Options &options, int64_t width, int64_t height) {
    // An explicit 0 is passed on as well; only the default -1 falls through to the size rule.
    if (options.threads >= 0)
        return options.threads;
    // The area decides, not the sides: 640x480 is 307200 pixels and gives 1, 1280x720 is 921600
    // and gives 0. The 64-bit parameters keep the product of large sizes from overflowing 32 bits.
    return width * height > 640 * 480 ? 0 : 1;
}

bool isSelected(const Options &options, int64_t index) {
    // No ranges means no restriction, which covers both a missing --frames and "--frames all".
    if (options.frames.empty())
        return true;
    for (const FrameRange &range : options.frames) {
        // Both ends belong to the range, so 100-120 selects 21 frames.
        if (index >= range.first && index <= range.last)
            return true;
    }
    return false;
}

int64_t lastSelected(const Options &options) {
    // For "100-120,5" the result is 120, the highest index and not the last item. Callers must
    // treat -1 as "no end", not as a frame to stop at.
    int64_t last = -1;
    for (const FrameRange &range : options.frames)
        last = std::max(last, range.last);
    return last;
}

} // namespace tavp6tool
