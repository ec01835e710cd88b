// SPDX-License-Identifier: BSD-2-Clause
// tavp6enc: encodes y4m video (8-bit 4:2:0, from a file or a pipe) to VP6 in
// FLV, AVI or IVF, with an optional opacity stream and, in FLV and AVI, a
// sound track (MP3 or PCM, or a WAV encoded to MP3), and can write the
// pictures exactly as a decoder will show them.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "command_line/progress_line.h"
#include "command_line/tool_main.h"
#include "containers/muxer.h"
#include "files/output_file.h"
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

// One encoder and what it has produced since the last picture.
struct Stream {
    TaVP6EncoderHandle encoder = nullptr;
    std::vector<uint8_t> packet; // a copy: the library's bytes last until its next call
    bool keyframe = false;
    int64_t index = 0;
    bool pending = false;

    Stream() = default;
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;
    ~Stream() {
        if (encoder != nullptr)
            TaVP6Encoder_free(encoder);
    }
};

// A y4m output of the reconstructed pictures.
struct ReconOutput {
    OutputFile file;
    bool mono = false;
    bool open = false;
    std::vector<uint8_t> bytes;
};

// Sums of squared differences, per plane, for --psnr.
struct PlaneErrors {
    double squared[3] = {0, 0, 0};
    double samples[3] = {0, 0, 0};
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
    SoundFeed sound;
    bool hasSound = false;
    bool soundFailed = false; // the muxer's error came from the sound feed, and names the file
    size_t soundWarningsShown = 0;
    AudioWritten soundWritten; // once the muxer has finished
    Stream colour;
    Stream opacity;
    PlaneErrors errors;        // of the picture, with --psnr
    PlaneErrors opacityErrors; // of the opacity's luma, with --psnr and --alpha
    ProgressLine progress;
    int64_t frames = 0;
    int64_t keyframes = 0;
    uint64_t bytes = 0;
    PendingOutputs outputs; // after the files it abandons

    explicit Run(const EncoderOptions &runOptions) : options(runOptions) {
        for (OutputFile *file : {&output, &recon.file, &reconAlpha.file})
            outputs.add(*file);
    }
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;
    ~Run() {
        ProgressLine_clear(progress);
        muxer.reset();
        if (outputStream != nullptr)
            std::fclose(outputStream);
        Y4mInput_close(colourInput);
        Y4mInput_close(alphaInput);
        SoundFeed_close(sound);
    }
};

