// SPDX-License-Identifier: BSD-2-Clause
// The two-level lookup tables of Huffman codes.
#include "decoder/huffman.h"

#include "common/aligned_alloc.h"

namespace tavp6 {

namespace {

// Compiles prefix codes into lookup tables, so that a code of up to 9 bits is decoded with one
// table load and a longer one with a few more. A build turns symbol counts or tree probabilities
// into code words, then fills a primary table and, recursively, the secondary tables behind it in
// the same growing array. Levels are linked by start index and not by pointer, because growth can
// move the array. A build that fails gives up its storage and returns -1. The frame-level
// functions repeat the build or the release over the DC, run and AC tables.
constexpr HuffmanEntry kEmptyEntry = {-1, 0};

// Makes room for `count` more entries; the storage grows by whole steps and
// keeps its contents.
bool HuffmanTable_reserve(HuffmanTable &table, int32_t count) {
    // The count rises before the storage does, so the new entries may be touched only after a true
    // return. The 512 entries of a primary table fill the first step exactly.
    table.used += count;
    while (table.used > table.allocated) {
        const int32_t grown = table.allocated + kHuffmanGrowEntries;
        void *storage = alignedRealloc(table.entries,
                                       grown * static_cast<int32_t>(sizeof(HuffmanEntry)), 64);
        // table.entries still holds the old pointer here, and HuffmanTable_failBuild releases it.
        if (!storage) return false;
        table.entries = static_cast<HuffmanEntry *>(storage);
        table.allocated = grown;
    }
    return true;
}

// One level of the lookup: the codes whose first prefixLength bits are
// `prefix`, looked up by their next `width` bits. Start index, or -1.
int32_t HuffmanTable_buildLevel(HuffmanTable &table, const HuffmanCodeWord *codes, int32_t n,
                                uint32_t prefix, int32_t prefixLength, int32_t width) {
    const int32_t start = table.used;
    const int32_t size = 1 << width;
    if (!HuffmanTable_reserve(table, size)) return -1;
    // Valid only until the recursion below, which can move the storage; the last loop therefore
    // indexes through table.entries.
    HuffmanEntry *level = table.entries + start;
    for (int32_t i = 0; i < size; ++i) level[i] = kEmptyEntry;

    for (int32_t symbol = 0; symbol < n; ++symbol) {
        const HuffmanCodeWord code = codes[symbol];
        // At the root, where prefixLength is 0, this also drops symbols whose code has length 0.
        if (code.length <= prefixLength || (code.bits >> (code.length - prefixLength)) != prefix)
            continue;
        const int32_t remaining = code.length - prefixLength;
        const uint32_t rest = code.bits & ((1u << remaining) - 1);
        if (remaining <= width) {
            // A code shorter than the level fills every slot that begins with it: at width 9 the
            // 3-bit code 101 takes slots 320 to 383, so the symbol is found whatever bits follow.
            const int32_t first = static_cast<int32_t>(rest << (width - remaining));
            const int32_t span = 1 << (width - remaining);
            for (int32_t i = first; i < first + span; ++i) {
                // A slot already taken by a code or a link means that the codes are not
                // prefix-free.
                if (level[i].length != 0) return -1;
                level[i] = {static_cast<int16_t>(symbol), static_cast<int16_t>(remaining)};
            }
        } else {
            HuffmanEntry &root = level[rest >> (remaining - width)];
            if (root.length > 0) return -1; // a shorter code owns the prefix
            const int32_t subWidth = remaining - width;
            // The slot keeps the widest need of the codes below it: codes 3 and 5 bits too long
            // for this level leave -5.
            if (subWidth > -root.length) root.length = static_cast<int16_t>(-subWidth);
        }
    }

    for (int32_t i = 0; i < size; ++i) {
        int32_t subWidth = -table.entries[start + i].length;
        if (subWidth <= 0) continue;
        // A 20-bit code has 11 bits left after the root's 9, so its secondary table is cut to 9
        // bits and links to a third level for the last 2. lookupHuffmanSymbol follows at most two
        // links.
        if (subWidth > width) subWidth = width;
        table.entries[start + i].length = static_cast<int16_t>(-subWidth);
        const int32_t subStart =
            HuffmanTable_buildLevel(table, codes, n, (prefix << width) | static_cast<uint32_t>(i),
                                    prefixLength + width, subWidth);
        if (subStart < 0) return -1;
        // The storage may have moved while the secondary table was built.
        table.entries[start + i].value = static_cast<int16_t>(subStart);
    }
    return start;
}

int32_t HuffmanTable_failBuild(HuffmanTable &table) {
    HuffmanTable_release(table);
    return -1;
}

// The lookup of a whole code; 0, or -1 with the table's storage released.
int32_t HuffmanTable_buildLookup(HuffmanTable &table, const HuffmanCodeWord *codes, int32_t n) {
    // `allocated` stays as it is, so a rebuild reuses the storage of the previous code.
    table.used = 0;
    if (HuffmanTable_buildLevel(table, codes, n, 0, 0, kHuffmanLookupBits) < 0) return HuffmanTable_failBuild(table);
    return 0;
}

} // namespace

void HuffmanTable_release(HuffmanTable &table) {
    freeBlock(table.entries);
    table.used = 0;
    table.allocated = 0;
}

int32_t HuffmanTable_buildFromCounts(HuffmanTable &table, HuffmanNode *nodes, int32_t n) {
    // n must not exceed kMaxHuffmanSymbols, the room in this array.
    HuffmanCodeWord codes[kMaxHuffmanSymbols];
    if (deriveHuffmanCodes(nodes, n, codes) < 0) return HuffmanTable_failBuild(table);
    return HuffmanTable_buildLookup(table, codes, n);
}

int32_t HuffmanTable_buildFromProbs(HuffmanTable &table, const uint8_t *probs,
                                    const uint8_t (*treeMap)[2], int32_t n) {
    HuffmanCodeWord codes[kMaxHuffmanSymbols];
    if (huffmanCodesFromProbs(probs, treeMap, n, codes) < 0) return HuffmanTable_failBuild(table);
    return HuffmanTable_buildLookup(table, codes, n);
}

int32_t HuffmanTable_decodeSymbol(const HuffmanTable &table, BitReader &reader) {
    return lookupHuffmanSymbol(table.entries, reader.start, BitReader_size(reader), reader.bitPosition);
}

int32_t HuffmanTables_build(HuffmanTables &tables, const CoefficientModel &model) {
    // Results are 0 or -1, so OR-ing them yields -1 if any build failed, while the remaining
    // tables are still built.
    int32_t result = 0;
    for (int32_t p = 0; p < 2; ++p) {
        result |= HuffmanTable_buildFromProbs(tables.dc[p], model.dcProbs[p], tokenTreeMap, kTokenSymbols);
        // For the run tables p is not a plane class: the token reader takes run[0] at positions
        // below 6 and run[1] from there on.
        result |= HuffmanTable_buildFromProbs(tables.run[p], model.runProbs[p], runTreeMap, kRunSymbols);
        for (int32_t c = 0; c < 3; ++c)
            for (int32_t band = 0; band < kHuffmanAcBands; ++band)
                result |= HuffmanTable_buildFromProbs(tables.ac[p][c][band], model.acProbs[p][c][band],
                                                      tokenTreeMap, kTokenSymbols);
    }
    return result;
}

void HuffmanTables_release(HuffmanTables &tables) {
    // Tables that were never built in a zeroed context have `allocated` 0 and are passed over.
    auto release = [](HuffmanTable &table) {
        if (table.allocated > 0) HuffmanTable_release(table);
    };
    for (int32_t p = 0; p < 2; ++p) {
        release(tables.dc[p]);
        release(tables.run[p]);
        for (auto &tokenClass : tables.ac[p])
            for (HuffmanTable &table : tokenClass) release(table);
    }
}

} // namespace tavp6
