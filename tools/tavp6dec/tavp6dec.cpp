// SPDX-License-Identifier: BSD-2-Clause
// tavp6dec: decodes the VP6 video of an FLV, AVI or IVF file to frames,
// images, checksums or a description of the stream.  The input is read
// front to back, one frame at a time.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "command_line/progress_line.h"
#include "command_line/tool_main.h"
#include "containers/container.h"
#include "containers/frame_header_info.h"
#include "core/frame_header.h"
#include "files/output_file.h"
#include "pictures/displayed_picture.h"
#include "pictures/md5.h"
#include "pictures/picture_hasher.h"
#include "pictures/picture_output.h"
#include "sound/sound_clock.h"
#include "sound/sound_output.h"
#include "tavp6/tavp6.h"
#include "tavp6dec/options.h"
#include "tavp6dec/stream_report.h"

using namespace tavp6tool;

namespace {

// Turns one command line into a decoding run over a VP6 stream. main passes the parsed options to
// decodeFile, which settles the output formats, opens the input and its container, and refuses
// what can't work before any output is opened. runStream then pulls packets in file order: sound
// goes to takeSound, video goes to the header report and to decodeFrame, which fans each picture
// out to the hasher and the picture files. All of these share one Run, whose destructor abandons
// the outputs unless the run got as far as committing them. Errors are reported where they occur,
// and a false return carries the stop upwards until it becomes the exit code.
constexpr char kTool[] = "tavp6dec";

// Leaves the progress line alone, so a caller that may run while it is on screen calls
// ProgressLine_clear first. After the packet loop runStream has already cleared it.
void reportError(const std::string &subject, const std::string &reason) {
    printToolError(kTool, subject, reason);
}

// For messages only: "-" is how the command line asks for standard input, and would read oddly as
// a file name.
std::string inputName(const Options &options) {
    return options.input == "-" ? "standard input" : options.input;
}

// Gives a phrase for every value: a status without a case of its own becomes "decode failed", so
// decodeWith prints the number beside it.
const char *statusText(int32_t status) {
    switch (status) {
    case TAVP6_ERROR_NULL_HANDLE:
        return "no decoder";
    case TAVP6_ERROR_SIZE:
        return "picture size invalid or too large";
    case TAVP6_ERROR_ARGUMENT:
        return "invalid argument";
    case TAVP6_ERROR_HEADER:
        return "frame header rejected";
    case TAVP6_ERROR_MEMORY:
        return "out of memory";
    default:
        return "decode failed";
    }
}

// Standard output carries whole lines: --info, --md5 and --framemd5.
bool standardOutputFailed() {
    return !flushStandardOutput(kTool);
}

// Tallies for the summary and for explaining a run without output. decodeCalls, decoded,
// beforeKeyframe and output follow the colour stream or the frame as a whole, while failed also
// takes in alpha failures, so one frame can add two to it.
struct Counts {
    int64_t decodeCalls = 0;
    int64_t decoded = 0;
    int64_t beforeKeyframe = 0; // inter frames before a keyframe was decoded
    int64_t failed = 0;
    int32_t lastFailure = 0; // the status of the last frame that failed
    int64_t output = 0; // decoded frames that were output
};

// Owns one library decoder. Colour and alpha each have their own, since inter frames build on the
// earlier pictures of the same stream.
struct Decoder {
    DecoderHandle handle = nullptr;
    // Set by the first successful decode. Until then decodeWith files a refused inter frame under
    // beforeKeyframe instead of failed.
    bool hadKeyframe = false;
    // Kept apart from the counts in Run::report, which --info fills from the same frames; sharing
    // them would count each header twice.
    HeaderCounts headers; // for --size-limit

    Decoder() = default;
    // Not copyable: two copies of the handle would free the same decoder twice.
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;
    ~Decoder() {
        if (handle != nullptr)
            TaVP6Decoder_free(handle);
    }
};

// One run over the input. Its outputs are removed (those the tool created)
// when it ends without committing them.
struct Run {
    // Registers the four files before any is opened, so every early return from runStream, even
    // one in the middle of openOutputs, abandons those opened so far.
    Run(const Options &runOptions, ContainerReader &containerReader)
        : options(runOptions), reader(containerReader), stream(containerReader.stream) {
        for (OutputFile *file : {&pictures.file, &alphaPictures.file, &frameTimes, &sound.file})
            outputs.add(*file);
    }

