// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "decoder/huffman.h"
#include "decoder/tokens.h"
#include "decoder/tokens_huffman.h"
#include "support/frame_syntax.h"
#include "support/huffman_token_writer.h"
#include "support/writer_models.h"
#include "test_context.h"

using namespace tavp6;
using tavp6::testing::makeContext;

namespace {

// Bytes of a string of '0'/'1' (other characters ignored), zero-padded.
std::vector<uint8_t> bytesOf(const std::string &bits, int32_t *bitLength = nullptr) {
    // Bits fill each byte from the top, the order in which the reader takes them. A byte starts at
    // zero when its first bit arrives, so the unused low bits of the last byte stay zero: "101"
    // becomes 0xA0 with a bit length of 3, which excludes the padding.
    std::vector<uint8_t> bytes;
    int32_t n = 0;
    for (char c : bits) {
        if (c != '0' && c != '1') continue;
        if (n % 8 == 0) bytes.push_back(0);
        if (c == '1') bytes.back() |= static_cast<uint8_t>(0x80 >> (n % 8));
        ++n;
    }
    if (bitLength) *bitLength = n;
    return bytes;
}

// The reader keeps pointers into the vector, so the vector must stay alive and unresized while the
// reader is used. An empty vector gives a null start and end.
BitReader readerOver(const std::vector<uint8_t> &bytes) {
    const uint8_t *start = bytes.empty() ? nullptr : bytes.data();
    return {start, start + bytes.size(), 0};
}

// Releases the table's storage at the end of the scope, also when an ASSERT leaves the test early.
// Copying is deleted because two owners would release the same entries twice.
struct OwnedTable {
    HuffmanTable table{};
    OwnedTable() = default;
    OwnedTable(const OwnedTable &) = delete;
    OwnedTable &operator=(const OwnedTable &) = delete;
    ~OwnedTable() { HuffmanTable_release(table); }
};

int32_t buildFromWeights(HuffmanTable &table, const std::vector<uint32_t> &weights) {
    // The leaves take the first places, with the index as symbol. The array has twice the symbol
    // limit because joining n leaves into one tree adds n - 1 inner nodes.
    HuffmanNode nodes[2 * kMaxHuffmanSymbols] = {};
    for (size_t i = 0; i < weights.size(); ++i) nodes[i].count = weights[i];
    return HuffmanTable_buildFromCounts(table, nodes, static_cast<int32_t>(weights.size()));
}

// Each code (indexed by symbol) decodes to its symbol and consumes exactly its bits.
void expectCodes(const HuffmanTable &table, const std::vector<std::string> &codes) {
    for (size_t symbol = 0; symbol < codes.size(); ++symbol) {
        int32_t length = 0;
        const std::vector<uint8_t> bytes = bytesOf(codes[symbol], &length);
        // The bytes end with the code itself, so a lookup that peeks further depends on the reader
        // supplying zeros past the end. Checking the position too catches an entry with the right
        // symbol but the wrong length.
        BitReader reader = readerOver(bytes);
        EXPECT_EQ(HuffmanTable_decodeSymbol(table, reader), static_cast<int32_t>(symbol)) << codes[symbol];
        EXPECT_EQ(reader.bitPosition, length) << codes[symbol];
    }
}

void expectSameEntries(const HuffmanTable &a, const HuffmanTable &b) {
    // The sizes must agree before the loop indexes both tables. A failure here returns from this
    // helper alone, and the calling test goes on.
    ASSERT_EQ(a.used, b.used);
    for (int32_t i = 0; i < a.used; ++i) {
        EXPECT_EQ(a.entries[i].value, b.entries[i].value) << i;
        EXPECT_EQ(a.entries[i].length, b.entries[i].length) << i;
    }
}

// Indexed by run symbol. One code of 2 bits, four of 3 and four of 4 fill the code space exactly:
// 1/4 + 4/8 + 4/16 = 1.
const std::vector<std::string> kHalfRunCodes = {"101",  "100",  "011",  "010", "0001",
                                                "0000", "0011", "0010", "11"};
// Indexed by token: three codes of 2 bits, one of 4, four of 5 and four of 6, again filling the
// code space. The hand-coded macroblocks in BlockRunsAndEscapesByHand are spelled with these
// codes.
const std::vector<std::string> kHalfTokenCodes = {"10",    "01",    "0011",   "00011",
                                                  "00010", "00101", "00100",  "000001",
                                                  "000000", "000011", "000010", "11"};

// Fourteen bytes serve both trees, as 12 token leaves need 11 branch decisions and 9 run leaves
// need 8. Callers pass data() of the temporary, which is valid until the end of the full
// expression.
std::vector<uint8_t> filledProbs(uint8_t value) { return std::vector<uint8_t>(14, value); }

} // namespace

