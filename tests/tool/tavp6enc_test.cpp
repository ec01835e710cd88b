// SPDX-License-Identifier: BSD-2-Clause
// tavp6enc end to end: what it writes, read back by tavp6dec, equals its
// --recon pictures frame by frame in every container; bad inputs and bad
// command lines give their errors and leave no file the tool created.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "run_tool.h"
#include "tool_fixture.h"

namespace tavp6::tooltest {
namespace {

namespace fs = std::filesystem;

const std::string kEncoder = TAVP6ENC_PATH;

enum class Content {
    Moving,  // a texture that moves, with a scene cut halfway
    Opacity, // a disc that moves, on 0
};

// A y4m clip: `chroma` is the header's C field ("" for none).
Bytes makeClip(int width, int height, int frames, Content content, const std::string &chroma = "C420jpeg",
               const std::string &rate = "30:1") {
    const std::string header = "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) + " F" +
                               rate + " Ip A1:1" + (chroma.empty() ? "" : " " + chroma) + "\n";
    Bytes bytes(header.begin(), header.end());
    const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
    for (int t = 0; t < frames; ++t) {
        const std::string frame = "FRAME\n";
        bytes.insert(bytes.end(), frame.begin(), frame.end());
        const bool cut = t >= frames / 2;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                double value;
                if (content == Content::Opacity) {
                    const double dx = x - width / 2.0 - t, dy = y - height / 2.0;
                    value = dx * dx + dy * dy < height * height / 9.0 ? 255 : 0;
                } else if (!cut) {
                    value = 128 + 90 * std::sin((x + 2 * t) / 5.0) * std::cos((y - t) / 7.0);
                } else {
                    // A smooth ramp: only intra codes it well (a texture after
                    // a texture codes about as well either way).
                    value = 230 - 3 * x + t;
                }
                bytes.push_back(uint8_t(std::lround(value)));
            }
        }
        if (chroma == "Cmono")
            continue;
        for (int plane = 0; plane < 2; ++plane) {
            for (int y = 0; y < chromaHeight; ++y) {
                for (int x = 0; x < chromaWidth; ++x)
                    bytes.push_back(content == Content::Opacity ? 128 : uint8_t(plane == 0 ? 4 * x + t : 100 + 3 * y));
            }
        }
    }
    return bytes;
}

ino_t inodeOf(const std::string &name) {
    struct stat status;
    return stat(name.c_str(), &status) == 0 ? status.st_ino : 0;
}

class Tavp6enc : public ToolTest {
protected:
    ToolResult encode(std::vector<std::string> arguments) { return runProgram(kEncoder, arguments); }
    ToolResult decode(std::vector<std::string> arguments) { return runTool(arguments); }
};

