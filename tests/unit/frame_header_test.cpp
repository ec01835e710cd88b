// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <vector>

#include "support/frame_writer.h"
#include "test_context.h"

using namespace tavp6;
using tavp6::testing::makeContext;

namespace {

struct Parsed {
    int32_t status;
    int32_t golden;
    int32_t keyframe;
};

Parsed parse(DecoderContext &context, const std::vector<uint8_t> &bytes, const uint8_t *extra = nullptr,
             int32_t extraSize = 0) {
    Parsed p{0, 0, 0};
    p.status = parseFrameHeader(context, bytes.data(), static_cast<int32_t>(bytes.size()), extra,
                                extraSize, &p.golden, &p.keyframe);
    return p;
}

std::vector<uint8_t> keyframeBytes(uint8_t first, uint8_t version, std::vector<uint8_t> rest) {
    std::vector<uint8_t> b(2 + rest.size() + 32, 0);
    b[0] = first;
    b[1] = version;
    for (size_t i = 0; i < rest.size(); ++i) b[2 + i] = rest[i];
    return b;
}

} // namespace

TEST(FrameHeader, PartitionOffsetOnlyWithTheFlagOrTheSimpleProfile) {
    auto context = makeContext();
    // Advanced profile without the flag: rows in byte 2, columns in byte 3.
    EXPECT_EQ(parse(*context, keyframeBytes(0x00, 0x46, {9, 11})).status, 0);
    EXPECT_EQ(context->codedWidth, 176);
    EXPECT_EQ(context->codedHeight, 144);
    EXPECT_EQ(context->activeCoefficientDecoder, &context->mainDecoder);
    // Simple profile: the offset is present although the flag is clear.
    EXPECT_EQ(parse(*context, keyframeBytes(0x00, 0x40, {0, 2, 3, 4})).status, 0);
    EXPECT_EQ(context->codedWidth, 64);
    EXPECT_EQ(context->codedHeight, 48);
}

TEST(FrameHeader, RejectionsKeepTheEffectsMadeBefore) {
    auto context = makeContext();
    ASSERT_EQ(parse(*context, keyframeBytes(0x00, 0x46, {1, 1})).status, 0);
    context->formatChanged = 0;

    // Sub-version 9: rejected after the version byte is stored.
    Parsed p = parse(*context, keyframeBytes(0x7E, 0x48, {1, 1}));
    EXPECT_EQ(p.status, TAVP6_ERROR_HEADER);
    EXPECT_EQ(p.keyframe, 1);
    EXPECT_EQ(context->quantizer, 63);
    EXPECT_EQ(context->versionByte, 0x48);
    EXPECT_EQ(context->formatChanged, 1);
    context->formatChanged = 0;
    ASSERT_EQ(parse(*context, keyframeBytes(0x00, 0x46, {1, 1})).status, 0);
    EXPECT_EQ(context->formatChanged, 1);

    // Reserved bit: rejected after the profile is stored.
    EXPECT_EQ(parse(*context, keyframeBytes(0x00, 0x41, {1, 1})).status, TAVP6_ERROR_HEADER);
    EXPECT_EQ(context->profile, 0);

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
    EXPECT_EQ(parse(*context, {0x0A}).status, TAVP6_ERROR_HEADER);
    EXPECT_EQ(context->quantizer, 5); // set before the rejection
}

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
    EXPECT_EQ(parse(*context, {0x81, 0}).status, TAVP6_ERROR_HEADER);
}

TEST(FrameHeader, SecondPartitionBounds) {
    auto context = makeContext();
    ASSERT_EQ(parse(*context, keyframeBytes(0x00, 0x46, {1, 1})).status, 0);
    // Inter frame with the flag; the coded bits are zero, so huffmanCoded is 0.
    std::vector<uint8_t> inter(20, 0);
    inter[0] = 0x81;
    inter[2] = 18; // offset 18 of 20: two bytes of second partition
    EXPECT_EQ(parse(*context, inter).status, 0);
    EXPECT_EQ(context->activeCoefficientDecoder, &context->coefficientDecoder);
    inter[2] = 19;
    EXPECT_EQ(parse(*context, inter).status, TAVP6_ERROR_HEADER);
    inter[2] = 2;
    EXPECT_EQ(parse(*context, inter).status, 0);
    EXPECT_EQ(context->activeCoefficientDecoder, &context->mainDecoder);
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
    ASSERT_EQ(parse(*context, bytes).status, 0);
    EXPECT_EQ(context->huffmanCoded, 1);
    EXPECT_EQ(context->decodeMacroblockCoefficients, &decodeCoefficientsHuffman);
    EXPECT_EQ(context->huffmanReader.start, bytes.data() + state.last.secondPartitionStart);
    EXPECT_EQ(context->huffmanReader.end, bytes.data() + bytes.size());

    // An offset beyond the data gives the empty reader and is accepted.
    key.offsetOverride = static_cast<uint16_t>(bytes.size() + 40);
    bytes = writeFrame(key, state);
    ASSERT_EQ(parse(*context, bytes).status, 0);
    EXPECT_EQ(context->huffmanReader.start, nullptr);
    EXPECT_EQ(context->huffmanReader.end, nullptr);

    // The flag without a second partition: boolean tokens from the first one.
    key.offsetOverride.reset();
    key.partitions = Partitions::Single;
    key.forceOffsetField = true;
    bytes = writeFrame(key, state);
    ASSERT_EQ(parse(*context, bytes).status, 0);
    EXPECT_EQ(context->huffmanCoded, 1);
    EXPECT_EQ(context->decodeMacroblockCoefficients, &decodeCoefficientsBool);
    EXPECT_EQ(context->activeCoefficientDecoder, &context->mainDecoder);
}

TEST(FrameHeader, CropFromTheExtraByte) {
    auto context = makeContext();
    const auto bytes = keyframeBytes(0x00, 0x46, {9, 11});
    const uint8_t crop = 0x2C;
    struct Case {
        const uint8_t *extra;
        int32_t size;
        int32_t width, height;
    } cases[] = {{&crop, 1, 174, 132}, {&crop, 0, 176, 144}, {nullptr, 1, 176, 144}, {&crop, -3, 176, 144}};
    for (const Case &c : cases) {
        ASSERT_EQ(parse(*context, bytes, c.extra, c.size).status, 0);
        EXPECT_EQ(context->displayWidth, c.width);
        EXPECT_EQ(context->displayHeight, c.height);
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
        EXPECT_EQ(context->interpolationMode, 2);
        EXPECT_EQ(context->bicubicVarianceLimit, c.variance);
        EXPECT_EQ(context->bicubicVectorLimit, 256);
        EXPECT_EQ(context->bicubicTapSet, c.tapSet);
    }
}
