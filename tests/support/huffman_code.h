// SPDX-License-Identifier: BSD-2-Clause
// Huffman codes derived from the coefficient probabilities, built the way a
// decoder builds them, and the most-significant-bit-first bit writer.
#pragma once

#include <cstdint>
#include <vector>

namespace tavp6::test {

struct HuffmanCodeWord {
    uint32_t bits = 0; // the code, most significant bit first
    int32_t length = 0;
};

// Symbol weights of a probability tree: `branch0[i]`/`branch1[i]` name the
// nodes that receive the two branches of probability i (n symbols, then the
// root at n and the inner nodes after it).
std::vector<uint32_t> huffmanWeightsFromProbs(const uint8_t *probs, const uint8_t *branch0,
                                              const uint8_t *branch1, int n);
// The code of each symbol for the given weights.
std::vector<HuffmanCodeWord> huffmanCodeFromWeights(const std::vector<uint32_t> &weights);

// The 12-symbol token code of a DC or AC probability row, and the 9-symbol
// zero-run code of a run probability row.
std::vector<HuffmanCodeWord> tokenHuffmanCode(const uint8_t *probs);
std::vector<HuffmanCodeWord> runHuffmanCode(const uint8_t *probs);

class BitWriter {
public:
    void write(uint32_t value, int bits); // most significant of the `bits` first
    void write(const HuffmanCodeWord &code) { write(code.bits, code.length); }
    // The bytes, the last one padded with zero bits.
    const std::vector<uint8_t> &bytes() const { return bytes_; }
    int64_t bitCount() const { return bitCount_; }

private:
    std::vector<uint8_t> bytes_;
    int64_t bitCount_ = 0;
};

} // namespace tavp6::test
