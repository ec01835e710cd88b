// SPDX-License-Identifier: BSD-2-Clause
// Round trips of the test stream writer against the decoder's own readers.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/bool_decoder.h"
#include "core/coefficient_model.h"
#include "core/keyframe_defaults.h"
#include "core/mode_model.h"
#include "core/mv_model.h"
#include "decoder/context.h"
#include "decoder/frame_geometry.h"
#include "decoder/lifecycle.h"
#include "decoder/modes.h"
#include "decoder/tokens.h"
#include "support/bool_encoder.h"
#include "support/containers.h"
#include "support/frame_writer.h"
#include "support/huffman_code.h"
#include "support/huffman_token_writer.h"
#include "support/random_syntax.h"
#include "support/token_writer.h"
#include "support/writer_models.h"
#include "support/writer_tables.h"

namespace tavp6::test {
namespace {

// The random test casts rng() % 4 to this type, so the values must stay contiguous from 0. A fifth
// kind needs a new modulus there and a case in both switches.
enum class BoolOp { Bool, Bit, Literal, Tree };

// One entry in the log of encoded operations, replayed in the same order against the reader. For
// Bit and Tree, prob stays 0: a bit has no probability, and the tree probabilities are shared by
// the whole round.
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

// Each round encodes 1 to 3000 random operations, logs them, and decodes the bytes in the same
// order. The coder's state carries over from one operation to the next, so the first mismatch is
// the useful one, and the assertion stops there with its round and index.
TEST(BoolEncoder, RandomMixturesDecodeExactly) {
    std::mt19937 rng(12345);
    // Writer and reader share one table, which works only while both node types have the same size
    // and member layout.
    const auto *decoderTree = reinterpret_cast<const BoolTreeNode *>(kEightLeafTree);
    for (int round = 0; round < 200; ++round) {
        BoolEncoder encoder;
        std::vector<RecordedOp> ops;
        const int count = 1 + static_cast<int>(rng() % 3000);
        // Eight leaves need seven inner nodes, hence seven probabilities. Leaf 5, for example, is
        // reached through entries 0, 8, 9 and 11 and uses probabilities 0, 4 and 5.
        uint8_t treeProbs[7];
        for (auto &p : treeProbs) p = static_cast<uint8_t>(rng());
        // Some rounds lean hard on one probability to force long carry chains
        // and runs of shifts.
        const bool skewed = round % 4 == 0;
        for (int i = 0; i < count; ++i) {
            RecordedOp op{static_cast<BoolOp>(rng() % 4), 0, 0};
            switch (op.op) {
            case BoolOp::Bool:
                // Skewed rounds use just the two extreme probabilities, 0 and 255, with a 1 about
                // once in 16 operations. The other rounds cover the full range 0 to 255.
                op.prob = skewed ? (rng() % 2 ? 0u : 255u) : rng() % 256;
                op.value = skewed ? (rng() % 16 == 0) : rng() % 2;
                encoder.encodeBool(static_cast<int>(op.value), op.prob);
                break;
            case BoolOp::Bit:
                op.value = rng() % 2;
                encoder.encodeBit(static_cast<int>(op.value));
                break;
            case BoolOp::Literal:
                // The width is 1 to 7 bits and the value is kept below 1 << width, so width 3
                // gives 0 to 7. The width is logged because the reader needs it to take the same
                // number of bits.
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
        // The bytes are complete only after finish(). In even rounds the buffer ends right there,
        // which checks that the flushed bytes are enough to decode the last operation.
        std::vector<uint8_t> bytes = encoder.finish();
        // Odd rounds let the reader run on into other data, as the first
        // partition's reader does into the second partition.
        if (round % 2) {
            for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(rng()));
        }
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

// Checks that encodeBit() is not encodeBool() with probability 128. They leave different ranges
// behind, so swapping one for the other on either side would put the following operations out of
// step.
TEST(BoolEncoder, EquiprobableBitIsItsOwnOperation) {
    // One bit 1 from the start: the reader sees 0x80 0x00.
    BoolEncoder one;
    one.encodeBit(1);
    // 254 is 127 shifted once, and the 256 expected for a 0 bit below is 128 shifted once. The two
    // parts, 128 and 127, add up to a range of 255.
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
        // The modulus 257 yields 0 to 256. No real probability is 256, so that value can mark the
        // equiprobable operation in the log; about 20 of the 5000 operations get it.
        const uint32_t prob = rng() % 257;
        if (prob == 256) encoder.encodeBit(bit);
        else encoder.encodeBool(bit, prob);
        ops.emplace_back(bit, prob);
        // Taken after each operation and before finish(), so entry i is the range that the reader
        // must show once it has decoded operation i.
        ranges.push_back(encoder.range());
    }
    const std::vector<uint8_t> bytes = encoder.finish();
    BoolDecoder decoder;
    BoolDecoder_init(decoder, bytes.data(), bytes.data() + bytes.size());
    for (size_t i = 0; i < ops.size(); ++i) {
        const int got = ops[i].second == 256 ? BoolDecoder_decodeBit(decoder)
                                             : BoolDecoder_decodeBool(decoder, ops[i].second);
        ASSERT_EQ(got, ops[i].first) << i;
        // A reader that has drifted can still return the right bit by chance. Comparing the range
        // as well finds the operation where the two sides first part.
        ASSERT_EQ(decoder.range, ranges[i]) << i;
    }
}

// ------------------------------------------------------------ frame header

struct HeaderCase {
    const char *name;
    bool keyframe;
    uint32_t profile;
    Partitions partitions;
    bool huffman;
    std::vector<uint8_t> plainBytes; // the bytes before the first partition
    // Can lie beyond plainBytes: with separate partitions that list stops before the offset, whose
    // value depends on the partition size. The keyframe case has 2 plain bytes, 2 offset bytes,
    // rows, columns and 2 skipped bytes, so it starts at 8.
    size_t firstPartitionStart;
};

TEST(FrameWriter, PlainHeaderLayout) {
    // The first byte holds the inter flag in bit 7, q from bit 1 up and the separate-partition
    // flag in bit 0: q 5 gives 0x0A, and 0x8B adds both flags. The second keyframe byte is version
    // << 3 | profile << 1, so version 8 with profile 3 gives 0x46.
    const std::vector<HeaderCase> cases = {
        // q 5: first byte 0x0A; version 8 profile 0: 0x40; offset 2 although single
        {"simple keyframe", true, 0, Partitions::Single, false, {0x0A, 0x40, 0x00, 0x02, 2, 3, 0x11, 0x22}, 8},
        // profile 3 (0x46) and no flag: no offset, rows at byte 2
        {"advanced keyframe", true, 3, Partitions::Single, false, {0x0A, 0x46, 2, 3, 0x11, 0x22}, 6},
        {"advanced keyframe, two partitions", true, 3, Partitions::Separate, false, {0x0B, 0x46}, 8},
        {"simple inter frame", false, 0, Partitions::Single, false, {0x8A, 0x00, 0x02}, 3},
        {"advanced inter frame", false, 3, Partitions::Single, true, {0x8A}, 1},
        {"advanced inter frame, Huffman partition", false, 3, Partitions::Separate, true, {0x8B}, 3},
    };
    for (const HeaderCase &c : cases) {
        SCOPED_TRACE(c.name);
        WriterState state;
        FrameSyntax key;
        key.q = 5;
        key.profile = c.profile;
        key.mbRows = 2;
        key.mbCols = 3;
        key.skippedBytes = {0x11, 0x22};
        // Starting from a copy keeps q, profile, size and skipped bytes equal, so the case's three
        // settings are the only differences between the two frames.
        FrameSyntax frame = key;
        frame.keyframe = c.keyframe;
        frame.partitions = c.partitions;
        frame.huffmanCoded = c.huffman;
        // An inter frame builds on the stream state that a keyframe leaves in the writer, so one
        // is written first and its bytes are dropped.
        if (!c.keyframe) writeFrame(key, state);
        const std::vector<uint8_t> bytes = writeFrame(frame, state);
        // Guards the reads below. With separate partitions the two offset bytes follow the plain
        // bytes: indices 2 and 3 need 4 bytes in a keyframe, 1 and 2 need 3 in an inter frame.
        ASSERT_GE(bytes.size(), c.plainBytes.size() + 2);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(c.plainBytes.size())),
                  c.plainBytes);
        EXPECT_EQ(state.last.firstPartitionStart, c.firstPartitionStart);
        if (c.partitions == Partitions::Separate) {
            const size_t offsetAt = c.keyframe ? 2 : 1;
            // The offset is stored high byte first and counts from the start of the frame, so it
            // must equal the recorded start of the second partition.
            EXPECT_EQ(size_t{bytes[offsetAt]} << 8 | bytes[offsetAt + 1], state.last.secondPartitionStart);
            EXPECT_GT(state.last.secondPartitionStart, c.firstPartitionStart);
        }
    }
}

TEST(FrameWriter, RejectedKeyframeLeavesTheStreamState) {
    WriterState state;
    FrameSyntax frame;
    writeFrame(frame, state);
    // Version 9 makes the writer mark the keyframe as not accepted. The new row count comes with
    // it to show that nothing of a rejected header is kept: 1 row and version 8 remain from the
    // first frame.
    frame.version = 9;
    frame.mbRows = 7;
    writeFrame(frame, state);
    EXPECT_FALSE(state.last.accepted);
    EXPECT_EQ(state.modes.mbRows, 1);
    EXPECT_EQ(state.streamVersion, 8u);
}

// ------------------------------------------------------------ Huffman codes

std::vector<std::string> codeStrings(const std::vector<HuffmanCodeWord> &codes) {
    std::vector<std::string> out;
    for (const HuffmanCodeWord &c : codes) {
        std::string s;
        // The code word sits in the low bits and its first bit is the highest of them, so length 3
        // with bits 5 prints as "101".
        for (int i = c.length - 1; i >= 0; --i) s += ((c.bits >> i) & 1) ? '1' : '0';
        out.push_back(s);
    }
    return out;
}

TEST(HuffmanCode, AllHalfRunProbabilities) {
    uint8_t probs[14];
    std::memset(probs, 128, sizeof probs);
    // The weights fit splitting 256 at each node by 128/256 and 127/256, rounded down: 256 gives
    // 128 and 127, 128 gives 64 and 63, and 64 gives the 32 and 31 of the first two leaves.
    EXPECT_EQ(huffmanWeightsFromProbs(probs, tables::runTreeMap[0], tables::runTreeMap[1], 9),
              (std::vector<uint32_t>{32, 31, 31, 31, 15, 15, 15, 15, 63}));
    // Lengths follow the weights: 2 bits for 63, 3 bits for 31 and 32, 4 bits for 15. The exact
    // strings also pin how equal weights are ordered, on which writer and reader must agree.
    EXPECT_EQ(codeStrings(runHuffmanCode(probs)),
              (std::vector<std::string>{"101", "100", "011", "010", "0001", "0000", "0011", "0010", "11"}));
}

TEST(HuffmanCode, AllHalfTokenProbabilities) {
    uint8_t probs[11];
    std::memset(probs, 128, sizeof probs);
    // Eleven probabilities describe twelve symbols. The lengths 2, 2, 4, four times 5, four times
    // 6 and 2 fill the code space completely, so no bit pattern is left without a symbol.
    EXPECT_EQ(codeStrings(tokenHuffmanCode(probs)),
              (std::vector<std::string>{"10", "01", "0011", "00011", "00010", "00101", "00100", "000001", "000000",
                                        "000011", "000010", "11"}));
}

TEST(HuffmanCode, ExtremeProbabilitiesGiveWeightOne) {
    uint8_t probs[11];
    std::memset(probs, 255, sizeof probs); // every branch 1 truncates to 0
    std::vector<uint32_t> w = huffmanWeightsFromProbs(probs, tables::tokenTreeMap[0], tables::tokenTreeMap[1], 12);
    // A weight that truncates to 0 is raised to 1, so that each symbol still takes part in the
    // code. The last leaf is reached by 0 branches alone and keeps nearly the whole 256.
    EXPECT_EQ(w, (std::vector<uint32_t>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 254}));
    std::memset(probs, 0, sizeof probs); // every branch 0 truncates to 0
    w = huffmanWeightsFromProbs(probs, tables::tokenTreeMap[0], tables::tokenTreeMap[1], 12);
    EXPECT_EQ(w[11], 1u);
    EXPECT_EQ(w[0], 1u);
}

// The cases sit at the edges of the format's ranges. Counts 0 and 1 are "00" and "01"; "10" plus 2
// bits reaches 5 (2 + 3); "110" plus 2 bits reaches 9 (6 + 3); "111" plus 6 bits covers 10 to 73
// (10 + 63).
TEST(HuffmanCode, ZeroBlockRunFormat) {
    const struct {
        int32_t count;
        const char *bits;
    } cases[] = {{0, "00"}, {1, "01"}, {5, "1011"}, {9, "11011"}, {10, "111000000"}, {73, "111111111"}};
    for (const auto &c : cases) {
        BitWriter w;
        writeZeroBlockRun(w, c.count);
        std::string s;
        // Bits are taken from the top of each byte down, so bit 0 is byte 0 shifted right by 7.
        // Stopping at bitCount() keeps the padding of the last byte out of the string.
        for (int64_t i = 0; i < w.bitCount(); ++i) s += (w.bytes()[static_cast<size_t>(i / 8)] >> (7 - i % 8)) & 1 ? '1' : '0';
        EXPECT_EQ(s, c.bits) << c.count;
    }
}

// ------------------------------------------------------------ models

TEST(WriterModels, DefaultModeProbabilities) {
    WriterModels m{};
    resetWriterModelsForKeyframe(m);
    // No update lies between the reset and this call, so the result depends on the default
    // statistics alone. The expected rows equal those in the decoder's own model test, which holds
    // both implementations to the same numbers.
    computeWriterModeProbs(m);
    EXPECT_EQ(std::vector<uint8_t>(m.modeProbs[0][0], m.modeProbs[0][0] + 10),
              (std::vector<uint8_t>{98, 216, 26, 138, 1, 168, 73, 213, 153, 253}));
    EXPECT_EQ(std::vector<uint8_t>(m.modeProbs[0][3], m.modeProbs[0][3] + 10),
              (std::vector<uint8_t>{127, 216, 176, 138, 219, 1, 73, 213, 153, 253}));
}

// ------------------------------------------------------------ whole-frame syntax
//
// Random frames of every layout, read back stage by stage with the decoder's
// own header parser, model updates, mode decoder and token decoders.


// The decoder's stages on one frame, checked against what the writer stated.
void readBackFrame(DecoderContext &ctx, const std::vector<uint8_t> &bytes, const FrameSyntax &frame,
                   const WriterState &state) {
    FrameHeader header;
    // An ASSERT in this helper leaves only the helper, not the test that called it. Callers that
    // must stop have to ask HasFatalFailure() afterwards.
    ASSERT_EQ(parseFrameHeader(header, ctx.header, bytes.data(), static_cast<int32_t>(bytes.size()), nullptr, 0), 0);
    // The stream part of the header outlives the frame: parsing the next frame starts from it, and
    // acQuant is read from it further down.
    ctx.header = header.stream;
    const bool isKeyframe = header.isKeyframe != 0;
    ASSERT_EQ(isKeyframe, frame.keyframe);
    if (!frame.keyframe) {
        ASSERT_EQ(header.goldenRefresh, frame.goldenRefresh ? 1 : 0);
    }
    // The resize has to come before the loops below, which take the macroblock rows and columns
    // from the context's geometry.
    if (header.sizeChanged || ctx.pending.sizeChanged) {
        ASSERT_EQ(resizeFrame(ctx), 0);
    }
    BoolDecoder &main = ctx.readers.first;
    // The parser hands over a reader already placed on the first partition. Because main is a
    // reference, all later reads advance the context's copy, not the one in the header.
    main = header.first;
    if (isKeyframe) {
        // A keyframe restores defaults and carries no mode or vector updates. An inter frame reads
        // them here, mode before vector and both before the coefficient update, since all three
        // come from one sequential reader.
        resetModelsForKeyframe(ctx.models);
    } else {
        updateModeModel(ctx.models.modes, main);
        updateMvModel(ctx.models.vectors, main);
        // Mode decoding depends on the previous macroblock's mode, so each inter frame must start
        // from the same fixed value as the writer.
        ctx.macroblock.previousMode = InterZeroVector;
    }
    updateCoefficientModel(ctx.models.coefficients, main, isKeyframe, header.huffmanCoded != 0);
    if (header.huffmanCoded) {
        // The codes are derived from the coefficient probabilities, so they can be built only
        // after the update above.
        ASSERT_EQ(HuffmanTables_build(ctx.huffman, ctx.models.coefficients), 0);
    }
    const WriterModels &m = state.models;
    const CoefficientModel &coefficients = ctx.models.coefficients;
    // The model is compared before any token is read, so a wrong update is reported here and not
    // as a puzzling coefficient mismatch later. The writer's state must still be that of this same
    // frame.
    ASSERT_EQ(0, std::memcmp(coefficients.scanOrder, m.scanOrder, 64));
    ASSERT_EQ(0, std::memcmp(coefficients.dcProbs, m.dcProbs, sizeof m.dcProbs));
    ASSERT_EQ(0, std::memcmp(coefficients.acProbs, m.acProbs, sizeof m.acProbs));
    ASSERT_EQ(0, std::memcmp(coefficients.runProbs, m.runProbs, sizeof m.runProbs));
    ASSERT_EQ(0, std::memcmp(coefficients.dcContextProbs, m.dcContextProbs, sizeof m.dcContextProbs));
    // Keyframes read no mode or vector probabilities, so these tables are compared on inter frames
    // only.
    if (!isKeyframe) {
        const MvModel &vectors = ctx.models.vectors;
        ASSERT_EQ(0, std::memcmp(ctx.models.modes.modeProbs, m.modeProbs, sizeof m.modeProbs));
        ASSERT_EQ(0, std::memcmp(vectors.mvLongProbs, m.mvLongProbs, sizeof m.mvLongProbs));
        ASSERT_EQ(0, std::memcmp(vectors.mvShortProbs, m.mvShortProbs, sizeof m.mvShortProbs));
        ASSERT_EQ(vectors.mvSignProbs[1], m.mvSignProbs[1]);
        ASSERT_EQ(vectors.mvIsLongProbs[1], m.mvIsLongProbs[1]);
    }
    // Tokens in the first partition need no setup: they go on from main, interleaved with the
    // modes of each macroblock.
    if (header.tokens == TokenSource::SecondPartition) ctx.readers.second = header.second;
    if (header.tokens == TokenSource::Huffman) HuffmanTokenReader_start(ctx.readers.huffman, header.huffman);
    TokenFrame tokens;
    // Needs the updated coefficient model and this frame's acQuant, so it cannot move above the
    // model update.
    startTokenFrame(tokens, ctx.models.coefficients, ctx.kernels.zigzagToStorage, ctx.header.acQuant);
    resetFrameContexts(ctx.blocks);
    resetVectorKeys(ctx.vectorKeys);
    for (int32_t r = 0; r < ctx.geometry.mbRows; ++r) {
        // Contexts are reset at three levels: the block contexts and vector keys once per frame,
        // the row contexts here, while advanceAboveIndex() steps along the row after each
        // macroblock.
        resetRowContexts(ctx.blocks);
        const VectorKeyRow keys = vectorKeyRow(ctx.vectorKeys, r);
        for (int32_t c = 0; c < ctx.geometry.mbCols; ++c) {
            const size_t index = static_cast<size_t>(r * ctx.geometry.mbCols + c);
            SCOPED_TRACE("macroblock " + std::to_string(index));
            const MacroblockSyntax &mb = frame.macroblocks[index];
            if (!isKeyframe) {
                MacroblockModeRecord record;
                // The mode must be read before the tokens. When both share the first partition,
                // any other order would read mode bits as coefficients.
                decodeMacroblockMode(main, ctx.models, ctx.grid, keys, ctx.macroblock.previousMode, record, r, c);
                ASSERT_EQ(record.mode, mb.mode);
                for (int b = 0; b < 6; ++b) {
                    ASSERT_EQ(record.blockVectors[b].x, state.last.blockVectors[index][static_cast<size_t>(b)].x);
                    ASSERT_EQ(record.blockVectors[b].y, state.last.blockVectors[index][static_cast<size_t>(b)].y);
                }
            }
            int16_t (*coefficientBlocks)[64] = ctx.macroblock.coefficients;
            // The whole array is cleared for each macroblock, because the comparison below covers
            // all 64 positions, including those the token decoder does not write.
            std::memset(ctx.macroblock.coefficients, 0, sizeof ctx.macroblock.coefficients);
            uint8_t *const rowsWritten = ctx.macroblock.rowsWritten;
            switch (header.tokens) {
            case TokenSource::FirstPartition:
                decodeCoefficientsBool(main, tokens, ctx.blocks, coefficientBlocks, rowsWritten);
                break;
            case TokenSource::SecondPartition:
                decodeCoefficientsBool(ctx.readers.second, tokens, ctx.blocks, coefficientBlocks, rowsWritten);
                break;
            case TokenSource::Huffman:
                decodeCoefficientsHuffman(ctx.readers.huffman, ctx.huffman, tokens, coefficientBlocks, rowsWritten);
                break;
            }
            // Clearing what the reader says it wrote leaves every block zero.
            for (int b = 0; b < 6; ++b)
                for (int i = 8 * ctx.macroblock.rowsWritten[b]; i < 64; ++i) ASSERT_EQ(coefficientBlocks[b][i], 0);
            for (int b = 0; b < 6; ++b) {
                int16_t expected[64] = {};
                for (int k = 0; k < 64; ++k) {
                    // The first coefficient is compared as coded, the others after multiplication
                    // by acQuant: a token of 5 with acQuant 8 is expected as 40.
                    const int32_t v = mb.blocks[static_cast<size_t>(b)].tokens[static_cast<size_t>(k)] * (k ? ctx.header.acQuant : 1);
                    // Two lookups place a token: the scan order turns its coding index into a
                    // zigzag position, and the kernel's table turns that into the storage
                    // position, which depends on the kernels in use.
                    expected[ctx.kernels.zigzagToStorage[m.scanOrder[k]]] = static_cast<int16_t>(v);
                }
                ASSERT_EQ(0, std::memcmp(expected, coefficientBlocks[b], sizeof expected)) << "block " << b;
            }
            advanceAboveIndex(ctx.blocks);
        }
    }
}

TEST(FrameWriter, RandomStreamsReadBackStageByStage) {
    RandomSyntax random(2024);
    for (int stream = 0; stream < 40; ++stream) {
        SCOPED_TRACE("stream " + std::to_string(stream));
        DecoderContext *ctx = createContext(nullptr, 0, 0, 1);
        ASSERT_NE(ctx, nullptr);
        WriterState state;
        FrameSyntax key;
        key.mbRows = static_cast<uint32_t>(random.uniform(1, 5));
        key.mbCols = static_cast<uint32_t>(random.uniform(1, 6));
        key.profile = static_cast<uint32_t>(random.uniform(0, 3));
        key.version = static_cast<uint32_t>(random.uniform(6, 8));
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            // The first frame has to be a keyframe, since it sets up size and models. Later ones
            // are keyframes by chance, so resets in mid-stream are covered too.
            const FrameSyntax frame = random.frame(i == 0 || random.chance(10), key);
            const std::vector<uint8_t> bytes = writeFrame(frame, state);
            readBackFrame(*ctx, bytes, frame, state);
            // Leaves the loop without returning, so that the context is still destroyed; the
            // second check then ends the test.
            if (HasFatalFailure()) break;
        }
        destroyContext(ctx);
        if (HasFatalFailure()) return;
    }
}

