// SPDX-License-Identifier: BSD-2-Clause
// End-to-end tests of tavp6dec: the built tool run on files written here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "pictures/md5.h"
#include "run_tool.h"
#include "support/containers.h"
#include "support/frame_writer.h"
#include "support/random_syntax.h"
#include "tool_fixture.h"

namespace tavp6::tooltest {
namespace {

using test::wrapAvi;
using test::wrapFlv;
using test::wrapIvf;

// Streams whose adjustment bytes are all 0, so that a container without
// extra data shows the same picture.
const char *const kUncroppedStreams[] = {"i9102", "h9211", "d0003"};

// Takes the text after the last space of each line. A line without a space is taken whole, because
// rfind then gives npos and adding 1 wraps to 0. Lines ending in "-" stand for frames that gave no
// picture and are dropped, so the result is indexed by picture and not by frame: endings "a", "-",
// "b" give two entries, with "b" at index 1.
std::vector<std::string> decodedMd5s(const std::vector<std::string> &frameMd5Lines) {
    std::vector<std::string> md5s;
    for (const std::string &line : frameMd5Lines) {
        const std::string md5 = line.substr(line.rfind(' ') + 1);
        if (md5 != "-")
            md5s.push_back(md5);
    }
    return md5s;
}

class Tavp6dec : public ToolTest {};

// One set of expected lines serves all wrappers of a stream, so nothing in the --framemd5 output
// may depend on the container, its index or the file name.
TEST_F(Tavp6dec, EveryContainerOfTheSameFramesGivesTheSameFrameMd5) {
    for (const char *name : kUncroppedStreams) {
        const Frames frames = conformanceFrames(name);
        const std::vector<std::string> expected = expectedLines(name);
        Bytes aviWithoutIndex = wrapAvi(frames);
        // Cutting the trailing idx1 chunk leaves the movi list alone.
        const std::string indexId = "idx1";
        const auto idx1 = std::search(aviWithoutIndex.begin(), aviWithoutIndex.end(), indexId.begin(), indexId.end());
        // Without this check a failed search would make the erase below a no-op, and
        // "unindexed.avi" would pass while still holding its index.
        ASSERT_NE(idx1, aviWithoutIndex.end());
        // Everything from the chunk id to the end goes, and no size stored earlier in the file is
        // adjusted to match.
        aviWithoutIndex.erase(idx1, aviWithoutIndex.end());
        const struct {
            const char *file;
            Bytes bytes;
        } wrappers[] = {
            {"frames.flv", wrapFlv(frames)},
            {"frames.avi", wrapAvi(frames, rawOptions("VP6F"))},
            {"unindexed.avi", aviWithoutIndex},
            {"frames.ivf", wrapIvf(frames, rawOptions("VP62"))},
            // Content decides, not the name.
            {"flv_named.ivf", wrapFlv(frames)},
        };
        for (const auto &wrapper : wrappers) {
            // The file names repeat for each stream, so a wrapper is written just before the run
            // that reads it.
            const ToolResult result = runTool({writeFile(wrapper.file, wrapper.bytes), "--framemd5"});
            EXPECT_EQ(result.exitStatus, 0) << name << " " << wrapper.file << ": " << result.err;
            EXPECT_EQ(linesOf(result.out), expected) << name << " " << wrapper.file;
        }
    }
}

// Random valid streams of the test stream writer, with what the writer says
// about their partitions.
struct WrittenStream {
    Frames frames;
    // Frames whose second partition has a start other than 0.
    int twoPartitions = 0;
    // A subset of twoPartitions: a frame is counted here only if it also has a second partition.
    int huffmanCoded = 0;
};

// Builds eight frames from one random source and one writer state. The caller compares the two
// counts with what --info prints, so they must follow what was really written and not just what
// the syntax asked for.
WrittenStream randomStream(uint32_t seed, uint32_t version, uint32_t profile) {
    test::RandomSyntax random(seed);
    test::FrameSyntax key;
    // A macroblock is 16 pixels square, so 4 columns and 3 rows make the coded size 64x48 that the
    // --info check looks for.
    key.mbRows = 3;
    key.mbCols = 4;
    key.version = version;
    key.profile = profile;
    // Lives across the whole loop, since each writeFrame call is handed the state left by the
    // frame before. A fresh state per frame would break that chain.
    test::WriterState state;
    WrittenStream stream;
    for (int i = 0; i < 8; ++i) {
        // The flag is true for i = 0 and i = 5, which is where the "keyframes: 2" expected from
        // --info comes from. Changing the loop count or the interval means changing that text too.
        const test::FrameSyntax syntax = random.frame(i % 5 == 0, key);
        stream.frames.push_back(test::writeFrame(syntax, state));
        // Must be read after writeFrame and before the next call, because state.last describes the
        // frame written most recently.
        const bool second = state.last.secondPartitionStart != 0;
        stream.twoPartitions += second;
        // The syntax may ask for Huffman coding in a frame that ends up with one partition; the
        // "second" condition keeps such a frame out of the count.
        stream.huffmanCoded += second && syntax.huffmanCoded;
    }
    return stream;
}

TEST_F(Tavp6dec, WrittenStreamsDecodeAlikeInEveryContainerAndInfoCountsTheirPartitions) {
    // The rows cover versions 6, 7 and 8, and both profiles that the label further down can name.
    const struct {
        uint32_t seed, version, profile;
    } streams[] = {{11, 8, 0}, {12, 8, 3}, {13, 6, 3}, {14, 7, 0}};
    for (const auto &s : streams) {
        const WrittenStream written = randomStream(s.seed, s.version, s.profile);
        const std::string flv = writeFile("w.flv", wrapFlv(written.frames));
        const ToolResult fromFlv = runTool({flv, "--framemd5"});
        const ToolResult fromAvi = runTool({writeFile("w.avi", wrapAvi(written.frames)), "--framemd5"});
        const ToolResult fromIvf = runTool({writeFile("w.ivf", wrapIvf(written.frames)), "--framemd5"});
        // The FLV run is the yardstick for the other two containers, so the test stops here if it
        // failed instead of comparing against broken output.
        ASSERT_EQ(fromFlv.exitStatus, 0) << fromFlv.err;
        // Each frame must have given a picture. Without this, three outputs made up of "-" lines
        // would agree with each other and pass.
        EXPECT_EQ(decodedMd5s(linesOf(fromFlv.out)).size(), written.frames.size()) << fromFlv.out;
        EXPECT_EQ(fromAvi.out, fromFlv.out) << "seed " << s.seed;
        EXPECT_EQ(fromIvf.out, fromFlv.out) << "seed " << s.seed;

        const ToolResult info = runTool({flv, "--info"});
        // Two labels are enough because the table holds only profiles 0 and 3. The row {13, 6, 3}
        // gives "format: version 6, profile 3 (advanced)".
        const std::string profile = std::to_string(s.profile) + (s.profile == 0 ? " (simple)" : " (advanced)");
        for (const std::string &line : std::vector<std::string>{
                 "coded size: 64x48", "keyframes: 2",
              "format: version " + std::to_string(s.version) + ", profile " + profile,
              "two partitions: " + std::to_string(written.twoPartitions) + " frames",
              "Huffman-coded: " + std::to_string(written.huffmanCoded) + " frames"})
            EXPECT_NE(info.out.find(line + "\n"), std::string::npos) << "seed " << s.seed << ": " << line << "\n"
                                                                     << info.out;
    }
}

TEST_F(Tavp6dec, FrameMd5IsTheSameFlippedWithEveryProcessorMaskAndOnThreads) {
    for (const char *name : {"k9003", "i9107", "h9200", "d0005"}) {
        // The first entry is spelled out as a vector because the element type of the list is
        // deduced from it; bare braces alone would not compile. Being empty, it is also the run
        // with default settings. Values are given both as a separate word and after "=", so both
        // spellings are exercised.
        for (const std::vector<std::string> &options :
             {std::vector<std::string>{}, {"--flip"}, {"--cpu-mask", "0"}, {"--flip", "--cpu-mask=0x800000"},
              {"--threads", "3"}, {"--flip", "--threads=0"}}) {
            std::vector<std::string> arguments = {conformanceStream(name), "--framemd5", "--quiet"};
            arguments.insert(arguments.end(), options.begin(), options.end());
            const ToolResult result = runTool(arguments);
            EXPECT_EQ(result.exitStatus, 0) << name;
            // The same lines are expected with and without --flip, so the checksum must not depend
            // on the row order chosen for output, nor on the processor mask or the thread count.
            EXPECT_EQ(linesOf(result.out), expectedLines(name))
                << name << (options.empty() ? "" : " " + options[0]);
        }
    }
}

TEST_F(Tavp6dec, Y4mHoldsOneFrameForEveryDecodedPictureAtTheContainerRate) {
    const Frames frames = conformanceFrames("i9102");
    // The rate goes in as 30000 over 1001 and has to come out unreduced and unrounded as
    // F30000:1001 in the header below.
    const std::string input = writeFile("in.ivf", wrapIvf(frames, rawOptions("VP62", 30000, 1001)));
    const ToolResult result = runTool({input, "-o", path("out.y4m")});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const Y4m y4m = parseY4m(readBytes(path("out.y4m")));
    // Width and height are taken from the parsed file itself, so this line checks the other header
    // fields and not the picture size.
    EXPECT_EQ(y4m.header, "YUV4MPEG2 W" + std::to_string(y4m.width) + " H" +
                              std::to_string(y4m.height) + " F30000:1001 Ip A1:1 C420jpeg");
    const std::vector<std::string> md5s = decodedMd5s(expectedLines("i9102"));
    // Frames without a picture are not in md5s, so the output must not fill their place with a
    // repeat. The check also guards the indexing in the loop below.
    ASSERT_EQ(y4m.frames.size(), md5s.size());
    for (size_t i = 0; i < md5s.size(); ++i)
        EXPECT_EQ(md5Of(y4m.frames[i].data(), y4m.frames[i].size()), md5s[i]) << "frame " << i;
    // The folder holds the input and the finished output and nothing else, so a temporary file
    // left behind would fail here.
    EXPECT_EQ(filesLeft(), (std::vector<std::string>{"in.ivf", "out.y4m"}));
}

// The stream changes size after its first picture. The header can state one size only, so later
// pictures have to be brought to 29x62, and the final count shows that none is dropped instead.
TEST_F(Tavp6dec, Y4mFramesOfAnotherSizeAreFittedIntoTheFirstSize) {
    const ToolResult result = runTool({conformanceStream("k9000"), "-o", path("out.y4m")});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(result.err.find("out.y4m: warning: frame 1 is 32x16; a y4m file holds one size"), std::string::npos)
        << result.err;
    const Y4m y4m = parseY4m(readBytes(path("out.y4m")));
    EXPECT_EQ(y4m.width, 29);
    EXPECT_EQ(y4m.height, 62);
    EXPECT_EQ(y4m.frames.size(), decodedMd5s(expectedLines("k9000")).size());
}

TEST_F(Tavp6dec, RawOutputAndStandardOutputCarryTheSamePictures) {
    const std::string input = conformanceStream("i9113");
    const ToolResult raw = runTool({input, "-o", path("out.yuv")});
    const ToolResult md5 = runTool({input, "--md5"});
    const ToolResult piped = runTool({input, "-o", "-"});
    // The upper-case extension must still select the y4m format; the parse below would not work on
    // raw planes.
    const ToolResult file = runTool({input, "-o", path("out.Y4M")});
    ASSERT_EQ(raw.exitStatus, 0) << raw.err;
    const Bytes rawBytes = readBytes(path("out.yuv"));
    // --md5 is one checksum over all raw output bytes, and it prints just that and a newline.
    EXPECT_EQ(md5.out, md5Of(rawBytes.data(), rawBytes.size()) + "\n");
    const Bytes fileBytes = readBytes(path("out.Y4M"));
    // Output to "-" has to equal the y4m file byte for byte, so standard output carries y4m with
    // its headers. Comparing inside EXPECT_TRUE keeps a failure from printing both buffers.
    EXPECT_TRUE(Bytes(piped.out.begin(), piped.out.end()) == fileBytes);
    const Y4m y4m = parseY4m(fileBytes);
    Bytes joined;
    for (const Bytes &frame : y4m.frames)
        joined.insert(joined.end(), frame.begin(), frame.end());
    // With the y4m headers taken away, the frames joined in order are exactly the raw file.
    EXPECT_TRUE(joined == rawBytes);
}

TEST_F(Tavp6dec, FlipWritesEveryPlaneInMemoryOrder) {
    const std::string input = conformanceStream("k9000");
    // Both runs stop after one picture because this stream changes size later, and the offsets
    // below hold for a single size.
    ASSERT_EQ(runTool({input, "-o", path("top_down.yuv"), "--limit", "1"}).exitStatus, 0);
    ASSERT_EQ(runTool({input, "-o", path("memory.y4m"), "--limit", "1", "--flip"}).exitStatus, 0);
    const Bytes topDown = readBytes(path("top_down.yuv"));
    const Y4m memory = parseY4m(readBytes(path("memory.y4m")));
    ASSERT_EQ(memory.frames.size(), 1u);
    // Raw output has no header, so equal sizes mean that one set of plane offsets fits both
    // buffers and the iterators below stay in range.
    ASSERT_EQ(memory.frames[0].size(), topDown.size());
    // The planes of the flipped picture hold the rows bottom first.
    const int w = memory.width, h = memory.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    // Chroma sizes are halved and rounded up. For the 29x62 first picture they are 15x31, so the
    // planes start at 0, 1798 and 2263, and the frame is 2728 bytes long.
    const struct {
        size_t start;
        int width, rows;
    } planes[] = {{0, w, h}, {size_t(w * h), cw, ch}, {size_t(w * h + cw * ch), cw, ch}};
    for (const auto &plane : planes) {
        for (int row = 0; row < plane.rows; ++row) {
            const auto flipped = memory.frames[0].begin() + long(plane.start) + long(row) * plane.width;
            // Row 0 of the flipped plane is matched with the last row of the original: in a luma
            // plane of 62 rows of 29 bytes that is row 61, at offset 1769. Each plane is mirrored
            // within itself and the plane order stays the same.
            const auto original = topDown.begin() + long(plane.start) + long(plane.rows - 1 - row) * plane.width;
            ASSERT_TRUE(std::equal(flipped, flipped + plane.width, original)) << "row " << row;
        }
    }
}

TEST_F(Tavp6dec, SkipAndLimitChooseTheFramesThatAreOutput) {
    const std::vector<std::string> expected = expectedLines("i9103");
    const ToolResult result = runTool({conformanceStream("i9103"), "--framemd5", "--skip", "3", "--limit=4"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // Skipping 3 and taking 4 leaves entries 3 to 6. They are compared with lines of the full run,
    // so the output must not renumber frames from the first one shown.
    EXPECT_EQ(linesOf(result.out), std::vector<std::string>(expected.begin() + 3, expected.begin() + 7));
}

TEST_F(Tavp6dec, AlphaStreamIsDecodedBesideTheColourStream) {
    const Frames colour = conformanceFrames("i9102");
    const Frames alphaSource = conformanceFrames("i9113");
    ASSERT_LE(colour.size(), alphaSource.size());
    // Cut to the length of the colour stream, so that each colour frame has an alpha frame beside
    // it.
    const Frames alpha(alphaSource.begin(), alphaSource.begin() + long(colour.size()));
    const std::string input = writeFile("alpha.flv", wrapFlv(colour, flvOptions(0, alpha)));
    const ToolResult result = runTool({input, "--framemd5", "--alpha", path("alpha.y4m"), "-o", path("colour.y4m")});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::string limit = std::to_string(colour.size());
    // The alpha source decoded alone, as ordinary video and over the same number of frames, is the
    // reference for the alpha output.
    ASSERT_EQ(runTool({conformanceStream("i9113"), "--limit", limit, "-o", path("plain.y4m")}).exitStatus, 0);
    ASSERT_EQ(runTool({conformanceStream("i9102"), "-o", path("plain_colour.y4m")}).exitStatus, 0);
    // Decoding an alpha stream alongside must leave the colour output unchanged to the byte.
    EXPECT_TRUE(readBytes(path("colour.y4m")) == readBytes(path("plain_colour.y4m")));
    // The alpha output is the luma plane alone, and --framemd5 adds its MD5.
    const Y4m alphaY4m = parseY4m(readBytes(path("alpha.y4m")));
    const Y4m plain = parseY4m(readBytes(path("plain.y4m")));
    EXPECT_NE(alphaY4m.header.find(" Cmono"), std::string::npos) << alphaY4m.header;
    ASSERT_EQ(alphaY4m.frames.size(), plain.frames.size());
    // Luma comes first in each frame, so this many leading bytes are the part that the alpha
    // output should hold.
    const size_t lumaSize = size_t(plain.width * plain.height);
    std::vector<std::string> expected = expectedLines("i9102");
    const std::vector<std::string> alphaLines = expectedLines("i9113");
    for (size_t i = 0, decoded = 0; i < expected.size(); ++i) {
        // An alpha line holding " 0 " counts as a decoded picture. Any other gets " -" in the
        // alpha column and uses up no picture.
        if (alphaLines[i].find(" 0 ") == std::string::npos) {
            expected[i] += " -";
            continue;
        }
        const Bytes luma(plain.frames[decoded].begin(), plain.frames[decoded].begin() + long(lumaSize));
        EXPECT_TRUE(alphaY4m.frames[decoded] == luma) << "frame " << i;
        expected[i].append(" ").append(md5Of(luma.data(), luma.size()));
        ++decoded;
    }
    EXPECT_EQ(linesOf(result.out), expected);
}

// The stream changes version on the way, and --info has to name both formats in order on one line,
// joined by "then".
TEST_F(Tavp6dec, InfoCountsFramesPartitionsAndHuffmanCoding) {
    const ToolResult result = runTool({conformanceStream("h9200"), "--info"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    for (const char *line : {"container: FLV", "codec: VP6 (FLV codec 4)", "frames: 9", "keyframes: 3",
                             "coded size: 16x16", "two partitions: 4 frames", "Huffman-coded: 4 frames",
                             "format: version 6, profile 3 (advanced), then version 7, profile 3 (advanced)"})
        EXPECT_NE(result.out.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << result.out;
}

// An empty AVI chunk (a frame the writer skipped: the picture before stays)
// gives no frame to decode, but takes its frame's time: the frames after it
// keep theirs in --info, and the pictures decoded are those without it.
TEST_F(Tavp6dec, AnEmptyAviChunkKeepsTheLaterFramesTimes) {
    const char *name = kUncroppedStreams[1];
    const Frames frames = conformanceFrames(name);
    // The --info query below asks for frames 0 to 3, so there must be at least four real ones.
    ASSERT_GE(frames.size(), 4u);
    Frames withGap = frames;
    // Frames 0 and 1 stay in slots 0 and 1, the empty chunk takes slot 2, and the former frames 2
    // and 3 move to slots 3 and 4. That gives the times 0, 1, 3, 4 expected at the end.
    withGap.insert(withGap.begin() + 2, Bytes{});
    const std::string file = writeFile("gap.avi", wrapAvi(withGap));
    const ToolResult decoded = runTool({file, "--framemd5"});
    ASSERT_EQ(decoded.exitStatus, 0) << decoded.err;
    // These are the lines of the stream without the gap, so the empty chunk gets no line of its
    // own, not even one ending in "-".
    EXPECT_EQ(linesOf(decoded.out), expectedLines(name));
    const ToolResult info = runTool({"--info", "--frames", "0-3", file});
    ASSERT_EQ(info.exitStatus, 0) << info.err;
    std::vector<long long> times;
    for (const std::string &line : linesOf(info.out)) {
        long long index = 0, timestamp = 0;
        char type[8] = {};
        // Only lines that begin with two numbers and a word are frame rows; headings and other
        // text convert fewer than three fields and are passed over. The limit of 7 leaves room in
        // type for the ending zero.
        if (std::sscanf(line.c_str(), " %lld %lld %7s", &index, &timestamp, type) == 3)
            times.push_back(timestamp);
    }
    EXPECT_EQ(times, (std::vector<long long>{0, 1, 3, 4})) << info.out;
}

TEST_F(Tavp6dec, FailedFramesAreReportedAndDecodingGoesOn) {
    const std::string input = conformanceStream("d0000");
    const ToolResult lenient = runTool({input, "--framemd5", "-o", path("out.y4m")});
    // A rejected frame alone does not make the run fail: it is named in the error output, and the
    // exit status stays 0 unless --strict is given.
    EXPECT_EQ(lenient.exitStatus, 0);
    EXPECT_EQ(linesOf(lenient.out), expectedLines("d0000"));
    EXPECT_NE(lenient.err.find(input + ": frame 0: frame header rejected (-4)"), std::string::npos) << lenient.err;
    // The failed frame adds no picture to the file, so the count is that of the lines with an MD5.
    EXPECT_EQ(parseY4m(readBytes(path("out.y4m"))).frames.size(), decodedMd5s(expectedLines("d0000")).size());

    // Removed so that the empty folder checked below is the result of the strict run alone.
    std::filesystem::remove(path("out.y4m"));
    const ToolResult strict = runTool({input, "--strict", "-o", path("out.y4m")});
    EXPECT_EQ(strict.exitStatus, 1);
    EXPECT_NE(strict.err.find(input + ": frame 0: frame header rejected (-4)"), std::string::npos) << strict.err;
    EXPECT_TRUE(filesLeft().empty()) << "a stopped run leaves no output";
}

TEST_F(Tavp6dec, ErrorsNameTheFileAndTheReason) {
    const Frames frames = conformanceFrames("i9102");
    const Bytes audioOnlyFlv = {'F', 'L', 'V', 1, 4, 0, 0, 0, 9, 0, 0, 0, 0,
                                8, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x2f, 0, 0, 0, 12};
    Bytes otherCodecFlv = wrapFlv(frames);
    // The FLV header takes 9 bytes and the size field after it 4, so the first tag starts at 13;
    // its own header is 11 bytes, which makes byte 24 the first of the video data. The codec id is
    // in the low four bits, and the mask keeps the frame type in the high four.
    otherCodecFlv[13 + 11] = (otherCodecFlv[13 + 11] & 0xf0) | 7; // first tag's codec id
    // Never written, so opening it has to fail.
    const std::string missing = path("missing.flv");
    const std::string garbage = writeFile("garbage.bin", Bytes(100, 0x5a));
    const std::string audioOnly = writeFile("audio.flv", audioOnlyFlv);
    const std::string otherCodec = writeFile("other.flv", otherCodecFlv);
    const std::string otherAvi = writeFile("other.avi", wrapAvi(frames, rawOptions("H264")));
    const std::string otherIvf = writeFile("other.ivf", wrapIvf(frames, rawOptions("VP80")));
    const std::string good = conformanceStream("i9102");
    const std::string unwritable = path("no_such_directory/out.y4m");
    // Status 1 goes with trouble over a file or what is in it, and status 2 with a mistake in the
    // arguments. The line count checked in the loop depends on the same split.
    const struct {
        std::vector<std::string> arguments;
        int exitStatus;
        std::string message;
    } cases[] = {
        {{missing, "--md5"}, 1, missing + ": No such file or directory"},
        {{garbage, "--md5"}, 1, garbage + ": not a known container (FLV, AVI or IVF)"},
        {{audioOnly, "--md5"}, 1, audioOnly + ": no VP6 video stream"},
        {{otherCodec, "--md5"}, 1, otherCodec + ": no VP6 video stream (the video codec id is 7)"},
        {{otherAvi, "--md5"}, 1, otherAvi + ": no VP6 video stream (the video codec is 'H264')"},
        {{otherIvf, "--md5"}, 1, otherIvf + ": no VP6 video stream (the IVF codec is 'VP80')"},
        {{good, "-o", unwritable}, 1,
         unwritable + ": cannot write: the folder '" + path("no_such_directory") + "' does not exist"},
        {{good, "-o", path("no_such_directory/%05n.png")}, 1,
         path("no_such_directory/%05n.png") + ": cannot write: the folder '" + path("no_such_directory") +
             "' does not exist"},
        {{good, "--frames", "abc", "--md5"}, 2, "--frames needs a list such as 0,10,100-120, not 'abc'"},
        {{good, "--audio", path("a.ogg")}, 2, "cannot tell the sound format from '.ogg'"},
        {{good, "--audio", path("a.wav"), "--audio-format", "flac"}, 2, "--audio-format needs one of mp3, aac or wav"},
        {{good, "--md5", "--audio-format", "wav"}, 2, "--audio-format names the format of --audio OUT"},
        {{good, "--audio", "-", "--md5"}, 2, "--audio - writes the sound to standard output; it cannot share it"},
        {{good, "--audio", path("a.wav")}, 1, good + ": the file has no sound track (--audio needs one)"},
        {{good, "--alpha", path("a.y4m")}, 1, good + ": no alpha stream"},
        {{good}, 2, "nothing to do"},
        {{good, "--md5", "--bogus"}, 2, "unknown option --bogus"},
        {{good, "--limit", "many", "--md5"}, 2, "--limit needs a count"},
        {{good, "-o", "-", "--md5"}, 2, "-o - writes frames to standard output; it cannot share it with checksums"},
        {{}, 2, "no input file"},
    };
    for (const auto &c : cases) {
        const ToolResult result = runTool(c.arguments);
        EXPECT_EQ(result.exitStatus, c.exitStatus) << c.message;
        EXPECT_NE(result.err.find("tavp6dec: " + c.message), std::string::npos) << result.err;
        // A mistake in the arguments prints a second line after the message; a file error prints
        // the message alone.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), c.exitStatus == 2 ? 2 : 1)
            << result.err;
        // Many of the cases ask for --md5, yet standard output must stay empty, so that a caller
        // reading it never takes part of a failed run for a checksum.
        EXPECT_TRUE(result.out.empty()) << c.message;
    }
    // Only the inputs written above remain: no case may leave a started output such as a.wav or
    // a.y4m. The names are listed in the order filesLeft gives them, because the vectors are
    // compared in order.
    EXPECT_EQ(filesLeft(), (std::vector<std::string>{"audio.flv", "garbage.bin", "other.avi", "other.flv",
                                                     "other.ivf"}));
}

TEST_F(Tavp6dec, ProgressIsShownOnATerminalOnly) {
    const std::string input = conformanceStream("i9106");
    const ToolResult terminal = runToolOnTerminal({input, "--null"});
    EXPECT_EQ(terminal.exitStatus, 0);
    EXPECT_NE(terminal.err.find("decoding: "), std::string::npos) << terminal.err;
    EXPECT_NE(terminal.err.find(" fps"), std::string::npos) << terminal.err;
    // With a limit it counts frames against it.
    const ToolResult limited = runToolOnTerminal({input, "--null", "--limit", "3"});
    // One of three frames is 33 percent, rounded down. The text must appear after the first frame,
    // not just at the end of the run.
    EXPECT_NE(limited.err.find("decoding: 1/3 frames, 33%"), std::string::npos) << limited.err;
    const ToolResult quiet = runToolOnTerminal({input, "--null", "--quiet"});
    EXPECT_EQ(quiet.err, "");
    const ToolResult piped = runTool({input, "--null"});
    EXPECT_EQ(piped.exitStatus, 0);
    // No --quiet here: when the error output is not a terminal, progress is left out without being
    // asked.
    EXPECT_EQ(piped.err, "");
}

TEST_F(Tavp6dec, HelpVersionAndSummary) {
    const ToolResult help = runTool({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    // rfind with position 0 can match only at the very start, so this checks what the output
    // begins with.
    EXPECT_EQ(help.out.rfind("usage: tavp6dec", 0), 0u) << help.out;
    const ToolResult version = runTool({"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.out.rfind("tavp6dec ", 0), 0u) << version.out;
    EXPECT_NE(version.out.find("library version 515"), std::string::npos) << version.out;
    const ToolResult summary = runTool({conformanceStream("d0000"), "--null", "--summary"});
    EXPECT_EQ(summary.exitStatus, 0);
    // The expected text stops after " in ", since the elapsed time that follows differs from run
    // to run. The summary goes to the error output, which keeps standard output free for data.
    EXPECT_NE(summary.err.find("tavp6dec: 5 frames decoded (1 failed, 0 before the first keyframe) in "),
              std::string::npos)
        << summary.err;
}

} // namespace
} // namespace tavp6::tooltest
