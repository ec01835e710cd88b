// SPDX-License-Identifier: BSD-2-Clause
// tavp6enc end to end: what it writes, read back by tavp6dec, equals its
// --recon pictures frame by frame in every container; bad inputs and bad
// command lines give their errors and leave no file the tool created, and a
// run that stops after frames were coded (a short input, an interrupt)
// leaves them in a finished file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "containers/byte_order.h"
#include "run_tool.h"
#include "support/container_walk.h"
#include "tool_fixture.h"

namespace tavp6::tooltest {
namespace {

namespace fs = std::filesystem;

// Path of the program under test. The tests reach it through encode(), startProgram() or
// runToolOnTerminal(), while runTool() is left for reading the results back.
const std::string kEncoder = TAVP6ENC_PATH;

// Chooses both the luma formula and the chroma in makeClip(). Opacity luma is either 0 or 255 with
// chroma fixed at 128, so the same clip serves as a Cmono or as a grey 4:2:0 alpha input.
enum class Content {
    Moving,  // a texture that moves, with a scene cut halfway
    Opacity, // a disc that moves, on 0
};

// A y4m clip: `chroma` is the header's C field ("" for none).
Bytes makeClip(int width, int height, int frames, Content content, const std::string &chroma = "C420jpeg",
               const std::string &rate = "30:1") {
    // An empty chroma drops its leading space together with the field, so the header never ends in
    // a blank before the newline. The defaults at 64x48 give "YUV4MPEG2 W64 H48 F30:1 Ip A1:1
    // C420jpeg".
    const std::string header = "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) + " F" +
                               rate + " Ip A1:1" + (chroma.empty() ? "" : " " + chroma) + "\n";
    Bytes bytes(header.begin(), header.end());
    // Chroma sizes round up, so 33x17 has chroma planes of 17x9 and a frame of 561 + 2 * 153 = 867
    // bytes. The planes are laid out this way for whatever chroma name is passed, other than
    // Cmono; the name itself goes just into the header.
    const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
    // With frames at 0 the loop does not run and the clip is a bare stream header, which the test
    // of an alpha without a frame depends on.
    for (int t = 0; t < frames; ++t) {
        const std::string frame = "FRAME\n";
        bytes.insert(bytes.end(), frame.begin(), frame.end());
        // Integer division places the cut: 8 frames cut at frame 4, 7 frames at frame 3. A clip of
        // one frame has 0 >= 0 and is the ramp from the start.
        const bool cut = t >= frames / 2;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                double value;
                if (content == Content::Opacity) {
                    // The centre moves one sample to the right per frame. The squared radius is
                    // height * height / 9, a third of the height: at 48 rows the limit is 256, a
                    // radius of 16.
                    const double dx = x - width / 2.0 - t, dy = y - height / 2.0;
                    value = dx * dx + dy * dy < height * height / 9.0 ? 255 : 0;
                } else if (!cut) {
                    // The product of sine and cosine lies within -1 to 1, so the texture stays
                    // between 38 and 218 and fits a byte without clamping.
                    value = 128 + 90 * std::sin((x + 2 * t) / 5.0) * std::cos((y - t) / 7.0);
                } else {
                    // A smooth ramp: only intra codes it well (a texture after
                    // a texture codes about as well either way).
                    value = 230 - 3 * x + t;
                }
                // Rounds to the nearest sample value. There is no clamping, so the formulas have
                // to keep the range themselves: at x = 63, the last column of the widest clip
                // here, the ramp is at 230 - 189 = 41 plus t. A much wider clip would take it
                // below 0.
                bytes.push_back(uint8_t(std::lround(value)));
            }
        }
        // A Cmono frame is its luma plane alone; bytes for chroma would be read as the next
        // frame's marker.
        if (chroma == "Cmono")
            continue;
        // The first chroma plane varies with x and time, the second with y, so swapped or
        // transposed planes would not go unnoticed in a comparison.
        for (int plane = 0; plane < 2; ++plane) {
            for (int y = 0; y < chromaHeight; ++y) {
                for (int x = 0; x < chromaWidth; ++x)
                    bytes.push_back(content == Content::Opacity ? 128 : uint8_t(plane == 0 ? 4 * x + t : 100 + 3 * y));
            }
        }
    }
    return bytes;
}