struct ReadBackCase {
    const char *name;
    bool huffman;
    int32_t zeroDcRun; // stated count for the first block, -1 counted by the writer
    int32_t dcOnlyRun;
};

// Long runs of empty and DC-only blocks over many macroblocks: block-run
// counts up to 73 in Huffman partitions, neighbour contexts in boolean ones.
TEST(FrameWriter, BlockRunsAcrossMacroblocksReadBack) {
    const ReadBackCase cases[] = {
        {"boolean", false, -1, -1},
        {"Huffman, counted", true, -1, -1},
        {"Huffman, stated counts", true, 0, 5},
    };
    for (const ReadBackCase &c : cases) {
        SCOPED_TRACE(c.name);
        DecoderContext *ctx = createContext(nullptr, 0, 0, 1);
        ASSERT_NE(ctx, nullptr);
        WriterState state;
        FrameSyntax frame;
        // 9 x 11 gives the 99 macroblocks filled below. Macroblocks 0 to 39 are empty: 160 luma
        // and 80 chroma blocks, both more than the largest run count of 73, so one count cannot
        // cover them.
        frame.mbRows = 9;
        frame.mbCols = 11;
        frame.partitions = Partitions::Separate;
        frame.huffmanCoded = c.huffman;
        frame.macroblocks.resize(99);
        for (size_t i = 0; i < 99; ++i)
            for (size_t b = 0; b < 6; ++b) {
                BlockSyntax &block = frame.macroblocks[i].blocks[b];
                if (i >= 40 && i < 60) block.tokens[0] = static_cast<int16_t>(b + 1); // DC only
                // A single coefficient late in the scan, in a chroma block, interrupts the second
                // empty stretch.
                if (i == 70 && b == 4) block.tokens[12] = -3;
            }
        frame.macroblocks[40].blocks[0].zeroDcRun = c.zeroDcRun;
        // Macroblock 0 starts a long empty stretch, so the stated counts 0 and 5 are shorter than
        // the real runs. The reader must accept a run that is split into several counts.
        frame.macroblocks[0].blocks[0].zeroDcRun = c.zeroDcRun;
        frame.macroblocks[0].blocks[0].dcOnlyRun = c.dcOnlyRun;
        const std::vector<uint8_t> bytes = writeFrame(frame, state);
        readBackFrame(*ctx, bytes, frame, state);
        // Keeps blocks, partitions and stated counts, so the same runs are read again, now after
        // mode and vector data.
        FrameSyntax inter = frame;
        inter.keyframe = false;
        // Every third macroblock, starting with 0, takes the nearest vector; the rest carry a
        // coded one, so predicted and coded vectors alternate along each row.
        for (size_t i = 0; i < 99; ++i) inter.macroblocks[i].mode = i % 3 ? kInterCodedVector : kInterNearest;
        inter.macroblocks[1].delta = {12, -40, false};
        inter.macroblocks[2].delta = {5, 3, true}; // the vector itself: its left neighbour predicts
        const std::vector<uint8_t> interBytes = writeFrame(inter, state);
        // Checks the writer's own record first: the result must be (5, 3) itself, not (5, 3) added
        // to a neighbour's vector. The read-back then holds the decoder to the same record.
        EXPECT_EQ(state.last.blockVectors[2][0], (WriterVector{5, 3}));
        readBackFrame(*ctx, interBytes, inter, state);
        destroyContext(ctx);
    }
}

