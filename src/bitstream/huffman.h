// SPDX-License-Identifier: BSD-2-Clause
// Huffman codes derived from the coefficient probabilities, compiled for lookup,
// and the bit reads of a Huffman-coded partition.
#pragma once

#include "bitstream/bit_reader.h"
#include "common.h"
#include "models/models.h"

namespace tavp6 {

struct HuffmanEntry {
    int16_t value;  // symbol, or start index of a secondary table
    int16_t length; // > 0 code bits at this level, < 0 secondary width, 0 empty
};

struct HuffmanTable {
    HuffmanEntry *entries; // primary table followed by the secondary tables
    int32_t used;          // entries in use
    int32_t allocated;     // entries the storage can hold
};

// Work record of the code construction.
struct HuffmanNode {
    int16_t symbol;     // -1 for an inner node
    int16_t firstChild; // record reached with bit 0; the next record is reached with bit 1
    uint32_t count;     // weight
};

inline constexpr int32_t kHuffmanLookupBits = 9;
inline constexpr int32_t kHuffmanGrowEntries = 512;
inline constexpr int32_t kTokenSymbols = 12;
inline constexpr int32_t kRunSymbols = 9;
inline constexpr int32_t kMaxHuffmanSymbols = 12;
// The Huffman token reader looks up AC tables of bands 0 to 3 only (bands 4
// and 5 share the band-3 tables), so only those are built.
inline constexpr int32_t kHuffmanAcBands = 4;

// For probability i of a tree: the nodes receiving the weight of branch 0 and
// of branch 1. Nodes 0..n-1 are the symbols, n the root, n+k the node split by
// probability k.
extern const uint8_t tokenTreeMap[kTokenSymbols - 1][2];
extern const uint8_t runTreeMap[kRunSymbols - 1][2];

// One symbol's code: its `length` bits, most significant first, in the low
// bits of `bits`.
struct HuffmanCodeWord {
    uint32_t bits;
    int32_t length;
};

// The codes of the n symbols of a probability tree, as a decoder derives them
// from the probabilities (an encoder writes with the same codes). 0 or -1.
int32_t huffmanCodesFromProbs(const uint8_t *probs, const uint8_t (*treeMap)[2], int32_t n,
                              HuffmanCodeWord *codes);
// The codes of n symbols whose weights are in nodes[0..n-1].count (2n
// records): sort, merge, walk. 0 or -1.
int32_t deriveHuffmanCodes(HuffmanNode *nodes, int32_t n, HuffmanCodeWord *codes);

// Derives the symbol weights of a probability tree and builds its code and
// lookup. 0, or -1 with the table's storage released.
int32_t buildHuffmanTableFromProbs(HuffmanTable &table, const uint8_t *probs,
                                   const uint8_t (*treeMap)[2], int32_t n);
// nodes: 2n records, counts of the n symbols in nodes[0..n-1].count.
int32_t buildHuffmanCode(HuffmanTable &table, HuffmanNode *nodes, int32_t n);
// Negative puts a first: ascending weight, the higher symbol first among equals.
int32_t compareHuffmanNodes(const HuffmanNode &a, const HuffmanNode &b);
void releaseHuffmanTable(HuffmanTable &table);

// The 32 bits starting at bitPosition of data[0..size); bytes at or past
// size read as zero, so the empty reader (size 0) gives only zeros.
TAVP6_ALWAYS_INLINE uint32_t bitWindowAt(const uint8_t *data, int32_t size, int32_t bitPosition) {
    const int32_t byte = bitPosition >> 3;
    uint32_t word;
    if (TAVP6_LIKELY(byte <= size - 4)) {
        word = (uint32_t{data[byte]} << 24) | (uint32_t{data[byte + 1]} << 16) |
               (uint32_t{data[byte + 2]} << 8) | uint32_t{data[byte + 3]};
    } else {
        word = 0;
        for (int32_t i = 0; i < 4; ++i)
            word = (word << 8) | (byte + i < size ? data[byte + i] : 0u);
    }
    return word << (bitPosition & 7);
}

// Symbol of the code starting at bitPosition, which advances past it.
TAVP6_ALWAYS_INLINE int32_t lookupHuffmanSymbol(const HuffmanEntry *entries, const uint8_t *data,
                                                int32_t size, int32_t &bitPosition) {
    HuffmanEntry entry = entries[bitWindowAt(data, size, bitPosition) >> (32 - kHuffmanLookupBits)];
    if (TAVP6_UNLIKELY(entry.length < 0)) {
        int32_t width = kHuffmanLookupBits;
        for (int level = 0; level < 2 && entry.length < 0; ++level) {
            bitPosition += width;
            width = -entry.length;
            entry = entries[entry.value + (bitWindowAt(data, size, bitPosition) >> (32 - width))];
        }
    }
    bitPosition += entry.length;
    return entry.value;
}

TAVP6_ALWAYS_INLINE int32_t readerSize(const BitReader &reader) {
    return static_cast<int32_t>(reader.end - reader.start);
}

// k bits (1..25), most significant first.
TAVP6_ALWAYS_INLINE uint32_t BitReader_peekBits(const BitReader &reader, int32_t k) {
    return bitWindowAt(reader.start, readerSize(reader), reader.bitPosition) >> (32 - k);
}

TAVP6_ALWAYS_INLINE uint32_t BitReader_readBits(BitReader &reader, int32_t k) {
    const uint32_t bits = BitReader_peekBits(reader, k);
    reader.bitPosition += k;
    return bits;
}

int32_t decodeHuffmanSymbol(const HuffmanTable &table, BitReader &reader);

// The tables of a Huffman-coded frame, built from its coefficient model.
struct HuffmanTables {
    HuffmanTable ac[2][3][kHuffmanAcBands]; // [plane class][token class][band]
    HuffmanTable dc[2];
    HuffmanTable run[2];
};

// 0, or -1 when a table's storage could not grow (the table is then left
// without storage).
int32_t buildFrameHuffmanTables(HuffmanTables &tables, const CoefficientModel &model);
void releaseHuffmanTables(HuffmanTables &tables);

} // namespace tavp6