// Returns 0 when stat() fails, so a file that has vanished compares unequal to the real inode
// number taken before the run.
ino_t inodeOf(const std::string &name) {
    struct stat status;
    return stat(name.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Pairs the program under test with the one that reads its files: a test encodes with encode(),
// then checks the result through decode(). Both return the exit status and the captured text of a
// finished run; a test that must feed the input while the tool runs uses startProgram() and
// finishTool() instead.
class Tavp6enc : public ToolTest {
protected:
    ToolResult encode(std::vector<std::string> arguments) { return runProgram(kEncoder, arguments); }
    ToolResult decode(std::vector<std::string> arguments) { return runTool(arguments); }
};

// The reference is the encoder's own reconstruction and not the source clip, because the coding is
// lossy. Inter frames are predicted from earlier pictures, so one difference between encoder and
// decoder tends to spread into the frames after it; the first failing index is the one to look at.
TEST_F(Tavp6enc, EveryContainerDecodesToTheReconstruction) {
    // Each row joins a set of options to a container, which follows from the extension of the
    // output name. Sizes such as 33x17, 1x1 and 35x21 are not multiples of the 16-sample
    // macroblock, so the displayed size has to survive apart from the coded one.
    const struct {
        const char *name;
        const char *output;
        int width, height, frames;
        std::vector<std::string> options;
        const char *alphaChroma; // null: no --alpha
    } cases[] = {
        {"defaults", "out.flv", 64, 48, 8, {}, nullptr},
        {"odd size, simple profile", "out.avi", 33, 17, 6, {"--q", "40", "--profile", "simple"}, nullptr},
        {"one pixel, short keyframe interval", "out.ivf", 1, 1, 5, {"--keyint", "2"}, nullptr},
        {"huffman, four-tap, no edge filter", "out.flv", 48, 32, 6,
         {"--coding", "huffman", "--filter", "fourtap", "--edge-filter", "off"}, nullptr},
        {"one partition, bilinear, fastest", "out.ivf", 40, 24, 6,
         {"--partitions", "1", "--filter", "bilinear", "--preset", "fastest", "--scene-cuts", "off"}, nullptr},
        {"bitrate, best, automatic filter, 25 frames/s", "out.avi", 64, 48, 8,
         {"--bitrate", "300", "--preset", "best", "--filter", "auto", "--threads", "2", "--fps", "25"}, nullptr},
        {"alpha from Cmono", "out.flv", 64, 48, 6, {"--bitrate", "400"}, "Cmono"},
        {"alpha from grey 4:2:0, odd size", "out.avi", 35, 21, 5, {"--q", "30"}, "C420"},
    };
    // The cases share one directory and its file names, so a later case writes over in.y4m,
    // recon.y4m and sometimes the output of an earlier one.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = writeFile("in.y4m", makeClip(c.width, c.height, c.frames, Content::Moving));
        std::vector<std::string> arguments = c.options;
        // The output options are appended after the row's own options, and the input comes last of
        // these. For alpha rows, more options follow the input, so the tool has to accept options
        // after it too.
        arguments.insert(arguments.end(), {"-q", "--recon", path("recon.y4m"), "-o", path(c.output), input});
        if (c.alphaChroma != nullptr) {
            // The opacity clip takes its size and frame count from the same row, since the encoder
            // refuses an alpha of another size and stops when the alpha ends early.
            const std::string alpha =
                writeFile("alpha.y4m", makeClip(c.width, c.height, c.frames, Content::Opacity, c.alphaChroma));
            arguments.insert(arguments.end(), {"--alpha", alpha, "--recon-alpha", path("recon-alpha.y4m")});
        }
        const ToolResult encoded = encode(arguments);
        ASSERT_EQ(encoded.exitStatus, 0) << encoded.err;
        // With -q a good run prints nothing, so text here would be a warning that the exit status
        // does not show.
        EXPECT_EQ(encoded.err, "");
        std::vector<std::string> decodeArguments = {"-q", path(c.output), "-o", path("decoded.y4m")};
        if (c.alphaChroma != nullptr)
            decodeArguments.insert(decodeArguments.end(), {"--alpha", path("decoded-alpha.y4m")});
        const ToolResult decoded = decode(decodeArguments);
        ASSERT_EQ(decoded.exitStatus, 0) << decoded.err;

        const Y4m recon = parseY4m(readBytes(path("recon.y4m")));
        const Y4m back = parseY4m(readBytes(path("decoded.y4m")));
        EXPECT_EQ(recon.width, c.width);
        EXPECT_EQ(recon.height, c.height);
        // Compares the whole header line, so size, frame rate and chroma field must all come back
        // from the container as the encoder wrote them to its reconstruction.
        EXPECT_EQ(back.header, recon.header);
        // The clips are 30 frames/s; --fps gives 25.
        const bool fps = std::find(c.options.begin(), c.options.end(), "--fps") != c.options.end();
        // The spaces on both sides make the search match a complete header field and not a part of
        // a longer one.
        EXPECT_NE(recon.header.find(fps ? " F25:1 " : " F30:1 "), std::string::npos) << recon.header;
        // These two size checks must be assertions that end the test, because the loop below
        // indexes both vectors by the same number.
        ASSERT_EQ(recon.frames.size(), size_t(c.frames));
        ASSERT_EQ(back.frames.size(), recon.frames.size());
        for (size_t i = 0; i < recon.frames.size(); ++i)
            EXPECT_TRUE(back.frames[i] == recon.frames[i]) << "frame " << i;
        if (c.alphaChroma != nullptr) {
            const Y4m reconAlpha = parseY4m(readBytes(path("recon-alpha.y4m")));
            const Y4m backAlpha = parseY4m(readBytes(path("decoded-alpha.y4m")));
            // The reconstructed opacity is written as Cmono also when the alpha input was 4:2:0,
            // as in the last row.
            EXPECT_NE(reconAlpha.header.find("Cmono"), std::string::npos);
            ASSERT_EQ(reconAlpha.frames.size(), size_t(c.frames));
            ASSERT_EQ(backAlpha.frames.size(), reconAlpha.frames.size());
            for (size_t i = 0; i < reconAlpha.frames.size(); ++i)
                EXPECT_TRUE(backAlpha.frames[i] == reconAlpha.frames[i]) << "alpha frame " << i;
        }
    }
}

// The processor mask reaches the encoder, and its kernels' forms all write
// the same bytes.
TEST_F(Tavp6enc, EveryProcessorMaskAndThreadCountWritesTheSameFile) {
    const std::string input = writeFile("in.y4m", makeClip(48, 32, 4, Content::Moving));
    // Holds the output of the first run, with --cpu-mask all and the default thread count; the six
    // runs after it are compared with that. The clip is 32 rows high, two macroblock rows, so
    // --threads 7 also covers more threads than there are rows.
    std::vector<uint8_t> first;
    // (The threads by default are the processors, at most one per macroblock row.)
    for (const std::vector<std::string> &options :
         {std::vector<std::string>{"--cpu-mask", "all"}, {"--cpu-mask", "portable"}, {"--cpu-mask", "sse2"},
          {"--cpu-mask", "sse2+avx2"}, {"--threads", "1"}, {"--threads", "2"}, {"--threads", "7"}}) {
        SCOPED_TRACE(options[0] + " " + options[1]);
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {"-q", "-o", path("out.ivf"), input});
        const ToolResult encoded = encode(arguments);
        ASSERT_EQ(encoded.exitStatus, 0) << encoded.err;
        const std::vector<uint8_t> bytes = readBytes(path("out.ivf"));
        if (first.empty())
            first = bytes;
        // For the first run this compares the file with itself. Comparing inside EXPECT_TRUE keeps
        // the contents of the byte vectors out of a failure message.
        EXPECT_TRUE(bytes == first);
    }
    // A mask name the tool does not take is a usage error, status 2, as opposed to status 1 for a
    // run that fails.
    EXPECT_EQ(encode({"--cpu-mask", "neon", "-o", path("out.ivf"), input}).exitStatus, 2);
}

// The expected counts follow from the clip: 7 frames with --keyint 3 have keyframes at 0, 3 and 6.
// The clip's scene cut is at 7 / 2 = 3, on one of these, so detecting it does not change the
// count.
TEST_F(Tavp6enc, FlvCarriesTheStreamFactsAPlayerNeeds) {
    const std::string input = writeFile("in.y4m", makeClip(33, 17, 7, Content::Moving));
    const ToolResult encoded = encode({"-q", "--keyint", "3", "-o", path("out.flv"), input});
    ASSERT_EQ(encoded.exitStatus, 0) << encoded.err;
    const ToolResult info = decode({"--info", path("out.flv")});
    ASSERT_EQ(info.exitStatus, 0) << info.err;
    // 33x17 must be reported although the coded picture is a whole number of macroblocks, 48x32;
    // the container has to carry the cropping.
    for (const char *line : {"codec: VP6 (FLV codec 4)", "frame rate: 30/1", "displayed size: 33x17", "frames: 7",
                             "keyframes: 3"})
        EXPECT_NE(info.out.find(line), std::string::npos) << line << " in\n" << info.out;
}

