// SPDX-License-Identifier: BSD-2-Clause
// tavp6dec: decodes the VP6 video of an FLV, AVI or IVF file to frames,
// checksums or a description of the stream.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "container.h"
#include "displayed_picture.h"
#include "file_bytes.h"
#include "md5.h"
#include "options.h"
#include "picture_output.h"
#include "progress_line.h"
#include "stream_report.h"
#include "tavp6/tavp6.h"

using namespace tavp6tool;

namespace {

// Runs the command-line decoder: main parses the options, reads the whole input, splits it into
// frames and then reports on the stream, decodes it or does both. decodeStream opens the outputs,
// creates the decoders and sends each frame through decodeFrame, which feeds checksums and picture
// files. One Run carries the decoders, outputs, running MD5 and counts through all of this. Frames
// must go through in stream order from the first, since inter frames build on earlier ones. A
// failure that stops the run abandons the outputs and gives a nonzero exit code.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

void reportError(const std::string &subject, const std::string &reason) {
    std::fprintf(stderr, "tavp6dec: %s: %s\n", subject.c_str(), reason.c_str());
}

// The first three count colour frames only, while `failed` also counts alpha frames. One frame can
// therefore add 2 to it, and the parts need not sum to decodeCalls.
struct Counts {
    int64_t decodeCalls = 0;
    int64_t decoded = 0;
    int64_t skipped = 0; // inter frames while waiting for a keyframe
    int64_t failed = 0;
};

// Everything one run writes to; outputs are opened before decoding starts.
struct Run {
    // Keeps references to the options and the stream, so both must outlive the run.
    Run(const Options &runOptions, const VideoStream &runStream, uint64_t size)
        : options(runOptions), stream(runStream), fileSize(size) {}

