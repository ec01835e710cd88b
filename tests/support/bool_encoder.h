// SPDX-License-Identifier: BSD-2-Clause
// Boolean (binary arithmetic) encoder: the inverse of the decoder's reader.
//
// The encoder keeps the low end of the coding interval as an exact number:
// settled bytes go to `bytes` (a carry may still ripple back into them) and
// the unsettled low bits stay in `low`. finish() writes the interval's low
// end in full, so a reader that sees zeros (or anything else) past the end
// decodes exactly the symbols written.
#pragma once

#include <cstdint>
#include <vector>

namespace tavp6::test {

// Same layout as the decoder's trees: jumpOrLeaf > 0 is an inner node that
// jumps forward on 1; <= 0 is a leaf of value -jumpOrLeaf.
struct WriterTreeNode {
    int8_t jumpOrLeaf;
    int8_t probIndex;
};

class BoolEncoder {
public:
    // A decision with `prob` (chance of 0 in 256ths; 0 acts as split 1).
    void encodeBool(int bit, uint32_t prob);
    // The equiprobable operation: its own split and exactly one shift.
    void encodeBit(int bit);
    // `n` equiprobable bits, most significant first.
    void encodeLiteral(uint32_t value, int n);
    // The decisions that lead a walk of `tree` to the leaf `value`.
    // Throws std::invalid_argument when the tree has no such leaf.
    void encodeTree(const WriterTreeNode *tree, const uint8_t *probs, int value);

    // Completes the stream; at least two bytes (the reader starts on two).
    std::vector<uint8_t> finish();

    int32_t range() const { return range_; }
    // Number of one-bit shifts so far (the reader's window position).
    int64_t shifts() const { return shifts_; }

private:
    void shiftOnce();
    void addToLow(uint32_t amount);

    std::vector<uint8_t> bytes_;
    uint64_t low_ = 0;    // unsettled low bits of the interval's low end
    int lowBits_ = 8;     // width of low_ in bits
    int32_t range_ = 255; // 128..256 between operations
    int64_t shifts_ = 0;
};

} // namespace tavp6::test