TEST_F(Tavp6enc, EveryContainerDecodesToTheReconstruction) {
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
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = writeFile("in.y4m", makeClip(c.width, c.height, c.frames, Content::Moving));
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"-q", "--recon", path("recon.y4m"), "-o", path(c.output), input});
        if (c.alphaChroma != nullptr) {
            const std::string alpha =
                writeFile("alpha.y4m", makeClip(c.width, c.height, c.frames, Content::Opacity, c.alphaChroma));
            arguments.insert(arguments.end(), {"--alpha", alpha, "--recon-alpha", path("recon-alpha.y4m")});
        }
        const ToolResult encoded = encode(arguments);
        ASSERT_EQ(encoded.exitStatus, 0) << encoded.err;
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
        EXPECT_EQ(back.header, recon.header);
        // The clips are 30 frames/s; --fps gives 25.
        const bool fps = std::find(c.options.begin(), c.options.end(), "--fps") != c.options.end();
        EXPECT_NE(recon.header.find(fps ? " F25:1 " : " F30:1 "), std::string::npos) << recon.header;
        ASSERT_EQ(recon.frames.size(), size_t(c.frames));
        ASSERT_EQ(back.frames.size(), recon.frames.size());
        for (size_t i = 0; i < recon.frames.size(); ++i)
            EXPECT_TRUE(back.frames[i] == recon.frames[i]) << "frame " << i;
        if (c.alphaChroma != nullptr) {
            const Y4m reconAlpha = parseY4m(readBytes(path("recon-alpha.y4m")));
            const Y4m backAlpha = parseY4m(readBytes(path("decoded-alpha.y4m")));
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
TEST_F(Tavp6enc, EveryProcessorMaskWritesTheSameFile) {
    const std::string input = writeFile("in.y4m", makeClip(48, 32, 4, Content::Moving));
    std::vector<uint8_t> first;
    for (const char *mask : {"all", "portable", "sse2", "sse2+avx2"}) {
        SCOPED_TRACE(mask);
        const ToolResult encoded = encode({"-q", "--cpu-mask", mask, "-o", path("out.ivf"), input});
        ASSERT_EQ(encoded.exitStatus, 0) << encoded.err;
        const std::vector<uint8_t> bytes = readBytes(path("out.ivf"));
        if (first.empty())
            first = bytes;
        EXPECT_TRUE(bytes == first);
    }
    EXPECT_EQ(encode({"--cpu-mask", "neon", "-o", path("out.ivf"), input}).exitStatus, 2);
}

TEST_F(Tavp6enc, FlvCarriesTheStreamFactsAPlayerNeeds) {
    const std::string input = writeFile("in.y4m", makeClip(33, 17, 7, Content::Moving));
    const ToolResult encoded = encode({"-q", "--keyint", "3", "-o", path("out.flv"), input});
    ASSERT_EQ(encoded.exitStatus, 0) << encoded.err;
    const ToolResult info = decode({"--info", path("out.flv")});
    ASSERT_EQ(info.exitStatus, 0) << info.err;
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
    const auto at = std::search(file.begin(), file.end(), name.begin(), name.end());
    ASSERT_TRUE(at != file.end() && file.end() - at >= 18);
    ASSERT_EQ(at[9], 0); // a number
    uint64_t bits = 0;
    for (int i = 10; i < 18; ++i) bits = bits << 8 | at[i];
    double rate;
    std::memcpy(&rate, &bits, sizeof rate);
    EXPECT_NEAR(rate, 29.97, 0.001);
    // Frame 299 at 299 * 1001 / 30 ms, not 299 times a rounded 33 ms.
    const ToolResult info = decode({"--info", "--frames", "299", path("out.flv")});
    ASSERT_EQ(info.exitStatus, 0) << info.err;
    EXPECT_NE(info.out.find("frame rate: 30000/1001"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("     299        9977 "), std::string::npos) << info.out;
}

TEST_F(Tavp6enc, TheOpacityHasAKeyframeWhereverThePictureHasOne) {
    // The picture cuts to another scene halfway; the opacity moves on smoothly.
    const std::string input = writeFile("in.y4m", makeClip(48, 32, 8, Content::Moving));
    const std::string alpha = writeFile("alpha.y4m", makeClip(48, 32, 8, Content::Opacity, "Cmono"));
    const ToolResult encoded =
        encode({"-q", "--keyint", "0", "--scene-cuts", "on", "--fps", "2", "--alpha", alpha, "-o", path("out.flv"),
                input});
    ASSERT_EQ(encoded.exitStatus, 0) << encoded.err;
    const ToolResult info = decode({"--info", "--frames", path("out.flv")});
    ASSERT_EQ(info.exitStatus, 0) << info.err;
    std::vector<std::string> colourTypes, alphaTypes;
    for (const std::string &line : linesOf(info.out)) {
        char frame[16] = {}, type[16] = {};
        long long timestamp = 0;
        if (std::sscanf(line.c_str(), " %15s %lld %15s", frame, &timestamp, type) != 3 ||
            (std::strcmp(type, "key") != 0 && std::strcmp(type, "inter") != 0))
            continue;
        (frame[std::strlen(frame) - 1] == 'a' ? alphaTypes : colourTypes).push_back(type);
    }
    ASSERT_EQ(colourTypes.size(), 8u) << info.out;
    EXPECT_TRUE(alphaTypes == colourTypes) << info.out;
    EXPECT_GE(std::count(colourTypes.begin(), colourTypes.end(), "key"), 2) << "no scene cut found\n" << info.out;
}

TEST_F(Tavp6enc, ReadsAPipeAndWritesOne) {
    const Bytes clip = makeClip(48, 32, 5, Content::Moving);
    ToolProcess process =
        startProgram(kEncoder, {}, {"-q", "--muxer", "ivf", "--recon", path("recon.y4m"), "-o", "-", "-"}, true);
    ASSERT_GT(process.pid, 0);
    ASSERT_EQ(write(process.inputFd, clip.data(), clip.size()), ssize_t(clip.size()));
    const ToolResult encoded = finishTool(process);
    ASSERT_EQ(encoded.exitStatus, 0) << encoded.err;
    writeFile("out.ivf", Bytes(encoded.out.begin(), encoded.out.end()));
    const ToolResult decoded = decode({"-q", path("out.ivf"), "-o", path("decoded.y4m")});
    ASSERT_EQ(decoded.exitStatus, 0) << decoded.err;
    EXPECT_TRUE(readBytes(path("decoded.y4m")) == readBytes(path("recon.y4m")));
}

TEST_F(Tavp6enc, BadInputsNameWhatWasFoundAndLeaveNoOutput) {
    const Bytes good = makeClip(16, 16, 2, Content::Moving);
    auto text = [](const std::string &s) { return Bytes(s.begin(), s.end()); };
    const struct {
        const char *name;
        Bytes input;
        Bytes alpha; // empty: no --alpha
        const char *message;
    } cases[] = {
        {"4:4:4", text("YUV4MPEG2 W16 H16 F30:1 C444\n"), {}, "\"C444\" is not 4:2:0"},
        {"10 bits", text("YUV4MPEG2 W16 H16 F30:1 C420p10\n"), {}, "more than 8 bits"},
        {"interlaced", text("YUV4MPEG2 W16 H16 F30:1 It\n"), {}, "interlaced"},
        {"not y4m", text("RIFF....AVI LIST\n"), {}, "RIFF"},
        {"frame cut short", Bytes(good.begin(), good.end() - 100), {}, "cut short"},
        {"damaged frame marker", text("YUV4MPEG2 W16 H16 F30:1\nFRAMX\n"), {}, "found \"FRAMX\""},
        {"no frame", text("YUV4MPEG2 W16 H16 F30:1\n"), {}, "no frame"},
        {"mono colour", makeClip(16, 16, 2, Content::Moving, "Cmono"), {}, "Cmono"},
        {"too wide", text("YUV4MPEG2 W4081 H16 F30:1\n"), {}, "width \"W4081\" is out of range (1 to 4080)"},
        {"alpha of another size", good, makeClip(16, 32, 2, Content::Opacity, "Cmono"), "16x32"},
        {"alpha ends first", good, makeClip(16, 16, 1, Content::Opacity, "Cmono"), "ends after 1 frames"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = {"-q", "--recon", path("recon.y4m"), "-o", path("out.flv"),
                                              writeFile("in.y4m", c.input)};
        if (!c.alpha.empty())
            arguments.insert(arguments.end(), {"--alpha", writeFile("alpha.y4m", c.alpha)});
        const ToolResult result = encode(arguments);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(path("out.flv")));
        EXPECT_FALSE(fs::exists(path("recon.y4m")));
    }
}

TEST_F(Tavp6enc, BadCommandLinesAreUsageErrors) {
    const std::string input = writeFile("in.y4m", makeClip(16, 16, 1, Content::Moving));
    const std::string out = path("out.flv");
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
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_TRUE(filesLeft() == std::vector<std::string>{"in.y4m"});
    }
}

TEST_F(Tavp6enc, NullOutputEncodesAndWritesNothing) {
    const std::string input = writeFile("in.y4m", makeClip(16, 16, 3, Content::Moving, "C420p8"));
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
        EXPECT_EQ(result.err.rfind(c.summary, 0), 0u) << result.err;
        EXPECT_TRUE(filesLeft() == (std::vector<std::string>{"in.y4m", "recon.y4m"}));
    }
}