    const Options &options;
    const VideoStream &stream;
    uint64_t fileSize;
    // Null until decodeStream creates it. alphaDecoder stays null when no alpha output is asked
    // for, and decodeFrame takes that as the sign to leave alpha alone.
    DecoderHandle colourDecoder = nullptr;
    DecoderHandle alphaDecoder = nullptr;
    PictureOutput pictures;
    PictureOutput alphaPictures;
    bool writePictures = false;
    bool writeAlpha = false;
    Md5 allFrames{};
    ProgressLine progress;
    Counts counts;
};

// Sets both handles back to null, so a second call does nothing. decodeStream needs that: it
// closes the decoders after the loop, and a failure to finish an output then comes here again
// through abandonOutputs.
void closeDecoders(Run &run) {
    if (run.colourDecoder != nullptr)
        TaVP6Decoder_free(run.colourDecoder);
    if (run.alphaDecoder != nullptr)
        TaVP6Decoder_free(run.alphaDecoder);
    run.colourDecoder = run.alphaDecoder = nullptr;
}

// Calls abandon on both outputs whether or not they were opened, so PictureOutput_abandon has to
// accept an output still in its initial state.
void abandonOutputs(Run &run) {
    PictureOutput_abandon(run.pictures);
    PictureOutput_abandon(run.alphaPictures);
    closeDecoders(run);
}

// Leaves no output open on failure: when the alpha file cannot be opened, the picture output
// opened before it is abandoned here, because the caller just returns. The colour format follows
// from the file name, while alpha is fixed to y4m.
bool openOutputs(Run &run) {
    const Options &options = run.options;
    std::string reason;
    if (!options.output.empty()) {
        run.writePictures = true;
        if (!PictureOutput_open(run.pictures, options.output, pictureFormatForName(options.output),
                                run.stream.rateNumerator, run.stream.rateDenominator, reason)) {
            reportError(options.output, "cannot write: " + reason);
            return false;
        }
    }
    if (!options.alphaOutput.empty()) {
        run.writeAlpha = true;
        if (!PictureOutput_open(run.alphaPictures, options.alphaOutput, PictureFormat::Y4m,
                                run.stream.rateNumerator, run.stream.rateDenominator, reason)) {
            reportError(options.alphaOutput, "cannot write: " + reason);
            PictureOutput_abandon(run.pictures);
            return false;
        }
    }
    return true;
}

// The frame's extra byte goes to the colour and alpha decoders alike. Without one the decoder gets
// a null pointer and a length of 0.
int32_t decodeOne(DecoderHandle decoder, const CompressedFrame &frame, const uint8_t *data,
                  uint32_t size, PictureInfo &info) {
    return TaVP6Decoder_decode(decoder, &info, data, int32_t(size),
                               frame.hasExtra ? &frame.extra : nullptr, frame.hasExtra ? 1 : 0);
}

void reportFailedFrame(Run &run, int64_t index, const char *which, int32_t status) {
    ProgressLine_clear(run.progress);
    reportError(run.options.input, "frame " + std::to_string(index) + which +
                                       ": decode failed with status " + std::to_string(status));
}

// Once per output: y4m frames are being fitted into the first frame's size.
void noteFittedFrame(Run &run, const PictureOutput &output, int64_t fittedBefore,
                     const PictureInfo &info, int64_t index) {
    // framesFitted leaves 0 only once, so comparing its value before and after the write picks out
    // the first fitted frame. Fitted frames after that find fittedBefore above 0 and stay silent.
    if (run.options.quiet || fittedBefore != 0 || output.framesFitted == 0)
        return;
    ProgressLine_clear(run.progress);
    std::fprintf(stderr,
                 "tavp6dec: %s: warning: frame %lld is %dx%d; a y4m file holds one size, so it "
                 "and any later frame of another size are cut or padded to %dx%d\n",
                 output.path.c_str(), static_cast<long long>(index), int(info.displayWidth),
                 int(info.displayHeight), int(output.width), int(output.height));
}

bool writePicture(Run &run, PictureOutput &output, const PictureInfo &info, int64_t index) {
    // Has to be read before the write, which may raise the count.
    const int64_t fittedBefore = output.framesFitted;
    // With --flip the rows are written as they lie in memory; otherwise they go out from the top
    // down.
    const RowOrder rowOrder = run.options.flip ? RowOrder::MemoryOrder : RowOrder::TopDown;
    std::string reason;
    if (!PictureOutput_write(output, info, run.options.flip, rowOrder, reason)) {
        ProgressLine_clear(run.progress);
        reportError(output.path == "-" ? "standard output" : output.path,
                    "cannot write frame " + std::to_string(index) + ": " + reason);
        return false;
    }
    noteFittedFrame(run, output, fittedBefore, info, index);
    return true;
}

// Decodes frame `index`; false when the run must stop (a write failed, or
// --strict and the frame failed).
bool decodeFrame(Run &run, int64_t index, bool produceOutput) {
    const Options &options = run.options;
    const CompressedFrame &frame = run.stream.frames[size_t(index)];
    PictureInfo info;
    const int32_t status = decodeOne(run.colourDecoder, frame, frame.data, frame.size, info);
    ++run.counts.decodeCalls;
    // A comparison adds 0 or 1. A skipped frame is neither decoded nor failed.
    run.counts.decoded += status == 0;
    run.counts.skipped += status == TAVP6_SKIPPED;
    if (status < 0) {
        ++run.counts.failed;
        reportFailedFrame(run, index, "", status);
    }
    PictureInfo alphaInfo{};
    // The starting value stands for "no alpha picture". It is neither negative nor 0, so without
    // an alpha decoder neither the --strict test nor the alpha write at the end takes effect.
    int32_t alphaStatus = TAVP6_SKIPPED;
    if (run.alphaDecoder != nullptr) {
        alphaStatus = decodeOne(run.alphaDecoder, frame, frame.alphaData, frame.alphaSize, alphaInfo);
        if (alphaStatus < 0) {
            ++run.counts.failed;
            reportFailedFrame(run, index, " (alpha)", alphaStatus);
        }
    }
    // Tested after both decoders have run, so both failures are reported. It also comes before the
    // produceOutput test, so --strict stops on a bad frame even within the skipped part.
    if (options.strict && (status < 0 || alphaStatus < 0))
        return false;
    // Frames before --skip end here: decoded, because later inter frames depend on them, but
    // neither hashed nor written.
    if (!produceOutput)
        return true;

    if (options.frameMd5) {
        ProgressLine_clear(run.progress); // when both go to one terminal
        // A frame without a picture still gets its line, with its status and an empty checksum, so
        // line numbers keep matching frame numbers.
        const std::string md5 = status == 0 ? displayedPictureMd5(info, options.flip) : "";
        std::printf("%s\n", frameMd5Line(index, status, md5).c_str());
    }
    if (status == 0) {
        if (options.md5) {
            // Borrows the picture output's buffer as scratch space, so its memory is reused from
            // frame to frame. It is cleared first and finished with before writePicture runs. The
            // rows are hashed from the top down even when --flip writes the file in memory order.
            std::vector<uint8_t> &bytes = run.pictures.frameBytes;
            bytes.clear();
            appendDisplayedPicture(info, options.flip, RowOrder::TopDown, bytes);
            Md5_update(run.allFrames, bytes.data(), bytes.size());
        }
        if (run.writePictures && !writePicture(run, run.pictures, info, index))
            return false;
    }
    // Reached also when the colour frame failed or was skipped, so an alpha picture can be written
    // without its colour counterpart.
    return alphaStatus != 0 || !run.writeAlpha ||
           writePicture(run, run.alphaPictures, alphaInfo, index);
}

bool finishOutput(PictureOutput &output, const std::string &name) {
    std::string reason;
    // A y4m header is written with the picture size, which only a decoded frame gives. With no
    // frame there is no valid file to finish, and this becomes an error instead of an empty
    // output.
    if (output.format == PictureFormat::Y4m && output.framesWritten == 0 && output.file != nullptr) {
        reportError(name, "no frame was decoded, so there is no picture size for the y4m header");
        return false;
    }
    if (!PictureOutput_finish(output, reason)) {
        reportError(name, "cannot write: " + reason);
        return false;
    }
    return true;
}

// The rate is based on decode calls, so failed and skipped frames count as work done: 300 calls in
// 2 seconds print 150.0 fps. A time of zero prints 0.0 and avoids the division.
void printSummary(const Run &run, double seconds) {
    const Counts &c = run.counts;
    std::fprintf(stderr,
                 "tavp6dec: %lld frames decoded (%lld failed, %lld waiting for a keyframe) in "
                 "%.3f s, %.1f fps\n",
                 static_cast<long long>(c.decoded), static_cast<long long>(c.failed),
                 static_cast<long long>(c.skipped), seconds,
                 seconds > 0.0 ? double(c.decodeCalls) / seconds : 0.0);
}

int decodeStream(const Options &options, const VideoStream &stream, uint64_t fileSize) {
    Run run(options, stream, fileSize);
    if (!openOutputs(run))
        return kExitFailure;
    run.colourDecoder = TaVP6Decoder_create_ex(options.flip ? 1 : 0, options.cpuMask);
    if (!options.alphaOutput.empty())
        run.alphaDecoder = TaVP6Decoder_create_ex(options.flip ? 1 : 0, options.cpuMask);
    // Either handle may have been created before the other failed; abandonOutputs frees the one
    // that exists along with the outputs.
    if (run.colourDecoder == nullptr || (!options.alphaOutput.empty() && run.alphaDecoder == nullptr)) {
        reportError(options.input, "cannot create a decoder: out of memory");
        abandonOutputs(run);
        return kExitFailure;
    }
    Md5_init(run.allFrames);
    ProgressLine_start(run.progress, !options.quiet);

    const int64_t frameCount = int64_t(stream.frames.size());
    // Comparing the limit with what remains after the skip avoids a sum that could overflow. With
    // 100 frames and a skip of 90, a limit of 20 exceeds the 10 left and ends at 100, while a
    // limit of 5 ends at 95. A skip beyond the last frame also ends at 100, with every frame
    // decoded and none output. A negative limit means no limit.
    const int64_t end = options.limit < 0 || options.limit > frameCount - options.skip
                            ? frameCount
                            : options.skip + options.limit;
    const auto start = std::chrono::steady_clock::now();
    // Starts at 0 even with a skip, so the decoders hold the right reference pictures when output
    // begins.
    for (int64_t index = 0; index < end; ++index) {
        if (!decodeFrame(run, index, index >= options.skip)) {
            abandonOutputs(run);
            return kExitFailure;
        }
        ProgressLine_update(run.progress, index + 1, stream.frames[size_t(index)].endOffset,
                            run.fileSize);
    }
    // Taken right after the loop, so the time includes hashing and writing the pictures but not
    // finishing the files.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ProgressLine_clear(run.progress);
    closeDecoders(run);

    // Outputs are finished one after the other, and a failure of the first leaves the second to
    // abandonOutputs.
    if ((run.writePictures && !finishOutput(run.pictures, options.output)) ||
        (run.writeAlpha && !finishOutput(run.alphaPictures, options.alphaOutput))) {
        abandonOutputs(run);
        return kExitFailure;
    }
    if (options.md5)
        std::printf("%s\n", Md5_finalHex(run.allFrames).c_str());
    if (options.summary)
        printSummary(run, seconds);
    // Checksums go to standard output through a buffer, so a full disk or closed pipe may show
    // only at this flush. Without the test the run would report success with lines lost.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        reportError("standard output", std::string("cannot write: ") + std::strerror(errno));
        return kExitFailure;
    }
    return 0;
}

