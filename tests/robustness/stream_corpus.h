// SPDX-License-Identifier: BSD-2-Clause
// The streams that the robustness tests and the fuzz seed corpus start from:
// the conformance streams and streams made by the test stream writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavp6::robust {

struct TestFrame {
    std::vector<uint8_t> bytes;
    bool hasExtra = false;
    uint8_t extra = 0; // display crop: high nibble width, low nibble height
};

struct TestStream {
    std::string name;
    std::vector<TestFrame> frames;
};

// Every NAME.flv of `directory`, in name order; empty names on failure.
std::vector<TestStream> conformanceStreams(const std::string &directory);

// Small streams of every feature: sizes, crops, profiles, versions, one and
// two partitions, Huffman partitions, every macroblock mode, golden
// refreshes, filter settings and a size change. Every frame decodes.
std::vector<TestStream> writerStreams();

} // namespace tavp6::robust
