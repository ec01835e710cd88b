// SPDX-License-Identifier: BSD-2-Clause
#include "support/bool_encoder.h"

#include <stdexcept>

namespace tavp6::test {

void BoolEncoder::addToLow(uint32_t amount) {
    low_ += amount;
    if (low_ >> lowBits_) {
        // Carry into the settled bytes; the interval never leaves [0, 1), so
        // it stops before running off the front.
        low_ -= uint64_t{1} << lowBits_;
        size_t i = bytes_.size();
        while (i > 0 && bytes_[i - 1] == 0xFF) bytes_[--i] = 0;
        if (i == 0) throw std::logic_error("boolean encoder carry overflow");
        ++bytes_[i - 1];
    }
}

void BoolEncoder::shiftOnce() {
    low_ <<= 1;
    ++lowBits_;
    ++shifts_;
    if (lowBits_ >= 24) {
        // The top byte can now only change through a carry.
        bytes_.push_back(static_cast<uint8_t>(low_ >> (lowBits_ - 8)));
        lowBits_ -= 8;
        low_ &= (uint64_t{1} << lowBits_) - 1;
    }
}

void BoolEncoder::encodeBool(int bit, uint32_t prob) {
    const int32_t split = 1 + static_cast<int32_t>((static_cast<uint32_t>(range_ - 1) * prob) >> 8);
    if (bit) {
        addToLow(static_cast<uint32_t>(split));
        range_ -= split;
    } else {
        range_ = split;
    }
    while (range_ < 128) {
        range_ <<= 1;
        shiftOnce();
    }
}

void BoolEncoder::encodeBit(int bit) {
    const int32_t split = (range_ + 1) >> 1;
    if (bit) {
        addToLow(static_cast<uint32_t>(split));
        range_ = (range_ - split) * 2;
    } else {
        range_ = split * 2;
    }
    shiftOnce();
}

void BoolEncoder::encodeLiteral(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) encodeBit(static_cast<int>((value >> i) & 1));
}

namespace {

// Finds the path of decisions from node `i` to the leaf `value`.
bool findTreePath(const WriterTreeNode *tree, int i, int value, std::vector<int> &path) {
    if (tree[i].jumpOrLeaf <= 0) return -tree[i].jumpOrLeaf == value;
    path.push_back(0);
    if (findTreePath(tree, i + 1, value, path)) return true;
    path.back() = 1;
    if (findTreePath(tree, i + tree[i].jumpOrLeaf, value, path)) return true;
    path.pop_back();
    return false;
}

} // namespace

void BoolEncoder::encodeTree(const WriterTreeNode *tree, const uint8_t *probs, int value) {
    std::vector<int> path;
    if (!findTreePath(tree, 0, value, path)) throw std::invalid_argument("value is not a leaf of the tree");
    int i = 0;
    for (int bit : path) {
        encodeBool(bit, probs[tree[i].probIndex]);
        i += bit ? tree[i].jumpOrLeaf : 1;
    }
}

std::vector<uint8_t> BoolEncoder::finish() {
    std::vector<uint8_t> out = bytes_;
    // The low end, padded with zero bits to whole bytes.
    const int pad = (8 - lowBits_ % 8) % 8;
    const uint64_t tail = low_ << pad;
    for (int bits = lowBits_ + pad; bits > 0; bits -= 8) out.push_back(static_cast<uint8_t>(tail >> (bits - 8)));
    while (out.size() < 2) out.push_back(0);
    return out;
}

} // namespace tavp6::test
