// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <vector>

#include "common/bool_decoder.h"
#include "support/bool_decoder_state.h"

using namespace tavp6;
using tavp6::test::BoolDecoder_classicState;
using tavp6::test::BoolDecoderClassicState;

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
    EXPECT_EQ(BoolDecoder_classicState(d).value, 0x8000u);
    EXPECT_EQ(d.range, 255);
    EXPECT_EQ(BoolDecoder_decodeBit(d), 1);
    EXPECT_EQ(d.range, 254);
    EXPECT_EQ(BoolDecoder_classicState(d).value, 0u);
    EXPECT_EQ(BoolDecoder_classicState(d).bitCount, 7);

    const uint8_t b[] = {0x7F, 0xFF, 0x00};
    d = start(b, sizeof b);
    EXPECT_EQ(BoolDecoder_decodeBit(d), 0);
    EXPECT_EQ(d.range, 256);
    EXPECT_EQ(BoolDecoder_classicState(d).value, 0xFFFEu);
    EXPECT_EQ(BoolDecoder_classicState(d).bitCount, 7);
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
    EXPECT_EQ(BoolDecoder_classicState(withProb).bitCount, 8); // no shift

    BoolDecoder withBit = start(a, sizeof a);
    EXPECT_EQ(BoolDecoder_decodeBit(withBit), 0);
    EXPECT_EQ(withBit.range, 256);
    EXPECT_EQ(BoolDecoder_classicState(withBit).bitCount, 7);
}

TEST(BoolDecoder, ThirdByteLoadsAtTheEighthShift) {
    const uint8_t a[] = {0x00, 0x00, 0xAB, 0x00};
    BoolDecoder d = start(a, sizeof a);
    // High-probability zeros from a large range make no shift.
    EXPECT_EQ(BoolDecoder_decodeBool(d, 255), 0);
    EXPECT_EQ(BoolDecoder_classicState(d).bitCount, 8);
    for (int i = 0; i < 7; ++i) BoolDecoder_decodeBit(d);
    EXPECT_EQ(BoolDecoder_classicState(d).bytesRead, 2);
    EXPECT_EQ(BoolDecoder_classicState(d).value & 0xFF, 0u);
    BoolDecoder_decodeBit(d);
    EXPECT_EQ(BoolDecoder_classicState(d).bytesRead, 3);
    EXPECT_EQ(BoolDecoder_classicState(d).value & 0xFF, 0xABu);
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
    EXPECT_EQ(BoolDecoder_classicState(d).value, 0xFF00u);
    // Under AddressSanitizer any read of a[1] or beyond would be reported.
    for (int i = 0; i < 200; ++i) BoolDecoder_decodeBool(d, static_cast<uint32_t>(i & 255));
    EXPECT_GE(d.range, 128);
}

TEST(BoolDecoder, ProbabilityZeroSplitsAtOne) {
    const uint8_t a[] = {0x00, 0x00, 0x00};
    BoolDecoder d = start(a, sizeof a);
    EXPECT_EQ(BoolDecoder_decodeBool(d, 0), 0);
    EXPECT_EQ(d.range, 128); // split 1, shifted seven times
    EXPECT_EQ(BoolDecoder_classicState(d).bitCount, 1);
}

namespace {

// The byte-at-a-time decoder, written out plainly as the reference for the
// windowed one: a 32-bit value whose doublings wrap, one byte loaded at every
// eighth shift, bytes past the end read as zero.
struct ClassicDecoder {
    const uint8_t *p, *end;
    uint32_t value;
    int32_t range = 255, bitCount = 8;
    ClassicDecoder(const uint8_t *start, const uint8_t *stop) : p(start), end(stop) {
        value = (next() << 8);
        value |= next();
    }
    uint32_t next() { return p < end ? *p++ : 0u; }
    void shiftOnce() {
        value <<= 1;
        if (--bitCount == 0) {
            bitCount = 8;
            value |= next();
        }
    }
    int decodeBool(uint32_t prob) {
        const uint32_t split = 1 + (((uint32_t(range) - 1) * prob) >> 8);
        int bit = 0;
        if (value >= split * 256) {
            bit = 1;
            range -= int32_t(split);
            value -= split * 256;
        } else {
            range = int32_t(split);
        }
        while (range < 128) {
            range *= 2;
            shiftOnce();
        }
        return bit;
    }
    int decodeBit() {
        const uint32_t split = (uint32_t(range) + 1) >> 1;
        int bit = 0;
        if (value >= split * 256) {
            bit = 1;
            range = int32_t((uint32_t(range) - split) * 2);
            value -= split * 256;
        } else {
            range = int32_t(split * 2);
        }
        shiftOnce();
        return bit;
    }
};

} // namespace

// Damaged data drives the value past range x 256, where its doublings wrap:
// the windowed decoder, in its branching and its mask forms and topped up by
// BoolDecoder_fill at random points (near the end too, where fewer than eight
// bytes are left), still gives the symbols of the byte-at-a-time one.
TEST(BoolDecoder, WindowedDecoderMatchesTheByteAtATimeForm) {
    uint32_t seed = 12345;
    auto random = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> bytes(1 + random() % 300);
        const int flavour = round % 4;
        for (auto &b : bytes)
            b = flavour == 0 ? 0xFF : flavour == 1 ? uint8_t(random()) : flavour == 2 ? uint8_t(0xF0 | random()) : 0;
        ClassicDecoder classic(bytes.data(), bytes.data() + bytes.size());
        BoolDecoder windowed = start(bytes.data(), bytes.size());
        for (int i = 0; i < 3000; ++i) {
            const bool equiprobable = random() % 3 == 0;
            const uint32_t prob = random() % 256;
            if (random() % 4 == 0) BoolDecoder_fill(windowed);
            const int expected = equiprobable ? classic.decodeBit() : classic.decodeBool(prob);
            // Half the decisions in the mask forms: all ones for 1, zero for 0.
            int got;
            if (random() % 2 == 0) {
                got = equiprobable ? BoolDecoder_decodeBit(windowed) : BoolDecoder_decodeBool(windowed, prob);
            } else {
                const uint32_t mask = equiprobable ? BoolDecoder_decodeBitMask(windowed)
                                                   : BoolDecoder_decodeMask(windowed, prob);
                ASSERT_TRUE(mask == 0 || mask == ~0u) << "round " << round << " symbol " << i;
                got = static_cast<int>(mask & 1);
            }
            ASSERT_EQ(got, expected) << "round " << round << " symbol " << i;
            ASSERT_EQ(windowed.range, classic.range);
            const BoolDecoderClassicState s = BoolDecoder_classicState(windowed);
            ASSERT_EQ(s.value, classic.value) << "round " << round << " symbol " << i;
            ASSERT_EQ(s.bitCount, classic.bitCount);
        }
    }
}
