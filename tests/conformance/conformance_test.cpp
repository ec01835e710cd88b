// SPDX-License-Identifier: BSD-2-Clause
// Every stream of the conformance directory against its .expect lines, with
// each processor mask, stored top-down and bottom-up.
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

const std::filesystem::path kDirectory = TAVP6_CONFORMANCE_DIR;

std::vector<std::string> streamNames() {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(kDirectory)) {
        if (entry.path().extension() == ".flv")
            names.push_back(entry.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> expectedLines(const std::string &name) {
    std::ifstream file(kDirectory / (name + ".expect"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> decodedLines(const VideoStream &stream, int32_t flipped,
                                      int32_t processorMask) {
    std::vector<std::string> lines;
    DecoderHandle decoder = TaVP6Decoder_create_ex(flipped, processorMask);
    if (decoder == nullptr)
        return lines;
    int64_t index = 0;
    for (const CompressedFrame &frame : stream.frames) {
        PictureInfo info;
        const int32_t status =
            TaVP6Decoder_decode(decoder, &info, frame.data, int32_t(frame.size),
                                frame.hasExtra ? &frame.extra : nullptr, frame.hasExtra ? 1 : 0);
        const std::string md5 = status == 0 ? displayedPictureMd5(info, flipped != 0) : "";
        lines.push_back(frameMd5Line(index++, status, md5));
    }
    TaVP6Decoder_free(decoder);
    return lines;
}

constexpr int32_t kProcessorMasks[] = {TAVP6_CPU_ALL,  TAVP6_CPU_PORTABLE, TAVP6_CPU_MMX,  TAVP6_CPU_SSE,
                                       TAVP6_CPU_SSE2, TAVP6_CPU_AVX2,     TAVP6_CPU_LZCNT};

class Conformance : public testing::TestWithParam<std::string> {};

TEST_P(Conformance, FramesMatchExpectedLines) {
    const std::string &name = GetParam();
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(readFileBytes((kDirectory / (name + ".flv")).string(), bytes, error)) << error;
    VideoStream stream;
    ASSERT_TRUE(readFlv(bytes.data(), bytes.size(), stream, error)) << error;
    const std::vector<std::string> expected = expectedLines(name);
    ASSERT_FALSE(expected.empty());

    for (const int32_t flipped : {0, 1}) {
        for (const int32_t mask : kProcessorMasks) {
            const std::vector<std::string> decoded = decodedLines(stream, flipped, mask);
            ASSERT_EQ(decoded.size(), expected.size())
                << name << " mask " << mask << (flipped ? " flipped" : "");
            const auto mismatch = std::mismatch(decoded.begin(), decoded.end(), expected.begin());
            EXPECT_TRUE(mismatch.first == decoded.end())
                << name << " mask " << mask << (flipped ? " flipped" : "")
                << ": first differing frame\n  decoded  " << *mismatch.first << "\n  expected "
                << *mismatch.second;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, Conformance, testing::ValuesIn(streamNames()),
                         [](const testing::TestParamInfo<std::string> &info) {
                             return info.param;
                         });

} // namespace