TEST_F(Tavp6enc, FlvAt30000Over1001FramesStatesItsRateAndDoesNotDrift) {
    const std::string input = writeFile("in.y4m", makeClip(16, 16, 300, Content::Moving, "C420jpeg", "30000:1001"));
    const ToolResult encoded = encode({"-q", "-o", path("out.flv"), input});
    ASSERT_EQ(encoded.exitStatus, 0) << encoded.err;
    // onMetaData's framerate: the AMF number after its name.
    const Bytes file = readBytes(path("out.flv"));
    const std::string name = "framerate";
    // Looks for the property name in the raw bytes, independent of the decoder's reading of the
    // file. The name is 9 bytes long, the AMF type marker is at offset 9 and the number fills
    // offsets 10 to 17.
    const auto at = std::search(file.begin(), file.end(), name.begin(), name.end());
    // The 18 bytes are the name, the marker and the 8-byte number; the check keeps the reads below
    // inside the file.
    ASSERT_TRUE(at != file.end() && file.end() - at >= 18);
    ASSERT_EQ(at[9], 0); // a number
    uint64_t bits = 0;
    // AMF stores a number as a big-endian IEEE double, so the first byte read ends up as the
    // highest.
    for (int i = 10; i < 18; ++i) bits = bits << 8 | at[i];
    double rate;
    // Copying the bits is the defined way to view an integer as a double; a pointer cast would
    // break the aliasing rules.
    std::memcpy(&rate, &bits, sizeof rate);
    EXPECT_NEAR(rate, 29.97, 0.001);
    // Frame 299 at 299 * 1001 / 30 ms, not 299 times a rounded 33 ms.
    const ToolResult info = decode({"--info", "--frames", "299", path("out.flv")});
    ASSERT_EQ(info.exitStatus, 0) << info.err;
    EXPECT_NE(info.out.find("frame rate: 30000/1001"), std::string::npos) << info.out;
    // 299 * 1001 / 30 is 9976.63, which rounds to 9977 ms, whereas 299 * 33 would be 9867 ms,
    // already 110 ms early. The spaces in the string are the listing's columns, so a change in the
    // column widths breaks this check as well.
    EXPECT_NE(info.out.find("     299        9977 "), std::string::npos) << info.out;
}

TEST_F(Tavp6enc, TheOpacityHasAKeyframeWhereverThePictureHasOne) {
    // The picture cuts to another scene halfway; the opacity moves on smoothly.
    const std::string input = writeFile("in.y4m", makeClip(48, 32, 8, Content::Moving));
    // The disc moves one sample per frame with no jump, so a keyframe in the opacity at the cut
    // has to come from the picture's decision and not from the opacity's own content.
    const std::string alpha = writeFile("alpha.y4m", makeClip(48, 32, 8, Content::Opacity, "Cmono"));
    const ToolResult encoded =
        encode({"-q", "--keyint", "0", "--scene-cuts", "on", "--fps", "2", "--alpha", alpha, "-o", path("out.flv"),
                input});
    ASSERT_EQ(encoded.exitStatus, 0) << encoded.err;
    const ToolResult info = decode({"--info", "--frames", path("out.flv")});
    ASSERT_EQ(info.exitStatus, 0) << info.err;
    std::vector<std::string> colourTypes, alphaTypes;
    // Picks the frame rows out of the listing by shape: a label, a number and then "key" or
    // "inter". Other lines fail one of these conditions and are skipped.
    for (const std::string &line : linesOf(info.out)) {
        char frame[16] = {}, type[16] = {};
        long long timestamp = 0;
        // The width 15 leaves room for the terminator in each 16-byte buffer. A label that was
        // read has at least one character, so looking at its last one below is valid; a final 'a'
        // marks a row of the opacity.
        if (std::sscanf(line.c_str(), " %15s %lld %15s", frame, &timestamp, type) != 3 ||
            (std::strcmp(type, "key") != 0 && std::strcmp(type, "inter") != 0))
            continue;
        (frame[std::strlen(frame) - 1] == 'a' ? alphaTypes : colourTypes).push_back(type);
    }
    ASSERT_EQ(colourTypes.size(), 8u) << info.out;
    // Compares the types in order, so it also requires the opacity to have 8 frames.
    EXPECT_TRUE(alphaTypes == colourTypes) << info.out;
    // Frame 0 is always a keyframe; the second must come from the cut at frame 4. Without this
    // check the comparison above would also pass for a run with a single keyframe, and show
    // nothing about cuts.
    EXPECT_GE(std::count(colourTypes.begin(), colourTypes.end(), "key"), 2) << "no scene cut found\n" << info.out;
}

TEST_F(Tavp6enc, ReadsAPipeAndWritesOne) {
    const Bytes clip = makeClip(48, 32, 5, Content::Moving);
    // Standard output has no extension to choose a container from, hence --muxer ivf. The
    // reconstruction goes to a named file because standard output carries the container.
    ToolProcess process =
        startProgram(kEncoder, {}, {"-q", "--muxer", "ivf", "--recon", path("recon.y4m"), "-o", "-", "-"}, true);
    ASSERT_GT(process.pid, 0);
    // The whole clip goes out before anything is collected from the tool. It is 5 frames of 6 + 48
    // * 32 * 3 / 2 = 2310 bytes plus the header, about 11.6 KB, which fits the usual Linux pipe
    // buffer.
    ASSERT_EQ(write(process.inputFd, clip.data(), clip.size()), ssize_t(clip.size()));
    const ToolResult encoded = finishTool(process);
    ASSERT_EQ(encoded.exitStatus, 0) << encoded.err;
    // The captured output becomes a file so that the decoder can read it by name. A stray message
    // on standard output would be part of these bytes.
    writeFile("out.ivf", Bytes(encoded.out.begin(), encoded.out.end()));
    const ToolResult decoded = decode({"-q", path("out.ivf"), "-o", path("decoded.y4m")});
    ASSERT_EQ(decoded.exitStatus, 0) << decoded.err;
    // Compares the complete files, headers included, not just the pictures.
    EXPECT_TRUE(readBytes(path("decoded.y4m")) == readBytes(path("recon.y4m")));
}

