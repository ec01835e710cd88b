// SPDX-License-Identifier: BSD-2-Clause
// The bytes of an input read front to back: from a file or a pipe through a
// buffer, or from memory.  Nothing is read twice, so standard input works
// and memory stays bounded whatever the size of the input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tavp6tool {

struct ByteSource {
    FILE *file = nullptr;             // a file or pipe, or
    const uint8_t *memory = nullptr;  // bytes in memory
    uint64_t memorySize = 0;
    uint64_t position = 0;  // bytes consumed so far
    uint64_t totalSize = 0; // 0 when unknown (a pipe)
    bool seekable = false;
    int readError = 0; // errno of a failed read, 0 when none
};

void ByteSource_fromMemory(ByteSource &source, const uint8_t *data, size_t size);
// Takes over `file` (standard input included); ByteSource_close closes it.
void ByteSource_fromFile(ByteSource &source, FILE *file);
void ByteSource_close(ByteSource &source);

// Copies up to `size` bytes; fewer at the end of the input or on an error.
size_t ByteSource_read(ByteSource &source, uint8_t *to, size_t size);
// Passes over up to `size` bytes; returns how many there were.
uint64_t ByteSource_skip(ByteSource &source, uint64_t size);
// The next `size` bytes, or as many as there are (`got`): in memory they are
// not copied; otherwise they land in `storage`, which grows only as the data
// arrives, so a size field cannot make it allocate more than the input holds.
const uint8_t *ByteSource_take(ByteSource &source, uint64_t size, std::vector<uint8_t> &storage,
                               uint64_t &got);

} // namespace tavp6tool
