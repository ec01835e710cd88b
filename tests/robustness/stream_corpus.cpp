// SPDX-License-Identifier: BSD-2-Clause
#include "stream_corpus.h"

#include <algorithm>
#include <filesystem>

#include "containers/container.h"
#include "files/file_bytes.h"
#include "support/frame_writer.h"
#include "support/random_syntax.h"

namespace tavp6::robust {

std::vector<TestStream> conformanceStreams(const std::string &directory) {
    std::vector<std::filesystem::path> paths;
    for (const auto &entry : std::filesystem::directory_iterator(directory))
        if (entry.path().extension() == ".flv") paths.push_back(entry.path());
    // Directory iteration has no specified order, so sorting keeps the streams in the same order
    // on every run.
    std::sort(paths.begin(), paths.end());

    std::vector<TestStream> streams;
    for (const auto &path : paths) {
        std::vector<uint8_t> file;
        std::string error;
        tavp6tool::VideoStream video;
        // A file that cannot be read or parsed adds no stream, so the result can be shorter than
        // the list of paths.
        if (!tavp6tool::readFileBytes(path.string(), file, error) ||
            !tavp6tool::readFlv(file.data(), file.size(), video, error))
            continue;
        TestStream stream{path.stem().string(), {}};
        // Each frame's bytes are copied, because the file buffer ends with this pass of the loop
        // while the stream lives on.
        for (const tavp6tool::CompressedFrame &frame : video.frames)
            stream.frames.push_back({std::vector<uint8_t>(frame.data, frame.data + frame.size),
                                     frame.hasExtra, frame.extra});
        streams.push_back(std::move(stream));
    }
    return streams;
}

namespace {

using namespace tavp6::test;

// What one writer stream exercises; the frames themselves are random.
struct WriterStreamPlan {
    const char *name;
    uint32_t mbRows, mbCols;
    uint32_t profile, version;
    Partitions partitions;
    bool huffman;
    int crop; // extra byte, or -1 for none
    int frames;
    uint32_t seed;
    // Zero rows means that the size stays the same; plans that leave these two out get that.
    uint32_t resizeRows = 0, resizeCols = 0; // keyframe with a new size half way
};

// clang-format off
const WriterStreamPlan kPlans[] = {
    //  name                 rows cols prof ver partitions            huff  crop  frames seed
    {"w-simple-single",        2,   3,  0,  8, Partitions::Single,   false,   -1,  6,  11},
    {"w-simple-separate",      3,   2,  0,  6, Partitions::Separate, false, 0x2c,  6,  12},
    {"w-advanced-v6",          2,   2,  1,  6, Partitions::Single,   false,   -1,  6,  13},
    {"w-advanced-v7-separate", 2,   4,  2,  7, Partitions::Separate, false, 0x11,  6,  14},
    {"w-advanced-v8-filters",  3,   3,  3,  8, Partitions::Separate, false,   -1,  8,  15},
    {"w-huffman",              3,   4,  3,  8, Partitions::Separate, true,    -1,  6,  16},
    {"w-huffman-simple",       2,   2,  0,  7, Partitions::Separate, true,  0xf0,  6,  17},
    {"w-one-macroblock",       1,   1,  1,  8, Partitions::Separate, false, 0xff,  5,  18},
    {"w-wide-strip",           1,  40,  2,  8, Partitions::Separate, true,  0x3f,  5,  20},
    {"w-tall-strip",          30,   1,  0,  8, Partitions::Single,   false,   -1,  5,  21},
    {"w-size-change",          2,   2,  3,  8, Partitions::Separate, true,    -1,  8,  19, 4, 3},
};
// clang-format on

// A random frame of the plan's layout: the plan fixes size, profile,
// version and coding; everything else (modes, vectors, tokens, model
// updates, filter fields, golden refreshes) is random.
FrameSyntax planFrame(RandomSyntax &random, const WriterStreamPlan &plan, bool keyframe, uint32_t rows,
                      uint32_t cols) {
    FrameSyntax key;
    key.mbRows = rows;
    key.mbCols = cols;
    key.version = plan.version;
    key.profile = plan.profile;
    // The key syntax hands the size, version and profile to the generator for inter frames as well
    // as keyframes.
    FrameSyntax frame = random.frame(keyframe, key);
    // Set after the random draw, so the plan's layout replaces whatever partitions the generator
    // chose.
    frame.partitions = plan.partitions;
    // The draw is made only for Huffman plans, as && stops early otherwise. A frame of such a plan
    // can still come out without Huffman coding.
    frame.huffmanCoded = plan.huffman && random.chance(75);
    return frame;
}

} // namespace

std::vector<TestStream> writerStreams() {
    std::vector<TestStream> streams;
    for (const WriterStreamPlan &plan : kPlans) {
        // Generator and writer state start afresh for each plan, so a stream depends on its own
        // seed and row, not on the plans before it. Within a stream both carry over from frame to
        // frame, so the frames must be made in order.
        RandomSyntax random(plan.seed);
        WriterState state;
        TestStream stream{plan.name, {}};
        uint32_t rows = plan.mbRows, cols = plan.mbCols;
        for (int i = 0; i < plan.frames; ++i) {
            bool keyframe = i == 0;
            // With 8 frames the change falls on frame 4: frames 0 to 3 have 2 x 2 macroblocks,
            // frame 4 is a keyframe of 4 rows and 3 columns, and later frames keep that size
            // because rows and cols live outside the loop.
            if (plan.resizeRows != 0 && i == plan.frames / 2) {
                rows = plan.resizeRows;
                cols = plan.resizeCols;
                keyframe = true;
            }
            TestFrame frame;
            frame.bytes = writeFrame(planFrame(random, plan, keyframe, rows, cols), state);
            // A crop of 0 would still count as present; only a negative one means no extra byte.
            // For example, 0x2c is passed on as width nibble 2 and height nibble 12, while -1
            // gives hasExtra false and extra 0.
            frame.hasExtra = plan.crop >= 0;
            frame.extra = static_cast<uint8_t>(plan.crop < 0 ? 0 : plan.crop);
            stream.frames.push_back(std::move(frame));
        }
        streams.push_back(std::move(stream));
    }
    return streams;
}

} // namespace tavp6::robust