TEST(HuffmanTable, AllHalfRunProbabilities) {
    OwnedTable fromProbs, fromWeights;
    ASSERT_EQ(HuffmanTable_buildFromProbs(fromProbs.table, filledProbs(128).data(), runTreeMap,
                                          kRunSymbols),
              0);
    // The weights fit a root of 256 that each branch splits into w * 128 >> 8 and w * 127 >> 8.
    // The root gives 128 and 127; 128 becomes 64 and 63, and these become 32, 31, 31, 31. From
    // 127, one 63 goes to symbol 8 and the other falls through 31 to 15 for symbols 4 to 7.
    ASSERT_EQ(buildFromWeights(fromWeights.table, {32, 31, 31, 31, 15, 15, 15, 15, 63}), 0);
    expectCodes(fromProbs.table, kHalfRunCodes);
    expectSameEntries(fromProbs.table, fromWeights.table);
}

TEST(HuffmanTable, AllHalfTokenProbabilities) {
    OwnedTable fromProbs, fromWeights;
    ASSERT_EQ(HuffmanTable_buildFromProbs(fromProbs.table, filledProbs(128).data(), tokenTreeMap,
                                          kTokenSymbols),
              0);
    // Here 128 splits into 64 for token 11 and 63 for token 0. The 127 side gives 63 to token 1
    // and another 63 that shrinks through 31, 15 and 7 to 3. Truncation drops the remainders, so
    // the weights add up to 245, not 256.
    ASSERT_EQ(buildFromWeights(fromWeights.table, {63, 63, 15, 7, 7, 7, 7, 3, 3, 3, 3, 64}), 0);
    expectCodes(fromProbs.table, kHalfTokenCodes);
    expectSameEntries(fromProbs.table, fromWeights.table);
}

// A branch whose weight truncates to 0 weighs 1, and so do all nodes below it.
TEST(HuffmanTable, ExtremeProbabilitiesGiveWeightOne) {
    struct Case {
        uint8_t prob;
        std::vector<uint32_t> weights;
    };
    // With 255 the weight runs 256, 255, 254, 253 down to symbol 0, and the other side of each
    // branch gets 0, raised to 1. With 0 it takes the opposite side twice, 255 and then 254, and
    // ends at symbol 8.
    const Case cases[] = {
        {255, {253, 1, 1, 1, 1, 1, 1, 1, 1}},
        {0, {1, 1, 1, 1, 1, 1, 1, 1, 254}},
    };
    for (const Case &c : cases) {
        OwnedTable fromProbs, fromWeights;
        ASSERT_EQ(HuffmanTable_buildFromProbs(fromProbs.table, filledProbs(c.prob).data(),
                                              runTreeMap, kRunSymbols),
                  0);
        ASSERT_EQ(buildFromWeights(fromWeights.table, c.weights), 0);
        expectSameEntries(fromProbs.table, fromWeights.table);
    }
}

TEST(HuffmanTable, NodeOrder) {
    // The comparison is the weight difference times 16, plus the second symbol minus the first:
    // light against heavy is (3 - 4) * 16 + (0 - 5) = -21. Symbols 0 to 11 differ by less than 16,
    // so the symbol merely breaks ties, as in 2 - 5 = -3 for sameWeightLow.
    const HuffmanNode light = {5, -2, 3}, heavy = {0, -2, 4}, sameWeightLow = {2, -2, 3};
    EXPECT_LT(compareHuffmanNodes(light, heavy), 0);
    EXPECT_GT(compareHuffmanNodes(heavy, light), 0);
    EXPECT_LT(compareHuffmanNodes(light, sameWeightLow), 0); // higher symbol first
    EXPECT_EQ(compareHuffmanNodes(light, heavy), -16 - 5);
}