    // The three references are borrowed: options and reader must outlive the Run. stream is the
    // reader's own object, so warnings that reading adds to it show up here without copying.
    const Options &options;
    ContainerReader &reader;
    VideoStream &stream;
    FileIdentity input;
    Decoder colour;
    Decoder alpha;
    // False for a run that only lists headers or extracts sound; then no decoder is created and
    // the packets are just read through.
    bool decode = false;
    bool decodeAlpha = false;
    PictureOutput pictures;
    PictureOutput alphaPictures;
    bool writePictures = false;
    bool writeAlpha = false;
    OutputFile frameTimes;
    bool writeFrameTimes = false;
    SoundOutput sound;
    SoundFormat soundFormat = SoundFormat::Wav;
    bool writeSound = false;
    // How many gap warnings takeSound has issued; finishSound compares it with the total to tell
    // whether some went unmentioned.
    int64_t gapsShown = 0;
    bool checksum = false; // --md5 or --verify
    // --md5, --verify and --framemd5 hash on a thread of their own; a frame's
    // --framemd5 line waits here until its digests are done.
    struct FrameLine {
        int64_t index;
        int32_t status;
        int32_t alphaStatus;
    };
    // Engaged only when a checksum or frame digests were asked for, so each use must sit behind
    // run.checksum or options.frameMd5.
    std::optional<PictureHasher> hasher;
    // In the order in which decodeFrame handed pictures to the hasher. printFrameLines takes
    // digests from the front in that same order, so a line pushed out of step would get another
    // frame's digest.
    std::deque<FrameLine> frameLines;
    StreamReport report;
    ProgressLine progress;
    Counts counts;
    // Index of the first entry of stream.warnings not yet handled; the list itself is never
    // shortened here.
    size_t warningsShown = 0;
    bool onePictureNoted = false;
    PendingOutputs outputs; // after the files it abandons
};

// Called after each packet and once more after the loop, because reading may append warnings at
// any point. The counter advances under --quiet too, so entries are passed over just once either
// way.
void printNewWarnings(Run &run) {
    for (; run.warningsShown < run.stream.warnings.size(); ++run.warningsShown) {
        const std::string &warning = run.stream.warnings[run.warningsShown];
        if (!run.options.quiet) {
            ProgressLine_clear(run.progress);
            std::fprintf(stderr, "tavp6dec: %s: warning: %s\n", inputName(run.options).c_str(), warning.c_str());
        }
    }
}

void warn(Run &run, const std::string &subject, const std::string &text) {
    if (run.options.quiet)
        return;
    ProgressLine_clear(run.progress);
    std::fprintf(stderr, "tavp6dec: %s: warning: %s\n", subject.c_str(), text.c_str());
}

// Opens every requested output, then compares them with the input and with each other, and only
// then truncates. That order matters: truncating while opening could empty the input, or an output
// already opened under another name. It also sets writePictures, writeAlpha and writeFrameTimes,
// which runStream relies on afterwards.
bool openOutputs(Run &run, PictureFormat format, PictureFormat alphaFormat) {
    const Options &options = run.options;
    std::string reason;
    // The input's identity goes along with the settings, and alphaSettings below copies it
    // together with the frame rate.
    const PictureSettings settings{format, false, run.stream.hasAlpha, run.stream.rateNumerator,
                                   run.stream.rateDenominator, run.input};
    // The Null format opens nothing and leaves writePictures false; runStream still decodes, since
    // it looks at options.output itself.
    if (!options.output.empty() && format != PictureFormat::Null) {
        run.writePictures = true;
        if (!PictureOutput_open(run.pictures, options.output, settings, reason)) {
            reportError(displayName(options.output), "cannot write: " + reason);
            return false;
        }
    }
    // Alpha pictures are written as mono without rgba, whatever the colour output uses, because
    // alphaSettings overrides both after copying.
    if (!options.alphaOutput.empty() && alphaFormat != PictureFormat::Null) {
        run.writeAlpha = true;
        PictureSettings alphaSettings = settings;
        alphaSettings.format = alphaFormat;
        alphaSettings.mono = true;
        alphaSettings.rgba = false;
        if (!PictureOutput_open(run.alphaPictures, options.alphaOutput, alphaSettings, reason)) {
            reportError(displayName(options.alphaOutput), "cannot write: " + reason);
            return false;
        }
    }
    if (!options.frameTimes.empty()) {
        run.writeFrameTimes = true;
        if (!OutputFile_open(run.frameTimes, options.frameTimes, reason)) {
            reportError(displayName(options.frameTimes), "cannot write: " + reason);
            return false;
        }
    }
    if (run.writeSound && !SoundOutput_open(run.sound, options.audioOutput, run.soundFormat, run.stream.audio, reason)) {
        reportError(displayName(options.audioOutput), "cannot write: " + reason);
        return false;
    }
    // Has to be in place before the first packet reaches SoundOutput_write, as the lead that
    // takeSound reports is relative to the first video frame.
    run.sound.videoStartUs = run.stream.firstFrameUs;
    // Outputs with one file per frame have no single open file for the identity check below, so
    // the names are compared instead. With equal patterns, the colour and alpha pictures of a
    // frame would land in the same file.
    if (run.pictures.perFrame && run.alphaPictures.perFrame && options.output == options.alphaOutput) {
        reportError(options.output, "cannot write: -o and --alpha name the same files");
        return false;
    }
    // Nothing is written before every output is known to be another file.
    const struct {
        const OutputFile *file;
        const char *option;
    } outputs[] = {{&run.pictures.file, "-o"}, {&run.alphaPictures.file, "--alpha"},
                   {&run.frameTimes, "--frametimes"}, {&run.sound.file, "--audio"}};
    constexpr size_t kOutputs = sizeof outputs / sizeof outputs[0];
    for (size_t i = 0; i < kOutputs; ++i) {
        // A negative descriptor marks an output that was not requested or has no single file; it
        // has no identity to compare.
        if (outputs[i].file->fd < 0)
            continue;
        // Compares identities, not names, so a link or a different spelling of the path is
        // recognised as the input too.
        if (sameFile(outputs[i].file->identity, run.input)) {
            reportError(displayName(outputs[i].file->path), "cannot write: it is the input file");
            return false;
        }
        // Starting at i + 1 visits each pair once: -o is held against the three others, --alpha
        // against two, --frametimes against --audio.
        for (size_t j = i + 1; j < kOutputs; ++j) {
            if (outputs[j].file->fd >= 0 && sameFile(outputs[i].file->identity, outputs[j].file->identity)) {
                reportError(displayName(outputs[j].file->path), std::string("cannot write: ") + outputs[i].option +
                                                                    " and " + outputs[j].option +
                                                                    " name the same file");
                return false;
            }
        }
    }
    // From here on old contents are lost, so any new check that can refuse an output belongs above
    // this loop.
    for (OutputFile *file : {&run.pictures.file, &run.alphaPictures.file, &run.frameTimes, &run.sound.file}) {
        if (file->fd >= 0 && !OutputFile_truncate(*file, reason)) {
            reportError(displayName(file->path), "cannot write: " + reason);
            return false;
        }
    }
    return true;
}

// The size test comes first because an empty frame has no data[0] to look at.
bool isInterFrame(const uint8_t *data, uint32_t size) {
    return size > 0 && !tavp6::frameIsKeyframe(data[0]);
}

// False when the picture the frame announces is larger than --size-limit.
bool withinSizeLimit(Run &run, Decoder &decoder, const CompressedFrame &frame, bool alpha, int64_t index) {
    // A width of 0 means that no limit was given. The function then returns before touching the
    // counts, so decoder.headers stays empty in such runs.
    const Options &options = run.options;
    if (options.sizeLimitWidth == 0)
        return true;
    // Must run before the comparison below: it reads this frame's header into decoder.headers,
    // which is where the displayed size is taken from.
    const FrameHeaderFacts facts = StreamReport_add(decoder.headers, frame, alpha);
    // Only a readable keyframe is measured. Unreadable headers are left to the decoder, whose
    // status decodeWith then sorts.
    if (!facts.readable || !facts.isKeyframe)
        return true;
    const HeaderCounts &headers = decoder.headers;
    // Both sides must fit. With a limit of 1920x1080, a 1280x1088 picture is refused although it
    // has fewer pixels, because 1088 is over 1080.
    if (headers.displayedWidth <= options.sizeLimitWidth && headers.displayedHeight <= options.sizeLimitHeight)
        return true;
    ProgressLine_clear(run.progress);
    reportError(inputName(options), "frame " + std::to_string(index) + (alpha ? " (alpha)" : "") + " is " +
                                        std::to_string(headers.displayedWidth) + "x" +
                                        std::to_string(headers.displayedHeight) + ", larger than --size-limit " +
                                        std::to_string(options.sizeLimitWidth) + "x" +
                                        std::to_string(options.sizeLimitHeight));
    return false;
}

// Decodes one frame and sorts its status into the counts.
int32_t decodeWith(Run &run, Decoder &decoder, const CompressedFrame &frame, bool alpha, int64_t index,
                   PictureInfo &info) {
    const uint8_t *data = alpha ? frame.alphaData : frame.data;
    const uint32_t size = alpha ? frame.alphaSize : frame.size;
    // The extra is passed as a list of one, or as null with a count of 0 when the frame has none.
    // Colour and alpha decoders get the same extra.
    const int32_t status = TaVP6Decoder_decode(decoder.handle, &info, data, int32_t(size),
                                               frame.hasExtra ? &frame.extra : nullptr, frame.hasExtra ? 1 : 0);
    // The same status can land in different counts. TAVP6_ERROR_HEADER on an inter frame before
    // any success adds to beforeKeyframe, silently; after a success it is a failure, is reported,
    // and stops the run under --strict.
    if (status == TAVP6_OK) {
        decoder.hadKeyframe = true;
        // Adds 1 for colour and 0 for alpha, so a frame with both streams counts as one decoded
        // frame.
        run.counts.decoded += !alpha;
    } else if (status == TAVP6_SKIPPED ||
               (status == TAVP6_ERROR_HEADER && !decoder.hadKeyframe && isInterFrame(data, size))) {
        // A fresh decoder refuses inter frames until a keyframe comes.
        run.counts.beforeKeyframe += !alpha;
    } else {
        // Counted even when --quiet holds the message back; decodeFrame needs the count for
        // --strict and nothingOutput for its explanation.
        ++run.counts.failed;
        run.counts.lastFailure = status;
        if (!run.options.quiet) {
            ProgressLine_clear(run.progress);
            reportError(inputName(run.options), "frame " + std::to_string(index) + (alpha ? " (alpha)" : "") + ": " +
                                                    statusText(status) + " (" + std::to_string(status) + ")");
        }
    }
    return status;
}

bool writePicture(Run &run, PictureOutput &output, const PictureInfo &decoded, const PictureInfo *alpha,
                  int64_t index) {
    const Options &options = run.options;
    // An output that holds one picture and has it is no error: the frame is dropped, true is
    // returned and decoding goes on, as other outputs may still want later frames.
    if (PictureOutput_full(output)) {
        if (!run.onePictureNoted)
            warn(run, output.path, "holds one picture, so frame " + std::to_string(index) +
                                       " and later ones are not written into it (put %05n in the name for "
                                       "one file per frame)");
        // One flag serves the colour and alpha outputs, so this warning appears at most once in a
        // run.
        run.onePictureNoted = true;
        return true;
    }
    const PictureInfo info = options.even ? evenSizedPicture(decoded, options.flip) : decoded;
    // A named local, since alphaPicture may point to it until PictureOutput_write has returned.
    // Colour and alpha go through the same evening step, so the two keep matching sizes.
    const PictureInfo evenAlpha = alpha != nullptr && options.even ? evenSizedPicture(*alpha, options.flip) : PictureInfo{};
    const PictureInfo *alphaPicture = alpha == nullptr ? nullptr : options.even ? &evenAlpha : alpha;
    // Snapshots from before the write. Comparing them with the values after it shows whether this
    // very frame was the first to be fitted or to differ in size, so each of the two warnings
    // comes once per output.
    const int64_t fittedBefore = output.framesFitted;
    const int64_t otherSizeBefore = output.firstOtherSize;
    const RowOrder rowOrder = options.flip ? RowOrder::MemoryOrder : RowOrder::TopDown;
    std::string reason;
    if (!PictureOutput_write(output, info, alphaPicture, index, options.flip, rowOrder, reason)) {
        ProgressLine_clear(run.progress);
        reportError(displayName(output.path), "cannot write frame " + std::to_string(index) + ": " + reason);
        return false;
    }
    const std::string size = std::to_string(info.displayWidth) + "x" + std::to_string(info.displayHeight);
    // The output's own width and height, set against the size of this frame in the warnings below.
    const std::string first = std::to_string(output.width) + "x" + std::to_string(output.height);
    if (fittedBefore == 0 && output.framesFitted > 0)
        warn(run, output.path, "frame " + std::to_string(index) + " is " + size +
                                   "; a y4m file holds one size, so it and any later frame of another size are "
                                   "cut or padded to " + first);
    if (otherSizeBefore < 0 && output.firstOtherSize >= 0 && output.format == PictureFormat::RawYuv)
        warn(run, output.path, "frame " + std::to_string(index) + " is " + size + ", the frames before it " +
                                   first + "; a raw file does not record the size (a name with %w and %h "
                                           "keeps the sizes apart)");
    return true;
}

// Writes one line per decoded frame in whole microseconds, the fraction cut off: 16.7 ms becomes
// "16700". Frames that are decoded but not output get a line as well.
bool writeFrameTime(Run &run, std::chrono::steady_clock::duration took) {
    if (!run.writeFrameTimes)
        return true;
    const auto microseconds = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
    const std::string line = std::to_string(static_cast<long long>(microseconds)) + "\n";
    std::string reason;
    if (OutputFile_write(run.frameTimes, line.data(), line.size(), reason))
        return true;
    ProgressLine_clear(run.progress);
    reportError(displayName(run.frameTimes.path), "cannot write: " + reason);
    return false;
}

// Prints the --framemd5 lines whose digests are done, or with wait all of
// them; false when standard output failed.
bool printFrameLines(Run &run, bool wait) {
    // Remembers whether anything was printed: the progress line is cleared once per call, and
    // standard output is flushed only when there is something to flush.
    bool printed = false;
    while (!run.frameLines.empty()) {
        // Refers into the deque, so it must not be used after pop_front at the end of the loop
        // body.
        const Run::FrameLine &line = run.frameLines.front();
        const bool alpha = run.stream.hasAlpha;
        // How many digests this frame owns, which must equal the number of pictures decodeFrame
        // added for it. With colour and alpha both decoded it is 2; with only one of them decoded,
        // 1; with neither, 0.
        const int count = (line.status == 0 ? 1 : 0) + (alpha && line.alphaStatus == 0 ? 1 : 0);
        std::string digests[2];
        // Stops at the first frame whose digests are not done, even if later ones are, which keeps
        // the lines in frame order. With wait it is asked to hold on until they are.
        if (!run.hasher->takeDigests(digests, count, wait))
            break;
        if (!printed)
            ProgressLine_clear(run.progress); // when both go to one terminal
        printed = true;
        std::string text = frameMd5Line(line.index, line.status, line.status == 0 ? digests[0] : "");
        if (alpha) {
            text += ' ';
            // Colour was added before alpha, so the alpha digest is the last one: digests[1] when
            // both were decoded, digests[0] when colour failed and count is 1. A stream without a
            // digest is shown as "-".
            text += line.alphaStatus == 0 ? digests[count - 1] : std::string("-");
        }
        std::printf("%s\n", text.c_str());
        run.frameLines.pop_front();
    }
    return !printed || !standardOutputFailed();
}

// The decoders, made when the first frame is to be decoded: their threads
// follow the size of its header (a keyframe's) or else the size the
// container declares (decoderThreadsFor). False when one cannot be made.
bool createDecoders(Run &run, const CompressedFrame &first) {
    const Options &options = run.options;
    // Only the colour frame's header is looked at; the alpha decoder is given the same thread
    // count.
    const FrameHeaderFacts facts = readFrameHeaderFacts(first.data, first.size, FrameHeaderFacts{});
    int64_t width = run.stream.declaredWidth;
    int64_t height = run.stream.declaredHeight;
    // An inter frame leaves the container's declared size in place, since only a keyframe's own
    // size is trusted here.
    if (facts.readable && facts.isKeyframe) {
        width = facts.codedWidth;
        height = facts.codedHeight;
    }
    // Zeroed first, so fields not set below are 0; size tells the library how large a structure
    // the caller passes.
    TaVP6DecoderSettings settings{};
    settings.size = sizeof settings;
    settings.flipped = options.flip ? 1 : 0;
    settings.callbacks = nullptr;
    settings.processorMask = options.cpuMask;
    settings.threads = decoderThreadsFor(options, width, height);
    run.colour.handle = TaVP6Decoder_create_ex3(&settings);
    if (run.decodeAlpha)
        run.alpha.handle = TaVP6Decoder_create_ex3(&settings);
    // If only the colour decoder could be made, this still fails. The handle already stored is
    // freed by Decoder's destructor when the Run ends.
    if (run.colour.handle != nullptr && (!run.decodeAlpha || run.alpha.handle != nullptr))
        return true;
    ProgressLine_clear(run.progress);
    reportError(inputName(options), "cannot create a decoder: out of memory, or a thread was refused");
    return false;
}

// Decodes frame `index`; false when the run must stop (a write failed, a
// picture is over --size-limit, or --strict and the frame failed).
bool decodeFrame(Run &run, const CompressedFrame &frame, int64_t index, bool produceOutput) {
    const Options &options = run.options;
    // Checked before either decoder sees the frame, so an oversized colour or alpha picture is
    // refused before memory is spent on it.
    if (!withinSizeLimit(run, run.colour, frame, false, index) ||
        (run.decodeAlpha && !withinSizeLimit(run, run.alpha, frame, true, index)))
        return false;
    PictureInfo info{};
    PictureInfo alphaInfo{};
    // Compared again after both decodes, so that --strict reacts to a failure in either stream.
    // Frames refused for want of a keyframe leave it unchanged and do not stop the run.
    const int64_t failedBefore = run.counts.failed;
    const auto start = std::chrono::steady_clock::now();
    const int32_t status = decodeWith(run, run.colour, frame, false, index, info);
    // Stands in when alpha is not decoded: it is not 0, so every later test of alphaStatus treats
    // the frame as having no alpha picture.
    int32_t alphaStatus = TAVP6_SKIPPED;
    if (run.decodeAlpha)
        alphaStatus = decodeWith(run, run.alpha, frame, true, index, alphaInfo);
    ++run.counts.decodeCalls;
    // Taken before hashing and writing, so the time covers the colour and alpha decodes only.
    if (!writeFrameTime(run, std::chrono::steady_clock::now() - start))
        return false;
    // After the frame time, so the failing frame still has its line there, but before any output
    // of the frame.
    if (options.strict && run.counts.failed > failedBefore)
        return false;
    // Frames before --skip or outside --frames stop here. They had to be decoded all the same, as
    // later inter frames build on them.
    if (!produceOutput)
        return true;

    // A frame that failed adds nothing to the stream checksum; the digest runs on over the frames
    // that decoded.
    if (status == 0 && (run.checksum || options.frameMd5))
        run.hasher->add(info, options.flip, 3, run.checksum, options.frameMd5);
    if (options.frameMd5) {
        // Alpha is added with the checksum flag false: it has a digest on the frame's line but
        // does not enter the --md5 result. It must come after the colour picture, the order
        // printFrameLines expects.
        if (run.stream.hasAlpha && alphaStatus == 0)
            run.hasher->add(alphaInfo, options.flip, 1, false, true);
        // Pushed for failed frames as well, so each output position keeps a line, with its status
        // in place of a digest.
        run.frameLines.push_back({index, status, alphaStatus});
        // From a pipe the next read may wait for the writer: the line must
        // not wait with it.
        if (!printFrameLines(run, run.reader.source->totalSize == 0))
            return false;
    }
    // A failed colour frame does not count as output, even if its alpha picture is written below.
    if (status == 0) {
        ++run.counts.output;
        if (run.writePictures &&
            !writePicture(run, run.pictures, info, run.decodeAlpha && alphaStatus == 0 ? &alphaInfo : nullptr, index))
            return false;
    }
    // Alpha stands on its own: its picture is written even when the colour of the same frame
    // failed. True also covers the cases with nothing to write.
    return alphaStatus != 0 || !run.writeAlpha || writePicture(run, run.alphaPictures, alphaInfo, nullptr, index);
}

// Takes in one sound packet: the --info counts, the gaps, and --audio.
bool takeSound(Run &run, const AudioPacket &packet) {
    constexpr int64_t kGapsShown = 5;
    // Runs with or without --audio, because the --info totals read the same clock.
    const int64_t gap = SoundClock_add(run.report.sound, packet);
    // Only the first five gaps are named, so a badly timed file does not flood the terminal. With
    // seven gaps there are five warnings here and a total from finishSound; with five, no total
    // follows.
    if (gap > 0 && run.writeSound && run.gapsShown < kGapsShown) {
        ++run.gapsShown;
        warn(run, inputName(run.options), "the sound's timestamps leave a gap of " + secondsText(gap) + " s at " +
                                              secondsText(packet.timestampUs) + " s; it is not filled");
    }
    if (!run.writeSound)
        return true;
    // leadUs is negative until the first packet has been written. It must be read before
    // SoundOutput_write, which fills it in, or the late-start warning would never appear.
    const bool first = run.sound.leadUs < 0;
    std::string reason;
    if (!SoundOutput_write(run.sound, packet, reason)) {
        ProgressLine_clear(run.progress);
        reportError(displayName(run.options.audioOutput), "cannot write the sound: " + reason);
        return false;
    }
    // A lead of a few milliseconds is the rounding of FLV's times.
    const int64_t lead = run.sound.leadUs;
    // A WAV file can bridge the lead with silence, so it warns only above kMostLeadingSilenceUs;
    // the other formats warn for any lead above kSoundGapUs.
    if (first && lead > kSoundGapUs && (run.sound.format != SoundFormat::Wav || lead > kMostLeadingSilenceUs)) {
        const std::string starts = "the sound starts " + secondsText(lead) + " s after the first frame; ";
        warn(run, displayName(run.options.audioOutput),
             starts + (run.sound.format == SoundFormat::Wav
                           ? "no silence is put before it (only before a sound that starts at most " +
                                 secondsText(kMostLeadingSilenceUs) + " s late)"
                           : std::string("a .") + (run.sound.format == SoundFormat::Mp3 ? "mp3" : "aac") +
                                 " file cannot say so, and starts with the sound's first frame (a .wav file "
                                 "starts with that much silence)"));
    }
    return true;
}

// Ends the sound output: its last samples, and what the run noticed.
bool finishSound(Run &run) {
    if (!run.writeSound)
        return true;
    const SoundClock &clock = run.report.sound;
    // Equal numbers mean that each gap already had its own warning.
    if (clock.gaps > run.gapsShown)
        warn(run, inputName(run.options), "the sound's timestamps leave " + std::to_string(clock.gaps) +
                                              " gaps in all (" + secondsText(clock.gapsUs) + " s); none is filled");
    if (run.reader.flvMp3.strayBytes > 0 && run.soundFormat == SoundFormat::Mp3)
        warn(run, displayName(run.options.audioOutput),
             std::to_string(run.reader.flvMp3.strayBytes) + " bytes of the sound are part of no MP3 frame; they are "
                                                            "written as stored");
    std::string reason;
    if (SoundOutput_finish(run.sound, reason))
        return true;
    reportError(displayName(run.options.audioOutput), "cannot write the sound: " + reason);
    return false;
}

bool finishOutput(PictureOutput &output) {
    std::string reason;
    if (PictureOutput_finish(output, reason))
        return true;
    reportError(displayName(output.path), "cannot write: " + reason);
    return false;
}

// The rate divides decode calls, not successes: 300 calls in 2 s give 150.0 fps even if 10 of them
// failed. A time of zero prints 0.0 instead of dividing.
void printSummary(const Run &run, double seconds) {
    const Counts &c = run.counts;
    std::fprintf(stderr,
                 "tavp6dec: %lld frames decoded (%lld failed, %lld before the first keyframe) in %.3f s, %.1f fps\n",
                 static_cast<long long>(c.decoded), static_cast<long long>(c.failed),
                 static_cast<long long>(c.beforeKeyframe), seconds,
                 seconds > 0.0 ? double(c.decodeCalls) / seconds : 0.0);
}

// Why a run output no frame. The stream's length is known only when it was
// read to its end.
std::string nothingOutput(const Options &options, const Counts &counts, int64_t framesRead, bool readToEnd) {
    // The cases go from what the options alone decide, through what the stream's length decides,
    // to failures. The first match wins, so the order picks the most direct cause.
    const std::string frames = std::to_string(framesRead) + (framesRead == 1 ? " frame" : " frames");
    if (options.limit == 0)
        return "--limit 0: no frame was decoded";
    // For example, --frames 10-20 with --skip 30: the last selected frame, 20, lies before the
    // first one that may be output.
    if (!options.frames.empty() && lastSelected(options) < options.skip)
        return "--skip " + std::to_string(options.skip) +
               " passes over every frame that --frames selects, so nothing was output";
    // Frames count from 0, so a stream of 80 frames ends at 79 and --skip 80 already passes over
    // all of it.
    if (readToEnd && options.skip > 0 && options.skip >= framesRead)
        return "--skip " + std::to_string(options.skip) + " passes over every frame (the stream has " + frames +
               "), so nothing was output";
    if (readToEnd && !options.frames.empty()) {
        bool any = false;
        // A range reaches into the stream if its first frame does; where it ends makes no
        // difference.
        for (const FrameRange &range : options.frames)
            any = any || range.first < framesRead;
        if (!any)
            return "--frames selects no frame of the stream (it has " + frames + ")";
    }
    if (counts.failed > 0)
        // Said even when --quiet kept the frames' own messages back.
        return "no frame was decoded (" + frames + " read, " + std::to_string(counts.failed) + " failed, the last: " +
               statusText(counts.lastFailure) + ")";
    return "no frame was decoded (" + frames + " read)";
}

// The frames of --frames that the stream does not have ("100, 200-220"), or
// empty when it has them all.
std::string missingFrames(const Options &options, int64_t framesRead) {
    std::string missing;
    for (const FrameRange &range : options.frames) {
        // Frames count from 0, so with 150 frames read the last is 149 and a range ending there is
        // complete.
        if (range.last < framesRead)
            continue;
        // Cuts off the part the stream does have: 140-160 with 150 frames read gives "150-160",
        // and with 160 frames read just "160", as first and last are then equal.
        const int64_t first = std::max(range.first, framesRead);
        if (!missing.empty())
            missing += ", ";
        missing += std::to_string(first);
        if (range.last > first) {
            missing += '-';
            missing += std::to_string(range.last);
        }
    }
    return missing;
}

// Order of calls: open the outputs, read the packets, finish pictures and sound, commit, then
// print totals and digests. Each return before the commit leaves the outputs to be abandoned by
// the Run's destructor.
int runStream(const Options &options, ContainerReader &reader, const FileIdentity &input, PictureFormat format,
              PictureFormat alphaFormat, SoundFormat soundFormat) {
    Run run(options, reader);
    run.input = input;
    run.writeSound = !options.audioOutput.empty();
    run.soundFormat = soundFormat;
    const VideoStream &stream = reader.stream;
    // --info and --audio are absent on purpose: alone they need only packets, not pictures. Any
    // option that needs decoded frames has to be listed here.
    run.decode = !options.output.empty() || !options.alphaOutput.empty() || options.md5 || options.frameMd5 ||
                 options.null || !options.verifyMd5.empty() || !options.frameTimes.empty() ||
                 options.muxer == "null";
    run.checksum = options.md5 || !options.verifyMd5.empty();
    // Must come before decodeAlpha is worked out, which depends on the writeAlpha and
    // writePictures flags set inside.
    if ((run.decode || run.writeSound) && !openOutputs(run, format, alphaFormat))
        return kExitFailure;
    if (run.writeSound && stream.audio.codec == AudioCodec::PcmPlatformEndian && soundFormat == SoundFormat::Wav)
        warn(run, inputName(options), "the sound is FLV's PCM in the byte order of the machine that wrote it; it is "
                                      "taken as little-endian, the order of the machines that wrote such files");
    // Alpha costs a second decoder, so it runs only where its result is used: for --alpha, for the
    // second digest of --framemd5, or for PNG pictures, when the stream has alpha.
    run.decodeAlpha = run.writeAlpha ||
                      (stream.hasAlpha && (options.frameMd5 || (run.writePictures && format == PictureFormat::Png)));
    if (options.info) {
        printStreamHeader(stdout, options.input, stream);
        if (options.infoFrames)
            printFrameListHead(stdout);
    }
    if (run.checksum || options.frameMd5)
        run.hasher.emplace();
    ProgressLine_start(run.progress, !options.quiet && run.decode);

    // Decoding ends at the limit or after the last selected frame.
    int64_t end = INT64_MAX;
    // With --skip 10 --limit 5, end is 15: frames 0 to 9 are decoded without output and 10 to 14
    // are output. If --frames ends at 12, the line below lowers end to 13.
    if (options.limit >= 0)
        end = options.skip + options.limit;
    if (lastSelected(options) >= 0)
        end = std::min(end, lastSelected(options) + 1);
    // Total for the progress line; 0 stands for an end that is not known beforehand.
    const int64_t framesToDecode = end == INT64_MAX ? 0 : end;

    const auto start = std::chrono::steady_clock::now();
    int64_t index = 0;
    std::string error;
    // Positive after a packet, 0 at the end of the input, negative on an error. If the loop stops
    // because index reached end, it stays positive, which is how the code below knows that the
    // stream's length was not seen.
    int result = 0;
    ContainerPacket packet;
    // The conditions are tested before the read, so nothing is read past the last frame needed.
    // --info and --audio keep the loop going to the end of the file, as their totals and sound lie
    // beyond the last decoded frame.
    while ((!run.decode || index < end || options.info || run.writeSound) &&
           (result = ContainerReader_nextPacket(reader, packet, error)) > 0) {
        printNewWarnings(run);
        if (packet.isAudio) {
            if (!takeSound(run, packet.audio))
                return kExitFailure;
            // Leaves index alone: it numbers video frames only, whatever sound lies between them.
            continue;
        }
        const CompressedFrame &frame = packet.frame;
        if (options.info) {
            // Called for every frame and not just the listed ones, because the totals printed at
            // the end cover the whole stream.
            const FrameHeaderFacts facts = StreamReport_add(run.report.colour, frame, false);
            const bool listed = options.infoFrames && isSelected(options, index);
            if (listed)
                printFrameLine(stdout, index, frame, facts, run.report.colour, "");
            if (stream.hasAlpha) {
                const FrameHeaderFacts alphaFacts = StreamReport_add(run.report.alpha, frame, true);
                if (listed)
                    printFrameLine(stdout, index, frame, alphaFacts, run.report.alpha, "a");
            }
        }
        if (run.decode && index < end) {
            // Decoding covers each frame below end; this only decides whether the result leaves
            // the decoder.
            const bool output = index >= options.skip && isSelected(options, index);
            // Done here because the thread count follows the first frame's header. The null test
            // makes it happen once per run.
            if (run.colour.handle == nullptr && !createDecoders(run, frame))
                return kExitFailure;
            if (!decodeFrame(run, frame, index, output)) {
                if (options.frameMd5)
                    printFrameLines(run, true); // the frames before the one that stopped the run
                return kExitFailure;
            }
            ProgressLine_update(run.progress, index + 1, framesToDecode, reader.source->position,
                                reader.source->totalSize);
            // A single picture needs nothing more.
            if (PictureOutput_full(run.pictures) && !options.info && !run.checksum && !options.frameMd5 &&
                !run.writeAlpha && !run.writeFrameTimes && !run.writeSound)
                end = index + 1;
        }
        ++index;
    }
    // The read that ended the loop may have added warnings without giving a packet.
    printNewWarnings(run);
    // Waits for the digests still being computed, so no line is missing when the run goes on to
    // its final messages.
    if (options.frameMd5 && !printFrameLines(run, true))
        return kExitFailure;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ProgressLine_clear(run.progress);
    // A read error fails the run even if frames were decoded before it, and the outputs are not
    // committed.
    if (result < 0) {
        reportError(inputName(options), error);
        return kExitFailure;
    }
    // A run that should have decoded but output nothing is a failure, so scripts do not mistake an
    // empty file for a result. Returning before the commit has the created outputs removed.
    if (run.decode && run.counts.output == 0) {
        reportError(inputName(options), nothingOutput(options, run.counts, reader.framesRead, result == 0));
        if (options.info)
            printStreamTotals(stdout, stream, run.report);
        // The counts tell why: frames failed, or all came before a keyframe.
        if (options.summary)
            printSummary(run, seconds);
        return kExitFailure;
    }
    // Evaluated left to right and stopped at the first failure. All three must succeed before the
    // commit, since finishing may still write data.
    if ((run.writePictures && !finishOutput(run.pictures)) || (run.writeAlpha && !finishOutput(run.alphaPictures)) ||
        !finishSound(run))
        return kExitFailure;
    // Only when the input was read to its end is framesRead the stream's length; after an early
    // stop nothing is known to be missing.
    if (result == 0 && !options.frames.empty() && run.decode) {
        const std::string missing = missingFrames(options, reader.framesRead);
        if (!missing.empty())
            warn(run, inputName(options), "--frames asks for frames the stream does not have: " + missing +
                                              " (it has " + std::to_string(reader.framesRead) + ")");
    }
    // The pictures are whole; a failure after this (the frame times, standard
    // output, --verify) does not take them back.
    run.outputs.commit();
    std::string reason;
    // Closed explicitly so that an error on the last write is seen and turned into the exit code.
    if (run.writeFrameTimes && !OutputFile_close(run.frameTimes, reason)) {
        reportError(displayName(options.frameTimes), "cannot write: " + reason);
        return kExitFailure;
    }
    if (options.info)
        printStreamTotals(stdout, stream, run.report);
    // Asked for once, after the last picture was added, and shared by --md5 and --verify.
    const std::string md5 = run.checksum ? run.hasher->streamDigest() : "";
    if (options.md5)
        std::printf("%s\n", md5.c_str());
    if (options.summary)
        printSummary(run, seconds);
    // Covers the totals and the digest printed above: a full disk or closed pipe must not end in a
    // success code.
    if (standardOutputFailed())
        return kExitFailure;
    // Last, so that with --md5 the actual digest is already printed when the comparison fails.
    if (!options.verifyMd5.empty() && md5 != options.verifyMd5) {
        reportError(inputName(options), "MD5 mismatch: the decoded frames give " + md5 + ", not " + options.verifyMd5);
        return kExitFailure;
    }
    return kExitDone;
}

std::string versionLine() {
    return std::string(kTool) + " " + TAVP6_TOOL_VERSION + " (library version " +
           std::to_string(int(TaVP6Decoder_getVersion())) + ")";
}

// Checks in order of cost: names and formats first, with the usage exit code, then the input, the
// container and its tracks. runStream opens outputs only after all of these have passed.
int decodeFile(const Options &options) {
    std::string reason;
    // Each line goes out whole, so an interrupted run leaves whole lines.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    PictureFormat format = PictureFormat::Null;
    PictureFormat alphaFormat = PictureFormat::Null;
    bool pattern = false;
    if ((!options.output.empty() &&
         (!pictureFormatFor(options.output, options.muxer, format, reason) ||
          !hasFramePattern(options.output, pattern, reason))) ||
        (!options.alphaOutput.empty() && (!pictureFormatFor(options.alphaOutput, "", alphaFormat, reason) ||
                                          !hasFramePattern(options.alphaOutput, pattern, reason)))) {
        std::fprintf(stderr, "%s: %s\n", kTool, reason.c_str());
        return kExitUsage;
    }
    // Wav is a placeholder until soundFormatFor or, further down, the track itself decides.
    SoundFormat soundFormat = SoundFormat::Wav;
    bool soundFormatFromTrack = false;
    if (!options.audioOutput.empty() &&
        !soundFormatFor(options.audioOutput, options.audioFormat, soundFormat, soundFormatFromTrack, reason)) {
        std::fprintf(stderr, "%s: %s\n", kTool, reason.c_str());
        return kExitUsage;
    }

    // Binary mode, as the container's bytes must arrive unchanged.
    FILE *file = options.input == "-" ? stdin : std::fopen(options.input.c_str(), "rb");
    if (file == nullptr) {
        reportError(options.input, std::strerror(errno));
        return kExitFailure;
    }
    ByteSource source;
    ByteSource_fromFile(source, file);
    // Closes the source on every return below. It is declared after source and before reader, so
    // the reader, which reads from the source, is destroyed first and the source is still alive
    // when it is closed.
    const struct InputCloser {
        ByteSource &source;
        ~InputCloser() { ByteSource_close(source); }
    } closer{source};
    // Taken from the open descriptor and not from the name, so it also works for standard input
    // and describes the very file being read.
    const FileIdentity input = identityOf(fileno(file));
    // Lines printed with printf do not pass through an OutputFile, so openOutputs can't notice
    // that they would go into the input; this check covers them.
    const bool printsToStandardOutput = options.md5 || options.frameMd5 || options.info ||
                                        options.output == "-" || options.output == "/dev/stdout" ||
                                        options.alphaOutput == "-" || options.alphaOutput == "/dev/stdout" ||
                                        options.audioOutput == "-" || options.audioOutput == "/dev/stdout";
    // Limited to regular files: on a terminal, standard input and output are often the same
    // device, and that is harmless.
    if (printsToStandardOutput && input.regular && sameFile(identityOf(STDOUT_FILENO), input)) {
        reportError(inputName(options), "standard output is the input file; it is not written over");
        return kExitFailure;
    }
    ContainerReader reader;
    if (!ContainerReader_open(reader, source, reason)) {
        reportError(inputName(options), reason);
        return kExitFailure;
    }
    // Tested before openOutputs, so a file without alpha does not cost the user an existing output
    // file.
    if (!options.alphaOutput.empty() && !reader.stream.hasAlpha) {
        reportError(inputName(options), "no alpha stream (--alpha needs VP6 with alpha)");
        return kExitFailure;
    }
    if (!options.audioOutput.empty()) {
        // Nothing is written when the sound cannot be.
        const AudioTrack &track = reader.stream.audio;
        if (track.codec == AudioCodec::None) {
            reportError(inputName(options), "the file has no sound track (--audio needs one)");
            return kExitFailure;
        }
        // The options left the format open, so the track's codec picks it. This has to precede
        // SoundOutput_check, which judges the final pairing of track and format.
        if (soundFormatFromTrack)
            soundFormat = soundFormatForTrack(track);
        if (!SoundOutput_check(track, soundFormat, reason)) {
            reportError(displayName(options.audioOutput), "cannot write: " + reason);
            return kExitFailure;
        }
    }
    return runStream(options, reader, input, format, alphaFormat, soundFormat);
}

} // namespace

int main(int argc, char **argv) {
    // decodeFile's return value is the tool's exit code; runTool takes it and versionLine as
    // callbacks.
    return runTool<Options>(
        argc, argv, {.name = kTool, .commandLine = decoderCommandLine(), .version = versionLine, .run = decodeFile});
}