void printWarnings(const Options &options, const VideoStream &stream) {
    if (options.quiet)
        return;
    // The same warning can occur many times in one stream; each distinct text is printed once, in
    // order of first appearance.
    std::set<std::string> printed;
    for (const std::string &warning : stream.warnings) {
        if (printed.insert(warning).second)
            std::fprintf(stderr, "tavp6dec: %s: warning: %s\n", options.input.c_str(),
                         warning.c_str());
    }
}

} // namespace

int main(int argc, char **argv) {
    Options options;
    std::string reason;
    switch (parseCommandLine(argc, argv, options, reason)) {
    case CommandLine::Help:
        printUsage(stdout);
        return 0;
    case CommandLine::Version:
        std::printf("tavp6dec %s (library version %d)\n", TAVP6_TOOL_VERSION,
                    int(TaVP6Decoder_getVersion()));
        return 0;
    case CommandLine::Invalid:
        std::fprintf(stderr, "tavp6dec: %s\n", reason.c_str());
        std::fprintf(stderr, "Try 'tavp6dec --help'.\n");
        return kExitUsage;
    case CommandLine::Run:
        break;
    }

    // Frames carry plain data pointers and do not own their bytes, so this buffer stays in main
    // and outlives the whole decode.
    std::vector<uint8_t> bytes;
    if (!readFileBytes(options.input, bytes, reason)) {
        reportError(options.input, reason);
        return kExitFailure;
    }
    VideoStream stream;
    if (!readContainer(bytes.data(), bytes.size(), stream, reason)) {
        reportError(options.input, reason);
        return kExitFailure;
    }
    printWarnings(options, stream);
    // Checked before any output is opened, so a stream without alpha leaves an existing output
    // file untouched.
    if (!options.alphaOutput.empty() && !stream.hasAlpha) {
        reportError(options.input, "no alpha stream (--alpha needs VP6 with alpha)");
        return kExitFailure;
    }
    if (options.info) {
        printStreamReport(stdout, options.input, stream);
        // --info alone stops after the report. Combined with an output, a checksum option or
        // --null, the report comes first and decoding follows.
        if (options.output.empty() && options.alphaOutput.empty() && !options.md5 &&
            !options.frameMd5 && !options.null)
            return 0;
    }
    return decodeStream(options, stream, bytes.size());
}
