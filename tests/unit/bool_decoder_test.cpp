#include <gtest/gtest.h>

#include "bitstream/bool_decoder.h"

using namespace tavp6;

namespace {

BoolDecoder start(const uint8_t *bytes, size_t n) {
    BoolDecoder d;
    BoolDecoder_init(d, bytes, bytes + n);
    return d;
}

} // namespace

TEST(BoolDecoder, StartAndEquiprobableBit) {
    const uint8_t a[] = {0x80, 0x00, 0x00};
    BoolDecoder d = start(a, sizeof a);
    EXPECT_EQ(d.value, 0x8000u);
    EXPECT_EQ(d.range, 255);
    EXPECT_EQ(BoolDecoder_decodeBit(d), 1);
    EXPECT_EQ(d.range, 254);
    EXPECT_EQ(d.value, 0u);
    EXPECT_EQ(d.bitCount, 7);

    const uint8_t b[] = {0x7F, 0xFF, 0x00};
    d = start(b, sizeof b);
    EXPECT_EQ(BoolDecoder_decodeBit(d), 0);
    EXPECT_EQ(d.range, 256);
    EXPECT_EQ(d.value, 0xFFFEu);
    EXPECT_EQ(d.bitCount, 7);
    // A decision from range 256 works.
    EXPECT_EQ(BoolDecoder_decodeBool(d, 128), 1);
    EXPECT_GE(d.range, 128);
    EXPECT_LE(d.range, 255);
}

TEST(BoolDecoder, ProbabilityHalfIsNotAnEquiprobableBit) {
    const uint8_t a[] = {0x10, 0x00, 0x00};
    BoolDecoder withProb = start(a, sizeof a);
    EXPECT_EQ(BoolDecoder_decodeBool(withProb, 128), 0);
    EXPECT_EQ(withProb.range, 128);
    EXPECT_EQ(withProb.bitCount, 8); // no shift

    BoolDecoder withBit = start(a, sizeof a);
    EXPECT_EQ(BoolDecoder_decodeBit(withBit), 0);
    EXPECT_EQ(withBit.range, 256);
    EXPECT_EQ(withBit.bitCount, 7);
}

TEST(BoolDecoder, ThirdByteLoadsAtTheEighthShift) {
    const uint8_t a[] = {0x00, 0x00, 0xAB, 0x00};
    BoolDecoder d = start(a, sizeof a);
    // High-probability zeros from a large range make no shift.
    EXPECT_EQ(BoolDecoder_decodeBool(d, 255), 0);
    EXPECT_EQ(d.bitCount, 8);
    for (int i = 0; i < 7; ++i) BoolDecoder_decodeBit(d);
    EXPECT_EQ(d.readPointer, a + 2);
    BoolDecoder_decodeBit(d);
    EXPECT_EQ(d.readPointer, a + 3);
    EXPECT_EQ(d.value & 0xFF, 0xABu);
}

TEST(BoolDecoder, LiteralAndTree) {
    // Bits 1, 0, 1 as equiprobable bits: 0xA0 gives 1, then 0, then 1.
    const uint8_t a[] = {0xB0, 0x00, 0x00};
    BoolDecoder d = start(a, sizeof a);
    EXPECT_EQ(BoolDecoder_readLiteral(d, 3), 5u);

    const BoolTreeNode tree[] = {{8, 0}, {4, 1}, {2, 2}, {0, 0}, {-1, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    const uint8_t probs[] = {128, 128, 128};
    // Value 0 keeps every decision 0 for probability 128 from the start state.
    const uint8_t zeros[] = {0x00, 0x00, 0x00, 0x00};
    d = start(zeros, sizeof zeros);
    EXPECT_EQ(BoolDecoder_decodeTree(d, tree, probs), 0);
}

TEST(BoolDecoder, BytesPastTheEndReadAsZero) {
    const uint8_t a[] = {0xFF};
    BoolDecoder d = start(a, 1);
    EXPECT_EQ(d.value, 0xFF00u);
    for (int i = 0; i < 200; ++i) BoolDecoder_decodeBool(d, static_cast<uint32_t>(i & 255));
    EXPECT_EQ(d.readPointer, a + 1);
}

TEST(BoolDecoder, ProbabilityZeroSplitsAtOne) {
    const uint8_t a[] = {0x00, 0x00, 0x00};
    BoolDecoder d = start(a, sizeof a);
    EXPECT_EQ(BoolDecoder_decodeBool(d, 0), 0);
    EXPECT_EQ(d.range, 128); // split 1, shifted seven times
    EXPECT_EQ(d.bitCount, 1);
}
