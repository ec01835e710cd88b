// Huffman codes derived from the coefficient probabilities, compiled for lookup.
#pragma once

#include "common.h"

namespace tavp6 {

struct HuffmanEntry {
    int16_t value;  // symbol, or start index of a secondary table
    int16_t length; // > 0 code bits at this level, < 0 secondary width, 0 empty
};

struct HuffmanTable {
    HuffmanEntry *entries; // primary table followed by the secondary tables
    int32_t lookupBits;    // width of the primary lookup, 9
    int32_t used;          // entries in use
    int32_t allocated;     // entries the storage can hold
};

} // namespace tavp6