// Fibonacci weights give codes of 11 bits, looked up through secondary tables.
TEST(HuffmanTable, LongCodesThroughSecondaryTables) {
    const std::vector<uint32_t> weights = {1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144};
    // Each merged node is joined with the next heavier leaf, so the tree is a chain: the heaviest
    // symbol gets 1 bit, and the two of weight 1 share the deepest level.
    const int32_t expectedLength[12] = {11, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    OwnedTable owned;
    ASSERT_EQ(buildFromWeights(owned.table, weights), 0);
    // RebuildReusesStorage shows that short codes take exactly 512 entries, enough to index 9
    // bits. A larger count means that entries were added for the longer codes.
    EXPECT_GT(owned.table.used, 512);

    int32_t hits[12] = {};
    // Tries each 11-bit pattern. The top eight bits form the first byte and the low three start
    // the second, so 5 becomes 0x00, 0xA0.
    for (uint32_t bits = 0; bits < 2048; ++bits) {
        const std::vector<uint8_t> bytes = {static_cast<uint8_t>(bits >> 3),
                                            static_cast<uint8_t>(bits << 5)};
        BitReader reader = readerOver(bytes);
        const int32_t symbol = HuffmanTable_decodeSymbol(owned.table, reader);
        // Both bounds are asserted because the symbol indexes expectedLength and hits next.
        ASSERT_GE(symbol, 0);
        ASSERT_LT(symbol, 12);
        EXPECT_EQ(reader.bitPosition, expectedLength[symbol]) << bits;
        ++hits[symbol];
    }
    // A code of length L is the prefix of 2^(11 - L) patterns: 1024 for symbol 11, 512 for symbol
    // 10, one each for symbols 0 and 1, and 2048 in total.
    for (int s = 0; s < 12; ++s) EXPECT_EQ(hits[s], 1 << (11 - expectedLength[s])) << s;
}

TEST(HuffmanTable, RebuildReusesStorage) {
    const std::vector<uint32_t> longWeights = {1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144};
    OwnedTable owned, reference;
    HuffmanTable &table = owned.table;
    ASSERT_EQ(buildFromWeights(table, longWeights), 0);
    // The rebuild writes over the first table's entries, so a separate table keeps the expected
    // ones.
    ASSERT_EQ(buildFromWeights(reference.table, longWeights), 0);
    const HuffmanEntry *storage = table.entries;
    const int32_t allocated = table.allocated;
    EXPECT_EQ(allocated % 512, 0);

    ASSERT_EQ(buildFromWeights(table, longWeights), 0);
    EXPECT_EQ(table.entries, storage);
    EXPECT_EQ(table.allocated, allocated);
    expectSameEntries(table, reference.table);

    // A shorter code keeps the storage; the same probabilities give the same entries.
    ASSERT_EQ(HuffmanTable_buildFromProbs(table, filledProbs(128).data(), tokenTreeMap,
                                          kTokenSymbols),
              0);
    // The token codes have at most 6 bits, so the used count falls back to 512 while the capacity
    // gained for the longer codes stays.
    EXPECT_EQ(table.used, 512);
    EXPECT_EQ(table.allocated, allocated);
    EXPECT_EQ(table.entries, storage);
    expectCodes(table, kHalfTokenCodes);
}

TEST(HuffmanBitReader, ReadsAtOrPastTheEndGiveZeros) {
    const std::vector<uint8_t> one = {0xA5};
    BitReader reader = readerOver(one);
    // 0xA5 is 1010 0101. Peeking does not advance, so the 4-bit read still gets 1010; the 8-bit
    // read joins the remaining 0101 with four zeros to 0x50, and the last read lies wholly past
    // the end.
    EXPECT_EQ(BitReader_peekBits(reader, 16), 0xA500u);
    EXPECT_EQ(BitReader_readBits(reader, 4), 0xAu);
    EXPECT_EQ(BitReader_readBits(reader, 8), 0x50u);
    EXPECT_EQ(BitReader_readBits(reader, 25), 0u);

    // The empty reader of a partition that starts beyond the data.
    BitReader empty = {nullptr, nullptr, 0};
    EXPECT_EQ(BitReader_readBits(empty, 25), 0u);
    EXPECT_EQ(readZeroBlockRun(empty), 0);
    OwnedTable owned;
    ASSERT_EQ(HuffmanTable_buildFromProbs(owned.table, filledProbs(128).data(), tokenTreeMap,
                                          kTokenSymbols),
              0);
    EXPECT_EQ(HuffmanTable_decodeSymbol(owned.table, empty), 8); // the code 000000
    // The position advances past the end as if data were there: 25 bits for the plain read, 2 for
    // the run 00 and 6 for the token.
    EXPECT_EQ(empty.bitPosition, 2 + 25 + 6);
}

TEST(HuffmanBitReader, ZeroBlockRun) {
    struct Case {
        const char *bits;
        int32_t count;
    };
    // The prefix picks a range: two bits alone give 0 or 1, 10 adds two bits to 2, 110 adds two
    // bits to 6, and 111 adds six bits to 10. The largest count is therefore 10 + 63 = 73.
    const Case cases[] = {
        {"00", 0},     {"01", 1},        {"10 00", 2},         {"10 11", 5},
        {"11 0 00", 6}, {"11 0 11", 9}, {"11 1 000000", 10}, {"11 1 111111", 73},
    };
    for (const Case &c : cases) {
        int32_t length = 0;
        // The seven ones after the code make reading too far visible, where zero padding could
        // hide it.
        const std::vector<uint8_t> bytes = bytesOf(std::string(c.bits) + " 1111111", &length);
        BitReader reader = readerOver(bytes);
        EXPECT_EQ(readZeroBlockRun(reader), c.count) << c.bits;
        EXPECT_EQ(reader.bitPosition, length - 7) << c.bits;
    }
}

namespace {

// All probabilities 128, tables built, identity scan and storage order.
void prepareHalfProbabilityFrame(DecoderContext &context, int32_t acQuant) {
    CoefficientModel &model = context.models.coefficients;
    std::memset(model.dcProbs, 128, sizeof(model.dcProbs));
    std::memset(model.acProbs, 128, sizeof(model.acProbs));
    std::memset(model.runProbs, 128, sizeof(model.runProbs));
    for (int i = 0; i < 64; ++i) model.scanOrder[i] = context.kernels.zigzagToStorage[i] = static_cast<uint8_t>(i);
    context.header.acQuant = acQuant;
    // One count of each kind is made nonzero so that the tests can tell that starting the reader
    // clears them.
    context.readers.huffman.zeroDcBlocksLeft[0] = context.readers.huffman.dcOnlyBlocksLeft[1] = 5;
    HuffmanTokenReader_start(context.readers.huffman, BitReader{nullptr, nullptr, 0}); // clears the counts
    // Has to come after the probabilities are filled in, since the tables are built from them.
    ASSERT_EQ(HuffmanTables_build(context.huffman, model), 0);
}

void decodeMacroblock(DecoderContext &context) {
    // The tests compare whole blocks, so positions the decoder leaves alone must not hold the
    // previous macroblock's values. The bit position and run counts live in
    // context.readers.huffman and do carry over between calls.
    std::memset(context.macroblock.coefficients, 0, sizeof(context.macroblock.coefficients));
    TokenFrame frame;
    startTokenFrame(frame, context.models.coefficients, context.kernels.zigzagToStorage, context.header.acQuant);
    decodeCoefficientsHuffman(context.readers.huffman, context.huffman, frame, context.macroblock.coefficients,
                              context.macroblock.rowsWritten);
}

} // namespace

TEST(HuffmanTokens, FrameTablesAreBuiltAndReleased) {
    auto context = makeContext();
    prepareHalfProbabilityFrame(*context, 1);
    EXPECT_EQ(context->readers.huffman.zeroDcBlocksLeft[0], 0);
    EXPECT_EQ(context->readers.huffman.dcOnlyBlocksLeft[1], 0);
    expectCodes(context->huffman.dc[1], kHalfTokenCodes);
    expectCodes(context->huffman.run[1], kHalfRunCodes);
    expectCodes(context->huffman.ac[1][2][kHuffmanAcBands - 1], kHalfTokenCodes);
    HuffmanTables_release(context->huffman);
    EXPECT_EQ(context->huffman.ac[0][0][0].entries, nullptr);
    EXPECT_EQ(context->huffman.ac[1][2][kHuffmanAcBands - 1].allocated, 0);
    EXPECT_EQ(context->huffman.run[0].entries, nullptr);
}

// Two macroblocks coded by hand with the all-128 codes.
TEST(HuffmanTokens, BlockRunsAndEscapesByHand) {
    auto context = makeContext();
    prepareHalfProbabilityFrame(*context, 3);
    const std::string bits =
        // Macroblock 1.
        "10 1000"                 // Y0: DC 0, the next 2 luma DCs are zero
        "01 0  10 11 111111"      //     +1 at 1, run 72 ends the block
        "11 00"                   // Y1: (DC skipped) end at 1, count 0
        "0011 1  11"              // Y2: (DC skipped) -2 at 1, end
        "00101 1 0"               // Y3: DC 6
        "10 0001"                 //     run of 5 from index 1 (run table 0)
        "000010 11111111111 1 11" //     -2114 at 6, end
        "01 1  11 1000"           // U:  DC -1, end at 1, the next 2 chroma blocks end at 1
        "00011 0"                 // V:  DC 3, ends after it
        // Macroblock 2.
        "10 00  11 00" "10 00  11 00" "10 00  11 00" "10 00  11 00" // Y0..Y3 empty
        "0011 0"                  // U:  DC 2, ends after it
        "01 0  11 00";            // V:  DC 1, end at 1, count 0
    int32_t length = 0;
    const std::vector<uint8_t> bytes = bytesOf(bits, &length);
    // Replaces the empty reader from the setup. The bytes must outlive both decodes, as the second
    // continues where the first stopped.
    context->readers.huffman.bits = readerOver(bytes);

    decodeMacroblock(*context);
    int16_t expected[6][64] = {};
    // AC values are multiplied by acQuant, 3 here, so +1 becomes 3. DC values are stored as coded,
    // so the 6 of Y3 stays 6.
    expected[0][1] = 3;
    expected[2][1] = -6;
    expected[3][0] = 6;
    // The run of 5 moves the index from 1 to 6. Eleven extra bits of ones make the magnitude 67 +
    // 2047 = 2114, stored as -6342.
    expected[3][6] = static_cast<int16_t>(-2114 * 3);
    expected[4][0] = -1;
    expected[5][0] = 3;
    EXPECT_EQ(std::memcmp(context->macroblock.coefficients, expected, sizeof(expected)), 0);
    EXPECT_EQ(context->readers.huffman.dcOnlyBlocksLeft[1], 1); // carried into the next macroblock
    // Y1 and Y2 used up the count of 2 that Y0 coded.
    EXPECT_EQ(context->readers.huffman.zeroDcBlocksLeft[0], 0);

    decodeMacroblock(*context);
    int16_t expected2[6][64] = {};
    expected2[4][0] = 2;
    expected2[5][0] = 1;
    EXPECT_EQ(std::memcmp(context->macroblock.coefficients, expected2, sizeof(expected2)), 0);
    EXPECT_EQ(context->readers.huffman.bits.bitPosition, length);
    EXPECT_EQ(context->readers.huffman.dcOnlyBlocksLeft[1], 0);
}

// Random blocks through the test stream writer's own Huffman partition writer.
TEST(HuffmanTokens, RoundTripThroughTheWriter) {
    // A fixed seed repeats the same blocks on each run, though the sequence may differ between
    // standard libraries because they implement uniform_int_distribution differently.
    std::mt19937 random(20261222);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };

    for (int round = 0; round < 4; ++round) {
        test::WriterModels models{};
        for (int i = 0; i < 64; ++i) models.scanOrder[i] = static_cast<uint8_t>(i);
        for (auto &row : models.dcProbs)
            for (uint8_t &p : row) p = static_cast<uint8_t>(uniform(1, 255));
        for (auto &row : models.runProbs)
            for (uint8_t &p : row) p = static_cast<uint8_t>(uniform(1, 255));
        for (auto &plane : models.acProbs)
            for (auto &tokenClass : plane)
                for (auto &band : tokenClass)
                    for (uint8_t &p : band) p = static_cast<uint8_t>(uniform(1, 255));

        std::vector<test::MacroblockSyntax> macroblocks(300);
        int quietStretch = 0;
        for (test::MacroblockSyntax &mb : macroblocks) {
            // Outside a stretch, one macroblock in ten on average starts one of 1 to 30
            // macroblocks.
            if (quietStretch == 0 && uniform(0, 9) == 0) quietStretch = uniform(1, 30);
            for (test::BlockSyntax &block : mb.blocks) {
                // Quiet stretches give long runs of zero-DC and DC-only blocks.
                const int shape = quietStretch > 0 ? (uniform(0, 5) == 0) : uniform(0, 5);
                // Shape 0 leaves the block empty, 1 sets the DC alone, and 2 to 5 add AC values.
                // Quiet blocks get shape 1 once in six draws and shape 0 otherwise.
                if (shape >= 1) block.tokens[0] = static_cast<int16_t>(uniform(-300, 300));
                if (shape >= 2) {
                    // This counts draws, not coefficients: an index drawn twice keeps its last
                    // value.
                    const int count = shape == 5 ? 40 : uniform(1, 8);
                    for (int i = 0; i < count; ++i) {
                        // 2114 is the magnitude that the escape with eleven one bits reaches, so a
                        // quarter of the draws covers the whole range and the rest favours small
                        // tokens.
                        const int magnitude = uniform(0, 3) == 0 ? uniform(1, 2114) : uniform(1, 6);
                        block.tokens[static_cast<size_t>(uniform(1, 63))] =
                            static_cast<int16_t>(uniform(0, 1) ? magnitude : -magnitude);
                    }
                }
            }
            if (quietStretch > 0) --quietStretch;
        }
        const std::vector<uint8_t> partition = test::writeHuffmanPartition(macroblocks, models);

        auto context = makeContext();
        CoefficientModel &model = context->models.coefficients;
        std::memcpy(model.dcProbs, models.dcProbs, sizeof(model.dcProbs));
        std::memcpy(model.acProbs, models.acProbs, sizeof(model.acProbs));
        std::memcpy(model.runProbs, models.runProbs, sizeof(model.runProbs));
        for (int i = 0; i < 64; ++i) model.scanOrder[i] = context->kernels.zigzagToStorage[i] = static_cast<uint8_t>(i);
        context->header.acQuant = 31; // large magnitudes wrap to 16 bits
        ASSERT_EQ(HuffmanTables_build(context->huffman, context->models.coefficients), 0);
        HuffmanTokenReader_start(context->readers.huffman, readerOver(partition));

        int32_t longestZeroDcRun = 0, longestDcOnlyRun = 0;
        for (size_t m = 0; m < macroblocks.size(); ++m) {
            decodeMacroblock(*context);
            for (int p = 0; p < 2; ++p) {
                // What is left after a macroblock never exceeds the count that was coded, so 10 or
                // more left over proves a coded count of at least 10, which needs the 6-bit form.
                longestZeroDcRun = std::max(longestZeroDcRun, context->readers.huffman.zeroDcBlocksLeft[p]);
                longestDcOnlyRun = std::max(longestDcOnlyRun, context->readers.huffman.dcOnlyBlocksLeft[p]);
            }
            for (int b = 0; b < 6; ++b)
                for (int k = 0; k < 64; ++k) {
                    // The expected value wraps like the stored one: 2114 * 31 = 65534 becomes -2
                    // in 16 bits. The DC, at index 0, is not scaled.
                    const int32_t token = macroblocks[m].blocks[static_cast<size_t>(b)].tokens[static_cast<size_t>(k)];
                    ASSERT_EQ(context->macroblock.coefficients[b][k], static_cast<int16_t>(k > 0 ? token * 31 : token))
                        << "round " << round << " macroblock " << m << " block " << b << " index " << k;
                }
        }
        EXPECT_GE(longestZeroDcRun, 10); // the 6-bit form of the count is exercised
        EXPECT_GE(longestDcOnlyRun, 10);
        // Decoding must end inside the last byte, leaving fewer than 8 bits of padding.
        EXPECT_LE(context->readers.huffman.bits.bitPosition, static_cast<int32_t>(8 * partition.size()));
        EXPECT_GT(context->readers.huffman.bits.bitPosition, static_cast<int32_t>(8 * partition.size()) - 8);
    }
}
