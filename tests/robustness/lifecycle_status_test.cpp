// SPDX-License-Identifier: BSD-2-Clause
// Statuses of frame sequences that exercise the rules for damaged and
// out-of-order input, stated by hand: the library and the status model must
// both give them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "api_checks.h"
#include "host_buffers.h"
#include "status_model.h"
#include "support/frame_writer.h"
#include "tavp6/tavp6.h"

namespace tavp6::robust {
namespace {

using namespace tavp6::test;

// One step: a frame (written from syntax, then possibly cut or patched) or
// a reset, with the status decode must return.
struct Step {
    enum Kind { Key, Inter, Reset } kind = Key;
    int32_t expected = 0;
    uint32_t mbRows = 2, mbCols = 2;
    uint32_t version = 8, profile = 0, reservedBit = 0;
    Partitions partitions = Partitions::Single;
    bool huffman = false;
    std::optional<uint16_t> offset; // written instead of the true one
    int32_t cutTo = -1;             // keep only this many bytes
    int32_t zeroByte = -1;          // set this byte to 0 (a size field)

    Step size(uint32_t rows, uint32_t cols) const { Step s = *this; s.mbRows = rows; s.mbCols = cols; return s; }
    Step withVersion(uint32_t v) const { Step s = *this; s.version = v; return s; }
    Step withProfile(uint32_t p) const { Step s = *this; s.profile = p; return s; }
    Step reserved() const { Step s = *this; s.reservedBit = 1; return s; }
    Step separate() const { Step s = *this; s.partitions = Partitions::Separate; return s; }
    Step huffmanCoded() const { Step s = *this; s.huffman = true; return s; }
    Step withOffset(uint16_t o) const { Step s = *this; s.offset = o; return s; }
    Step cut(int32_t n) const { Step s = *this; s.cutTo = n; return s; }
    Step zero(int32_t at) const { Step s = *this; s.zeroByte = at; return s; }
};

Step step(Step::Kind kind, int32_t expected) {
    Step s;
    s.kind = kind;
    s.expected = expected;
    return s;
}
Step key(int32_t expected) { return step(Step::Key, expected); }
Step inter(int32_t expected) { return step(Step::Inter, expected); }
Step reset() { return step(Step::Reset, 0); }

struct Sequence {
    const char *name;
    std::vector<Step> steps;
};

// Frames are 2 x 2 macroblocks of the simple profile, sub-version 8, with
// one partition, unless a step says otherwise.
const Sequence kSequences[] = {
    {"InterFrameFirstIsRejected", {inter(-4), key(0), inter(0)}},
    {"InterFrameAfterResetIsSkipped", {key(0), reset(), inter(1), key(0), inter(0)}},
    {"SubVersionAboveEightIsRejected", {key(0), key(-4).withVersion(9), inter(0)}},
    {"ReservedBitIsRejected", {key(-4).withProfile(1).reserved(), inter(-4), key(0)}},
    // Simple profile: 8 header bytes (offset present); advanced: 6.
    {"KeyframeShorterThanItsHeader", {key(-4).cut(7), key(-4).withProfile(1).cut(5), key(0).cut(8), inter(0)}},
    {"InterFrameShorterThanItsOffset", {key(0), inter(-4).cut(2), inter(0).cut(3)}},
    // Bytes 4 and 5 are the macroblock rows and columns. A failed re-size
    // released the references, so the inter frames after it are skipped
    // without trying the re-size again.
    {"ZeroMacroblockRowsOrColumns", {key(0), key(-2).zero(4), inter(1), key(-2).zero(5), key(0), inter(0)}},
    {"FailedResizeThenInterFramesAreSkipped", {key(0), key(-2).zero(4), inter(1), inter(1), key(0), inter(0)}},
    // A keyframe with a new size rejected after its size fields: the next
    // inter frame runs the re-size, which releases the references, and is
    // then skipped.
    {"RejectedNewSizeThenInterFrame",
     {key(0), key(-4).size(3, 3).separate().withOffset(60000), inter(1), key(0).size(3, 3), inter(0).size(3, 3)}},
    // The same with a size of zero rows: the inter frame's re-size fails and
    // gives its own status; the frames after it wait for a keyframe.
    {"RejectedZeroSizeThenInterFrame",
     {key(0), key(-4).separate().withOffset(60000).zero(4), inter(-2), inter(1), key(0), inter(0)}},
    {"SecondPartitionBeyondTheData", {key(0).separate(), key(-4).separate().withOffset(5000), inter(0)}},
    {"HuffmanPartitionBeyondTheDataDecodes",
     {key(0).separate().huffmanCoded().withOffset(5000), inter(0).separate().huffmanCoded().withOffset(5000)}},
    {"OffsetTwoMeansOnePartition", {key(0).huffmanCoded().withOffset(2), inter(0).withOffset(2)}},
    {"EmptyFrame", {key(-4).cut(0), key(0), inter(-4).cut(0), inter(0)}},
};

class LifecycleStatus : public testing::TestWithParam<Sequence> {};

// The library is run twice: with its own pool, and with host buffers that
// also watch what a skipped frame does (it obtains no buffer and announces
// no format).
TEST_P(LifecycleStatus, LibraryAndModelGiveTheStatedStatuses) {
    DecoderHandle decoder = TaVP6Decoder_create();
    ASSERT_NE(decoder, nullptr);
    HostBuffers host;
    const BufferCallbacks callbacks = host.callbacks(true);
    DecoderHandle hosted = TaVP6Decoder_create_ex2(&callbacks, 0, -1);
    ASSERT_NE(hosted, nullptr);
    StatusModel model;
    WriterState state;
    uint32_t profile = 0; // of the last keyframe written, for inter frames
    for (size_t i = 0; i < GetParam().steps.size(); ++i) {
        const Step &step = GetParam().steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        if (step.kind == Step::Reset) {
            EXPECT_EQ(TaVP6Decoder_reset(decoder), 0);
            EXPECT_EQ(TaVP6Decoder_reset(hosted), 0);
            host.afterCall();
            model.reset();
            continue;
        }
        FrameSyntax syntax;
        syntax.keyframe = step.kind == Step::Key;
        syntax.mbRows = step.mbRows;
        syntax.mbCols = step.mbCols;
        syntax.version = step.version;
        syntax.profile = syntax.keyframe ? step.profile : profile;
        syntax.reservedBit = step.reservedBit;
        syntax.partitions = step.partitions;
        syntax.huffmanCoded = step.huffman;
        syntax.offsetOverride = step.offset;
        if (syntax.keyframe) profile = step.profile;
        std::vector<uint8_t> bytes = writeFrame(syntax, state);
        if (step.cutTo >= 0) bytes.resize(size_t(step.cutTo));
        if (step.zeroByte >= 0) bytes[size_t(step.zeroByte)] = 0;

        PictureInfo info;
        const int32_t status = TaVP6Decoder_decode(decoder, &info, bytes.data(), int32_t(bytes.size()), nullptr, 0);
        EXPECT_EQ(status, step.expected);
        EXPECT_EQ(model.decode(bytes.data(), int32_t(bytes.size())), step.expected);
        EXPECT_EQ(checkDecodeResult(status, info), "");

        const int64_t obtained = host.obtained(), announced = host.formatsAnnounced();
        PictureInfo hostedInfo;
        const int32_t hostedStatus =
            TaVP6Decoder_decode(hosted, &hostedInfo, bytes.data(), int32_t(bytes.size()), nullptr, 0);
        EXPECT_EQ(hostedStatus, step.expected);
        host.afterDecode(hostedStatus, hostedInfo);
        if (hostedStatus == TAVP6_SKIPPED) {
            EXPECT_EQ(host.obtained(), obtained) << "a skipped frame obtained a buffer";
            EXPECT_EQ(host.formatsAnnounced(), announced) << "a skipped frame announced a format";
        }
    }
    TaVP6Decoder_free(decoder);
    TaVP6Decoder_free(hosted);
    host.afterCall();
    EXPECT_EQ(host.violation(), "");
    EXPECT_EQ(host.obtained(), host.released());
}

INSTANTIATE_TEST_SUITE_P(Sequences, LifecycleStatus, testing::ValuesIn(kSequences),
                         [](const testing::TestParamInfo<Sequence> &info) { return std::string(info.param.name); });

} // namespace
} // namespace tavp6::robust
