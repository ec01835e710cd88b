// SPDX-License-Identifier: BSD-2-Clause
// The layout of a fuzz input: a sequence of records, each one decode call.
//
//   byte 0   actions: bit 0 an extra byte follows the length; bit 1 reset the
//            decoder first; bit 2 free it and create a new one first; bit 3
//            that new decoder is flipped; bit 4 also call decode with a null
//            info first (it must refuse and change nothing); bit 5 pass a null
//            data pointer; bit 6 pass the length negated
//   byte 1   bits 0-2 the processor mask of a new decoder (kProcessorMasks);
//            bits 3-5 how the host's getBuffer answers during this call (0-3
//            a buffer; 4 an error code; 5 a positive value; 6 a handle
//            without a buffer; 7 a buffer without a handle); bit 6 a new
//            decoder's host gives no onFormatChange
//   bytes 2-3 frame length, little-endian
//   [1 byte] the extra byte, when bit 0 of the actions is set
//   frame    its bytes; the last record takes what is left
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tavp6/tavp6.h"

namespace tavp6::fuzz {

enum ActionBits : uint8_t {
    kHasExtra = 1,
    kResetFirst = 2,
    kRecreateFirst = 4,
    kFlipped = 8,
    kNullInfoFirst = 16,
    kNullData = 32,
    kNegativeSize = 64,
};

inline constexpr int32_t kProcessorMasks[8] = {
    TAVP6_CPU_ALL, TAVP6_CPU_PORTABLE, TAVP6_CPU_MMX, TAVP6_CPU_SSE,
    TAVP6_CPU_SSE2, TAVP6_CPU_AVX2, TAVP6_CPU_MMX | TAVP6_CPU_SSE, TAVP6_CPU_SSE2 | TAVP6_CPU_AVX2,
};

enum OptionBits : uint8_t {
    kNoFormatChange = 64,
};

struct FuzzRecord {
    uint8_t actions = 0;
    uint8_t options = 0;
    uint8_t extra = 0;
    const uint8_t *frame = nullptr;
    size_t size = 0;

    int32_t processorMask() const { return kProcessorMasks[options & 7]; }
    int hostAnswer() const { return (options >> 3) & 7; }
};

// Takes the next record off the front of the input; false when none is left.
inline bool takeRecord(const uint8_t *&data, size_t &size, FuzzRecord &record) {
    if (size < 4) return false;
    record.actions = data[0];
    record.options = data[1];
    size_t length = size_t{data[2]} | size_t{data[3]} << 8;
    data += 4;
    size -= 4;
    record.extra = 0;
    if ((record.actions & kHasExtra) && size > 0) {
        record.extra = data[0];
        ++data;
        --size;
    }
    if (length > size) length = size;
    record.frame = data;
    record.size = length;
    data += length;
    size -= length;
    return true;
}

inline void appendRecord(std::vector<uint8_t> &out, uint8_t actions, uint8_t options, const uint8_t *frame,
                         size_t size, uint8_t extra) {
    const size_t length = size > 0xffff ? 0xffff : size;
    out.push_back(actions);
    out.push_back(options);
    out.push_back(static_cast<uint8_t>(length));
    out.push_back(static_cast<uint8_t>(length >> 8));
    if (actions & kHasExtra) out.push_back(extra);
    out.insert(out.end(), frame, frame + length);
}

} // namespace tavp6::fuzz
