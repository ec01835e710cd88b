// SPDX-License-Identifier: BSD-2-Clause
// Shared pieces of the tavp6dec tests: a scratch directory, the conformance
// streams as frame lists, and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/containers.h"

namespace tavp6::tooltest {

using Bytes = std::vector<uint8_t>;
using Frames = std::vector<Bytes>;

const std::filesystem::path kConformanceDir = TAVP6_CONFORMANCE_DIR;

inline std::string conformanceStream(const std::string &name) {
    return (kConformanceDir / (name + ".flv")).string();
}

// The colour frames of a conformance stream, without their container.
Frames conformanceFrames(const std::string &name);
std::vector<std::string> expectedLines(const std::string &name);
std::vector<std::string> linesOf(const std::string &text);

// Container options for the writers of the test support library.
test::FlvOptions flvOptions(uint8_t adjustment, const Frames &alphaFrames = {});
test::RawVideoOptions rawOptions(const char *fourcc, uint32_t rate = 25, uint32_t scale = 1);

Bytes readBytes(const std::filesystem::path &path);

std::string md5Of(const uint8_t *data, size_t size);

// A y4m file split into its header line and frame payloads (4:2:0 or mono).
struct Y4m {
    std::string header;
    int width = 0;
    int height = 0;
    std::vector<Bytes> frames;
};
Y4m parseY4m(const Bytes &bytes);
void writeBytes(const std::filesystem::path &path, const Bytes &bytes);

// Each test gets an empty directory of its own, removed afterwards.
class ToolTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string path(const std::string &name) const { return (directory_ / name).string(); }
    std::string writeFile(const std::string &name, const Bytes &bytes) const;
    std::vector<std::string> filesLeft() const;

    std::filesystem::path directory_;
};

} // namespace tavp6::tooltest