bool openInputs(Run &run) {
    const EncoderOptions &options = run.options;
    std::string error;
    // The reader's messages name the file.
    if (!Y4mInput_open(run.colourInput, options.input, error)) {
        std::fprintf(stderr, "tavp6enc: %s\n", error.c_str());
        return false;
    }
    const Y4mFormat &format = run.colourInput.format;
    if (format.chroma == Y4mChroma::Mono) {
        reportError(nameOf(options.input), "the input is Cmono (luma only); tavp6enc needs 4:2:0 colour "
                                           "(C420jpeg, C420paldv, C420mpeg2, C420 or C420p8); Cmono is for --alpha");
        return false;
    }
    static_assert(kY4mMaxWidth == TAVP6ENC_MAX_WIDTH && kY4mMaxHeight == TAVP6ENC_MAX_HEIGHT,
                  "the y4m reader refuses what the encoder cannot code");
    if (options.rateNumerator != 0) {
        run.rateNumerator = options.rateNumerator;
        run.rateDenominator = options.rateDenominator;
    } else if (format.rateNumerator != 0 && format.rateDenominator != 0) {
        run.rateNumerator = format.rateNumerator;
        run.rateDenominator = format.rateDenominator;
    }
    if (options.alphaInput.empty())
        return true;
    run.alpha = true;
    if (!Y4mInput_open(run.alphaInput, options.alphaInput, error)) {
        std::fprintf(stderr, "tavp6enc: %s\n", error.c_str());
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
    return true;
}

const char *channelsName(uint16_t channels) {
    return channels == 1 ? "mono" : "stereo";
}

// Opens --audio and checks that the container can hold it as asked.
bool openSound(Run &run, ContainerFormat container) {
    const EncoderOptions &options = run.options;
    if (options.audio.empty())
        return true;
    SoundFeedSettings settings;
    settings.encodeMp3 = options.audioCodec == kAudioMp3;
    settings.kbps = std::max(0, options.audioBitrateKbps);
    settings.offsetMilliseconds = options.audioOffsetMs;
    std::string error;
    // The reader's messages name the file.
    if (!SoundFeed_open(run.sound, options.audio, settings, error)) {
        std::fprintf(stderr, "tavp6enc: %s\n", error.c_str());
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
    for (; run.soundWarningsShown < warnings.size(); ++run.soundWarningsShown) {
        if (run.options.quiet)
            continue;
        ProgressLine_clear(run.progress);
        std::fprintf(stderr, "tavp6enc: %s: warning: %s\n", run.sound.input.name.c_str(),
                     warnings[run.soundWarningsShown].c_str());
    }
}

// A muxer's failure: the sound feed's own message, or a write error.
void reportMuxerError(Run &run, const std::string &what, const std::string &error) {
    ProgressLine_clear(run.progress);
    if (run.soundFailed)
        std::fprintf(stderr, "tavp6enc: %s\n", error.c_str());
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

bool writeReconHeader(Run &run, ReconOutput &recon) {
    const Y4mFormat &format = run.colourInput.format;
    char header[128];
    const int length = std::snprintf(header, sizeof header, "YUV4MPEG2 W%d H%d F%u:%u Ip A1:1 %s\n",
                                     int(format.width), int(format.height), run.rateNumerator,
                                     run.rateDenominator, recon.mono ? "Cmono" : "C420jpeg");
    std::string error;
    if (OutputFile_write(recon.file, header, size_t(length), error))
        return true;
    reportError(displayName(recon.file.path), "cannot write: " + error);
    return false;
}

// Opens -o, --recon and --recon-alpha, checks that none is an input or
// another output, then empties the existing files and starts the container.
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
    std::string error;
    for (OutputFile *file : {&run.output, &run.recon.file, &run.reconAlpha.file}) {
        if (file->fd >= 0 && !OutputFile_truncate(*file, error)) {
            reportError(displayName(file->path), "cannot write: " + error);
            return false;
        }
    }
    if ((run.recon.open && !writeReconHeader(run, run.recon)) ||
        (run.reconAlpha.open && !writeReconHeader(run, run.reconAlpha)))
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
    run.muxer = openMuxer(container, run.outputStream, settings, error);
    if (run.muxer == nullptr) {
        reportError(displayName(options.output), "cannot write: " + error);
        return false;
    }
    return true;
}

// The library's defaults, changed where the command line says.  The opacity
// is coded with the same settings; of a target bitrate it takes a fifth, so
// that both streams together keep to the target.
TaVP6EncoderConfig configFor(const Run &run, bool forAlpha) {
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
    if (run.alpha && config.rateControl == TAVP6ENC_RATE_BITRATE) {
        const int32_t opacityShare = std::max(1, config.bitrateKbps / 5);
        config.bitrateKbps = forAlpha ? opacityShare : std::max(1, config.bitrateKbps - opacityShare);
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
    set(config.threads, options.threads);
    config.cpuMask = options.cpuMask;
    return config;
}

// kExitDone, or the exit status: settings the library refuses are a usage error.
int createEncoders(Run &run) {
    for (Stream *stream : {&run.colour, &run.opacity}) {
        const bool forAlpha = stream == &run.opacity;
        if (forAlpha && !run.alpha)
            break;
        const TaVP6EncoderConfig config = configFor(run, forAlpha);
        const char *reason = nullptr;
        stream->encoder = TaVP6Encoder_create(&config, &reason);
        if (stream->encoder == nullptr && reason != nullptr && std::strcmp(reason, "out of memory") != 0) {
            std::fprintf(stderr, "tavp6enc: cannot encode with these settings: %s\n", reason);
            return kExitUsage;
        }
        if (stream->encoder == nullptr) {
            std::fprintf(stderr, "tavp6enc: cannot create an encoder: out of memory\n");
            return kExitFailure;
        }
    }
    return kExitDone;
}

void addErrors(PlaneErrors &errors, int plane, const uint8_t *source, int32_t sourceStride, const uint8_t *coded,
               int32_t codedStride, int32_t width, int32_t height) {
    double sum = 0;
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t *a = source + ptrdiff_t(row) * sourceStride;
        const uint8_t *b = coded + ptrdiff_t(row) * codedStride;
        int64_t rowSum = 0;
        for (int32_t x = 0; x < width; ++x) {
            const int32_t difference = int32_t(a[x]) - int32_t(b[x]);
            rowSum += difference * difference;
        }
        sum += double(rowSum);
    }
    errors.squared[plane] += sum;
    errors.samples[plane] += double(width) * double(height);
}

// The reconstruction of the picture just coded: into its y4m and, with a
// source, the PSNR sums (of the luma alone for the opacity).
bool useReconstruction(Run &run, Stream &stream, ReconOutput &recon, const Y4mPicture *source) {
    if (!recon.open && source == nullptr)
        return true;
    const bool opacity = &stream == &run.opacity;
    TaVP6EncoderPicture picture{};
    const int32_t status = TaVP6Encoder_getReconstruction(stream.encoder, &picture);
    if (status != TAVP6ENC_OK) {
        ProgressLine_clear(run.progress);
        reportError(nameOf(run.options.input), std::string("no reconstruction of frame ") +
                                                   std::to_string(run.frames) + ": " + statusText(status));
        return false;
    }
    const int32_t width = run.colourInput.format.width;
    const int32_t height = run.colourInput.format.height;
    const int32_t chromaWidth = y4mChromaWidth(width);
    const int32_t chromaHeight = y4mChromaHeight(height);
    if (source != nullptr && opacity) {
        addErrors(run.opacityErrors, 0, source->y(), source->lumaStride(), picture.y, picture.yStride, width,
                  height);
    } else if (source != nullptr) {
        addErrors(run.errors, 0, source->y(), source->lumaStride(), picture.y, picture.yStride, width, height);
        addErrors(run.errors, 1, source->u(), source->chromaStride(), picture.u, picture.uStride, chromaWidth,
                  chromaHeight);
        addErrors(run.errors, 2, source->v(), source->chromaStride(), picture.v, picture.vStride, chromaWidth,
                  chromaHeight);
    }
    if (!recon.open)
        return true;
    std::vector<uint8_t> &bytes = recon.bytes;
    bytes.assign({'F', 'R', 'A', 'M', 'E', '\n'});
    auto append = [&bytes](const uint8_t *plane, int32_t stride, int32_t planeWidth, int32_t rows) {
        for (int32_t row = 0; row < rows; ++row) {
            const uint8_t *line = plane + ptrdiff_t(row) * stride;
            bytes.insert(bytes.end(), line, line + planeWidth);
        }
    };
    append(picture.y, picture.yStride, width, height);
    if (!recon.mono) {
        append(picture.u, picture.uStride, chromaWidth, chromaHeight);
        append(picture.v, picture.vStride, chromaWidth, chromaHeight);
    }
    std::string error;
    if (OutputFile_write(recon.file, bytes.data(), bytes.size(), error))
        return true;
    ProgressLine_clear(run.progress);
    reportError(displayName(recon.file.path), "cannot write: " + error);
    return false;
}

// Keeps the packet the library gave (when it gave one).
void keepPacket(Stream &stream, const TaVP6EncoderPacket &packet) {
    stream.pending = packet.data != nullptr && packet.size > 0;
    if (!stream.pending)
        return;
    stream.packet.assign(packet.data, packet.data + packet.size);
    stream.keyframe = packet.keyframe != 0;
    stream.index = packet.index;
}

bool encodePicture(Run &run, Stream &stream, const Y4mPicture &picture, int32_t flags, const char *what) {
    const TaVP6EncoderPicture input{picture.y(),          picture.u(),           picture.v(),
                                    picture.lumaStride(), picture.chromaStride(), picture.chromaStride()};
    TaVP6EncoderPacket packet{};
    const int32_t status = TaVP6Encoder_encode(stream.encoder, &input, flags, &packet);
    if (status != TAVP6ENC_OK) {
        ProgressLine_clear(run.progress);
        reportError(nameOf(run.options.input), "cannot encode frame " + std::to_string(run.frames) + what + ": " +
                                                   statusText(status) + " (" + std::to_string(status) + ")");
        return false;
    }
    keepPacket(stream, packet);
    return true;
}

// Writes the colour packet (with its opacity packet) when there is one.
bool writePending(Run &run) {
    if (!run.colour.pending)
        return true;
    if (run.alpha && !run.opacity.pending) {
        reportError(nameOf(run.options.input), "the opacity encoder gave no frame for frame " +
                                                   std::to_string(run.colour.index));
        return false;
    }
    Packet packet;
    packet.data = run.colour.packet.data();
    packet.size = run.colour.packet.size();
    packet.keyframe = run.colour.keyframe;
    packet.index = run.colour.index;
    if (run.alpha) {
        packet.alphaData = run.opacity.packet.data();
        packet.alphaSize = run.opacity.packet.size();
    }
    std::string error;
    if (!run.muxer->writePacket(packet, error)) {
        reportMuxerError(run, "cannot write frame " + std::to_string(packet.index) + ": ", error);
        return false;
    }
    run.keyframes += packet.keyframe;
    run.bytes += packet.size + packet.alphaSize;
    run.colour.pending = false;
    run.opacity.pending = false;
    return true;
}

// Reads the next picture (and its opacity); 1 a picture, 0 the end, -1 an error.
int readPictures(Run &run, Y4mPicture &picture, Y4mPicture &opacity) {
    std::string error;
    const Y4mRead read = Y4mInput_read(run.colourInput, picture, error);
    if (read == Y4mRead::Error) {
        ProgressLine_clear(run.progress);
        std::fprintf(stderr, "tavp6enc: %s\n", error.c_str());
        return -1;
    }
    if (read == Y4mRead::End || !run.alpha)
        return read == Y4mRead::Frame ? 1 : 0;
    const Y4mRead alphaRead = Y4mInput_read(run.alphaInput, opacity, error);
    if (alphaRead == Y4mRead::Frame) {
        // Only the luma carries the opacity; flat chroma costs nothing.
        std::fill(opacity.samples.begin() + ptrdiff_t(opacity.width) * opacity.height, opacity.samples.end(),
                  uint8_t(128));
        return 1;
    }
    ProgressLine_clear(run.progress);
    if (alphaRead == Y4mRead::Error)
        std::fprintf(stderr, "tavp6enc: %s\n", error.c_str());
    else
        reportError(nameOf(run.options.alphaInput), "the opacity ends after " + std::to_string(run.frames) +
                                                        " frames, before the picture does");
    return -1;
}

std::string bitrateText(const Run &run) {
    if (run.frames == 0)
        return "0 kbit/s";
    const double seconds = double(run.frames) * double(run.rateDenominator) / double(run.rateNumerator);
    char text[64];
    std::snprintf(text, sizeof text, "%.1f kbit/s", double(run.bytes) * 8.0 / seconds / 1000.0);
    return text;
}

bool flushEncoders(Run &run) {
    for (;;) {
        TaVP6EncoderPacket packet{};
        const int32_t status = TaVP6Encoder_flush(run.colour.encoder, &packet);
        if (status == TAVP6ENC_DONE)
            return true;
        if (status != TAVP6ENC_OK) {
            reportError(nameOf(run.options.input), std::string("cannot finish encoding: ") + statusText(status));
            return false;
        }
        keepPacket(run.colour, packet);
        if (run.alpha) {
            TaVP6EncoderPacket alphaPacket{};
            if (TaVP6Encoder_flush(run.opacity.encoder, &alphaPacket) == TAVP6ENC_OK)
                keepPacket(run.opacity, alphaPacket);
        }
        if (!writePending(run))
            return false;
    }
}

// "1 frame", "2 frames".
std::string counted(int64_t count, const char *thing) {
    return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

double psnrOf(double squared, double samples) {
    if (samples == 0)
        return 0;
    if (squared == 0)
        return 99.99;
    return 10.0 * std::log10(255.0 * 255.0 * samples / squared);
}

void printPsnr(const Run &run) {
    const PlaneErrors &errors = run.errors;
    const double squared = errors.squared[0] + errors.squared[1] + errors.squared[2];
    const double samples = errors.samples[0] + errors.samples[1] + errors.samples[2];
    std::fprintf(stderr, "tavp6enc: PSNR Y %.3f U %.3f V %.3f all %.3f dB\n",
                 psnrOf(errors.squared[0], errors.samples[0]), psnrOf(errors.squared[1], errors.samples[1]),
                 psnrOf(errors.squared[2], errors.samples[2]), psnrOf(squared, samples));
    if (run.alpha)
        std::fprintf(stderr, "tavp6enc: PSNR opacity %.3f dB\n",
                     psnrOf(run.opacityErrors.squared[0], run.opacityErrors.samples[0]));
}

bool finishOutputs(Run &run) {
    std::string error;
    bool ok = run.muxer->finish(error);
    if (!ok)
        reportMuxerError(run, "cannot write: ", error);
    run.soundWritten = run.muxer->audioWritten();
    run.muxer.reset();
    if (run.outputStream != nullptr && std::fclose(run.outputStream) != 0 && ok) {
        reportError(displayName(run.options.output), std::string("cannot write: ") + std::strerror(errno));
        ok = false;
    }
    run.outputStream = nullptr;
    for (OutputFile *file : {&run.output, &run.recon.file, &run.reconAlpha.file}) {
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
    const double videoSeconds = double(run.frames) * double(run.rateDenominator) / double(run.rateNumerator);
    char text[256];
    std::snprintf(text, sizeof text, "%u Hz %s, %.3f s", unsigned(track.sampleRate), channelsName(track.channels),
                  soundSeconds);
    std::string line = "tavp6enc: sound: " + what + ", " + text;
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

int encode(const EncoderOptions &options, ContainerFormat container) {
    Run run(options);
    if (!openInputs(run) || !openSound(run, container))
        return kExitFailure;
    // The settings are checked before any output is touched.
    if (const int status = createEncoders(run); status != kExitDone)
        return status;
    if (!openOutputs(run, container))
        return kExitFailure;
    ProgressLine_start(run.progress, !options.quiet, "encoding");
    // The share done counts the frames that will be read: the limit, unless
    // the input holds fewer.
    int64_t framesTotal = Y4mInput_framesLeft(run.colourInput);
    if (options.limit > 0 && (framesTotal < 0 || options.limit < framesTotal))
        framesTotal = options.limit;
    const auto start = std::chrono::steady_clock::now();
    Y4mPicture picture;
    Y4mPicture opacity;
    while (options.limit < 0 || run.frames < options.limit) {
        const int read = readPictures(run, picture, opacity);
        if (read < 0)
            return kExitFailure;
        if (read == 0)
            break;
        // The opacity has a keyframe wherever the picture has one, so that
        // both decode from every keyframe a player seeks to.
        const auto opacityFlags = [&run] {
            return run.colour.pending && run.colour.keyframe ? int32_t(TAVP6ENC_FORCE_KEYFRAME) : 0;
        };
        if (!encodePicture(run, run.colour, picture, 0, "") ||
            !useReconstruction(run, run.colour, run.recon, options.psnr ? &picture : nullptr) ||
            (run.alpha && (!encodePicture(run, run.opacity, opacity, opacityFlags(), " (opacity)") ||
                           !useReconstruction(run, run.opacity, run.reconAlpha, options.psnr ? &opacity : nullptr))) ||
            !writePending(run))
            return kExitFailure;
        ++run.frames;
        const std::string rate = bitrateText(run);
        ProgressLine_update(run.progress, run.frames, framesTotal > 0 ? framesTotal : 0, 0, 0, rate.c_str());
    }
    if (!flushEncoders(run))
        return kExitFailure;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ProgressLine_clear(run.progress);
    if (run.frames == 0) {
        reportError(nameOf(options.input), options.limit == 0 ? "--limit 0: no frame was encoded"
                                                              : "the input holds no frame");
        return kExitFailure;
    }
    if (!finishOutputs(run))
        return kExitFailure;
    run.outputs.commit();
    if (!options.quiet) {
        const std::string written = container == ContainerFormat::Null ? "nothing written"
                                                                       : displayName(options.output);
        std::fprintf(stderr, "tavp6enc: %s: %s (%s), %s, %.1f frames/s\n", written.c_str(),
                     counted(run.frames, "frame").c_str(), counted(run.keyframes, "keyframe").c_str(),
                     bitrateText(run).c_str(), seconds > 0 ? double(run.frames) / seconds : 0.0);
        if (run.hasSound)
            printSoundSummary(run);
    }
    if (options.psnr)
        printPsnr(run);
    return kExitDone;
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