TEST_F(Tavp6enc, BadInputsNameWhatWasFoundAndLeaveNoOutput) {
    const Bytes good = makeClip(16, 16, 2, Content::Moving);
    auto text = [](const std::string &s) { return Bytes(s.begin(), s.end()); };
    // In these rows the run fails before one frame is coded, which is why no file may stay. The
    // cut clip shows it: a frame is 6 + 384 = 390 bytes, so removing 400 takes all of the second
    // frame and 10 bytes of the first. Messages count frames from 1. The width 4081 is one past
    // the limit.
    const struct {
        const char *name;
        Bytes input;
        Bytes alpha; // empty: no --alpha
        const char *message;
    } cases[] = {
        {"4:1:1", text("YUV4MPEG2 W16 H16 F30:1 C411\n"), {}, "\"C411\" is not one that is read"},
        {"17 bits", text("YUV4MPEG2 W16 H16 F30:1 C420p17\n"), {}, "17 bits a sample"},
        {"interlaced", text("YUV4MPEG2 W16 H16 F30:1 It\n"), {}, "interlaced"},
        {"not y4m", text("RIFF....AVI LIST\n"), {}, "RIFF"},
        {"first frame cut short", Bytes(good.begin(), good.end() - 400), {}, "frame 1 is cut short"},
        {"damaged frame marker", text("YUV4MPEG2 W16 H16 F30:1\nFRAMX\n"), {}, "found \"FRAMX\""},
        {"no frame", text("YUV4MPEG2 W16 H16 F30:1\n"), {}, "no frame"},
        {"mono colour", makeClip(16, 16, 2, Content::Moving, "Cmono"), {}, "Cmono"},
        {"too wide", text("YUV4MPEG2 W4081 H16 F30:1\n"), {}, "width \"W4081\" is out of range (1 to 4080)"},
        {"a frame rate past 31 bits", text("YUV4MPEG2 W16 H16 F4294967295:1\n"), {},
         "the frame rate F4294967295:1 is out of range"},
        {"alpha of another size", good, makeClip(16, 32, 2, Content::Opacity, "Cmono"), "16x32"},
        {"alpha without a frame", good, makeClip(16, 16, 0, Content::Opacity, "Cmono"), "ends after 0 frames"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = writeFile("in.y4m", c.input);
        std::vector<std::string> arguments = {"-q", "--recon", path("recon.y4m"), "-o", path("out.flv"), input};
        // The header-only alpha clip has no frames but is not empty, so its row does pass --alpha.
        if (!c.alpha.empty())
            arguments.insert(arguments.end(), {"--alpha", writeFile("alpha.y4m", c.alpha)});
        const ToolResult result = encode(arguments);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // The error has to begin with the program's name and go on with a path in the test's
        // directory, so a message that leaves out the file at fault is caught even if its wording
        // matches.
        EXPECT_NE(result.err.find("tavp6enc: " + path("")), std::string::npos) << "no file named: " << result.err;
        EXPECT_FALSE(fs::exists(path("out.flv")));
        EXPECT_FALSE(fs::exists(path("recon.y4m")));
    }
}

// Whether a file is a finished container of `frames` frames: tavp6dec reads
// it without a warning, and the container's own counts (FLV's duration and
// keyframe index, AVI's frame count and idx1, IVF's frame count) hold them.
void expectFinished(const std::string &file, const std::string &output, int frames) {
    // The extension of `output` chooses which container walk is made, while `file` is the path
    // that is read. A failing ASSERT in this function returns from it alone, so the calling test
    // goes on. The trace puts the path into each failure message.
    SCOPED_TRACE(file);
    const Bytes bytes = readBytes(file);
    const ToolResult info = runTool({"--info", file});
    EXPECT_EQ(info.exitStatus, 0) << info.err;
    EXPECT_EQ(info.err, "");
    // The newline after the number keeps a count of 4 from matching 40.
    EXPECT_NE(info.out.find("frames: " + std::to_string(frames) + "\n"), std::string::npos) << info.out;
    if (output.ends_with(".flv")) {
        const test::FlvWalk walk = test::walkFlv(bytes);
        EXPECT_EQ(walk.error, "");
        ASSERT_FALSE(walk.tags.empty());
        // 18 is FLV's tag type for script data; the metadata must be the first tag, ahead of the
        // video.
        ASSERT_EQ(walk.tags[0].type, 18);
        const test::ScriptValues values = test::readScriptData(walk.tags[0].data);
        ASSERT_EQ(values.of("duration").size(), 1u);
        // Assumes 30 frames/s, so 4 frames must state 0.133 s. A caller with an FLV at another
        // rate would fail here.
        EXPECT_NEAR(values.of("duration")[0], frames / 30.0, 0.001);
        EXPECT_FALSE(values.of("keyframes.times").empty());
        // The stated size must equal the real one, so bytes left over from an older, longer file
        // are noticed.
        EXPECT_EQ(values.of("filesize"), std::vector<double>{double(bytes.size())});
    } else if (output.ends_with(".avi")) {
        const test::AviWalk walk = test::walkAvi(bytes);
        EXPECT_EQ(walk.error, "");
        EXPECT_TRUE(walk.hasIndex);
        EXPECT_EQ(walk.mainFrames, uint32_t(frames));
        EXPECT_EQ(walk.index.size(), size_t(frames));
        // A RIFF size does not count the 4-byte tag and the 4-byte size field in front of it.
        EXPECT_EQ(walk.riffSize, bytes.size() - 8);
    } else {
        // The IVF file header is 32 bytes long with the frame count at offset 24, so this check
        // has to come before the read.
        ASSERT_GE(bytes.size(), 32u);
        EXPECT_EQ(tavp6tool::readLittleEndian32(bytes.data() + 24), uint32_t(frames));
    }
}

// A run whose input fails after frames were coded keeps them in a finished
// file, whether the tool made the file or it was there, and exits 1; the
// pictures of --recon are the frames kept.
TEST_F(Tavp6enc, AFailedRunKeepsTheFramesItCodedInAFinishedFile) {
    const Bytes clip = makeClip(32, 32, 5, Content::Moving);
    // A frame is 6 + 32 * 32 * 3 / 2 = 1542 bytes, so taking off 100 shortens the fifth and leaves
    // the other four untouched.
    const Bytes cut(clip.begin(), clip.end() - 100); // four whole frames
    const std::string input = writeFile("cut.y4m", cut);
    for (const char *output : {"out.flv", "out.avi", "out.ivf"}) {
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(std::string(output) + (existing ? ", over an existing file" : ""));
            // The old content is far longer than the four frames will be. If its tail stayed
            // behind, the sizes stated in the FLV and AVI files would not match the file.
            if (existing)
                writeFile(output, Bytes(100000, 7));
            const ToolResult result = encode({"-q", "--recon", path("recon.y4m"), "-o", path(output), input});
            EXPECT_EQ(result.exitStatus, 1);
            EXPECT_NE(result.err.find("cut.y4m: frame 5 is cut short"), std::string::npos) << result.err;
            expectFinished(path(output), output, 4);
            // A picture of the unfinished fifth frame must not be in the reconstruction; it has to
            // stay in step with the container for the comparison below.
            EXPECT_EQ(parseY4m(readBytes(path("recon.y4m"))).frames.size(), 4u);
            const ToolResult decoded = decode({"-q", path(output), "-o", path("decoded.y4m")});
            ASSERT_EQ(decoded.exitStatus, 0) << decoded.err;
            EXPECT_TRUE(readBytes(path("decoded.y4m")) == readBytes(path("recon.y4m")));
            fs::remove(path(output));
        }
    }
    // The opacity ending first stops the run too.
    const std::string alpha = writeFile("alpha.y4m", makeClip(32, 32, 2, Content::Opacity, "Cmono"));
    // The colour input has four whole frames and the opacity two, so the run stops at the
    // opacity's end and never reaches the damaged fifth frame.
    const ToolResult result = encode({"-q", "--alpha", alpha, "-o", path("alpha.flv"), input});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("the opacity ends after 2 frames"), std::string::npos) << result.err;
    expectFinished(path("alpha.flv"), "alpha.flv", 2);
}

