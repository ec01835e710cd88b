// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <vector>

#include "support/frame_writer.h"
#include "test_context.h"

using namespace tavp6;
using tavp6::testing::makeContext;

namespace {

// One parse's outcome by value. The header's partition pointers still refer to the caller's byte
// buffer, so they hold only while that buffer is neither changed in size nor freed.
struct Parsed {
    int32_t status;
    int32_t golden;
    int32_t keyframe;
    FrameHeader header;
};

// Parses into a value and leaves what it read in the context, as the frame
// driver does.
Parsed parse(DecoderContext &context, const std::vector<uint8_t> &bytes, const uint8_t *extra = nullptr,
             int32_t extraSize = 0) {
    Parsed p{};
    p.status = parseFrameHeader(p.header, context.header, bytes.data(), static_cast<int32_t>(bytes.size()),
                                extra, extraSize);
    p.golden = p.header.goldenRefresh;
    p.keyframe = p.header.isKeyframe;
    // Copied back whatever the status is, because the rejection tests look in the context for
    // fields that were stored before the parse failed.
    context.header = p.header.stream;
    // The flags are ORed in, so a change stays pending through later parses until a test clears it
    // by hand.
    context.pending.formatChanged |= p.header.formatChanged;
    context.pending.sizeChanged |= p.header.sizeChanged;
    return p;
}

// Builds a keyframe from its first two bytes and the fields after them. The 32 zero bytes at the
// end keep the buffer above the minimum length, and the coded bits after the fields then read from
// zeros.
std::vector<uint8_t> keyframeBytes(uint8_t first, uint8_t version, std::vector<uint8_t> rest) {
    std::vector<uint8_t> b(2 + rest.size() + 32, 0);
    b[0] = first;
    b[1] = version;
    for (size_t i = 0; i < rest.size(); ++i) b[2 + i] = rest[i];
    return b;
}

} // namespace

// Sizes are coded in macroblocks of 16 samples: 9 rows and 11 columns give 176x144. In the simple
// profile the bytes 0, 2 are the offset, so 3 rows and 4 columns follow and give 64x48.
TEST(FrameHeader, PartitionOffsetOnlyWithTheFlagOrTheSimpleProfile) {
    auto context = makeContext();
    // Advanced profile without the flag: rows in byte 2, columns in byte 3.
    const Parsed advanced = parse(*context, keyframeBytes(0x00, 0x46, {9, 11}));
    EXPECT_EQ(advanced.status, 0);
    EXPECT_EQ(context->header.codedWidth, 176);
    EXPECT_EQ(context->header.codedHeight, 144);
    EXPECT_EQ(advanced.header.tokens, TokenSource::FirstPartition);
    // Simple profile: the offset is present although the flag is clear.
    EXPECT_EQ(parse(*context, keyframeBytes(0x00, 0x40, {0, 2, 3, 4})).status, 0);
    EXPECT_EQ(context->header.codedWidth, 64);
    EXPECT_EQ(context->header.codedHeight, 48);
}

