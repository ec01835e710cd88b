// SPDX-License-Identifier: BSD-2-Clause
#include "tavp6enc/options.h"

#include "files/file_name.h"
#include "tavp6/tavp6enc.h"

namespace tavp6tool {
namespace {

// Turns the words after tavp6enc into an EncoderOptions. Each row of kOptions ties an option's
// name to a setter, which checks that option's value on its own, against a range, a choice list or
// a parser here, and stores it in the settings. checkOptions then judges what the settings say
// together, so it relies on fields that were not given still holding their defaults. kCommandLine
// joins the table, that check and the help text, and encoderCommandLine hands the result to main.
constexpr OptionChoice kPresets[] = {{"best", TAVP6ENC_PRESET_BEST},
                                     {"good", TAVP6ENC_PRESET_GOOD},
                                     {"fast", TAVP6ENC_PRESET_FAST},
                                     {"fastest", TAVP6ENC_PRESET_FASTEST}};
constexpr OptionChoice kProfiles[] = {{"simple", TAVP6ENC_PROFILE_SIMPLE}, {"advanced", TAVP6ENC_PROFILE_ADVANCED}};
constexpr OptionChoice kFilters[] = {{"auto", TAVP6ENC_FILTER_AUTO},
                                     {"bilinear", TAVP6ENC_FILTER_BILINEAR},
                                     {"fourtap", TAVP6ENC_FILTER_FOURTAP}};
constexpr OptionChoice kCodings[] = {{"bool", TAVP6ENC_CODING_BOOL}, {"huffman", TAVP6ENC_CODING_HUFFMAN}};
// "off" stores 0, which stays distinct from the -1 of an option not given; configFor copies values
// from 0 up and skips negative ones.
constexpr OptionChoice kSwitch[] = {{"on", 1}, {"off", 0}};
// Only the names count, as setMuxer throws the numbers away. chooseContainer compares "null" as
// text and puts a dot before the others to look them up like a file extension, so a new name must
// also be a known extension.
constexpr OptionChoice kMuxers[] = {{"flv", 0}, {"avi", 1}, {"ivf", 2}, {"null", 3}};
// An explicit "copy" is 0 and not the default -1, so checkOptions can ask for --audio even when
// the codec named is the default one.
constexpr OptionChoice kAudioCodecs[] = {{"copy", kAudioCopy}, {"mp3", kAudioMp3}};
// An offset of the sound of at most a day either way.
constexpr int64_t kMostAudioOffsetMs = 86400000;

// Frames per second as "30" or "30000/1001".
bool parseRate(const std::string &text, uint32_t &numerator, uint32_t &denominator) {
    // Without a slash find gives npos, and substr(0, npos) is the whole text: "30" leaves den at 1
    // and gives 30/1, while "30000/1001" is split into its two parts.
    const size_t slash = text.find('/');
    int64_t num = 0, den = 1;
    // The npos test must come before the second parse: npos + 1 wraps to 0, so "30" would be read
    // again as its own denominator and give 30/30. Zero is refused because a numerator of 0 means
    // "not given" in the settings and the rate is later a divisor; the upper bound lets configFor
    // cast both parts to int32_t.
    if (!parseNumber(text.substr(0, slash).c_str(), 1, INT32_MAX, num) ||
        (slash != std::string::npos && !parseNumber(text.substr(slash + 1).c_str(), 1, INT32_MAX, den)))
        return false;
    // The results are stored only once both parts have parsed, so a bad denominator does not leave
    // half a new rate behind.
    numerator = uint32_t(num);
    denominator = uint32_t(den);
    return true;
}

using Call = OptionCall<EncoderOptions>;

bool setInputSize(Call &call) {
    // parseSize writes straight into the settings and the limits are compared afterwards, so it
    // has to stay first in the condition. The 4080x4080 in the message is written by hand and has
    // to follow any change of the two limits.
    if (!parseSize(call.value, call.settings.inputWidth, call.settings.inputHeight) ||
        call.settings.inputWidth > TAVP6ENC_MAX_WIDTH || call.settings.inputHeight > TAVP6ENC_MAX_HEIGHT)
        return call.fail(call.shown + " needs WIDTHxHEIGHT from 1x1 to 4080x4080, not '" + call.value + "'");
    return true;
}

bool setMuxer(Call &call) {
    int32_t unused = 0;
    // The choice is made only to check the name. The setting keeps the text, where empty means
    // that the output's name decides.
    if (!call.choice(kMuxers, unused))
        return false;
    call.settings.muxer = call.value;
    return true;
}

// Milliseconds, negative too.
bool setAudioOffset(Call &call) {
    // The sign is taken off here so that one range from 0 up serves both directions: "-250" is
    // parsed as 250 and negated below. An empty value only has its terminator read.
    const bool negative = call.value[0] == '-';
    int64_t milliseconds = 0;
    if (!parseNumber(call.value + (negative ? 1 : 0), 0, kMostAudioOffsetMs, milliseconds))
        return call.fail(call.shown + " needs milliseconds from -" + std::to_string(kMostAudioOffsetMs) + " to " +
                         std::to_string(kMostAudioOffsetMs) + ", not '" + call.value + "'");
    call.settings.audioOffsetMs = negative ? -milliseconds : milliseconds;
    // The offset has no value to spare for "not given": -1 is a real offset of one millisecond,
    // and 0 is both the default and a valid request. This flag lets checkOptions notice
    // --audio-offset 0 without --audio.
    call.settings.audioOffsetGiven = true;
    return true;
}

bool setRate(Call &call) {
    if (!parseRate(call.value, call.settings.rateNumerator, call.settings.rateDenominator))
        return call.fail(call.shown + " needs frames per second such as 25 or 30000/1001, not '" + call.value + "'");
    return true;
}

// A row holds the long name, the short letter or 0 for none, whether a value follows, and the
// setter. The ranges for fields that default to -1 start at 0 or 1, so a stored value cannot be
// mistaken for "not given". Limits that involve a second option belong in checkOptions. A new
// option needs a row here, a field in EncoderOptions and its lines in kUsage.
constexpr Option<EncoderOptions> kOptions[] = {
    {"input", 'i', kValue, [](Call &c) { return c.inputName(c.settings.input); }},
    {"output", 'o', kValue, [](Call &c) { return c.fileName(c.settings.output); }},
    {"muxer", 0, kValue, setMuxer},
    {"alpha", 0, kValue, [](Call &c) { return c.fileName(c.settings.alphaInput); }},
    {"recon", 0, kValue, [](Call &c) { return c.fileName(c.settings.recon); }},
    {"recon-alpha", 0, kValue, [](Call &c) { return c.fileName(c.settings.reconAlpha); }},
    {"frame-log", 0, kValue, [](Call &c) { return c.fileName(c.settings.frameLog); }},
    {"input-size", 0, kValue, setInputSize},
    {"alpha-share", 0, kValue, [](Call &c) { return c.number(1, 90, c.settings.alphaPercent); }},
    {"audio", 0, kValue, [](Call &c) { return c.fileName(c.settings.audio); }},
    {"audio-codec", 0, kValue, [](Call &c) { return c.choice(kAudioCodecs, c.settings.audioCodec); }},
    {"audio-bitrate", 0, kValue, [](Call &c) { return c.number(8, 320, c.settings.audioBitrateKbps); }},
    {"audio-offset", 0, kValue, setAudioOffset},
    {"bitrate", 0, kValue, [](Call &c) { return c.number(1, 1000000, c.settings.bitrateKbps); }},
    {"q", 0, kValue, [](Call &c) { return c.number(0, 63, c.settings.quantizer); }},
    {"keyint", 0, kValue, [](Call &c) { return c.number(0, INT32_MAX, c.settings.keyframeInterval); }},
    {"preset", 0, kValue, [](Call &c) { return c.choice(kPresets, c.settings.preset); }},
    {"threads", 0, kValue, [](Call &c) { return c.number(1, 64, c.settings.threads); }},
    {"cpu-mask", 0, kValue, [](Call &c) { return c.cpuMask(c.settings.cpuMask); }},
    {"limit", 0, kValue, [](Call &c) { return c.count(c.settings.limit); }},
    {"skip", 0, kValue, [](Call &c) { return c.count(c.settings.skip); }},
    {"fps", 0, kValue, setRate},
    {"profile", 0, kValue, [](Call &c) { return c.choice(kProfiles, c.settings.profile); }},
    {"filter", 0, kValue, [](Call &c) { return c.choice(kFilters, c.settings.interpolation); }},
    {"edge-filter", 0, kValue, [](Call &c) { return c.choice(kSwitch, c.settings.edgeFilter); }},
    {"partitions", 0, kValue, [](Call &c) { return c.number(1, 2, c.settings.partitions); }},
    {"coding", 0, kValue, [](Call &c) { return c.choice(kCodings, c.settings.coefficientCoding); }},
    {"scene-cuts", 0, kValue, [](Call &c) { return c.choice(kSwitch, c.settings.sceneCuts); }},
    {"psnr", 0, kFlag, [](Call &c) { return c.flag(c.settings.psnr); }},
    {"ssim", 0, kFlag, [](Call &c) { return c.flag(c.settings.ssim); }},
    {"quiet", 'q', kFlag, [](Call &c) { return c.flag(c.settings.quiet); }},
};
// A table that breaks the parser's rules stops the build instead of failing when the tool runs.
static_assert(isOptionTable(kOptions));

// The ranges and defaults in this text are copies, such as 1 to 90 for --alpha-share and 8 to 320
// for --audio-bitrate, and must be kept in step with kOptions by hand. The literals join into one
// string, so the conditional part inside it only swaps one line, under the same macro that decides
// whether checkOptions refuses mp3.
constexpr char kUsage[] =
    "usage: tavp6enc [options] -o OUT FILE    (or -i FILE; '-' reads standard input)\n"
    "Encodes the y4m video FILE to VP6 in FLV, AVI or IVF. 8-bit 4:2:0 (C420jpeg,\n"
    "C420paldv, C420mpeg2, C420, C420p8) is coded as it is; 4:2:2 and 4:4:4 are\n"
    "brought to 4:2:0 (each chroma sample the mean of the vertical pair or 2x2\n"
    "block it covers) and 9 to 16 bits a sample to 8 (rounded), with a warning.\n"
    "A .yuv FILE, or any with --input-size, is raw I420.\n"
    "\n"
    "Files:\n"
    "  -o, --output OUT    the compressed video; the container comes from the name\n"
    "                      (.flv, .avi, .ivf) or from --muxer; '-' writes FLV (or\n"
    "                      --muxer's) to standard output; /dev/null writes nothing\n"
    "      --muxer NAME    flv, avi or ivf, whatever the name of OUT; null: encode\n"
    "                      and write nothing (no -o needed)\n"
    "      --input-size WxH  FILE is raw 8-bit I420 frames of this size (with a\n"
    "                      .yuv name too); --fps gives its rate (else 30)\n"
    "      --alpha FILE    a y4m (or raw I420) of the same size whose luma is the\n"
    "                      opacity: a second VP6 stream in each frame (FLV codec 5)\n"
    "      --alpha-share PERCENT  the opacity's share of --bitrate, 1 to 90 (20)\n"
    "      --recon FILE    write the pictures exactly as a decoder shows them (y4m)\n"
    "      --recon-alpha FILE  the same for the opacity (y4m Cmono)\n"
    "      --frame-log FILE  a line per frame: index, type (key, inter, golden,\n"
    "                      repeat, dropped), quantizer, bytes, PSNR-Y, SSIM-Y\n"
    "                      (with --ssim); CSV, or JSON lines for a .json name\n"
    "\n"
    "Sound (FLV and AVI):\n"
    "      --audio FILE    a sound track: an MP3 file (its frames copied) or a WAV\n"
    "                      of 8- or 16-bit PCM, mono or stereo (stored as PCM: FLV\n"
    "                      holds 5512, 11025, 22050 or 44100 Hz, AVI any rate)\n"
    "      --audio-codec NAME  copy (the default) or mp3: a WAV encoded to MP3\n"
#ifdef TAVP6_HAVE_MP3LAME
    "                      with libmp3lame\n"
#else
    "                      with libmp3lame (not in this build)\n"
#endif
    "      --audio-bitrate KBPS  the MP3's bitrate, 8 to 320 (default: 128 at\n"
    "                      44.1 kHz stereo, less for lower rates and mono)\n"
    "      --audio-offset MS  the sound starts MS milliseconds after the picture;\n"
    "                      negative: its first -MS milliseconds are dropped\n"
    "\n"
    "Rate and frames:\n"
    "      --bitrate KBPS  target bitrate in kbit/s (one pass)\n"
    "      --q N           a constant quantizer instead, as the frames store it:\n"
    "                      0 coarsest .. 63 finest\n"
    "      --keyint N      at most N frames from one keyframe to the next (0: no limit)\n"
    "      --scene-cuts on|off  a keyframe where the picture changes completely\n"
    "      --skip N        pass over the first N frames (and as long of the sound)\n"
    "      --limit N       encode at most N frames (after those skipped)\n"
    "      --fps N[/D]     frames per second, instead of the input's (30 if it has none)\n"
    "\n"
    "Coding:\n"
    "      --preset NAME   best, good (the default), fast or fastest\n"
    "      --profile NAME  simple or advanced\n"
    "      --filter NAME   interpolation of the advanced profile: auto (chosen per\n"
    "                      block by variance, as the decoder does), bilinear or fourtap\n"
    "      --edge-filter on|off  the prediction edge filter\n"
    "      --partitions N  1 or 2 partitions\n"
    "      --coding NAME   coefficients coded with bool or huffman codes (huffman\n"
    "                      needs 2 partitions, chosen unless --partitions says otherwise)\n"
    "      --threads N     worker threads, 1 to 64 (default: the processors, at\n"
    "                      most one a macroblock row); the same output for every N\n"
    "      --cpu-mask MASK processor features to use: portable, mmx, sse, sse2,\n"
    "                      avx2, all, joined with '+' (sse2+avx2), or a number;\n"
    "                      the output is the same for every mask\n"
    "\n"
    "Other:\n"
    "      --psnr          print each plane's PSNR (and the opacity's) at the end\n"
    "      --ssim          print the luma's SSIM (and the opacity's) at the end\n"
    "  -q, --quiet         no progress line, no summary and no warnings\n"
    "  -h, --help          print this help\n"
    "      --version       print the version\n"
    "  --                  ends the options: the next word is the input file\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be read or written or a frame could not\n"
    "be coded (the frames coded before a bad input, a frame that cannot be coded or\n"
    "an interrupt stay in a finished file), 2 the command line is wrong.\n";

// What the options must say together.
bool checkOptions(const EncoderOptions &options, std::string &error) {
    // The tests run from the top and the first to fail sets the only message; when all pass, error
    // is left as it was.
    if (options.input.empty()) {
        error = "no input file";
        return false;
    }
    // Only --muxer null does without a name. "/dev/null" is a name like any other here, and
    // chooseContainer gives it its meaning later.
    if (options.output.empty() && options.muxer != "null") {
        error = "no output: give -o OUT (.flv, .avi or .ivf, or /dev/null)";
        return false;
    }
    // Given means 0 or more, so --q 0 counts. configFor applies the quantizer after the bitrate,
    // so without this test --q would silently win. With neither, the library's own rate control
    // stands.
    if (options.bitrateKbps >= 0 && options.quantizer >= 0) {
        error = "--bitrate and --q exclude each other";
        return false;
    }
    if (!options.reconAlpha.empty() && options.alphaInput.empty()) {
        error = "--recon-alpha needs --alpha";
        return false;
    }
    // The share is compared with its -1 default, so naming the usual 20 without an opacity file is
    // refused too.
    if (options.alphaPercent >= 0 && options.alphaInput.empty()) {
        error = "--alpha-share needs --alpha";
        return false;
    }
    // A width of 0 means no --input-size, and openPictures would then read the file as y4m. The
    // size cannot be found in the file, as raw frames have no header.
    if (options.inputWidth == 0 && isRawName(options.input)) {
        error = options.input + ": a raw I420 file needs --input-size WIDTHxHEIGHT";
        return false;
    }
    // Both spellings lead to the same stream, so they have to count as one destination.
    auto toStdout = [](const std::string &name) { return name == "-" || name == "/dev/stdout"; };
    // Each name adds 0 or 1, and names not given are empty and add 0. "-o -" with "--recon
    // /dev/stdout" makes 2 and is refused, as the two outputs would be mixed in one stream.
    if (int(toStdout(options.output)) + int(toStdout(options.recon)) + int(toStdout(options.reconAlpha)) +
            int(toStdout(options.frameLog)) >
        1) {
        error = "only one of -o, --recon, --recon-alpha and --frame-log can write to standard output";
        return false;
    }
    // Standard input can be read through only once, so two readers would each take bytes meant for
    // the other.
    if (int(options.input == "-") + int(options.alphaInput == "-") + int(options.audio == "-") > 1) {
        error = "only one of the input, --alpha and --audio can read standard input";
        return false;
    }
    // Picks the first sound option that was given, only to name it in the message. With both
    // --audio-codec and --audio-offset but no --audio, the message speaks of --audio-codec.
    const char *needsAudio = options.audioCodec >= 0         ? "--audio-codec"
                             : options.audioBitrateKbps >= 0 ? "--audio-bitrate"
                             : options.audioOffsetGiven      ? "--audio-offset"
                                                             : nullptr;
    if (needsAudio != nullptr && options.audio.empty()) {
        error = std::string(needsAudio) + " needs --audio";
        return false;
    }
    // A codec not given is -1 and fails here as "copy" does. Whether the file is already MP3 is
    // unknown until it is opened, so openSound refuses a bitrate for that case.
    if (options.audioBitrateKbps >= 0 && options.audioCodec != kAudioMp3) {
        error = "--audio-bitrate needs --audio-codec mp3 (MP3 and PCM are otherwise stored as they are)";
        return false;
    }
#ifndef TAVP6_HAVE_MP3LAME
    // The name mp3 stays in kAudioCodecs in every build, so that the user is told the library is
    // missing rather than that the codec is unknown.
    if (options.audioCodec == kAudioMp3) {
        error = "--audio-codec mp3: this tavp6enc is built without libmp3lame (Debian: libmp3lame-dev)";
        return false;
    }
#endif
    return true;
}

// The order is that of ToolCommandLine's members: the table, the joint check, the help text.
constexpr ToolCommandLine<EncoderOptions> kCommandLine{kOptions, checkOptions, kUsage};

} // namespace

// The comparison is with lower case only, so accepting ".YUV" rests on extensionOf folding the
// case. checkOptions uses this for the main input and openInputs for the opacity, which then takes
// the picture's size.
bool isRawName(const std::string &path) {
    return extensionOf(path) == "yuv";
}

// The object has static storage, so the reference stays valid for the whole run.
const ToolCommandLine<EncoderOptions> &encoderCommandLine() {
    return kCommandLine;
}

} // namespace tavp6tool
