// Round trips of the test stream writer against the decoder's own readers.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "bitstream/bool_decoder.h"
#include "support/bool_encoder.h"

namespace tavp6::test {
namespace {

enum class BoolOp { Bool, Bit, Literal, Tree };

struct RecordedOp {
    BoolOp op;
    uint32_t value;
    uint32_t prob; // probability, or the literal width
};

// The short-magnitude tree of vector deltas: leaves 0 to 7.
constexpr WriterTreeNode kEightLeafTree[] = {
    {8, 0}, {4, 1}, {2, 2}, {0, 0}, {-1, 0}, {2, 3}, {-2, 0}, {-3, 0},
    {4, 4}, {2, 5}, {-4, 0}, {-5, 0}, {2, 6}, {-6, 0}, {-7, 0},
};

TEST(BoolEncoder, RandomMixturesDecodeExactly) {
    std::mt19937 rng(12345);
    const auto *decoderTree = reinterpret_cast<const BoolTreeNode *>(kEightLeafTree);
    for (int round = 0; round < 200; ++round) {
        BoolEncoder encoder;
        std::vector<RecordedOp> ops;
        const int count = 1 + static_cast<int>(rng() % 3000);
        uint8_t treeProbs[7];
        for (auto &p : treeProbs) p = static_cast<uint8_t>(rng());
        // Some rounds lean hard on one probability to force long carry chains
        // and runs of shifts.
        const bool skewed = round % 4 == 0;
        for (int i = 0; i < count; ++i) {
            RecordedOp op{static_cast<BoolOp>(rng() % 4), 0, 0};
            switch (op.op) {
            case BoolOp::Bool:
                op.prob = skewed ? (rng() % 2 ? 0u : 255u) : rng() % 256;
                op.value = skewed ? (rng() % 16 == 0) : rng() % 2;
                encoder.encodeBool(static_cast<int>(op.value), op.prob);
                break;
            case BoolOp::Bit:
                op.value = rng() % 2;
                encoder.encodeBit(static_cast<int>(op.value));
                break;
            case BoolOp::Literal:
                op.prob = 1 + rng() % 7;
                op.value = rng() % (1u << op.prob);
                encoder.encodeLiteral(op.value, static_cast<int>(op.prob));
                break;
            case BoolOp::Tree:
                op.value = rng() % 8;
                encoder.encodeTree(kEightLeafTree, treeProbs, static_cast<int>(op.value));
                break;
            }
            ops.push_back(op);
        }
        const std::vector<uint8_t> bytes = encoder.finish();
        BoolDecoder decoder;
        BoolDecoder_init(decoder, bytes.data(), bytes.data() + bytes.size());
        for (size_t i = 0; i < ops.size(); ++i) {
            const RecordedOp &op = ops[i];
            uint32_t got = 0;
            switch (op.op) {
            case BoolOp::Bool: got = static_cast<uint32_t>(BoolDecoder_decodeBool(decoder, op.prob)); break;
            case BoolOp::Bit: got = static_cast<uint32_t>(BoolDecoder_decodeBit(decoder)); break;
            case BoolOp::Literal: got = BoolDecoder_readLiteral(decoder, static_cast<int>(op.prob)); break;
            case BoolOp::Tree: got = static_cast<uint32_t>(BoolDecoder_decodeTree(decoder, decoderTree, treeProbs)); break;
            }
            ASSERT_EQ(got, op.value) << "round " << round << " operation " << i;
        }
    }
}

TEST(BoolEncoder, EquiprobableBitIsItsOwnOperation) {
    // One bit 1 from the start: the reader sees 0x80 0x00.
    BoolEncoder one;
    one.encodeBit(1);
    EXPECT_EQ(one.range(), 254);
    EXPECT_EQ(one.finish(), (std::vector<uint8_t>{0x80, 0x00}));
    // A 0 bit leaves range 256 after one shift; a probability-128 zero leaves
    // 128 with no shift.
    BoolEncoder zeroBit;
    zeroBit.encodeBit(0);
    EXPECT_EQ(zeroBit.range(), 256);
    EXPECT_EQ(zeroBit.shifts(), 1);
    BoolEncoder zeroBool;
    zeroBool.encodeBool(0, 128);
    EXPECT_EQ(zeroBool.range(), 128);
    EXPECT_EQ(zeroBool.shifts(), 0);
}

TEST(BoolEncoder, ReaderStateFollowsEncoderState) {
    // After every operation the reader's range equals the writer's.
    std::mt19937 rng(7);
    BoolEncoder encoder;
    std::vector<std::pair<int, uint32_t>> ops; // (bit, prob or 256 for the equiprobable op)
    std::vector<int32_t> ranges;
    for (int i = 0; i < 5000; ++i) {
        const int bit = static_cast<int>(rng() % 2);
        const uint32_t prob = rng() % 257;
        if (prob == 256) encoder.encodeBit(bit);
        else encoder.encodeBool(bit, prob);
        ops.emplace_back(bit, prob);
        ranges.push_back(encoder.range());
    }
    const std::vector<uint8_t> bytes = encoder.finish();
    BoolDecoder decoder;
    BoolDecoder_init(decoder, bytes.data(), bytes.data() + bytes.size());
    for (size_t i = 0; i < ops.size(); ++i) {
        const int got = ops[i].second == 256 ? BoolDecoder_decodeBit(decoder)
                                             : BoolDecoder_decodeBool(decoder, ops[i].second);
        ASSERT_EQ(got, ops[i].first) << i;
        ASSERT_EQ(decoder.range, ranges[i]) << i;
    }
}

} // namespace
} // namespace tavp6::test
