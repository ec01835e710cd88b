// SPDX-License-Identifier: BSD-2-Clause
// Both tools under a memory limit (ulimit -v in a shell before them): on the
// largest pictures, at limits from too small for anything to enough, each
// run ends with the work done or with a message and status 1, never with a
// signal, and a run that failed leaves none of the files it created.
#include <gtest/gtest.h>

#include <fstream>

#include "run_tool.h"
#include "support/containers.h"
#include "support/frame_writer.h"
#include "tool_fixture.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAVP6_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TAVP6_UNDER_SANITIZER 1
#endif
#endif

namespace tavp6::tooltest {
namespace {

// Kilobytes of address space: from a little more than the programs need to
// start, to more than the largest picture needs.
constexpr int kLimits[] = {40000, 70000, 100000, 150000, 200000, 300000};

std::vector<std::string> underLimit(int kilobytes) {
    return {"sh", "-c", "ulimit -v " + std::to_string(kilobytes) + " && exec \"$0\" \"$@\""};
}

class MemoryLimit : public ToolTest {
protected:
    void SetUp() override {
#ifdef TAVP6_UNDER_SANITIZER
        GTEST_SKIP() << "a sanitizer's shadow memory does not fit under ulimit -v";
#endif
        ToolTest::SetUp();
    }

    // Runs at every limit; returns how many runs ran out of memory.
    int expectCleanEnds(const std::string &program, const std::vector<std::string> &arguments,
                        const std::vector<std::string> &kept) {
        int outOfMemory = 0;
        for (const int limit : kLimits) {
            SCOPED_TRACE("ulimit -v " + std::to_string(limit));
            ToolProcess process = startProgram(program, underLimit(limit), arguments, false);
            const ToolResult result = finishTool(process);
            EXPECT_EQ(result.signal, 0) << result.err;
            EXPECT_EQ(result.err.find("terminate called"), std::string::npos) << result.err;
            EXPECT_TRUE(result.exitStatus == 0 || result.exitStatus == 1) << result.exitStatus << ": " << result.err;
            if (result.exitStatus == 1) {
                EXPECT_NE(result.err.find("out of memory"), std::string::npos) << result.err;
                outOfMemory += result.err.find("out of memory (a larger picture") != std::string::npos;
                EXPECT_EQ(filesLeft(), kept) << result.err;
            }
        }
        return outOfMemory;
    }
};

// A keyframe of 4080x4080 (255 x 255 macroblocks), then an inter frame.
Bytes largestStream() {
    test::WriterState state;
    test::FrameSyntax key;
    key.mbRows = 255;
    key.mbCols = 255;
    test::FrameSyntax inter;
    inter.keyframe = false;
    return test::wrapFlv({test::writeFrame(key, state), test::writeFrame(inter, state)});
}

TEST_F(MemoryLimit, DecoderEndsWithAMessageWhenMemoryRunsOut) {
    const std::string input = writeFile("large.flv", largestStream());
    int outOfMemory = 0;
    for (const std::vector<std::string> &outputs :
         {std::vector<std::string>{"--md5"}, {"-o", path("out.y4m")}, {"--framemd5", "-o", path("out.png")}}) {
        std::vector<std::string> arguments = {input, "-q"};
        arguments.insert(arguments.end(), outputs.begin(), outputs.end());
        outOfMemory += expectCleanEnds(TAVP6DEC_PATH, arguments, {"large.flv"});
        for (const char *name : {"out.y4m", "out.png"})
            std::filesystem::remove(path(name));
    }
    EXPECT_GT(outOfMemory, 0) << "no limit was low enough for the tool's own buffers to run out";
}

#ifdef TAVP6ENC_PATH
TEST_F(MemoryLimit, EncoderEndsWithAMessageWhenMemoryRunsOut) {
    const std::string input = path("large.y4m");
    {
        std::ofstream y4m(input, std::ios::binary);
        y4m << "YUV4MPEG2 W4080 H4080 F30:1 Ip C420jpeg\n";
        const std::string frame(size_t(4080) * 4080 * 3 / 2, '\x80');
        y4m << "FRAME\n" << frame;
    }
    int outOfMemory = 0;
    for (const std::vector<std::string> &options :
         {std::vector<std::string>{"--threads", "4", "--preset", "best", "--lag", "0"},
          {"--recon", path("recon.y4m"), "--lag", "0"}}) {
        std::vector<std::string> arguments = {input, "-q", "-o", path("out.flv")};
        arguments.insert(arguments.end(), options.begin(), options.end());
        outOfMemory += expectCleanEnds(TAVP6ENC_PATH, arguments, {"large.y4m"});
        for (const char *name : {"out.flv", "recon.y4m"})
            std::filesystem::remove(path(name));
    }
    EXPECT_GT(outOfMemory, 0) << "no limit was low enough for the tool's own buffers to run out";
}
#endif

} // namespace
} // namespace tavp6::tooltest