TEST_F(Tavp6enc, BadCommandLinesAreUsageErrors) {
    const std::string input = writeFile("in.y4m", makeClip(16, 16, 1, Content::Moving));
    const std::string out = path("out.flv");
    // Where a number is at fault it is mostly just outside the range: 64 for a limit of 63, 3 for
    // 2, 65 for 64. Other rows miss a required argument, repeat one, or combine options that do
    // not go together.
    const struct {
        std::vector<std::string> arguments;
        const char *message;
    } cases[] = {
        {{input}, "no output"},
        {{"-o", out}, "no input file"},
        {{"--frobnicate", "-o", out, input}, "unknown option --frobnicate"},
        {{"--q", "64", "-o", out, input}, "--q needs a number from 0 to 63"},
        {{"--bitrate", "0", "-o", out, input}, "--bitrate needs a number"},
        {{"--bitrate", "300", "--q", "20", "-o", out, input}, "exclude each other"},
        {{"--preset", "slow", "-o", out, input}, "best, good, fast or fastest"},
        {{"--partitions", "3", "-o", out, input}, "--partitions needs a number from 1 to 2"},
        {{"--threads", "65", "-o", out, input}, "--threads needs a number from 1 to 64"},
        {{"--edge-filter", "maybe", "-o", out, input}, "on or off"},
        {{"--recon-alpha", path("a.y4m"), "-o", out, input}, "--recon-alpha needs --alpha"},
        {{"-o", path("out.mkv"), input}, ".flv, .avi or .ivf"},
        {{"-o", out, "-o", out, input}, "-o is given more than once"},
        {{"--coding", "huffman", "--partitions", "1", "-o", out, input}, "Huffman coding needs two partitions"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        const ToolResult result = encode(c.arguments);
        // Status 2 stands for a command line that cannot be carried out; failures with the files
        // themselves give 1.
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // Compares the whole directory listing, so a file created under an unexpected name fails
        // too. The output must not be opened before the complete command line is checked.
        EXPECT_TRUE(filesLeft() == std::vector<std::string>{"in.y4m"});
    }
}

TEST_F(Tavp6enc, NullOutputEncodesAndWritesNothing) {
    const std::string input = writeFile("in.y4m", makeClip(16, 16, 3, Content::Moving, "C420p8"));
    // In the third row --muxer null outweighs the .flv name, and out.flv must not appear. In the
    // fourth a real muxer writes to the null device, so the summary names the device instead of
    // saying that nothing was written; one frame also checks the singular.
    const struct {
        std::vector<std::string> arguments;
        const char *summary;
    } cases[] = {
        {{"-o", "/dev/null"}, "tavp6enc: nothing written: 3 frames (1 keyframe)"},
        {{"--muxer", "null"}, "tavp6enc: nothing written: 3 frames (1 keyframe)"},
        {{"--muxer", "null", "-o", path("out.flv")}, "tavp6enc: nothing written: 3 frames (1 keyframe)"},
        {{"--muxer", "flv", "-o", "/dev/null", "--limit", "1"}, "tavp6enc: /dev/null: 1 frame (1 keyframe)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.summary);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--recon", path("recon.y4m"), input});
        const ToolResult result = encode(arguments);
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        // rfind() with position 0 can match at the start alone, so this is a prefix test: no
        // warning may come before the summary.
        EXPECT_EQ(result.err.rfind(c.summary, 0), 0u) << result.err;
        // The reconstruction is a separate output and is still written when the container is not.
        EXPECT_TRUE(filesLeft() == (std::vector<std::string>{"in.y4m", "recon.y4m"}));
    }
}

TEST_F(Tavp6enc, AFullDeviceIsNamedOnce) {
    const std::string input = writeFile("in.y4m", makeClip(16, 16, 2, Content::Moving));
    // On Linux, writes to /dev/full fail with "No space left on device". The name has no container
    // extension, so --muxer has to give the format.
    const ToolResult result = encode({"-q", "--muxer", "flv", "-o", "/dev/full", input});
    EXPECT_EQ(result.exitStatus, 1);
    // Compares all of the error text, so a second report of the same failure, for instance on
    // closing the file, would not pass.
    EXPECT_EQ(result.err, "tavp6enc: /dev/full: cannot write: No space left on device\n");
}

// The same main as tavp6dec's: help and version to a full device fail and say so.
TEST_F(Tavp6enc, HelpAndVersionReportAFullStandardOutput) {
    // After the -c script, sh takes the next argument as $0 and the rest as "$@", so the program
    // and its options are expected to follow these three. exec replaces the shell, which makes the
    // exit status and the signals those of the tool itself.
    const std::vector<std::string> toFullDevice = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full"};
    for (const char *option : {"--help", "--version"}) {
        ToolProcess process = startProgram(kEncoder, toFullDevice, {option}, false);
        const ToolResult result = finishTool(process);
        EXPECT_EQ(result.exitStatus, 1) << option;
        // Text this short can stay in an output buffer until it is flushed, so the failure may not
        // show before then; the exit status has to take that late error into account.
        EXPECT_EQ(result.err, "tavp6enc: standard output: cannot write: No space left on device\n") << option;
    }
}

TEST_F(Tavp6enc, OutputsFollowTheDecodersRules) {
    const Bytes clip = makeClip(32, 32, 3, Content::Moving);
    const std::string input = writeFile("in.y4m", clip);
    // An existing file is rewritten in place; the input is never written over.
    writeFile("existing.ivf", Bytes(100000, 7));
    // Taken before the run: the same inode afterwards shows that the tool wrote into the existing
    // file and did not put a new one in its place.
    const ino_t inode = inodeOf(path("existing.ivf"));
    ToolResult result = encode({"-q", "-o", path("existing.ivf"), input});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(inodeOf(path("existing.ivf")), inode);
    // The old 100000 bytes must have been cut off, not just written over at the front.
    EXPECT_LT(fs::file_size(path("existing.ivf")), 100000u);
    EXPECT_EQ(decode({"-q", "--null", path("existing.ivf")}).exitStatus, 0);

    // The .y4m name does not select a container, so --muxer ivf is needed to get as far as the
    // check that input and output are the same file.
    result = encode({"-q", "--muxer", "ivf", "-o", input, input});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("it is an input file"), std::string::npos) << result.err;
    result = encode({"-q", "--recon", path("same.flv"), "-o", path("same.flv"), input});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("names a file already written"), std::string::npos) << result.err;
    // Checked after both refused runs: the input must still hold the bytes it was written with,
    // which requires the refusal to come before the output is opened for writing.
    EXPECT_TRUE(readBytes(input) == clip);
    EXPECT_FALSE(fs::exists(path("same.flv")));

    // A run whose output cannot be written removes what it created.
    result = encode({"-q", "--muxer", "flv", "--recon", path("recon.y4m"), "-o", "/dev/full", input});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_FALSE(fs::exists(path("recon.y4m")));
}

