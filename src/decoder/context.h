// SPDX-License-Identifier: BSD-2-Clause
// All state of one decoder, in one zeroed 64-byte-aligned block.
#pragma once

#include "bitstream/bit_reader.h"
#include "bitstream/bool_decoder.h"
#include "bitstream/huffman.h"
#include "common.h"
#include "decoder/frame_buffer.h"
#include "macroblock/records.h"
#include "models/models.h"
#include "recon/kernels.h"
#include "tavp6/tavp6.h"

namespace tavp6 {

struct DecoderContext;

using ParseFrameHeaderFn = int32_t (*)(DecoderContext &context, const uint8_t *data, int32_t size,
                                       const uint8_t *extra, int32_t extraSize,
                                       int32_t *goldenRefresh, int32_t *isKeyframe);
using ContextStageFn = void (*)(DecoderContext &context);
using CoefficientStageFn = int32_t (*)(DecoderContext &context);

struct DecoderContext {
    // stage slots
    ContextStageFn decodeMacroblockCoefficients; // chosen per frame by the header parser
    ContextStageFn resetModelsForKeyframe;
    ContextStageFn updateMvModel;
    CoefficientStageFn updateCoefficientModel; // 0, or -5 when a Huffman table cannot grow
    ParseFrameHeaderFn parseFrameHeader;

    TaVP6BufferCallbacks callbacks;
    KernelTable kernels;

    // Huffman state
    BitReader huffmanReader;
    HuffmanTable huffmanAcTables[2][3][kHuffmanAcBands]; // [plane class][token class][band]
    HuffmanTable huffmanDcTables[2];
    HuffmanTable huffmanRunTables[2];
    int32_t zeroDcBlocksLeft[2];
    int32_t dcOnlyBlocksLeft[2];

    // frame flags
    int32_t huffmanCoded;
    int32_t needKeyframe;
    int32_t sizeChanged;
    int32_t formatChanged;

    ReferenceFrames frames;

    BoolDecoder mainDecoder;
    BoolDecoder coefficientDecoder;
    BoolDecoder *activeCoefficientDecoder;

    uint8_t *scratchBase;
    uint8_t *scratchOrigin;

    int32_t versionByte;
    int32_t streamVersion;


    FrameBufferPool pool;

    int32_t codedWidth;
    int32_t codedHeight;
    int32_t displayWidth;
    int32_t displayHeight;

    int32_t stride; // signed: negative when stored bottom-up
    int32_t paddedHeight;
    int32_t borderY;
    int32_t borderX;

    int32_t blockOffsets[6];

    int32_t mbCols;
    int32_t mbRows;
    int32_t flipSign;
    int32_t blockRowOrder[2];

    int32_t quantizer;
    int32_t dcQuant;
    int32_t acQuant;

    BlockContext leftContexts[4];
    int32_t aboveEntryIndex[6];
    int16_t lastDc[4][4]; // [plane][reference number]
    BlockContext *aboveContexts;

    MacroblockInfo *macroblockInfo;
    int32_t previousMode;

    alignas(16) int16_t coefficients[6][64];

    CoefficientModel coefficientModel;
    uint8_t zigzagToStorage[64];
    ModeModel modeModel;
    MvModel mvModel;

    MotionVector blockVectors[6];
    MotionVector nearestVector;
    MotionVector nearVector;
    int32_t nearestPosition;

    int32_t profile;
    int32_t useLoopFilter;
    int32_t bicubicTapSet;
    int32_t interpolationMode;
    int32_t bicubicVectorLimit;
    int32_t bicubicVarianceLimit;
};

// Aligned allocation: the only memory functions of the library.
void *alignedAlloc(int32_t size, int32_t alignment);
void *alignedRealloc(void *block, int32_t size, int32_t alignment);
void alignedFree(void *block);
// The allocation the decoder uses: alignment 64, sizes above 0x7FFFFFEF refused.
void *allocateBlock(uint64_t size);

template <typename T> inline void freeBlock(T *&pointer) {
    alignedFree(pointer);
    pointer = nullptr;
}

DecoderContext *createContext(const TaVP6BufferCallbacks *callbacks, int32_t flipped,
                              int32_t processorMask);
int32_t destroyContext(DecoderContext *context);
int32_t checkPictureSize(int32_t width, int32_t height);
int32_t resizeFrame(DecoderContext &context);
int32_t allocateFrameArrays(DecoderContext &context);
void freeFrameArrays(DecoderContext &context);
void fillKernelTable(DecoderContext &context, uint32_t features);
void buildZigzagToStorage(DecoderContext &context);

int32_t decodeFrame(DecoderContext &context, FrameBuffer &frameOut, const uint8_t *data,
                    int32_t size, const uint8_t *extra, int32_t extraSize);

// Stages
int32_t parseFrameHeader(DecoderContext &context, const uint8_t *data, int32_t size,
                         const uint8_t *extra, int32_t extraSize, int32_t *goldenRefresh,
                         int32_t *isKeyframe);
void setQuantizer(DecoderContext &context, int32_t q);
void resetModelsForKeyframe(DecoderContext &context);
void buildScanOrder(DecoderContext &context);
void updateModeModel(DecoderContext &context);
void updateMvModel(DecoderContext &context);
int32_t updateCoefficientModel(DecoderContext &context);
// Builds the Huffman tables a frame can read (DC, run, and AC of bands 0 to 3):
// 0, or -1 when a table's storage could not grow.
int32_t buildFrameHuffmanTables(DecoderContext &context);
void releaseHuffmanTables(DecoderContext &context);

int32_t decodeMacroblockMode(DecoderContext &context, int32_t row, int32_t column);
int32_t findVectorCandidates(DecoderContext &context, int32_t row, int32_t column,
                             int32_t reference);
void decodeMotionVector(DecoderContext &context, MotionVector &out);
void decodeFourVectors(DecoderContext &context, int32_t row, int32_t column);

void decodeCoefficientsBool(DecoderContext &context);
void decodeCoefficientsHuffman(DecoderContext &context);

void resetFrameContexts(DecoderContext &context);
void resetRowContexts(DecoderContext &context);
void predictDc(DecoderContext &context, int32_t reference);
void advanceAboveIndex(DecoderContext &context);

void reconstructMacroblock(DecoderContext &context, int32_t mode, int32_t reference, int32_t row,
                           int32_t column);
void filterBlockEdge(uint8_t *edgeStart, int32_t acrossStep, int32_t alongStep, int32_t strength);
int32_t limitCorrection(int32_t f, int32_t strength);

// The zig-zag scan: position i of the scan, counted as 8 x row + column.
extern const uint8_t zigzagScan[64];
extern const uint8_t coefficientBand[64];

} // namespace tavp6
