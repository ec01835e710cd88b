// SPDX-License-Identifier: BSD-2-Clause
// tavp6enc: encodes y4m video (from a file or a pipe; 4:2:2, 4:4:4 and
// deeper samples brought to 8-bit 4:2:0) or raw I420 to VP6 in FLV, AVI or
// IVF, with an optional opacity stream and, in FLV and AVI, a sound track
// (MP3 or PCM, or a WAV encoded to MP3), and can write the pictures exactly
// as a decoder will show them and a line per frame of what was coded.
//
// A run that stops early (a bad or short input, a frame that cannot be
// coded, an interrupt) finishes its files with the frames coded so far and
// exits 1; only a write error leaves them unfinished (and removes those the
// tool created).
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <unistd.h>

#include "command_line/progress_line.h"
#include "command_line/tool_main.h"
#include "containers/frame_header_info.h"
#include "containers/muxer.h"
#include "files/file_name.h"
#include "files/interrupt_cleanup.h"
#include "files/output_file.h"
#include "pictures/picture_metrics.h"
#include "pictures/y4m_input.h"
#include "sound/sound_feed.h"
#include "tavp6/tavp6enc.h"
#include "tavp6enc/options.h"

using namespace tavp6tool;

namespace {

constexpr char kTool[] = "tavp6enc";

void reportError(const std::string &subject, const std::string &reason) {
    printToolError(kTool, subject, reason);
}

std::string nameOf(const std::string &path) {
    return path == "-" ? "standard input" : path;
}

const char *statusText(int32_t status) {
    switch (status) {
    case TAVP6ENC_ERROR_HANDLE:
        return "no encoder";
    case TAVP6ENC_ERROR_ARGUMENT:
        return "invalid argument";
    case TAVP6ENC_ERROR_MEMORY:
        return "out of memory";
    case TAVP6ENC_ERROR_FRAME:
        return "the frame does not fit this format";
    default:
        return "encoding failed";
    }
}

const char *signalName(int signalNumber) {
    switch (signalNumber) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

// The container named by --muxer, else by the output's name ("-": FLV;
// /dev/null: nothing written, as with --muxer null).
bool chooseContainer(const EncoderOptions &options, ContainerFormat &format, std::string &error) {
    if (options.muxer == "null" || (options.muxer.empty() && options.output == "/dev/null")) {
        format = ContainerFormat::Null;
        return true;
    }
    const std::string name = options.muxer.empty() ? options.output : "." + options.muxer;
    if (options.muxer.empty() && (options.output == "-" || options.output == "/dev/stdout")) {
        format = ContainerFormat::Flv;
        return true;
    }
    if (containerForPath(name, format))
        return true;
    error = options.output + ": the container comes from the name (.flv, .avi or .ivf) or from --muxer";
    return false;
}

// A y4m output of the reconstructed pictures.
struct ReconOutput {
    OutputFile file;
    bool mono = false;
    bool open = false;
    std::vector<uint8_t> bytes;
};

// The quality of one stream so far: squared errors per plane (--psnr) and
// the frames' SSIM (--ssim).
struct StreamQuality {
    double squared[3] = {0, 0, 0};
    double samples[3] = {0, 0, 0};
    double ssimSum = 0;
    int64_t ssimFrames = 0;
};

// What the frame log says of one stream's frame.
struct FrameFacts {
    const char *type = "dropped";
    int32_t quantizer = -1;
    size_t bytes = 0;
    double psnrY = 0;
    double ssimY = -1; // without --ssim
};

// --frame-log: CSV, or a JSON object per line.
struct FrameLog {
    OutputFile file;
    bool open = false;
    bool json = false;
    FrameHeaderFacts lastKeyframe[2]{}; // of the colour and the opacity
    std::vector<uint8_t> previous[2];   // the last reconstruction: a frame that repeats it
    std::string line;
};

// One run from the inputs to the outputs. Its outputs are removed (those the
// tool created) when it ends without committing them.
struct Run {
    const EncoderOptions &options;
    Y4mInput colourInput;
    Y4mInput alphaInput;
    bool alpha = false;
    uint32_t rateNumerator = 30;
    uint32_t rateDenominator = 1;
    OutputFile output;
    FILE *outputStream = nullptr; // the muxer's view of `output`
    std::unique_ptr<Muxer> muxer;
    ReconOutput recon;
    ReconOutput reconAlpha;
    FrameLog frameLog;
    SoundFeed sound;
    bool hasSound = false;
    bool soundFailed = false; // the muxer's error came from the sound feed, and names the file
    size_t soundWarningsShown = 0;
    AudioWritten soundWritten; // once the muxer has finished
    TaVP6EncoderHandle encoder = nullptr;
    StreamQuality quality;        // of the picture
    StreamQuality opacityQuality; // of the opacity's luma
    ProgressLine progress;
    int64_t picturesGiven = 0; // to the encoder
    int64_t frames = 0;        // coded and written
    int64_t keyframes = 0;
    int64_t nextIndex = 0; // of the packet after the last one written
    uint64_t bytes = 0;
    PendingOutputs outputs; // after the files it abandons

    explicit Run(const EncoderOptions &runOptions) : options(runOptions) {
        for (OutputFile *file : {&output, &recon.file, &reconAlpha.file, &frameLog.file})
            outputs.add(*file);
    }
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;
    ~Run() {
        ProgressLine_clear(progress);
        muxer.reset();
        if (outputStream != nullptr)
            std::fclose(outputStream);
        if (encoder != nullptr)
            TaVP6Encoder_free(encoder);
        Y4mInput_close(colourInput);
        Y4mInput_close(alphaInput);
        SoundFeed_close(sound);
    }
};

// A warning, unless -q.
void warn(Run &run, const std::string &subject, const std::string &text) {
    if (run.options.quiet)
        return;
    ProgressLine_clear(run.progress);
    std::fprintf(stderr, "%s: %s: warning: %s\n", kTool, subject.c_str(), text.c_str());
}

// A y4m, or raw I420 (--input-size, or a .yuv name) of `width` x `height`.
bool openPictures(Y4mInput &input, const std::string &path, int32_t width, int32_t height, std::string &error) {
    if (width > 0)
        return Y4mInput_openRaw(input, path, width, height, error);
    return Y4mInput_open(input, path, error);
}

bool openInputs(Run &run) {
    const EncoderOptions &options = run.options;
    std::string error;
    // The reader's messages name the file.
    if (!openPictures(run.colourInput, options.input, options.inputWidth, options.inputHeight, error)) {
        std::fprintf(stderr, "%s: %s\n", kTool, error.c_str());
        return false;
    }
    const Y4mFormat &format = run.colourInput.format;
    if (format.chroma == Y4mChroma::Mono) {
        reportError(nameOf(options.input), "the input is Cmono (luma only); tavp6enc needs colour (4:2:0, 4:2:2 or "
                                           "4:4:4); Cmono is for --alpha");
        return false;
    }
    static_assert(kY4mMaxWidth == TAVP6ENC_MAX_WIDTH && kY4mMaxHeight == TAVP6ENC_MAX_HEIGHT,
                  "the y4m reader refuses what the encoder cannot code");
    if (const std::string conversion = y4mConversion(format); !conversion.empty())
        warn(run, nameOf(options.input), "converted from " + conversion);
    if (options.rateNumerator != 0) {
        run.rateNumerator = options.rateNumerator;
        run.rateDenominator = options.rateDenominator;
    } else if (format.rateNumerator != 0 && format.rateDenominator != 0) {
        // The encoder and the containers count in 31 bits, as --fps does.
        if (format.rateNumerator > INT32_MAX || format.rateDenominator > INT32_MAX) {
            reportError(nameOf(options.input), "the frame rate F" + std::to_string(format.rateNumerator) + ":" +
                                                   std::to_string(format.rateDenominator) +
                                                   " is out of range (each part 1 to 2147483647)");
            return false;
        }
        run.rateNumerator = format.rateNumerator;
        run.rateDenominator = format.rateDenominator;
    } else {
        warn(run, nameOf(options.input),
             std::string(run.colourInput.raw ? "raw frames give no frame rate"
                                             : "the stream header gives no frame rate (F0:0)") +
                 ": 30/1 is used (--fps sets it)");
    }
    if (options.alphaInput.empty())
        return true;
    run.alpha = true;
    const bool rawAlpha = options.inputWidth > 0 || isRawName(options.alphaInput);
    if (!openPictures(run.alphaInput, options.alphaInput, rawAlpha ? format.width : 0, format.height, error)) {
        std::fprintf(stderr, "%s: %s\n", kTool, error.c_str());
        return false;
    }
    const Y4mFormat &alpha = run.alphaInput.format;
    if (alpha.width != format.width || alpha.height != format.height) {
        reportError(nameOf(options.alphaInput), "the opacity is " + std::to_string(alpha.width) + "x" +
                                                    std::to_string(alpha.height) + ", the picture " +
                                                    std::to_string(format.width) + "x" +
                                                    std::to_string(format.height) + "; they must be one size");
        return false;
    }
    if (const std::string conversion = y4mConversion(alpha); !conversion.empty() && alpha.bitDepth > 8)
        warn(run, nameOf(options.alphaInput), "converted from " + std::to_string(alpha.bitDepth) +
                                                  " bits a sample to 8, rounded");
    return true;
}

const char *channelsName(uint16_t channels) {
    return channels == 1 ? "mono" : "stereo";
}

// Milliseconds of the frames --skip passes over, rounded.
int64_t skippedMilliseconds(const Run &run) {
    return (run.options.skip * 1000 * int64_t(run.rateDenominator) + run.rateNumerator / 2) / run.rateNumerator;
}

// Opens --audio and checks that the container can hold it as asked.
bool openSound(Run &run, ContainerFormat container) {
    const EncoderOptions &options = run.options;
    if (options.audio.empty())
        return true;
    SoundFeedSettings settings;
    settings.encodeMp3 = options.audioCodec == kAudioMp3;
    settings.kbps = std::max(0, options.audioBitrateKbps);
    // The frames --skip passes over take their sound with them.
    settings.offsetMilliseconds = options.audioOffsetMs - skippedMilliseconds(run);
    std::string error;
    // The reader's messages name the file.
    if (!SoundFeed_open(run.sound, options.audio, settings, error)) {
        std::fprintf(stderr, "%s: %s\n", kTool, error.c_str());
        return false;
    }
    run.hasSound = true;
    const SoundInput &input = run.sound.input;
    if (input.kind == SoundFileKind::Mp3 && options.audioBitrateKbps >= 0) {
        reportError(input.name, "is MP3 already, and its frames are copied as they are: --audio-bitrate is for "
                                "encoding a WAV");
        return false;
    }
    const AudioTrack &track = run.sound.track;
    if (container == ContainerFormat::Flv && track.codec == AudioCodec::PcmLittleEndian) {
        bool held = false;
        for (const uint32_t rate : kFlvPcmRates) held = held || rate == track.sampleRate;
        if (!held) {
            reportError(input.name, "PCM at " + std::to_string(track.sampleRate) +
                                        " Hz: FLV holds PCM at 5512, 11025, 22050 or 44100 Hz; write AVI (any "
                                        "rate), or encode it to MP3 with --audio-codec mp3" +
                                        (mp3EncoderAvailable() ? "" : " (in a build with libmp3lame)"));
            return false;
        }
    }
    return true;
}

// The sound reader's warnings not yet shown.
void printSoundWarnings(Run &run) {
    const std::vector<std::string> &warnings = run.sound.input.warnings;
    for (; run.soundWarningsShown < warnings.size(); ++run.soundWarningsShown)
        warn(run, run.sound.input.name, warnings[run.soundWarningsShown]);
}

// A muxer's failure: the sound feed's own message, or a write error.
void reportMuxerError(Run &run, const std::string &what, const std::string &error) {
    ProgressLine_clear(run.progress);
    if (run.soundFailed)
        std::fprintf(stderr, "%s: %s\n", kTool, error.c_str());
    else
        reportError(displayName(run.options.output), what + error);
}

bool openOutput(Run &run, OutputFile &file, const std::string &path, const char *option,
                const std::vector<const OutputFile *> &others) {
    std::string error;
    if (!OutputFile_open(file, path, error)) {
        reportError(displayName(path), "cannot write: " + error);
        return false;
    }
    for (FILE *input : {run.colourInput.file, run.alphaInput.file, run.sound.input.source.file}) {
        if (input != nullptr && sameFile(file.identity, identityOf(fileno(input)))) {
            reportError(displayName(path), "cannot write: it is an input file");
            return false;
        }
    }
    for (const OutputFile *other : others) {
        if (other->fd >= 0 && sameFile(file.identity, other->identity)) {
            reportError(displayName(path), std::string("cannot write: ") + option + " names a file already written");
            return false;
        }
    }
    return true;
}

bool writeOutput(Run &run, OutputFile &file, const std::string &text) {
    std::string error;
    if (OutputFile_write(file, text.data(), text.size(), error))
        return true;
    ProgressLine_clear(run.progress);
    reportError(displayName(file.path), "cannot write: " + error);
    return false;
}

bool writeReconHeader(Run &run, ReconOutput &recon) {
    const Y4mFormat &format = run.colourInput.format;
    char header[128];
    std::snprintf(header, sizeof header, "YUV4MPEG2 W%d H%d F%u:%u Ip A1:1 %s\n", int(format.width),
                  int(format.height), run.rateNumerator, run.rateDenominator, recon.mono ? "Cmono" : "C420jpeg");
    return writeOutput(run, recon.file, header);
}

bool writeFrameLogHeader(Run &run) {
    FrameLog &log = run.frameLog;
    log.json = extensionOf(run.options.frameLog) == "json" || extensionOf(run.options.frameLog) == "jsonl";
    if (log.json)
        return true;
    return writeOutput(run, log.file,
                       std::string("frame,type,quantizer,bytes,psnr_y,ssim_y,buffer_ms") +
                           (run.alpha ? ",alpha_type,alpha_quantizer,alpha_bytes,alpha_psnr,alpha_ssim" : "") + "\n");
}

// Opens -o, --recon, --recon-alpha and --frame-log, checks that none is an
// input or another output, then empties the existing files and starts the
// container.
bool openOutputs(Run &run, ContainerFormat container) {
    const EncoderOptions &options = run.options;
    const bool toNull = container == ContainerFormat::Null;
    if (!toNull && !openOutput(run, run.output, options.output, "-o", {}))
        return false;
    if (!options.recon.empty()) {
        run.recon.open = true;
        if (!openOutput(run, run.recon.file, options.recon, "--recon", {&run.output}))
            return false;
    }
    if (!options.reconAlpha.empty()) {
        run.reconAlpha.open = true;
        run.reconAlpha.mono = true;
        if (!openOutput(run, run.reconAlpha.file, options.reconAlpha, "--recon-alpha",
                        {&run.output, &run.recon.file}))
            return false;
    }
    if (!options.frameLog.empty()) {
        run.frameLog.open = true;
        if (!openOutput(run, run.frameLog.file, options.frameLog, "--frame-log",
                        {&run.output, &run.recon.file, &run.reconAlpha.file}))
            return false;
    }
    std::string error;
    for (OutputFile *file : {&run.output, &run.recon.file, &run.reconAlpha.file, &run.frameLog.file}) {
        if (file->fd >= 0 && !OutputFile_truncate(*file, error)) {
            reportError(displayName(file->path), "cannot write: " + error);
            return false;
        }
    }
    if ((run.recon.open && !writeReconHeader(run, run.recon)) ||
        (run.reconAlpha.open && !writeReconHeader(run, run.reconAlpha)) ||
        (run.frameLog.open && !writeFrameLogHeader(run)))
        return false;
    // The container writer keeps its own stream on a copy of the descriptor,
    // so that it can go back and fill in its header.
    const int fd = toNull ? -1 : dup(run.output.fd);
    run.outputStream = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (run.outputStream == nullptr && !toNull) {
        if (fd >= 0)
            close(fd);
        reportError(displayName(options.output), std::string("cannot write: ") + std::strerror(errno));
        return false;
    }
    MuxerSettings settings;
    settings.width = run.colourInput.format.width;
    settings.height = run.colourInput.format.height;
    settings.rateNumerator = run.rateNumerator;
    settings.rateDenominator = run.rateDenominator;
    settings.alpha = run.alpha;
    if (run.hasSound) {
        settings.audio = run.sound.track;
        settings.audioDelay = run.sound.delay;
        settings.audioKbps = run.sound.encoding ? run.sound.encoder.kbps : run.sound.input.first.bitrateKbps;
        settings.audioFeed = [&run](SoundPacket &packet, std::string &feedError) {
            const int got = SoundFeed_next(run.sound, packet, feedError);
            run.soundFailed = got < 0;
            printSoundWarnings(run);
            return got;
        };
    }
    const InterruptsHeld held;
    run.muxer = openMuxer(container, run.outputStream, settings, error);
    if (run.muxer == nullptr) {
        reportError(displayName(options.output), "cannot write: " + error);
        return false;
    }
    return true;
}

// Threads by default: the processors the tool may run on (taskset and
// cgroups' cpusets narrow them), at most one a macroblock row (the unit the
// encoder shares out).
int32_t defaultThreads(int32_t height) {
    const int32_t rows = (height + 15) / 16;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int32_t processors = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                                   ? int32_t(CPU_COUNT(&allowed))
                                   : int32_t(std::thread::hardware_concurrency());
    return std::clamp(std::min(processors, rows), 1, 64);
}

// The library's defaults, changed where the command line says.
TaVP6EncoderConfig configFor(const Run &run) {
    const EncoderOptions &options = run.options;
    TaVP6EncoderConfig config{};
    config.size = sizeof config;
    TaVP6Encoder_defaultConfig(&config);
    config.width = run.colourInput.format.width;
    config.height = run.colourInput.format.height;
    config.frameRateNum = int32_t(run.rateNumerator);
    config.frameRateDen = int32_t(run.rateDenominator);
    if (options.bitrateKbps >= 0) {
        config.rateControl = TAVP6ENC_RATE_BITRATE;
        config.bitrateKbps = options.bitrateKbps;
    }
    if (options.quantizer >= 0) {
        config.rateControl = TAVP6ENC_RATE_QUANTIZER;
        config.quantizer = options.quantizer;
    }
    auto set = [](int32_t &field, int32_t value) {
        if (value >= 0)
            field = value;
    };
    set(config.keyframeInterval, options.keyframeInterval);
    set(config.sceneCutKeyframes, options.sceneCuts);
    set(config.profile, options.profile);
    set(config.interpolation, options.interpolation);
    // The simple profile always filters edges, Huffman codes need two
    // partitions: chosen unless the command line says otherwise.
    if (options.profile == TAVP6ENC_PROFILE_SIMPLE)
        config.edgeFilter = 1;
    set(config.edgeFilter, options.edgeFilter);
    set(config.coefficientCoding, options.coefficientCoding);
    if (options.coefficientCoding == TAVP6ENC_CODING_HUFFMAN)
        config.partitions = 2;
    set(config.partitions, options.partitions);
    set(config.preset, options.preset);
    config.threads = options.threads >= 0 ? options.threads : defaultThreads(config.height);
    config.cpuMask = options.cpuMask;
    config.alpha = run.alpha ? 1 : 0;
    set(config.alphaBitratePercent, options.alphaPercent);
    return config;
}

// The library's reasons that are the machine's, not the settings'.
constexpr const char *kNoMemory = "out of memory";
constexpr const char *kNoThreads = "the worker threads cannot be started";

// kExitDone, or the exit status: settings the library refuses are a usage error.
int createEncoder(Run &run) {
    TaVP6EncoderConfig config = configFor(run);
    const char *reason = nullptr;
    // Its worker threads leave the interrupts to this one.
    const InterruptsHeld held;
    run.encoder = TaVP6Encoder_create(&config, &reason);
    // The packets are the same for every count: without the threads chosen
    // by default, one does the work.
    if (run.encoder == nullptr && reason != nullptr && std::strcmp(reason, kNoThreads) == 0 &&
        run.options.threads < 0) {
        config.threads = 1;
        run.encoder = TaVP6Encoder_create(&config, &reason);
    }
    if (run.encoder != nullptr)
        return kExitDone;
    if (reason != nullptr && std::strcmp(reason, kNoMemory) != 0 && std::strcmp(reason, kNoThreads) != 0) {
        std::fprintf(stderr, "%s: cannot encode with these settings: %s\n", kTool, reason);
        return kExitUsage;
    }
    std::fprintf(stderr, "%s: cannot create an encoder: %s\n", kTool, reason != nullptr ? reason : kNoMemory);
    return kExitFailure;
}

// Errors of a plane into the quality sums; the PSNR of the plane alone.
double addErrors(StreamQuality &quality, int plane, const uint8_t *source, int32_t sourceStride,
                 const uint8_t *coded, int32_t codedStride, int32_t width, int32_t height) {
    const uint64_t squared = sumSquaredError(source, sourceStride, coded, codedStride, width, height);
    quality.squared[plane] += double(squared);
    quality.samples[plane] += double(width) * double(height);
    return psnrOf(squared, uint64_t(width) * uint64_t(height));
}

// The reconstruction of the picture just coded: into the y4m outputs, the
// quality sums and the frame facts.
bool useReconstruction(Run &run, const Y4mPicture &source, const Y4mPicture &opacity, FrameFacts facts[2]) {
    const EncoderOptions &options = run.options;
    const bool measure = options.psnr || options.ssim || run.frameLog.open;
    if (!run.recon.open && !run.reconAlpha.open && !measure)
        return true;
    TaVP6EncoderAlphaPicture picture{};
    const int32_t status = TaVP6Encoder_getReconstruction(run.encoder, &picture.picture);
    if (status != TAVP6ENC_OK) {
        ProgressLine_clear(run.progress);
        reportError(nameOf(options.input), std::string("no reconstruction of frame ") + std::to_string(run.frames) +
                                               ": " + statusText(status));
        return false;
    }
    const TaVP6EncoderPicture &coded = picture.picture;
    const int32_t width = run.colourInput.format.width;
    const int32_t height = run.colourInput.format.height;
    const int32_t chromaWidth = y4mChromaWidth(width);
    const int32_t chromaHeight = y4mChromaHeight(height);
    if (measure) {
        facts[0].psnrY = addErrors(run.quality, 0, source.y(), source.lumaStride(), coded.y, coded.yStride, width,
                                   height);
        addErrors(run.quality, 1, source.u(), source.chromaStride(), coded.u, coded.uStride, chromaWidth,
                  chromaHeight);
        addErrors(run.quality, 2, source.v(), source.chromaStride(), coded.v, coded.vStride, chromaWidth,
                  chromaHeight);
        if (run.alpha)
            facts[1].psnrY = addErrors(run.opacityQuality, 0, opacity.y(), opacity.lumaStride(), picture.alpha,
                                       picture.alphaStride, width, height);
    }
    if (options.ssim) {
        facts[0].ssimY = ssimOf(source.y(), source.lumaStride(), coded.y, coded.yStride, width, height);
        run.quality.ssimSum += facts[0].ssimY;
        ++run.quality.ssimFrames;
        if (run.alpha) {
            facts[1].ssimY = ssimOf(opacity.y(), opacity.lumaStride(), picture.alpha, picture.alphaStride, width,
                                    height);
            run.opacityQuality.ssimSum += facts[1].ssimY;
            ++run.opacityQuality.ssimFrames;
        }
    }
    const auto append = [](std::vector<uint8_t> &bytes, const uint8_t *plane, int32_t stride, int32_t planeWidth,
                           int32_t rows) {
        for (int32_t row = 0; row < rows; ++row) {
            const uint8_t *line = plane + ptrdiff_t(row) * stride;
            bytes.insert(bytes.end(), line, line + planeWidth);
        }
    };
    // An inter frame that shows the picture before it unchanged repeats it.
    if (run.frameLog.open) {
        for (int stream = 0; stream < (run.alpha ? 2 : 1); ++stream) {
            std::vector<uint8_t> &previous = run.frameLog.previous[stream];
            std::vector<uint8_t> samples;
            append(samples, stream == 0 ? coded.y : picture.alpha, stream == 0 ? coded.yStride : picture.alphaStride,
                   width, height);
            if (stream == 0) {
                append(samples, coded.u, coded.uStride, chromaWidth, chromaHeight);
                append(samples, coded.v, coded.vStride, chromaWidth, chromaHeight);
            }
            if (std::strcmp(facts[stream].type, "inter") == 0 && samples == previous)
                facts[stream].type = "repeat";
            previous.swap(samples);
        }
    }
    for (ReconOutput *recon : {&run.recon, &run.reconAlpha}) {
        if (!recon->open)
            continue;
        std::vector<uint8_t> &bytes = recon->bytes;
        bytes.assign({'F', 'R', 'A', 'M', 'E', '\n'});
        if (recon->mono) {
            append(bytes, picture.alpha, picture.alphaStride, width, height);
        } else {
            append(bytes, coded.y, coded.yStride, width, height);
            append(bytes, coded.u, coded.uStride, chromaWidth, chromaHeight);
            append(bytes, coded.v, coded.vStride, chromaWidth, chromaHeight);
        }
        std::string error;
        if (!OutputFile_write(recon->file, bytes.data(), bytes.size(), error)) {
            ProgressLine_clear(run.progress);
            reportError(displayName(recon->file.path), "cannot write: " + error);
            return false;
        }
    }
    return true;
}

// What a frame's header says of it, for the frame log.
void describeFrame(FrameLog &log, int stream, const uint8_t *data, size_t size, FrameFacts &facts) {
    const FrameHeaderFacts header = readFrameHeaderFacts(data, uint32_t(size), log.lastKeyframe[stream]);
    if (header.readable && header.isKeyframe)
        log.lastKeyframe[stream] = header;
    facts.bytes = size;
    facts.quantizer = header.readable ? header.quantizer : -1;
    facts.type = header.isKeyframe ? "key" : header.goldenRefresh ? "golden" : "inter";
}

std::string numberText(double value, const char *format) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// One line of the frame log: the picture's frame, and with alpha the opacity's.
bool writeFrameLogLine(Run &run, int64_t index, const FrameFacts facts[2]) {
    FrameLog &log = run.frameLog;
    const bool dropped = std::strcmp(facts[0].type, "dropped") == 0;
    struct Field {
        const char *name;
        std::string value; // empty: none
        bool text;
    };
    std::vector<Field> fields = {{"frame", std::to_string(index), false}, {"type", facts[0].type, true}};
    for (int stream = 0; stream < (run.alpha ? 2 : 1); ++stream) {
        const FrameFacts &f = facts[stream];
        const bool opacity = stream == 1;
        if (opacity)
            fields.push_back({"alpha_type", f.type, true});
        fields.push_back({opacity ? "alpha_quantizer" : "quantizer", f.quantizer >= 0 ? std::to_string(f.quantizer) : "",
                          false});
        fields.push_back({opacity ? "alpha_bytes" : "bytes", std::to_string(f.bytes), false});
        fields.push_back({opacity ? "alpha_psnr" : "psnr_y", dropped ? "" : numberText(f.psnrY, "%.3f"), false});
        fields.push_back({opacity ? "alpha_ssim" : "ssim_y", f.ssimY >= 0 ? numberText(f.ssimY, "%.5f") : "", false});
        // The decoder's buffer in the buffered rate mode: none yet.
        if (!opacity)
            fields.push_back({"buffer_ms", "", false});
    }
    std::string &line = log.line;
    line.clear();
    for (const Field &field : fields) {
        if (log.json) {
            line.append(line.empty() ? "{\"" : ", \"").append(field.name).append("\": ");
            if (field.value.empty())
                line.append("null");
            else if (field.text)
                line.append("\"").append(field.value).append("\"");
            else
                line.append(field.value);
        } else {
            line.append(line.empty() ? "" : ",").append(field.value);
        }
    }
    line += log.json ? "}\n" : "\n";
    return writeOutput(run, log.file, line);
}

// The colour (and opacity) frame of a packet, as the muxer takes them.
Packet muxerPacket(const Run &run, const TaVP6EncoderPacket &coded) {
    Packet packet;
    packet.keyframe = coded.keyframe != 0;
    packet.index = coded.index;
    packet.data = coded.data;
    packet.size = size_t(coded.size);
    if (run.alpha) {
        // The record: the colour frame's size in 3 bytes, the colour frame,
        // the alpha frame.
        const size_t colour =
            coded.size >= 3 ? size_t(coded.data[0]) << 16 | size_t(coded.data[1]) << 8 | coded.data[2] : 0;
        packet.data = coded.data + 3;
        packet.size = std::min(colour, size_t(coded.size) - 3);
        packet.alphaData = packet.data + packet.size;
        packet.alphaSize = size_t(coded.size) - 3 - packet.size;
    }
    return packet;
}

// How a run ended.
enum class Outcome {
    Done,
    Stopped,     // the input failed, a frame could not be coded, or an interrupt: the files are finished
    WriteFailed, // an output could not be written: the files the tool created are removed
};

// Writes a packet the encoder gave, and what follows from it.
Outcome writeCoded(Run &run, const TaVP6EncoderPacket &coded, const Y4mPicture &picture, const Y4mPicture &opacity) {
    if (coded.data == nullptr || coded.size <= 0)
        return Outcome::Done;
    const Packet packet = muxerPacket(run, coded);
    FrameFacts facts[2];
    if (run.frameLog.open) {
        // The pictures the encoder left out (dropped) first.
        for (int64_t index = run.nextIndex; index < packet.index; ++index) {
            if (!writeFrameLogLine(run, index, facts))
                return Outcome::WriteFailed;
        }
        describeFrame(run.frameLog, 0, packet.data, packet.size, facts[0]);
        if (run.alpha)
            describeFrame(run.frameLog, 1, packet.alphaData, packet.alphaSize, facts[1]);
    }
    std::string error;
    bool written;
    {
        const InterruptsHeld held;
        written = run.muxer->writePacket(packet, error);
    }
    if (!written) {
        reportMuxerError(run, "cannot write frame " + std::to_string(packet.index) + ": ", error);
        return run.soundFailed ? Outcome::Stopped : Outcome::WriteFailed;
    }
    ++run.frames;
    run.keyframes += packet.keyframe;
    run.bytes += packet.size + packet.alphaSize;
    run.nextIndex = packet.index + 1;
    if (!useReconstruction(run, picture, opacity, facts) ||
        (run.frameLog.open && !writeFrameLogLine(run, packet.index, facts)))
        return Outcome::WriteFailed;
    return Outcome::Done;
}

Outcome encodePicture(Run &run, const Y4mPicture &picture, const Y4mPicture &opacity) {
    const TaVP6EncoderAlphaPicture input{{picture.y(), picture.u(), picture.v(), picture.lumaStride(),
                                          picture.chromaStride(), picture.chromaStride()},
                                         opacity.y(),
                                         opacity.lumaStride()};
    TaVP6EncoderPacket packet{};
    const int32_t status = TaVP6Encoder_encode(run.encoder, &input.picture, 0, &packet);
    if (status != TAVP6ENC_OK) {
        ProgressLine_clear(run.progress);
        reportError(nameOf(run.options.input), "cannot encode frame " + std::to_string(run.picturesGiven) + ": " +
                                                   statusText(status) + " (" + std::to_string(status) + ")");
        return Outcome::Stopped;
    }
    ++run.picturesGiven;
    return writeCoded(run, packet, picture, opacity);
}

// Reads the next picture (and its opacity); 1 a picture, 0 the end, -1 an
// error (said, unless an interrupt cut the read short).
int readPictures(Run &run, Y4mPicture &picture, Y4mPicture &opacity) {
    std::string error;
    const auto failed = [&run](const std::string &message) {
        if (interruptReceived() != 0)
            return -1;
        ProgressLine_clear(run.progress);
        std::fprintf(stderr, "%s: %s\n", kTool, message.c_str());
        return -1;
    };
    const Y4mRead read = Y4mInput_read(run.colourInput, picture, error);
    if (read == Y4mRead::Error)
        return failed(error);
    if (read == Y4mRead::End || !run.alpha)
        return read == Y4mRead::Frame ? 1 : 0;
    const Y4mRead alphaRead = Y4mInput_read(run.alphaInput, opacity, error);
    if (alphaRead == Y4mRead::Frame)
        return 1;
    if (alphaRead == Y4mRead::Error)
        return failed(error);
    return failed(nameOf(run.options.alphaInput) + ": the opacity ends after " +
                  std::to_string(run.alphaInput.framesRead) + " frames, before the picture does");
}

// "1 frame", "2 frames".
std::string counted(int64_t count, const char *thing) {
    return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

// Passes over the frames --skip names.
Outcome skipPictures(Run &run, Y4mPicture &picture, Y4mPicture &opacity) {
    for (int64_t skipped = 0; skipped < run.options.skip; ++skipped) {
        const int read = readPictures(run, picture, opacity);
        if (read < 0)
            return Outcome::Stopped;
        if (read == 0) {
            reportError(nameOf(run.options.input), "--skip " + std::to_string(run.options.skip) +
                                                       ": the input holds only " + counted(skipped, "frame"));
            return Outcome::Stopped;
        }
    }
    return Outcome::Done;
}

std::string bitrateText(const Run &run) {
    if (run.frames == 0)
        return "0 kbit/s";
    const double seconds = double(run.nextIndex) * double(run.rateDenominator) / double(run.rateNumerator);
    char text[64];
    std::snprintf(text, sizeof text, "%.1f kbit/s", double(run.bytes) * 8.0 / seconds / 1000.0);
    return text;
}

// The packets the encoder still holds.
Outcome flushEncoder(Run &run, const Y4mPicture &picture, const Y4mPicture &opacity) {
    for (;;) {
        TaVP6EncoderPacket packet{};
        const int32_t status = TaVP6Encoder_flush(run.encoder, &packet);
        if (status == TAVP6ENC_DONE)
            return Outcome::Done;
        if (status != TAVP6ENC_OK) {
            reportError(nameOf(run.options.input), std::string("cannot finish encoding: ") + statusText(status));
            return Outcome::Stopped;
        }
        if (const Outcome outcome = writeCoded(run, packet, picture, opacity); outcome != Outcome::Done)
            return outcome;
    }
}

// The PSNR of the summary, of the errors summed over the run (99.99 for none).
double summaryPsnr(double squared, double samples) {
    if (samples == 0)
        return 0;
    if (squared == 0)
        return 99.99;
    return 10.0 * std::log10(255.0 * 255.0 * samples / squared);
}

void printQuality(const Run &run) {
    if (run.options.psnr) {
        const StreamQuality &q = run.quality;
        const double squared = q.squared[0] + q.squared[1] + q.squared[2];
        const double samples = q.samples[0] + q.samples[1] + q.samples[2];
        std::fprintf(stderr, "%s: PSNR Y %.3f U %.3f V %.3f all %.3f dB\n", kTool,
                     summaryPsnr(q.squared[0], q.samples[0]), summaryPsnr(q.squared[1], q.samples[1]),
                     summaryPsnr(q.squared[2], q.samples[2]), summaryPsnr(squared, samples));
        if (run.alpha)
            std::fprintf(stderr, "%s: PSNR opacity %.3f dB\n", kTool,
                         summaryPsnr(run.opacityQuality.squared[0], run.opacityQuality.samples[0]));
    }
    if (run.options.ssim) {
        const auto mean = [](const StreamQuality &q) { return q.ssimFrames > 0 ? q.ssimSum / double(q.ssimFrames) : 0; };
        std::fprintf(stderr, "%s: SSIM Y %.5f\n", kTool, mean(run.quality));
        if (run.alpha)
            std::fprintf(stderr, "%s: SSIM opacity %.5f\n", kTool, mean(run.opacityQuality));
    }
}

// Finishes the container (with the rest of the sound unless the run
// stopped early) and closes the outputs.
bool finishOutputs(Run &run, bool restOfSound) {
    std::string error;
    bool ok;
    {
        const InterruptsHeld held;
        ok = run.muxer->finish(error, restOfSound);
    }
    if (!ok)
        reportMuxerError(run, "cannot write: ", error);
    run.soundWritten = run.muxer->audioWritten();
    run.muxer.reset();
    if (run.outputStream != nullptr && std::fclose(run.outputStream) != 0 && ok) {
        reportError(displayName(run.options.output), std::string("cannot write: ") + std::strerror(errno));
        ok = false;
    }
    run.outputStream = nullptr;
    for (OutputFile *file : {&run.output, &run.recon.file, &run.reconAlpha.file, &run.frameLog.file}) {
        if (ok && file->fd >= 0 && !OutputFile_close(*file, error)) {
            reportError(displayName(file->path), "cannot write: " + error);
            ok = false;
        }
    }
    return ok;
}

// The sound track as written, and how long each track is.
void printSoundSummary(const Run &run) {
    const AudioTrack &track = run.sound.track;
    const AudioWritten &written = run.soundWritten;
    std::string what;
    if (track.codec == AudioCodec::PcmLittleEndian)
        what = "PCM " + std::to_string(track.bitsPerSample) + "-bit";
    else
        what = run.sound.encoding ? "MP3 at " + std::to_string(run.sound.encoder.kbps) + " kbit/s (encoded)"
                                  : "MP3 (" + counted(written.packets, "frame") + " copied)";
    const double delay = double(run.sound.delay) / double(track.sampleRate);
    const double soundSeconds = delay + double(written.samples) / double(track.sampleRate);
    const double videoSeconds = double(run.nextIndex) * double(run.rateDenominator) / double(run.rateNumerator);
    char text[256];
    std::snprintf(text, sizeof text, "%u Hz %s, %.3f s", unsigned(track.sampleRate), channelsName(track.channels),
                  soundSeconds);
    std::string line = std::string(kTool) + ": sound: " + what + ", " + text;
    if (run.sound.delay > 0) {
        std::snprintf(text, sizeof text, " (from %.3f s)", delay);
        line += text;
    }
    if (run.sound.dropped > 0) {
        std::snprintf(text, sizeof text, " (%.3f s dropped from the start)",
                      double(run.sound.dropped) / double(run.sound.input.track.sampleRate));
        line += text;
    }
    std::snprintf(text, sizeof text, "; video %.3f s", videoSeconds);
    std::fprintf(stderr, "%s%s\n", line.c_str(), text);
}

// Reads, codes and writes every frame the options ask for.
Outcome encodeFrames(Run &run) {
    const EncoderOptions &options = run.options;
    Y4mPicture picture;
    Y4mPicture opacity;
    if (const Outcome skipped = skipPictures(run, picture, opacity); skipped != Outcome::Done)
        return skipped;
    // The share done counts the frames that will be read: the limit, unless
    // the input holds fewer.
    int64_t framesTotal = Y4mInput_framesLeft(run.colourInput);
    if (options.limit > 0 && (framesTotal < 0 || options.limit < framesTotal))
        framesTotal = options.limit;
    int64_t framesRead = 0;
    Outcome outcome = Outcome::Done;
    while (outcome == Outcome::Done && (options.limit < 0 || framesRead < options.limit)) {
        const int read = interruptReceived() != 0 ? -1 : readPictures(run, picture, opacity);
        if (read < 0)
            outcome = Outcome::Stopped;
        if (read <= 0)
            break;
        ++framesRead;
        outcome = encodePicture(run, picture, opacity);
        const std::string rate = bitrateText(run);
        ProgressLine_update(run.progress, framesRead, framesTotal > 0 ? framesTotal : 0, 0, 0, rate.c_str());
    }
    // What the encoder holds of the pictures it was given is written, after
    // a failure too.
    if (outcome == Outcome::WriteFailed)
        return outcome;
    const Outcome flushed = flushEncoder(run, picture, opacity);
    return flushed == Outcome::Done ? outcome : flushed;
}

int encode(const EncoderOptions &options, ContainerFormat container) {
    Run run(options);
    if (!openInputs(run) || !openSound(run, container))
        return kExitFailure;
    // The settings are checked before any output is touched.
    if (const int status = createEncoder(run); status != kExitDone)
        return status;
    // The first interrupt stops the run, which then finishes its files.
    stopOnInterrupt();
    if (!openOutputs(run, container))
        return kExitFailure;
    ProgressLine_start(run.progress, !options.quiet, "encoding");
    const auto start = std::chrono::steady_clock::now();
    Outcome outcome = encodeFrames(run);
    if (outcome == Outcome::Stopped && interruptReceived() != 0) {
        ProgressLine_clear(run.progress);
        reportError(nameOf(options.input), std::string("interrupted (") + signalName(interruptReceived()) +
                                               ") after " + counted(run.frames, "frame"));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ProgressLine_clear(run.progress);
    if (outcome == Outcome::WriteFailed)
        return kExitFailure;
    if (outcome == Outcome::Done && run.frames == 0) {
        reportError(nameOf(options.input), options.limit == 0 ? "--limit 0: no frame was encoded"
                                           : options.skip > 0 ? "--skip " + std::to_string(options.skip) +
                                                                    ": the input holds no frame after those"
                                                              : "the input holds no frame");
        outcome = Outcome::Stopped;
    }
    // The container is finished either way, so that an existing file stays
    // one; a file the tool created is kept when it holds a frame.
    if (!finishOutputs(run, outcome == Outcome::Done))
        return kExitFailure;
    if (run.frames == 0)
        return kExitFailure;
    run.outputs.commit();
    if (!options.quiet) {
        const std::string written = container == ContainerFormat::Null ? "nothing written"
                                                                       : displayName(options.output);
        std::fprintf(stderr, "%s: %s: %s (%s), %s, %.1f frames/s\n", kTool, written.c_str(),
                     counted(run.frames, "frame").c_str(), counted(run.keyframes, "keyframe").c_str(),
                     bitrateText(run).c_str(), seconds > 0 ? double(run.frames) / seconds : 0.0);
        if (run.hasSound)
            printSoundSummary(run);
    }
    printQuality(run);
    return outcome == Outcome::Done ? kExitDone : kExitFailure;
}

std::string versionLine() {
    const std::string mp3 = mp3EncoderAvailable() ? "MP3 encoding by " + mp3EncoderVersion() : "no MP3 encoding";
    return std::string(kTool) + " " + TAVP6_TOOL_VERSION + " (encoder interface " +
           std::to_string(int(TaVP6Encoder_getVersion())) + "; " + mp3 + ")";
}

int encodeFile(const EncoderOptions &options) {
    ContainerFormat container = ContainerFormat::Flv;
    std::string reason;
    if (!chooseContainer(options, container, reason)) {
        std::fprintf(stderr, "%s: %s\n", kTool, reason.c_str());
        return kExitUsage;
    }
    if (container == ContainerFormat::Ivf && !options.audio.empty()) {
        std::fprintf(stderr, "%s: %s: IVF cannot carry sound; write FLV or AVI for --audio\n", kTool,
                     displayName(options.output).c_str());
        return kExitUsage;
    }
    return encode(options, container);
}

} // namespace

int main(int argc, char **argv) {
    return runTool<EncoderOptions>(
        argc, argv, {.name = kTool, .commandLine = encoderCommandLine(), .version = versionLine, .run = encodeFile});
}