TEST_F(Tavp6enc, ReportsProgressSummaryAndPsnr) {
    const std::string input = writeFile("in.y4m", makeClip(32, 32, 4, Content::Moving));
    // Progress is looked for in a run on a terminal; the plain runs further down use -q and count
    // the lines of the error output exactly.
    const ToolResult onTerminal = runToolOnTerminal({"--psnr", "-o", path("out.flv"), input}, kEncoder);
    ASSERT_EQ(onTerminal.exitStatus, 0) << onTerminal.err;
    EXPECT_NE(onTerminal.err.find("encoding: "), std::string::npos) << onTerminal.err;
    EXPECT_NE(onTerminal.err.find("kbit/s"), std::string::npos);
    EXPECT_NE(onTerminal.err.find("4 frames ("), std::string::npos);
    // The share done counts the frames the input holds, not a larger limit.
    const ToolResult limited = runToolOnTerminal({"--limit", "100", "-o", path("out.flv"), input}, kEncoder);
    ASSERT_EQ(limited.exitStatus, 0) << limited.err;
    // With --limit 100 and an input of 4 frames the total is the smaller number, so the first
    // frame is 25% and not 1%.
    EXPECT_NE(limited.err.find("1/4 frames, 25%"), std::string::npos) << limited.err;
    // The time left at the pace so far.
    EXPECT_NE(limited.err.find(" fps, eta 0:"), std::string::npos) << limited.err;
    double y = 0, u = 0, v = 0, all = 0;
    const size_t at = onTerminal.err.find("PSNR Y");
    ASSERT_NE(at, std::string::npos);
    // Reading starts at the found text, past any progress output before it, so the position has to
    // be checked first. All four numbers must be read for the values to mean anything.
    ASSERT_EQ(std::sscanf(onTerminal.err.c_str() + at, "PSNR Y %lf U %lf V %lf all %lf", &y, &u, &v, &all), 4);
    // 20 dB is a loose floor: it catches a measure taken on the wrong planes or frames without
    // tying the test to what the rate control achieves.
    EXPECT_GT(y, 20);
    EXPECT_GT(u, 20);
    EXPECT_GT(v, 20);
    // -q keeps --psnr but drops the rest.
    const ToolResult quiet = runProgram(kEncoder, {"-q", "--psnr", "-o", path("out.flv"), input});
    ASSERT_EQ(quiet.exitStatus, 0) << quiet.err;
    EXPECT_EQ(linesOf(quiet.err).size(), 1u) << quiet.err;
    // With --alpha the opacity's PSNR follows, on its own line.
    const std::string alpha = writeFile("alpha.y4m", makeClip(32, 32, 4, Content::Opacity, "Cmono"));
    const ToolResult withAlpha =
        runProgram(kEncoder, {"-q", "--psnr", "--alpha", alpha, "--q", "20", "-o", path("out.flv"), input});
    ASSERT_EQ(withAlpha.exitStatus, 0) << withAlpha.err;
    const std::vector<std::string> lines = linesOf(withAlpha.err);
    // The picture's line comes first and the opacity's second, which the access to lines[1] relies
    // on.
    ASSERT_EQ(lines.size(), 2u) << withAlpha.err;
    double opacity = 0;
    ASSERT_EQ(std::sscanf(lines[1].c_str(), "tavp6enc: PSNR opacity %lf dB", &opacity), 1) << lines[1];
    EXPECT_GT(opacity, 20);
    // --ssim: the luma's mean SSIM, and the opacity's.
    const ToolResult ssim = runProgram(kEncoder, {"-q", "--ssim", "--alpha", alpha, "-o", path("out.flv"), input});
    ASSERT_EQ(ssim.exitStatus, 0) << ssim.err;
    double colourSsim = 0, opacitySsim = 0;
    // The match starts at the first byte of the error output, so the SSIM lines must be the first
    // thing printed, in this order. The newline in the format matches any white space.
    ASSERT_EQ(std::sscanf(ssim.err.c_str(), "tavp6enc: SSIM Y %lf\ntavp6enc: SSIM opacity %lf", &colourSsim,
                          &opacitySsim),
              2)
        << ssim.err;
    EXPECT_GT(colourSsim, 0.5);
    EXPECT_LE(colourSsim, 1.0);
    EXPECT_GT(opacitySsim, 0.5);
}

