// SPDX-License-Identifier: BSD-2-Clause
// The Huffman codes of a frame compiled for lookup, and the bit reads of a
// Huffman-coded partition.
#pragma once

#include "common/bit_reader.h"
#include "common/common.h"
#include "core/huffman_codes.h"
#include "core/models.h"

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

inline constexpr int32_t kHuffmanLookupBits = 9;
inline constexpr int32_t kHuffmanGrowEntries = 512;

// Derives the symbol weights of a probability tree and builds its code and
// lookup. 0, or -1 with the table's storage released.
int32_t HuffmanTable_buildFromProbs(HuffmanTable &table, const uint8_t *probs,
                                    const uint8_t (*treeMap)[2], int32_t n);
// nodes: 2n records, counts of the n symbols in nodes[0..n-1].count.
int32_t HuffmanTable_buildFromCounts(HuffmanTable &table, HuffmanNode *nodes, int32_t n);
void HuffmanTable_release(HuffmanTable &table);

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

TAVP6_ALWAYS_INLINE int32_t BitReader_size(const BitReader &reader) {
    return static_cast<int32_t>(reader.end - reader.start);
}

// k bits (1..25), most significant first.
TAVP6_ALWAYS_INLINE uint32_t BitReader_peekBits(const BitReader &reader, int32_t k) {
    return bitWindowAt(reader.start, BitReader_size(reader), reader.bitPosition) >> (32 - k);
}

TAVP6_ALWAYS_INLINE uint32_t BitReader_readBits(BitReader &reader, int32_t k) {
    const uint32_t bits = BitReader_peekBits(reader, k);
    reader.bitPosition += k;
    return bits;
}

int32_t HuffmanTable_decodeSymbol(const HuffmanTable &table, BitReader &reader);

// The tables of a Huffman-coded frame, built from its coefficient model.
struct HuffmanTables {
    HuffmanTable ac[2][3][kHuffmanAcBands]; // [plane class][token class][band]
    HuffmanTable dc[2];
    HuffmanTable run[2];
};

// 0, or -1 when a table's storage could not grow (the table is then left
// without storage).
int32_t HuffmanTables_build(HuffmanTables &tables, const CoefficientModel &model);
void HuffmanTables_release(HuffmanTables &tables);

} // namespace tavp6
