// SPDX-License-Identifier: BSD-2-Clause
// The boolean encoder: writes the decisions that the decoder's boolean
// reader reads back. The low end of the interval is kept in `low` (24 bits
// of window plus the pending shift); a carry out of it ripples back into the
// bytes already written.
#pragma once

#include "encoder/byte_buffer.h"

namespace tavp6enc {

struct BoolEncoder {
    ByteBuffer *out;
    uint32_t low;
    int32_t range; // 128..256 between operations
    int32_t count; // shifts until the next byte is settled, minus 24
};

void BoolEncoder_start(BoolEncoder &e, ByteBuffer &out);
// A decision with probability `prob` (1..255) of a 0.
void BoolEncoder_encodeBool(BoolEncoder &e, int bit, uint32_t prob);
// The equiprobable operation: its own split and exactly one shift.
void BoolEncoder_encodeBit(BoolEncoder &e, int bit);
// `n` equiprobable bits, most significant first.
void BoolEncoder_encodeLiteral(BoolEncoder &e, uint32_t value, int n);
// Settles the interval so that whatever bytes follow, the reader decodes
// exactly the decisions written.
void BoolEncoder_finish(BoolEncoder &e);

} // namespace tavp6enc
