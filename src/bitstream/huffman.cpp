// SPDX-License-Identifier: BSD-2-Clause
// Huffman codes built from the coefficient probability trees, and their
// two-level lookup tables.
#include "bitstream/huffman.h"

#include "decoder/aligned_alloc.h"

namespace tavp6 {

// Probability:          0   1   2   3   4   5   6   7   8   9  10
const uint8_t tokenTreeMap[kTokenSymbols - 1][2] = {
    {13, 14}, {11, 0}, {1, 15}, {16, 18}, {2, 17}, {3, 4},
    {19, 20}, {5, 6},  {21, 22}, {7, 8},  {9, 10},
};

// Probability:        0   1   2   3   4   5   6   7
const uint8_t runTreeMap[kRunSymbols - 1][2] = {
    {10, 13}, {11, 12}, {0, 1}, {2, 3}, {14, 8}, {15, 16}, {4, 5}, {6, 7},
};

namespace {

// A length of 0 marks a slot as free while a level is filled. The codes from deriveHuffmanCodes
// form a full binary tree, so they leave no slot of a finished level empty.
constexpr HuffmanEntry kEmptyEntry = {-1, 0};

// Makes room for `count` more entries; the storage grows by whole steps and
// keeps its contents.
bool reserveEntries(HuffmanTable &table, int32_t count) {
    // The count goes up before the storage exists. After a failure it overstates the table, but
    // the old block is still owned by it, and buildHuffmanCode then releases the whole table.
    table.used += count;
    // A primary table of 512 entries fills the first step exactly, so the first secondary table
    // takes the storage to 1024 entries and may move it.
    while (table.used > table.allocated) {
        const int32_t grown = table.allocated + kHuffmanGrowEntries;
        void *storage = alignedRealloc(table.entries,
                                       grown * static_cast<int32_t>(sizeof(HuffmanEntry)), 64);
        if (!storage) return false;
        table.entries = static_cast<HuffmanEntry *>(storage);
        table.allocated = grown;
    }
    return true;
}

// One level of the lookup: the codes whose first prefixLength bits are
// `prefix`, looked up by their next `width` bits. Start index, or -1.
int32_t buildLookupLevel(HuffmanTable &table, const HuffmanCodeWord *codes, int32_t n,
                         uint32_t prefix, int32_t prefixLength, int32_t width) {
    // The level is remembered by index, since an index stays valid when the storage moves.
    const int32_t start = table.used;
    const int32_t size = 1 << width;
    if (!reserveEntries(table, size)) return -1;
    HuffmanEntry *level = table.entries + start;
    for (int32_t i = 0; i < size; ++i) level[i] = kEmptyEntry;

    for (int32_t symbol = 0; symbol < n; ++symbol) {
        const HuffmanCodeWord code = codes[symbol];
        // Codes that end at or before this level, or that branch off elsewhere, do not belong
        // here. The length test comes first so that the shift count is positive.
        if (code.length <= prefixLength || (code.bits >> (code.length - prefixLength)) != prefix)
            continue;
        const int32_t remaining = code.length - prefixLength;
        const uint32_t rest = code.bits & ((1u << remaining) - 1);
        if (remaining <= width) {
            // A code shorter than the index owns every slot that begins with it. With width 9, the
            // code 101 starts at 5 << 6 = 320 and fills the 64 slots 320 to 383.
            const int32_t first = static_cast<int32_t>(rest << (width - remaining));
            const int32_t span = 1 << (width - remaining);
            for (int32_t i = first; i < first + span; ++i) {
                // A taken slot means that two codes overlap, so the set is not prefix-free and the
                // build fails.
                if (level[i].length != 0) return -1;
                level[i] = {static_cast<int16_t>(symbol), static_cast<int16_t>(remaining)};
            }
        } else {
            // The code continues past this level, so its first `width` bits pick a slot that will
            // lead to a secondary table. An 11-bit code at width 9 leaves subWidth 2, stored as
            // length -2.
            HuffmanEntry &root = level[rest >> (remaining - width)];
            if (root.length > 0) return -1; // a shorter code owns the prefix
            const int32_t subWidth = remaining - width;
            // Several long codes can share the slot; the widest need wins, so the secondary table
            // can hold the longest of them.
            if (subWidth > -root.length) root.length = static_cast<int16_t>(-subWidth);
        }
    }

    // Secondary tables are built only after all codes are placed, when the widths are final.
    // Entries are reached through table.entries because `level` may point to old storage after a
    // recursive call.
    for (int32_t i = 0; i < size; ++i) {
        int32_t subWidth = -table.entries[start + i].length;
        if (subWidth <= 0) continue;
        // Anything longer than the cap would go to a further level. Twelve symbols give codes of
        // at most 11 bits, so a 9-bit primary table needs just one secondary level of at most 2
        // bits.
        if (subWidth > width) subWidth = width;
        table.entries[start + i].length = static_cast<int16_t>(-subWidth);
        const int32_t subStart =
            buildLookupLevel(table, codes, n, (prefix << width) | static_cast<uint32_t>(i),
                             prefixLength + width, subWidth);
        if (subStart < 0) return -1;
        // The storage may have moved while the secondary table was built.
        table.entries[start + i].value = static_cast<int16_t>(subStart);
    }
    return start;
}

int32_t failBuild(HuffmanTable &table) {
    releaseHuffmanTable(table);
    return -1;
}

} // namespace

int32_t compareHuffmanNodes(const HuffmanNode &a, const HuffmanNode &b) {
    // Symbols differ by at most 11, so a weight difference of 1, scaled to 16, outweighs them.
    // With equal weights, symbols 3 and 5 give -3 + 5 = 2, which puts 5 first. The 64-bit
    // arithmetic keeps the sign right for all 32-bit weights, and the clamps preserve it.
    const int64_t order = (static_cast<int64_t>(a.count) - static_cast<int64_t>(b.count)) * 16 -
                          a.symbol + b.symbol;
    if (order > INT32_MAX) return INT32_MAX;
    if (order < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(order);
}

void releaseHuffmanTable(HuffmanTable &table) {
    freeBlock(table.entries);
    table.used = 0;
    table.allocated = 0;
}

// For weights 1, 1, 2 the sort gives symbols 1, 0, 2. Merging the first two makes a node of weight
// 2, placed before symbol 2, and the root lands in record 4. The walk then yields 00 for symbol 1,
// 01 for symbol 0 and 1 for symbol 2.
int32_t deriveHuffmanCodes(HuffmanNode *nodes, int32_t n, HuffmanCodeWord *codes) {
    // A single symbol would be the root itself and get a code of no bits; the upper bound protects
    // the fixed stack below.
    if (n < 2 || n > kMaxHuffmanSymbols) return -1;
    uint64_t sum = 0;
    for (int32_t i = 0; i < n; ++i) {
        nodes[i].symbol = static_cast<int16_t>(i);
        nodes[i].firstChild = -2;
        sum += nodes[i].count;
    }
    // The root's weight is this sum, so the limit also keeps the 32-bit additions of the merge
    // from wrapping.
    if (sum >= (uint64_t{1} << 31)) return -1;

    // The order is strict and total, so this small insertion sort gives the
    // same result as any other sort.
    for (int32_t i = 1; i < n; ++i) {
        const HuffmanNode node = nodes[i];
        int32_t j = i;
        for (; j > 0 && compareHuffmanNodes(node, nodes[j - 1]) < 0; --j) nodes[j] = nodes[j - 1];
        nodes[j] = node;
    }

    // Merge the two lightest records; the new node goes in front of every
    // record of equal or greater weight.
    for (int32_t i = 0, position = n; i < 2 * n - 2; i += 2, ++position) {
        const HuffmanNode inner = {-1, static_cast<int16_t>(i), nodes[i].count + nodes[i + 1].count};
        int32_t j = position;
        for (; j > 0 && nodes[j - 1].count >= inner.count; --j) nodes[j] = nodes[j - 1];
        nodes[j] = inner;
    }

    // Walk from the root (record 2n-2): firstChild with bit 0, the next record with bit 1.
    for (int32_t i = 0; i < n; ++i) codes[i] = {0, 0};
    struct Pending {
        int32_t record;
        HuffmanCodeWord code;
    };
    // Each inner node replaces one pending record by two, so at most n records wait at once.
    Pending stack[2 * kMaxHuffmanSymbols];
    int32_t depth = 0;
    stack[depth++] = {2 * n - 2, {0, 0}};
    while (depth > 0) {
        // Taken by value, because the pushes below overwrite this stack slot.
        const Pending top = stack[--depth];
        const HuffmanNode &node = nodes[top.record];
        if (node.symbol >= 0) {
            codes[node.symbol] = top.code;
            continue;
        }
        const uint32_t bits = top.code.bits << 1;
        const int32_t length = top.code.length + 1;
        stack[depth++] = {node.firstChild, {bits, length}};
        stack[depth++] = {node.firstChild + 1, {bits | 1u, length}};
    }
    return 0;
}

int32_t buildHuffmanCode(HuffmanTable &table, HuffmanNode *nodes, int32_t n) {
    HuffmanCodeWord codes[kMaxHuffmanSymbols];
    // The codes are complete before the table is touched; a failure here still releases the
    // storage of an earlier build.
    if (deriveHuffmanCodes(nodes, n, codes) < 0) return failBuild(table);
    // Storage from an earlier build is kept and overwritten. A table used for the first time must
    // have null entries and zero counts.
    table.used = 0;
    if (buildLookupLevel(table, codes, n, 0, 0, kHuffmanLookupBits) < 0) return failBuild(table);
    return 0;
}

namespace {

// The symbol weights of a probability tree, in nodes[0..n-1].count.
void weighTreeSymbols(HuffmanNode *nodes, const uint8_t *probs, const uint8_t (*treeMap)[2], int32_t n) {
    uint32_t count[2 * kMaxHuffmanSymbols] = {};
    count[n] = 256;
    for (int32_t i = 0; i < n - 1; ++i) {
        const uint32_t parent = count[n + i];
        // Both products round down, so some weight can vanish: probability 128 splits 256 into 128
        // and 127.
        const uint32_t branch0 = (parent * probs[i]) >> 8;
        const uint32_t branch1 = (parent * (255u - probs[i])) >> 8;
        // A minimum of 1 gives even the least likely symbol a code and meets the merge's need for
        // positive weights.
        count[treeMap[i][0]] = branch0 ? branch0 : 1;
        count[treeMap[i][1]] = branch1 ? branch1 : 1;
    }
    for (int32_t i = 0; i < n; ++i) nodes[i].count = count[i];
}

} // namespace

int32_t huffmanCodesFromProbs(const uint8_t *probs, const uint8_t (*treeMap)[2], int32_t n,
                              HuffmanCodeWord *codes) {
    // This check must come before the weighing, whose arrays are sized for kMaxHuffmanSymbols.
    if (n < 2 || n > kMaxHuffmanSymbols) return -1;
    HuffmanNode nodes[2 * kMaxHuffmanSymbols];
    weighTreeSymbols(nodes, probs, treeMap, n);
    return deriveHuffmanCodes(nodes, n, codes);
}

int32_t buildHuffmanTableFromProbs(HuffmanTable &table, const uint8_t *probs,
                                   const uint8_t (*treeMap)[2], int32_t n) {
    if (n < 2 || n > kMaxHuffmanSymbols) return failBuild(table);
    HuffmanNode nodes[2 * kMaxHuffmanSymbols];
    weighTreeSymbols(nodes, probs, treeMap, n);
    return buildHuffmanCode(table, nodes, n);
}

int32_t decodeHuffmanSymbol(const HuffmanTable &table, BitReader &reader) {
    // The reader's position is passed by reference, so the lookup itself moves the reader past the
    // code.
    return lookupHuffmanSymbol(table.entries, reader.start, readerSize(reader), reader.bitPosition);
}

int32_t buildFrameHuffmanTables(HuffmanTables &tables, const CoefficientModel &model) {
    int32_t result = 0;
    for (int32_t p = 0; p < 2; ++p) {
        // Results are 0 or -1, so OR keeps any failure while the remaining tables are still built.
        result |= buildHuffmanTableFromProbs(tables.dc[p], model.dcProbs[p], tokenTreeMap, kTokenSymbols);
        result |= buildHuffmanTableFromProbs(tables.run[p], model.runProbs[p], runTreeMap, kRunSymbols);
        for (int32_t c = 0; c < 3; ++c)
            for (int32_t band = 0; band < kHuffmanAcBands; ++band)
                result |= buildHuffmanTableFromProbs(tables.ac[p][c][band], model.acProbs[p][c][band],
                                                     tokenTreeMap, kTokenSymbols);
    }
    return result;
}

void releaseHuffmanTables(HuffmanTables &tables) {
    auto release = [](HuffmanTable &table) {
        // Tables without storage are passed over, so a partly built set or a repeated call is
        // handled too.
        if (table.allocated > 0) releaseHuffmanTable(table);
    };
    for (int32_t p = 0; p < 2; ++p) {
        release(tables.dc[p]);
        release(tables.run[p]);
        for (auto &tokenClass : tables.ac[p])
            for (HuffmanTable &table : tokenClass) release(table);
    }
}

} // namespace tavp6