TEST_F(Tavp6enc, AFullDeviceIsNamedOnce) {
    const std::string input = writeFile("in.y4m", makeClip(16, 16, 2, Content::Moving));
    const ToolResult result = encode({"-q", "--muxer", "flv", "-o", "/dev/full", input});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "tavp6enc: /dev/full: cannot write: No space left on device\n");
}

// The same main as tavp6dec's: help and version to a full device fail and say so.
TEST_F(Tavp6enc, HelpAndVersionReportAFullStandardOutput) {
    const std::vector<std::string> toFullDevice = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full"};
    for (const char *option : {"--help", "--version"}) {
        ToolProcess process = startProgram(kEncoder, toFullDevice, {option}, false);
        const ToolResult result = finishTool(process);
        EXPECT_EQ(result.exitStatus, 1) << option;
        EXPECT_EQ(result.err, "tavp6enc: standard output: cannot write: No space left on device\n") << option;
    }
}

TEST_F(Tavp6enc, OutputsFollowTheDecodersRules) {
    const Bytes clip = makeClip(32, 32, 3, Content::Moving);
    const std::string input = writeFile("in.y4m", clip);
    // An existing file is rewritten in place; the input is never written over.
    writeFile("existing.ivf", Bytes(100000, 7));
    const ino_t inode = inodeOf(path("existing.ivf"));
    ToolResult result = encode({"-q", "-o", path("existing.ivf"), input});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(inodeOf(path("existing.ivf")), inode);
    EXPECT_LT(fs::file_size(path("existing.ivf")), 100000u);
    EXPECT_EQ(decode({"-q", "--null", path("existing.ivf")}).exitStatus, 0);

    result = encode({"-q", "--muxer", "ivf", "-o", input, input});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("it is an input file"), std::string::npos) << result.err;
    result = encode({"-q", "--recon", path("same.flv"), "-o", path("same.flv"), input});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("names a file already written"), std::string::npos) << result.err;
    EXPECT_TRUE(readBytes(input) == clip);
    EXPECT_FALSE(fs::exists(path("same.flv")));

    // A run that fails after frames were written removes what it created.
    writeFile("cut.y4m", Bytes(clip.begin(), clip.end() - 10));
    result = encode({"-q", "--recon", path("recon.y4m"), "-o", path("cut.flv"), path("cut.y4m")});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_FALSE(fs::exists(path("cut.flv")));
    EXPECT_FALSE(fs::exists(path("recon.y4m")));
}