TEST(FrameHeader, RejectionsKeepTheEffectsMadeBefore) {
    auto context = makeContext();
    ASSERT_EQ(parse(*context, keyframeBytes(0x00, 0x46, {1, 1})).status, 0);
    // The first keyframe may have raised the flag; clearing it makes the next expectation depend
    // on the rejected frame alone.
    context->pending.formatChanged = 0;

    // Sub-version 9: rejected after the version byte is stored.
    Parsed p = parse(*context, keyframeBytes(0x7E, 0x48, {1, 1}));
    EXPECT_EQ(p.status, TAVP6_ERROR_HEADER);
    EXPECT_EQ(p.keyframe, 1);
    // 0x7E has the top bit clear for a keyframe, and its middle six bits, 0x7E >> 1, give the
    // quantizer 63.
    EXPECT_EQ(context->header.quantizer, 63);
    EXPECT_EQ(context->header.versionByte, 0x48);
    EXPECT_EQ(context->pending.formatChanged, 1);
    context->pending.formatChanged = 0;
    ASSERT_EQ(parse(*context, keyframeBytes(0x00, 0x46, {1, 1})).status, 0);
    // The version byte 0x46 counts as a change again because the rejected frame left 0x48 in the
    // context.
    EXPECT_EQ(context->pending.formatChanged, 1);

    // Reserved bit: rejected after the profile is stored.
    EXPECT_EQ(parse(*context, keyframeBytes(0x00, 0x41, {1, 1})).status, TAVP6_ERROR_HEADER);
    // The previous frame's 0x46 carries profile 3 in bits 1 and 2, so a 0 here can only come from
    // the rejected 0x41.
    EXPECT_EQ(context->header.profile, 0);

    // These buffers go in without padding, so their exact length decides: 6 bytes are enough
    // without the offset field, and its two bytes raise that to 8.
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t status;
    } cases[] = {
        {{0x02}, TAVP6_ERROR_HEADER},                        // keyframe without its version byte
        {{0x00, 0x46, 1, 1, 0}, TAVP6_ERROR_HEADER},         // shorter than its fixed header
        {{0x00, 0x46, 1, 1, 0, 0}, 0},                       // just the fixed header
        {{0x00, 0x40, 0, 2, 1, 1, 0}, TAVP6_ERROR_HEADER},   // with the offset: 8 bytes needed
        {{0x00, 0x40, 0, 2, 1, 1, 0, 0}, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(parse(*context, c.bytes).status, c.status) << c.bytes.size();
    // A lone first byte again, with a nonzero quantizer: 0x0A >> 1 is 5.
    EXPECT_EQ(parse(*context, {0x0A}).status, TAVP6_ERROR_HEADER);
    EXPECT_EQ(context->header.quantizer, 5); // set before the rejection
}

// An inter frame has the top bit of its first byte set and carries no profile of its own. Whether
// an offset is expected without the flag follows from the last keyframe, so the order of the
// parses matters.
TEST(FrameHeader, InterFrames) {
    auto context = makeContext();
    // Before any keyframe.
    Parsed p = parse(*context, {0x80, 0, 0, 0});
    EXPECT_EQ(p.status, TAVP6_ERROR_HEADER);
    EXPECT_EQ(p.keyframe, 0);
    ASSERT_EQ(parse(*context, keyframeBytes(0x00, 0x40, {0, 2, 1, 1})).status, 0);
    // Simple profile: an offset follows the first byte.
    EXPECT_EQ(parse(*context, {0x80, 0}).status, TAVP6_ERROR_HEADER);
    EXPECT_EQ(parse(*context, {0x80, 0, 2}).status, 0);
    ASSERT_EQ(parse(*context, keyframeBytes(0x00, 0x46, {1, 1})).status, 0);
    EXPECT_EQ(parse(*context, {0x80}).status, 0);
    // The low bit is the flag: it asks for a two-byte offset even in the advanced profile, and
    // only one byte follows.
    EXPECT_EQ(parse(*context, {0x81, 0}).status, TAVP6_ERROR_HEADER);
}

TEST(FrameHeader, SecondPartitionBounds) {
    auto context = makeContext();
    ASSERT_EQ(parse(*context, keyframeBytes(0x00, 0x46, {1, 1})).status, 0);
    // Inter frame with the flag; the coded bits are zero, so huffmanCoded is 0.
    std::vector<uint8_t> inter(20, 0);
    inter[0] = 0x81;
    inter[2] = 18; // offset 18 of 20: two bytes of second partition
    Parsed p = parse(*context, inter);
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.header.tokens, TokenSource::SecondPartition);
    EXPECT_EQ(p.header.second.data, inter.data() + 18);
    // Offset 19 of 20 leaves a single byte, one fewer than the accepted case above.
    inter[2] = 19;
    EXPECT_EQ(parse(*context, inter).status, TAVP6_ERROR_HEADER);
    // An offset this small does not reach past the header bytes; the frame is accepted and its
    // tokens stay in the first partition.
    inter[2] = 2;
    p = parse(*context, inter);
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.header.tokens, TokenSource::FirstPartition);
}