// The frame log: a line per frame with its type, quantizer and bytes (those
// the container holds), the luma's PSNR against --recon, and SSIM with
// --ssim; CSV, or JSON lines for a .json name.
TEST_F(Tavp6enc, TheFrameLogDescribesEveryFrame) {
    // A still picture: the frames after the first repeat it.
    const std::string moving = writeFile("in.y4m", makeClip(32, 32, 6, Content::Moving));
    // One frame with its stream header; the header has no frame count, so the clip stays valid as
    // frames are added. `frame` is everything after the first newline: the marker line and the
    // planes.
    Bytes stillClip = makeClip(32, 32, 1, Content::Moving);
    const Bytes frame(stillClip.begin() + ptrdiff_t(std::find(stillClip.begin(), stillClip.end(), '\n') -
                                                   stillClip.begin() + 1),
                      stillClip.end());
    // Appends three copies, for four identical frames in all. `frame` is a separate copy because
    // inserting can move the storage of stillClip and would invalidate iterators into it.
    for (int i = 0; i < 3; ++i) stillClip.insert(stillClip.end(), frame.begin(), frame.end());
    const std::string still = writeFile("still.y4m", stillClip);
    const ToolResult encoded = encode({"-q", "--q", "30", "--keyint", "3", "--ssim", "--frame-log",
                                       path("log.csv"), "--recon", path("recon.y4m"), "-o", path("out.ivf"),
                                       moving});
    ASSERT_EQ(encoded.exitStatus, 0) << encoded.err;
    // The temporary behind data() lives until the end of the full expression, long enough for the
    // string to copy it.
    const std::vector<std::string> lines = linesOf(std::string(
        reinterpret_cast<const char *>(readBytes(path("log.csv")).data()), readBytes(path("log.csv")).size()));
    // The column names and one line for each of the 6 frames.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "frame,type,quantizer,bytes,psnr_y,ssim_y,buffer_ms");
    const Bytes ivf = readBytes(path("out.ivf"));
    const Y4m source = parseY4m(readBytes(moving)), recon = parseY4m(readBytes(path("recon.y4m")));
    // Walks the container beside the log: past the 32-byte file header, then frame by frame. Each
    // frame header starts with the size of the frame's data as a little-endian 32-bit number.
    size_t at = 32; // the IVF frames: a 12-byte header each
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(lines[size_t(i) + 1]);
        char type[16] = {};
        int index = -1, quantizer = -1;
        unsigned bytes = 0;
        double psnr = 0, ssim = 0;
        // The type is read with a character set because %s would run on over the comma and take
        // the rest of the line. The buffer field is left out here, as it is empty in this mode.
        ASSERT_EQ(std::sscanf(lines[size_t(i) + 1].c_str(), "%d,%15[a-z],%d,%u,%lf,%lf,", &index, type, &quantizer,
                              &bytes, &psnr, &ssim),
                  6);
        EXPECT_EQ(index, i);
        EXPECT_STREQ(type, i % 3 == 0 ? "key" : "inter");
        EXPECT_EQ(quantizer, 30);
        ASSERT_LE(at + 12, ivf.size());
        EXPECT_EQ(bytes, tavp6tool::readLittleEndian32(ivf.data() + at));
        // The step uses the size from the log, so one wrong size there also puts the reads for the
        // following frames in the wrong place.
        at += 12 + bytes;
        uint64_t squared = 0;
        // The luma plane comes first in a frame, so the first 32 * 32 bytes are all that psnr_y
        // covers.
        for (size_t k = 0; k < 32 * 32; ++k) {
            const int d = int(source.frames[size_t(i)][k]) - int(recon.frames[size_t(i)][k]);
            squared += uint64_t(d * d);
        }
        // Recomputes the PSNR from the sum of squared differences over 1024 samples. A sum of
        // 1024, a mean of 1, would give 10 * log10(65025) = 48.13 dB.
        EXPECT_NEAR(psnr, 10 * std::log10(255.0 * 255.0 * 1024 / double(squared)), 0.001);
        EXPECT_GT(ssim, 0.5);
        EXPECT_LE(ssim, 1.0);
        EXPECT_EQ(lines[size_t(i) + 1].back(), ','); // no buffer level in this rate mode
    }
    // JSON, with alpha: the opacity's frame beside the picture's; a still
    // picture is repeated.
    const std::string alpha = writeFile("alpha.y4m", makeClip(32, 32, 4, Content::Opacity, "Cmono"));
    // --ssim is left out on purpose of the check below: its field must then be there with null.
    // The one --q applies to the opacity as well, hence alpha_quantizer 40.
    const ToolResult json = encode({"-q", "--q", "40", "--alpha", alpha, "--frame-log", path("log.json"), "-o",
                                    path("out.flv"), still});
    ASSERT_EQ(json.exitStatus, 0) << json.err;
    const Bytes log = readBytes(path("log.json"));
    const std::vector<std::string> objects = linesOf(std::string(log.begin(), log.end()));
    ASSERT_EQ(objects.size(), 4u);
    EXPECT_EQ(objects[0].rfind("{\"frame\": 0, \"type\": \"key\", \"quantizer\": 40, \"bytes\": ", 0), 0u)
        << objects[0];
    for (const std::string &object : objects) {
        for (const char *field : {"\"psnr_y\": ", "\"ssim_y\": null", "\"buffer_ms\": null", "\"alpha_type\": \"",
                                  "\"alpha_quantizer\": 40", "\"alpha_bytes\": ", "\"alpha_psnr\": "})
            EXPECT_NE(object.find(field), std::string::npos) << field << " in " << object;
        EXPECT_EQ(object.back(), '}');
    }
    // Object 2 is the third frame, by which point the picture has already been the same twice.
    EXPECT_NE(objects[2].find("\"type\": \"repeat\""), std::string::npos) << objects[2];
}

// --skip and --limit choose the frames.
TEST_F(Tavp6enc, SkipAndLimitChooseTheFrames) {
    const Bytes clip = makeClip(32, 32, 6, Content::Moving);
    const std::string input = writeFile("in.y4m", clip);
    ToolResult result = encode({"-q", "--recon", path("all.y4m"), "--q", "40", "-o", path("all.ivf"), input});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // Skipping 2 and taking 3 codes the input's frames 2, 3 and 4, counted from 0.
    result = encode({"-q", "--skip", "2", "--limit", "3", "--recon", path("part.y4m"), "-o", path("part.ivf"), input});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const Y4m source = parseY4m(clip);
    EXPECT_EQ(parseY4m(readBytes(path("part.y4m"))).frames.size(), 3u);
    expectFinished(path("part.ivf"), "part.ivf", 3);
    // The first frame coded is the third of the input, as a keyframe.
    result = encode({"-q", "--limit", "3", "-o", path("from2.ivf"),
                     writeFile("from2.y4m", [&] {
                         // Builds the input that --skip 2 should be equal to: the stream header,
                         // whose parsed form lacks the newline (hence + 1), followed by the clip
                         // from its third frame.
                         Bytes cut(clip.begin(), clip.begin() + ptrdiff_t(source.header.size() + 1));
                         const size_t frameBytes = 6 + 32 * 32 * 3 / 2;
                         // cut.size() is evaluated before the insertion starts and is still the
                         // header's length, so the copy begins 2 * 1542 bytes after the header.
                         // Four frames follow, of which --limit takes three.
                         cut.insert(cut.end(), clip.begin() + ptrdiff_t(cut.size() + 2 * frameBytes), clip.end());
                         return cut;
                     }())});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // Equal bytes mean that the timestamps and the choice of keyframes start afresh at the first
    // frame coded, with no trace of the frames skipped.
    EXPECT_TRUE(readBytes(path("part.ivf")) == readBytes(path("from2.ivf")));
    // Two sides of a boundary with different messages: 9 is more than the input's 6 frames, while
    // 6 skips exactly all of them and leaves none to code. Neither run may leave a file.
    result = encode({"-q", "--skip", "9", "-o", path("none.ivf"), input});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("--skip 9: the input holds only 6 frames"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(path("none.ivf")));
    result = encode({"-q", "--skip", "6", "-o", path("none.ivf"), input});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("--skip 6: the input holds no frame after those"), std::string::npos) << result.err;
}

