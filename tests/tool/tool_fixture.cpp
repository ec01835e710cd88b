// SPDX-License-Identifier: BSD-2-Clause
#include "tool_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "containers/container.h"
#include "pictures/md5.h"

namespace tavp6::tooltest {

// Copies the frames out, because those in the stream point into the local file buffer, which is
// gone on return. A file that can't be read fails the test but doesn't stop it: the caller gets an
// empty list. Alpha data is not returned.
Frames conformanceFrames(const std::string &name) {
    const Bytes file = readBytes(conformanceStream(name));
    tavp6tool::VideoStream stream;
    std::string error;
    Frames frames;
    if (!tavp6tool::readFlv(file.data(), file.size(), stream, error)) {
        ADD_FAILURE() << name << ": " << error;
        return frames;
    }
    for (const tavp6tool::CompressedFrame &frame : stream.frames)
        frames.emplace_back(frame.data, frame.data + frame.size);
    return frames;
}

// Blank lines are dropped, so "a\n\nb\n" gives two lines, and an empty text gives none.
std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> expectedLines(const std::string &name) {
    const Bytes bytes = readBytes(kConformanceDir / (name + ".expect"));
    return linesOf(std::string(bytes.begin(), bytes.end()));
}

test::FlvOptions flvOptions(uint8_t adjustment, const Frames &alphaFrames) {
    test::FlvOptions options;
    options.adjustment = adjustment;
    // Alpha is switched on by the list alone: the default empty list gives a colour-only file.
    options.alpha = !alphaFrames.empty();
    options.alphaFrames = alphaFrames;
    return options;
}

test::RawVideoOptions rawOptions(const char *fourcc, uint32_t rate, uint32_t scale) {
    test::RawVideoOptions options;
    options.fourcc = fourcc;
    options.rate = rate;
    options.scale = scale;
    return options;
}

std::string md5Of(const uint8_t *data, size_t size) {
    tavp6tool::Md5 md5;
    tavp6tool::Md5_init(md5);
    tavp6tool::Md5_update(md5, data, size);
    return tavp6tool::Md5_finalHex(md5);
}

// Any mismatch is reported through the final offset check and not by the return value. A header
// with no newline leaves the offset one past the end, which fails that check too.
Y4m parseY4m(const Bytes &bytes) {
    Y4m y4m;
    const auto headerEnd = std::find(bytes.begin(), bytes.end(), uint8_t('\n'));
    y4m.header.assign(bytes.begin(), headerEnd);
    std::sscanf(y4m.header.c_str(), "YUV4MPEG2 W%d H%d", &y4m.width, &y4m.height);
    const bool mono = y4m.header.find(" Cmono") != std::string::npos;
    // Chroma sizes round up: a 5x3 picture has 15 luma bytes and two 3x2 planes, 27 bytes in all,
    // or just 15 in mono.
    const size_t frameSize = size_t(y4m.width * y4m.height +
                                    (mono ? 0 : 2 * ((y4m.width + 1) / 2) * ((y4m.height + 1) / 2)));
    size_t at = size_t(headerEnd - bytes.begin()) + 1;
    // The length test comes first so that memcmp and the copy stay inside the buffer. Only a bare
    // FRAME line is accepted; one with parameters ends the loop and fails the check below.
    while (at + 6 + frameSize <= bytes.size() && std::memcmp(&bytes[at], "FRAME\n", 6) == 0) {
        y4m.frames.emplace_back(bytes.begin() + long(at + 6), bytes.begin() + long(at + 6 + frameSize));
        at += 6 + frameSize;
    }
    EXPECT_EQ(at, bytes.size()) << "bytes after the last whole frame";
    return y4m;
}

// A file that can't be opened reads as empty, with no error of its own.
Bytes readBytes(const std::filesystem::path &path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void writeBytes(const std::filesystem::path &path, const Bytes &bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

void ToolTest::SetUp() {
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "_" + test->name();
    // Names of parameterised tests contain slashes, which would otherwise split the name into
    // nested directories.
    std::replace(name.begin(), name.end(), '/', '_');
    directory_ = std::filesystem::temp_directory_path() /
                 ("tavp6dec_test_" + std::to_string(getpid()) + "_" + name);
    // Process ids are reused, so a run that ended before TearDown may have left files under this
    // same name.
    std::filesystem::remove_all(directory_);
    std::filesystem::create_directories(directory_);
}

void ToolTest::TearDown() {
    std::filesystem::remove_all(directory_);
}

std::string ToolTest::writeFile(const std::string &name, const Bytes &bytes) const {
    writeBytes(directory_ / name, bytes);
    return path(name);
}

std::vector<std::string> ToolTest::filesLeft() const {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(directory_))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no set order; sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace tavp6::tooltest
