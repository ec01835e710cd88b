// SPDX-License-Identifier: BSD-2-Clause
// Every stream of the conformance directory against its .expect lines, with
// each processor mask, stored top-down and bottom-up, and on 2, 3, 4 and 8
// threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "containers/container.h"
#include "files/file_bytes.h"
#include "pictures/displayed_picture.h"
#include "tavp6/tavp6.h"

namespace {

using namespace tavp6tool;

// The path is fixed when the test is built, not looked up relative to the working directory.
const std::filesystem::path kDirectory = TAVP6_CONFORMANCE_DIR;

// Gives the stems only, so that the same name finds both the .flv and its .expect file. A
// directory that does not exist makes the iterator throw.
std::vector<std::string> streamNames() {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(kDirectory)) {
        if (entry.path().extension() == ".flv")
            names.push_back(entry.path().stem().string());
    }
    // Directory iteration has no specified order; sorting gives the tests a stable one.
    std::sort(names.begin(), names.end());
    return names;
}

// A file that cannot be opened gives an empty list, which SetUp turns into a failure.
std::vector<std::string> expectedLines(const std::string &name) {
    std::ifstream file(kDirectory / (name + ".expect"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

// One line per compressed frame, in stream order, from a fresh decoder. If none can be created the
// result is empty, which expectLines reports as a difference in size.
std::vector<std::string> decodedLines(const VideoStream &stream, int32_t flipped, int32_t processorMask,
                                      int32_t threads = 1) {
    std::vector<std::string> lines;
    TaVP6DecoderSettings settings{};
    settings.size = sizeof settings;
    settings.flipped = flipped;
    settings.processorMask = processorMask;
    settings.threads = threads;
    DecoderHandle decoder = TaVP6Decoder_create_ex3(&settings);
    if (decoder == nullptr)
        return lines;
    int64_t index = 0;
    for (const CompressedFrame &frame : stream.frames) {
        PictureInfo info;
        const int32_t status =
            TaVP6Decoder_decode(decoder, &info, frame.data, int32_t(frame.size),
                                frame.hasExtra ? &frame.extra : nullptr, frame.hasExtra ? 1 : 0);
        // The picture is read only after a successful decode. A frame that fails still gets a
        // line, with its status and an empty digest, so the index stays in step with the expected
        // lines.
        const std::string md5 = status == 0 ? displayedPictureMd5(info, flipped != 0) : "";
        lines.push_back(frameMd5Line(index++, status, md5));
    }
    TaVP6Decoder_free(decoder);
    return lines;
}

constexpr int32_t kProcessorMasks[] = {TAVP6_CPU_ALL,  TAVP6_CPU_PORTABLE, TAVP6_CPU_MMX,  TAVP6_CPU_SSE,
                                       TAVP6_CPU_SSE2, TAVP6_CPU_AVX2,     TAVP6_CPU_LZCNT};

class Conformance : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        const std::string &name = GetParam();
        std::string error;
        // A fatal failure here keeps the test body from running.
        ASSERT_TRUE(readFileBytes((kDirectory / (name + ".flv")).string(), bytes, error)) << error;
        ASSERT_TRUE(readFlv(bytes.data(), bytes.size(), stream, error)) << error;
        expected = expectedLines(name);
        ASSERT_FALSE(expected.empty());
    }
    // A size mismatch ends only this call; the callers' loops go on with the next combination.
    void expectLines(int32_t flipped, int32_t mask, int32_t threads) {
        const std::vector<std::string> decoded = decodedLines(stream, flipped, mask, threads);
        const std::string what = GetParam() + " mask " + std::to_string(mask) + (flipped ? " flipped" : "") +
                                 (threads > 1 ? " on " + std::to_string(threads) + " threads" : "");
        // Must come before std::mismatch, which takes no end for the second range and would read
        // past a shorter one.
        ASSERT_EQ(decoded.size(), expected.size()) << what;
        const auto mismatch = std::mismatch(decoded.begin(), decoded.end(), expected.begin());
        // The streamed operands are evaluated only on failure, so the end iterators are not
        // dereferenced when all lines match.
        EXPECT_TRUE(mismatch.first == decoded.end()) << what << ": first differing frame\n  decoded  "
                                                     << *mismatch.first << "\n  expected " << *mismatch.second;
    }
    std::vector<uint8_t> bytes; // the frames of `stream` point into it
    VideoStream stream;
    std::vector<std::string> expected;
};

// Two orientations times seven masks: 14 decodes of each stream.
TEST_P(Conformance, FramesMatchExpectedLines) {
    for (const int32_t flipped : {0, 1})
        for (const int32_t mask : kProcessorMasks) expectLines(flipped, mask, 1);
}

// The frame's rows shared between threads give the same pictures.
TEST_P(Conformance, FramesMatchExpectedLinesOnThreads) {
    for (const int32_t threads : {2, 3, 4, 8})
        for (const int32_t flipped : {0, 1})
            for (const int32_t mask : kProcessorMasks) expectLines(flipped, mask, threads);
}

INSTANTIATE_TEST_SUITE_P(Streams, Conformance, testing::ValuesIn(streamNames()),
                         [](const testing::TestParamInfo<std::string> &info) {
                             // The stem becomes part of the test's name, so it must be unique and
                             // hold only letters, digits and underscores.
                             return info.param;
                         });

} // namespace