// Raw I420 (--input-size, or a .yuv name with it) codes as the same pictures
// in a y4m do; without a rate it is 30/1, with a warning.
TEST_F(Tavp6enc, RawI420InputCodesAsY4mDoes) {
    const Bytes clip = makeClip(33, 17, 4, Content::Moving, "C420jpeg", "25:1");
    const Y4m parsed = parseY4m(clip);
    Bytes raw;
    // Parsed frames hold the planes without their marker lines, so joining them gives plain I420:
    // 4 frames of 867 bytes at 33x17.
    for (const Bytes &frame : parsed.frames) raw.insert(raw.end(), frame.begin(), frame.end());
    const std::string y4m = writeFile("in.y4m", clip), yuv = writeFile("in.yuv", raw);
    ASSERT_EQ(encode({"-q", "-o", path("from-y4m.avi"), y4m}).exitStatus, 0);
    // Both runs are at 25 frames/s, one from the header and one from --fps, so the AVI files can
    // be identical. -q is left out so that a needless warning would show.
    ToolResult result = encode({"--input-size", "33x17", "--fps", "25", "-o", path("from-yuv.avi"), yuv});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err.find("warning"), std::string::npos) << result.err;
    EXPECT_TRUE(readBytes(path("from-yuv.avi")) == readBytes(path("from-y4m.avi")));
    // From a pipe, and without --fps.
    ToolProcess process = startProgram(kEncoder, {}, {"--input-size", "33x17", "-o", path("piped.flv"), "-"}, true);
    ASSERT_GT(process.pid, 0);
    ASSERT_EQ(write(process.inputFd, raw.data(), raw.size()), ssize_t(raw.size()));
    result = finishTool(process);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(result.err.find("tavp6enc: standard input: warning: raw frames give no frame rate: 30/1 is used"),
              std::string::npos)
        << result.err;
    // Also confirms the rate that was assumed, since the expected duration of 4 / 30 s holds at 30
    // frames/s.
    expectFinished(path("piped.flv"), "piped.flv", 4);
    // A frame cut short, a .yuv without a size.
    result = encode({"-q", "--input-size", "33x17", "-o", path("cut.flv"),
                     writeFile("cut.yuv", Bytes(raw.begin(), raw.end() - 1))});
    // One missing byte is enough to make the fourth frame incomplete.
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("cut.yuv: frame 4 is cut short"), std::string::npos) << result.err;
    result = encode({"-o", path("out.flv"), yuv});
    // A missing size is a fault of the command line, status 2, and not of the file, although the
    // message names the file.
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_NE(result.err.find("in.yuv: a raw I420 file needs --input-size WIDTHxHEIGHT"), std::string::npos)
        << result.err;
}

// 4:2:2, 4:4:4 and 10-bit input is converted with a warning that says how;
// a y4m without a frame rate warns that 30/1 is used.
TEST_F(Tavp6enc, OtherInputFormatsAreConvertedWithAWarning) {
    const std::string header = "YUV4MPEG2 W16 H16 F30:1 C444p10\n";
    Bytes clip(header.begin(), header.end());
    for (int frame = 0; frame < 2; ++frame) {
        for (const char c : std::string("FRAME\n")) clip.push_back(uint8_t(c));
        // 4:4:4 has three planes of full size, 768 samples in all, each taking two bytes at 10
        // bits.
        for (int i = 0; i < 3 * 16 * 16; ++i) {
            // Spreads the samples over the 10-bit range. 37 is odd and so shares no factor with
            // 1024, which makes the 768 values of a frame all different.
            const int value = (i * 37 + frame * 100) % 1024;
            // Samples above 8 bits are stored low byte first: sample 21 of the first frame is 777,
            // or 0x309, written as 9 and then 3.
            clip.push_back(uint8_t(value & 0xff));
            clip.push_back(uint8_t(value >> 8));
        }
    }
    ToolResult result = encode({"-o", path("out.flv"), writeFile("deep.y4m", clip)});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(result.err.find("deep.y4m: warning: converted from 4:4:4 to 4:2:0 by the mean of each 2x2 block of "
                              "chroma samples, 10 bits a sample to 8, rounded"),
              std::string::npos)
        << result.err;
    expectFinished(path("out.flv"), "out.flv", 2);
    result = encode({"-o", path("out.flv"),
                     writeFile("norate.y4m", makeClip(16, 16, 1, Content::Moving, "C420jpeg", "0:0"))});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(result.err.find("norate.y4m: warning: the stream header gives no frame rate (F0:0): 30/1 is used"),
              std::string::npos)
        << result.err;
    result = encode({"-q", "-o", path("out.flv"),
                     writeFile("norate.y4m", makeClip(16, 16, 1, Content::Moving, "C420jpeg", "0:0"))});
    // -q silences the warning that the same input gave just before.
    EXPECT_EQ(result.err, "");
}

// An interrupt stops the run at the frame it reaches: the frames coded stay
// in a finished file (as after a failed input), and the exit status is 1.
TEST_F(Tavp6enc, AnInterruptedRunKeepsTheFramesItCoded) {
    const Bytes clip = makeClip(32, 32, 4, Content::Moving);
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        ToolProcess process =
            startProgram(kEncoder, {}, {"-q", "--recon", path("recon.y4m"), "-o", path("out.flv"), "-"}, true);
        ASSERT_GT(process.pid, 0);
        // Two frames of four and a part of the third: the tool waits for the
        // rest with every file open.
        const size_t header = size_t(std::find(clip.begin(), clip.end(), '\n') - clip.begin()) + 1;
        // The size of the header and two whole frames of 1542 bytes each. It serves both to choose
        // how much to send and to recognise the finished reconstruction.
        const size_t twoFrames = header + 2 * (6 + 32 * 32 * 3 / 2);
        const size_t part = twoFrames + 100;
        // The pipe is left open after this part, so the tool meets neither the end of the input
        // nor a complete third frame, and cannot finish by itself before the signal.
        ASSERT_EQ(write(process.inputFd, clip.data(), part), ssize_t(part));
        // Once the second reconstruction is written both frames are coded
        // (--recon writes the header the clip has).
        const auto written = [&] {
            // The overload with an error code does not throw while the tool has yet to create the
            // file; a failed call just counts as not written yet.
            std::error_code error;
            return fs::file_size(path("recon.y4m"), error) == twoFrames && !error;
        };
        // Polls every 10 ms for up to about 5 s, so a tool that never writes the frames fails the
        // assertion below and does not hang the test.
        for (int wait = 0; wait < 500 && !written(); ++wait)
            usleep(10000);
        ASSERT_TRUE(written());
        // Sent once both frames are known to be done; an earlier signal could stop the run after
        // fewer frames and make the count in the message a matter of timing.
        kill(process.pid, signalNumber);
        const ToolResult result = finishTool(process);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_NE(result.err.find(std::string("interrupted (") + (signalNumber == SIGTERM ? "SIGTERM" : "SIGINT") +
                                  ") after 2 frames"),
                  std::string::npos)
            << result.err;
        expectFinished(path("out.flv"), "out.flv", 2);
        EXPECT_EQ(parseY4m(readBytes(path("recon.y4m"))).frames.size(), 2u);
        // Needed before the second signal's round: a leftover recon.y4m already has the size
        // written() waits for, and the signal would go out before the new run had coded anything.
        fs::remove(path("out.flv"));
        fs::remove(path("recon.y4m"));
    }
}

} // namespace
} // namespace tavp6::tooltest