// ------------------------------------------------------------ containers

uint32_t little32(const std::vector<uint8_t> &b, size_t at) {
    // Each byte is widened to 32 bits unsigned before the shift, so a top byte of 0x80 or more
    // does not run into a sign bit. The caller must make sure that at + 3 is inside the vector.
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

// The top bit of the first byte tells the frame types apart: clear for the keyframe, set for the
// inter frame. The lengths 4 and 3 differ so that swapped sizes show up.
const Frames kTwoFrames = {{0x00, 0x46, 1, 1}, {0x80, 0x11, 0x22}};

TEST(Containers, FlvTagsCarryCodecAdjustmentAndAlphaOffset) {
    FlvOptions options;
    options.adjustment = 0x2C;
    const std::vector<uint8_t> flv = wrapFlv(kTwoFrames, options);
    // 13 bytes are the file header (9) and the first previous-tag size (4). Each tag then has an
    // 11-byte header, codec and adjustment bytes, the frame, and 4 bytes of tag size.
    ASSERT_EQ(flv.size(), 13u + (11 + 2 + 4 + 4) + (11 + 2 + 3 + 4));
    EXPECT_EQ(std::string(flv.begin(), flv.begin() + 3), "FLV");
    EXPECT_EQ(flv[13], 9);                // video tag
    EXPECT_EQ(flv[15] << 8 | flv[16], 6); // codec byte, adjustment, 4 frame bytes
    EXPECT_EQ(flv[24], 0x14);             // keyframe, codec 4
    EXPECT_EQ(flv[25], 0x2C);
    // From the first tag's body at 24, skip its 6 bytes, the 4-byte tag size and the next 11-byte
    // tag header to reach the second body at 45.
    EXPECT_EQ(flv[24 + 6 + 4 + 11], 0x24); // inter frame, codec 4
    FlvOptions alphaOptions;
    alphaOptions.alpha = true;
    alphaOptions.alphaFrames = {{7, 7}};
    const std::vector<uint8_t> alpha = wrapFlv({kTwoFrames[0]}, alphaOptions);
    EXPECT_EQ(alpha[24], 0x15);
    // With alpha, a 3-byte offset, high byte first, follows the adjustment byte. It is 4, the
    // length of the colour frame, after which the alpha data starts.
    EXPECT_EQ(std::vector<uint8_t>(alpha.begin() + 26, alpha.begin() + 29), (std::vector<uint8_t>{0, 0, 4}));
    EXPECT_EQ(alpha[15] << 8 | alpha[16], 2 + 3 + 4 + 2);
}

TEST(Containers, IvfHeaderAndFrameHeaders) {
    RawVideoOptions options;
    options.fourcc = "VP60";
    options.width = 64;
    options.height = 48;
    const std::vector<uint8_t> ivf = wrapIvf(kTwoFrames, options);
    // A 32-byte file header, then 12 bytes before each frame. The second frame header is therefore
    // at 32 + 12 + 4 = 48, where its size field is read below.
    ASSERT_EQ(ivf.size(), 32u + 12 + 4 + 12 + 3);
    EXPECT_EQ(std::string(ivf.begin(), ivf.begin() + 4), "DKIF");
    EXPECT_EQ(std::string(ivf.begin() + 8, ivf.begin() + 12), "VP60");
    EXPECT_EQ(ivf[12] | ivf[13] << 8, 64);
    EXPECT_EQ(little32(ivf, 24), 2u);
    EXPECT_EQ(little32(ivf, 32), 4u);
    EXPECT_EQ(little32(ivf, 48), 3u);
}

TEST(Containers, AviIndexPointsAtTheMovieChunks) {
    const std::vector<uint8_t> avi = wrapAvi(kTwoFrames);
    EXPECT_EQ(std::string(avi.begin(), avi.begin() + 4), "RIFF");
    // The RIFF size leaves out the four-letter tag and the size field itself, 8 bytes together.
    EXPECT_EQ(little32(avi, 4), avi.size() - 8);
    const std::string text(avi.begin(), avi.end());
    const size_t movi = text.find("movi");
    const size_t idx1 = text.find("idx1");
    ASSERT_NE(movi, std::string::npos);
    ASSERT_NE(idx1, std::string::npos);
    EXPECT_NE(text.find("vids"), std::string::npos);
    for (size_t i = 0; i < 2; ++i) {
        // The index entries start after the "idx1" tag and its size field, and take 16 bytes each:
        // chunk name, flags, offset and length.
        const size_t entry = idx1 + 8 + 16 * i;
        EXPECT_EQ(text.substr(entry, 4), "00dc");
        EXPECT_EQ(little32(avi, entry + 4), i == 0 ? 0x10u : 0u);
        // Offsets in the index count from the "movi" tag, not from the start of the file.
        const size_t chunk = movi + little32(avi, entry + 8);
        EXPECT_EQ(text.substr(chunk, 4), "00dc");
        EXPECT_EQ(little32(avi, chunk + 4), kTwoFrames[i].size());
        EXPECT_EQ(little32(avi, entry + 12), kTwoFrames[i].size());
        // The payload follows 8 bytes of name and length. The first bytes 0x00 and 0x80 differ, so
        // an entry that points at the wrong frame is noticed.
        EXPECT_EQ(avi[chunk + 8], kTwoFrames[i][0]);
    }
}

} // namespace
} // namespace tavp6::test
