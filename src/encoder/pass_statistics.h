// SPDX-License-Identifier: BSD-2-Clause
// The first pass's statistics: what it measured of every picture and what
// coding it cost, as bytes a host keeps between the passes.
//
// Layout (little-endian): a header of 32 bytes, "TAVP6ST1", then as 32-bit
// words the layout version (1), the coded width and height, the frame rate's
// numerator and denominator, and the size of a record (32); then one record
// per picture in presentation order: the bits of its frame (32 bits), its
// quantiser index (8), flags (8: 1 a keyframe, 2 another picture than the
// one before), the per mille of its macroblocks that are new (16), its cost
// alone and predicted (64 each), its intra and its still macroblocks (32
// each).
#pragma once

#include "encoder/byte_buffer.h"
#include "encoder/picture_measure.h"

namespace tavp6enc {

struct FirstPassFrame {
    PictureMeasure measure;
    int64_t bits;
    int32_t quantizer;
    bool keyframe;
    int32_t intraMacroblocks;
    int32_t stillMacroblocks;
};

struct StatisticsFormat {
    int32_t codedWidth, codedHeight;
    int32_t rateNumerator, rateDenominator;
};

// The header, once before the first record.
void PassStatistics_writeHeader(ByteBuffer &out, const StatisticsFormat &format);
void PassStatistics_writeFrame(ByteBuffer &out, const FirstPassFrame &frame);

// The number of records in bytes of this format, or -1 with `reason` set
// when they are not statistics of it.
int32_t PassStatistics_count(const uint8_t *bytes, int32_t size, const StatisticsFormat &format,
                             int32_t macroblocks, const char *&reason);
// Record i of statistics that PassStatistics_count accepted.
FirstPassFrame PassStatistics_frame(const uint8_t *bytes, int32_t i);

} // namespace tavp6enc