TEST_F(Tavp6enc, ReportsProgressSummaryAndPsnr) {
    const std::string input = writeFile("in.y4m", makeClip(32, 32, 4, Content::Moving));
    const ToolResult onTerminal = runToolOnTerminal({"--psnr", "-o", path("out.flv"), input}, kEncoder);
    ASSERT_EQ(onTerminal.exitStatus, 0) << onTerminal.err;
    EXPECT_NE(onTerminal.err.find("encoding: "), std::string::npos) << onTerminal.err;
    EXPECT_NE(onTerminal.err.find("kbit/s"), std::string::npos);
    EXPECT_NE(onTerminal.err.find("4 frames ("), std::string::npos);
    // The share done counts the frames the input holds, not a larger limit.
    const ToolResult limited = runToolOnTerminal({"--limit", "100", "-o", path("out.flv"), input}, kEncoder);
    ASSERT_EQ(limited.exitStatus, 0) << limited.err;
    EXPECT_NE(limited.err.find("1/4 frames, 25%"), std::string::npos) << limited.err;
    double y = 0, u = 0, v = 0, all = 0;
    const size_t at = onTerminal.err.find("PSNR Y");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(std::sscanf(onTerminal.err.c_str() + at, "PSNR Y %lf U %lf V %lf all %lf", &y, &u, &v, &all), 4);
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
    ASSERT_EQ(lines.size(), 2u) << withAlpha.err;
    double opacity = 0;
    ASSERT_EQ(std::sscanf(lines[1].c_str(), "tavp6enc: PSNR opacity %lf dB", &opacity), 1) << lines[1];
    EXPECT_GT(opacity, 20);
}

TEST_F(Tavp6enc, AnInterruptedRunRemovesWhatItCreated) {
    const Bytes clip = makeClip(32, 32, 4, Content::Moving);
    ToolProcess process =
        startProgram(kEncoder, {}, {"-q", "--recon", path("recon.y4m"), "-o", path("out.flv"), "-"}, true);
    ASSERT_GT(process.pid, 0);
    // Two frames of four: the tool waits for the rest with both files open.
    const size_t part = clip.size() / 2;
    ASSERT_EQ(write(process.inputFd, clip.data(), part), ssize_t(part));
    // Once the first reconstruction is written every output is open.
    const auto written = [this] {
        std::error_code error;
        return fs::file_size(path("recon.y4m"), error) > 100 && !error;
    };
    for (int wait = 0; wait < 500 && !written(); ++wait)
        usleep(10000);
    ASSERT_TRUE(written());
    ASSERT_TRUE(fs::exists(path("out.flv")));
    kill(process.pid, SIGTERM);
    const ToolResult result = finishTool(process);
    EXPECT_EQ(result.signal, SIGTERM);
    EXPECT_FALSE(fs::exists(path("out.flv")));
    EXPECT_FALSE(fs::exists(path("recon.y4m")));
}

} // namespace
} // namespace tavp6::tooltest