TEST(FrameHeader, HuffmanPartitionsAndTheFlagWithoutOne) {
    using namespace tavp6::test;
    auto context = makeContext();
    WriterState state;
    FrameSyntax key;
    key.mbRows = key.mbCols = 1;
    key.partitions = Partitions::Separate;
    key.huffmanCoded = true;
    std::vector<uint8_t> bytes = writeFrame(key, state);
    Parsed p = parse(*context, bytes);
    ASSERT_EQ(p.status, 0);
    EXPECT_EQ(p.header.huffmanCoded, 1);
    EXPECT_EQ(p.header.tokens, TokenSource::Huffman);
    // The writer records where the partition starts in its state, so this must be checked before
    // the next writeFrame replaces the record.
    EXPECT_EQ(p.header.huffman.start, bytes.data() + state.last.secondPartitionStart);
    EXPECT_EQ(p.header.huffman.end, bytes.data() + bytes.size());

    // An offset beyond the data gives the empty reader and is accepted.
    key.offsetOverride = static_cast<uint16_t>(bytes.size() + 40);
    // This replaces the buffer that p.header points into, so p must be parsed anew before its
    // pointers are used.
    bytes = writeFrame(key, state);
    p = parse(*context, bytes);
    ASSERT_EQ(p.status, 0);
    EXPECT_EQ(p.header.tokens, TokenSource::Huffman);
    EXPECT_EQ(p.header.huffman.start, nullptr);
    EXPECT_EQ(p.header.huffman.end, nullptr);

    // The flag without a second partition: boolean tokens from the first one.
    key.offsetOverride.reset();
    key.partitions = Partitions::Single;
    key.forceOffsetField = true;
    bytes = writeFrame(key, state);
    p = parse(*context, bytes);
    ASSERT_EQ(p.status, 0);
    // The flag is still reported as read; it takes a second partition as well to select Huffman
    // tokens.
    EXPECT_EQ(p.header.huffmanCoded, 1);
    EXPECT_EQ(p.header.tokens, TokenSource::FirstPartition);
}

TEST(FrameHeader, CropFromTheExtraByte) {
    auto context = makeContext();
    const auto bytes = keyframeBytes(0x00, 0x46, {9, 11});
    // The high four bits are taken off the width and the low four off the height: 176 - 2 = 174
    // and 144 - 12 = 132.
    const uint8_t crop = 0x2C;
    struct Case {
        const uint8_t *extra;
        int32_t size;
        int32_t width, height;
    } cases[] = {{&crop, 1, 174, 132}, {&crop, 0, 176, 144}, {nullptr, 1, 176, 144}, {&crop, -3, 176, 144}};
    for (const Case &c : cases) {
        ASSERT_EQ(parse(*context, bytes, c.extra, c.size).status, 0);
        EXPECT_EQ(context->header.displayWidth, c.width);
        EXPECT_EQ(context->header.displayHeight, c.height);
    }
}

TEST(FrameHeader, FilterParametersAndTheVarianceShift) {
    using namespace tavp6::test;
    struct Case {
        uint32_t version;
        int32_t variance;
        int32_t tapSet;
    } cases[] = {{6, 96, 16}, {8, 3, 11}};
    for (const Case &c : cases) {
        // A new context for each version, so that no filter parameters carry over from the case
        // before.
        auto context = makeContext();
        WriterState state;
        FrameSyntax key;
        key.version = c.version;
        key.profile = 3;
        key.filter.adaptive = true;
        key.filter.varianceLiteral = 3;
        key.filter.vectorLimitLiteral = 7;
        key.filter.tapSet = 11;
        ASSERT_EQ(parse(*context, writeFrame(key, state)).status, 0);
        EXPECT_EQ(context->header.prediction.interpolationMode, 2);
        // The same literal 3 gives 96, which is 3 << 5, in version 6 and stays 3 in version 8.
        EXPECT_EQ(context->header.prediction.fourTapVarianceLimit, c.variance);
        // The vector limit does not depend on the version: literal 7 gives 256, equal to 2 << 7,
        // in both cases.
        EXPECT_EQ(context->header.prediction.fourTapVectorLimit, 256);
        // Only version 8 yields the requested set 11; version 6 ends with 16.
        EXPECT_EQ(context->header.prediction.fourTapSet, c.tapSet);
    }
}
