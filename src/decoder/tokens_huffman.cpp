// SPDX-License-Identifier: BSD-2-Clause
// Huffman-coded coefficient tokens of one macroblock.
#include "decoder/tokens_huffman.h"

#include "core/scan_tables.h"
#include "decoder/tokens.h"

namespace tavp6 {

namespace {

// Token symbols 1 to 10: the least magnitude and the number of extra bits.
struct TokenMagnitudes {
    // Indexed by symbol. Entry 0 stays zero, as the loops below start at symbol 1.
    int32_t base[kEndOfBlockSymbol];
    int32_t extraBits[kEndOfBlockSymbol];
};

constexpr TokenMagnitudes tokenMagnitudesOfSymbols() {
    TokenMagnitudes t{};
    // Symbols below the first category are their own magnitude and have no extra bits, only a
    // sign.
    for (int32_t symbol = 1; symbol < kFirstCategorySymbol; ++symbol) t.base[symbol] = symbol;
    for (int32_t c = 0; c < 6; ++c) {
        t.base[kFirstCategorySymbol + c] = tokenCategories[c].firstValue;
        t.extraBits[kFirstCategorySymbol + c] = tokenCategories[c].extraBits;
    }
    return t;
}
constexpr TokenMagnitudes tokenMagnitudes = tokenMagnitudesOfSymbols();

} // namespace

int32_t readZeroBlockRun(BitReader &reader) {
    return zeroBlockRunAt(reader.start, BitReader_size(reader), reader.bitPosition);
}

// The block-run counts start at zero with a partition and then live in the reader, because a run
// can extend past the end of a macroblock.
void HuffmanTokenReader_start(HuffmanTokenReader &reader, const BitReader &partition) {
    reader.bits = partition;
    reader.zeroDcBlocksLeft[0] = reader.zeroDcBlocksLeft[1] = 0;
    reader.dcOnlyBlocksLeft[0] = reader.dcOnlyBlocksLeft[1] = 0;
}

void decodeCoefficientsHuffman(HuffmanTokenReader &reader, const HuffmanTables &tables,
                               const TokenFrame &frame, int16_t (*coefficients)[64], uint8_t *rowsWritten) {
    const uint8_t *const data = reader.bits.start;
    const int32_t size = BitReader_size(reader.bits);
    // A local position that the lookups advance; it is stored back after the last block.
    int32_t position = reader.bits.bitPosition;

    const uint8_t *const storageIndex = frame.storageIndex;
    const int32_t acQuant = frame.acQuant;

    for (int32_t b = 0; b < 6; ++b) {
        const int32_t planeClass = blockPlaneClass[b];
        // References, so that counting down here carries over to later blocks of the same plane
        // class.
        int32_t &zeroDcBlocksLeft = reader.zeroDcBlocksLeft[planeClass];
        int32_t &dcOnlyBlocksLeft = reader.dcOnlyBlocksLeft[planeClass];
        const HuffmanTable(&acTables)[3][kHuffmanAcBands] = tables.ac[planeClass];
        int16_t *const block = coefficients[b];

        const HuffmanEntry *table = tables.dc[planeClass].entries;
        int32_t k = 0;
        int32_t tokenClass = 0;
        uint32_t highest = 0; // highest storage index written
        for (;;) {
            // Positions to advance after this token: 1 except after a zero run.
            int32_t run = 1;
            if (k == 0 && zeroDcBlocksLeft > 0) {
                // Nothing is read for this DC; tokenClass stays 0 and the walk goes on at position
                // 1.
                --zeroDcBlocksLeft; // the DC is zero and not coded
            } else if (k == 1 && dcOnlyBlocksLeft > 0) {
                --dcOnlyBlocksLeft; // the block ends after its DC
                break;
            } else {
                const int32_t symbol = lookupHuffmanSymbol(table, data, size, position);
                if (symbol == kZeroTokenSymbol) {
                    if (k == 0) {
                        // This block's zero DC has just been read, so the count covers only blocks
                        // still to come.
                        zeroDcBlocksLeft = zeroBlockRunAt(data, size, position);
                    } else {
                        const HuffmanEntry *runTable =
                            tables.run[k < 6 ? 0 : 1].entries;
                        const int32_t runSymbol = lookupHuffmanSymbol(runTable, data, size, position);
                        // Run symbol 0 is a run of one zero. The escape symbol adds the value of
                        // its extra bits on top of its own run.
                        run = runSymbol + 1;
                        if (runSymbol == kRunEscapeSymbol) {
                            run += static_cast<int32_t>(bitWindowAt(data, size, position) >> (32 - kRunEscapeBits));
                            position += kRunEscapeBits;
                        }
                    }
                    tokenClass = 0;
                } else if (symbol == kEndOfBlockSymbol) {
                    // An end right after the DC is followed by the number of further blocks that
                    // end there too; a later end of block has no such count.
                    if (k == 1) dcOnlyBlocksLeft = zeroBlockRunAt(data, size, position);
                    break;
                } else {
                    // The extra bits and the sign bit in one read.
                    const int32_t bits = tokenMagnitudes.extraBits[symbol] + 1;
                    // `bits` is at least 1, so the shift stays below 32. With one extra bit, the
                    // two bits 11 give extra 1 and sign 1, hence -(base + 1).
                    const uint32_t extraAndSign = bitWindowAt(data, size, position) >> (32 - bits);
                    position += bits;
                    const int32_t magnitude =
                        tokenMagnitudes.base[symbol] + static_cast<int32_t>(extraAndSign >> 1);
                    // The class of this token, 0 for zero, 1 for one and 2 for more, picks the
                    // table of the next.
                    tokenClass = magnitude == 1 ? 1 : 2;
                    int32_t value = (extraAndSign & 1) ? -magnitude : magnitude;
                    // The DC is stored without a quantizer factor; only AC values are scaled here.
                    if (k > 0) value *= acQuant;
                    const uint32_t index = storageIndex[k];
                    highest = index > highest ? index : highest;
                    block[index] = static_cast<int16_t>(value);
                }
            }
            k += run;
            // A run can lead past position 63, so this test must come before coefficientBand is
            // indexed with k.
            if (k >= 64) break;
            table = acTables[tokenClass][huffmanAcBand(coefficientBand[k])].entries;
        }
        // A highest index of 17 gives 3 rows; a block with nothing written still reports 1.
        rowsWritten[b] = static_cast<uint8_t>(highest / 8 + 1);
    }
    reader.bits.bitPosition = position;
}

} // namespace tavp6
