// SPDX-License-Identifier: BSD-2-Clause
#include "files/byte_source.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tavp6tool {
namespace {

// Keeps one forward cursor over either a memory block or a stdio stream; a null file pointer
// selects the memory branch in read, skip and take. The position moves by the bytes actually
// delivered or passed over, and what is left in memory or in a seekable file is measured from it.
// Input ends with a short count, and readError tells a failed read from a plain end.
constexpr size_t kGrowthStep = size_t(1) << 20;

} // namespace

void ByteSource_fromMemory(ByteSource &source, const uint8_t *data, size_t size) {
    source = ByteSource{};
    source.memory = data;
    source.memorySize = size;
    source.totalSize = size;
    source.seekable = true;
}

void ByteSource_fromFile(ByteSource &source, FILE *file) {
    source = ByteSource{};
    source.file = file;
    struct stat status;
    if (fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode)) {
        source.totalSize = uint64_t(status.st_size);
        source.seekable = true;
    }
}

void ByteSource_close(ByteSource &source) {
    // Standard input stays open. Once the pointer is null, a file source behaves as an empty
    // memory block, so later reads give 0 bytes.
    if (source.file != nullptr && source.file != stdin)
        std::fclose(source.file);
    source.file = nullptr;
}

size_t ByteSource_read(ByteSource &source, uint8_t *to, size_t size) {
    size_t got = 0;
    if (source.file == nullptr) {
        // Clamping the position to the size keeps this unsigned subtraction from wrapping.
        const uint64_t left = source.memorySize - std::min(source.position, source.memorySize);
        got = size_t(std::min<uint64_t>(size, left));
        if (got > 0)
            std::memcpy(to, source.memory + source.position, got);
    } else if (size > 0) {
        got = std::fread(to, 1, size, source.file);
        // A short fread can also mean the end of the input, so ferror decides. The first error is
        // kept, and EIO stands in for an errno of 0.
        if (got < size && std::ferror(source.file) != 0 && source.readError == 0)
            source.readError = errno != 0 ? errno : EIO;
    }
    source.position += got;
    return got;
}

uint64_t ByteSource_skip(ByteSource &source, uint64_t size) {
    if (source.file == nullptr) {
        const uint64_t left = source.memorySize - std::min(source.position, source.memorySize);
        const uint64_t skipped = std::min(size, left);
        source.position += skipped;
        return skipped;
    }
    if (source.seekable && size > 0) {
        // Never past the end, so that the position stays true.
        const uint64_t left = source.totalSize - std::min(source.position, source.totalSize);
        const uint64_t skipped = std::min(size, left);
        // When the seek fails, control falls through to the loop below, which consumes the bytes
        // as it does for a pipe.
        if (fseeko(source.file, off_t(skipped), SEEK_CUR) == 0) {
            source.position += skipped;
            return skipped;
        }
    }
    uint8_t scratch[1 << 14];
    uint64_t skipped = 0;
    while (skipped < size) {
        const size_t want = size_t(std::min<uint64_t>(sizeof scratch, size - skipped));
        const size_t got = ByteSource_read(source, scratch, want);
        skipped += got;
        if (got < want)
            break;
    }
    return skipped;
}

const uint8_t *ByteSource_take(ByteSource &source, uint64_t size, std::vector<uint8_t> &storage,
                               uint64_t &got) {
    if (source.file == nullptr) {
        const uint64_t left = source.memorySize - std::min(source.position, source.memorySize);
        got = std::min(size, left);
        const uint8_t *start = source.memory + std::min(source.position, source.memorySize);
        source.position += got;
        return start;
    }
    storage.clear();
    got = 0;
    while (got < size) {
        // The first step is at most 1 MiB, and later ones at most double the buffer: 5 MiB arrive
        // in steps of 1, 1, 2 and 1 MiB.
        const size_t step = size_t(std::min<uint64_t>(size - got, std::max(kGrowthStep, size_t(got))));
        storage.resize(size_t(got) + step);
        const size_t read = ByteSource_read(source, storage.data() + got, step);
        got += read;
        if (read < step)
            break;
    }
    // Drops the part a short read left unfilled.
    storage.resize(size_t(got));
    return storage.data();
}

} // namespace tavp6tool
