// SPDX-License-Identifier: BSD-2-Clause
// One compressed frame to one picture: header, setup, models, every
// macroblock in stream order, then the reference rotation.
#include "decoder/frame_driver.h"

#include "core/block_prediction.h"
#include "core/coefficient_model.h"
#include "core/dc_prediction.h"
#include "core/frame_header.h"
#include "core/keyframe_defaults.h"
#include "core/mode_model.h"
#include "core/picture_layout.h"
#include "core/mv_model.h"
#include "decoder/context.h"
#include "decoder/modes.h"
#include "decoder/tokens.h"
#include "dsp/edge_filter.h"

namespace tavp6 {

namespace {

// What a parsed header leaves in the decoder, whether it was accepted or
// rejected part-way.
void commitFrameHeader(DecoderContext &context, const FrameHeader &header) {
    context.header = header.stream;
    context.pending.sizeChanged |= header.sizeChanged;
    context.pending.formatChanged |= header.formatChanged;
}

void releaseUnfinishedFrame(DecoderContext &context) {
    FrameBuffer &current = context.frames.slot[kCurrentFrame];
    const FrameBuffer &previous = context.frames.slot[kPreviousFrame];
    const FrameBuffer &golden = context.frames.slot[kGoldenFrame];
    if (current.handle && current.handle != previous.handle && current.handle != golden.handle)
        releaseFrame(context, current);
    // The slot describes the previous picture again, as between frames.
    current = previous;
}

// The boolean-coded tokens of one macroblock from `reader`, in the form
// chosen at creation.
template <bool kLzcnt>
void readBoolTokens(BoolDecoder &reader, DecoderContext &context, const TokenFrame &frame) {
    CurrentMacroblock &macroblock = context.macroblock;
#if defined(TAVP6_HAVE_LZCNT_FORM)
    if constexpr (kLzcnt) {
        decodeCoefficientsBoolLzcnt(reader, frame, context.blocks, macroblock.coefficients, macroblock.rowsWritten);
        return;
    }
#endif
    decodeCoefficientsBool(reader, frame, context.blocks, macroblock.coefficients, macroblock.rowsWritten);
}
// The token sources of the macroblock loop: the frame's first partition, its
// second one, or its Huffman-coded one. read: the coefficient tokens of one
// macroblock; kSeparate: the tokens do not share the partition of the modes,
// whose row can then be read ahead of them.
template <bool kLzcnt> struct FirstPartitionTokens {
    static constexpr bool kSeparate = false;
    static void read(DecoderContext &context, const TokenFrame &frame) {
        readBoolTokens<kLzcnt>(context.readers.first, context, frame);
    }
};
template <bool kLzcnt> struct SecondPartitionTokens {
    static constexpr bool kSeparate = true;
    static void read(DecoderContext &context, const TokenFrame &frame) {
        readBoolTokens<kLzcnt>(context.readers.second, context, frame);
    }
};
struct HuffmanTokens {
    static constexpr bool kSeparate = true;
    static void read(DecoderContext &context, const TokenFrame &frame) {
        decodeCoefficientsHuffman(context.readers.huffman, context.huffman, frame,
                                  context.macroblock.coefficients, context.macroblock.rowsWritten);
    }
};

// Every macroblock in stream order, with the token reader of the frame.
template <typename Tokens>
void decodeMacroblocks(DecoderContext &context, const FrameBuffer &current, bool isKeyframe) {
    const KernelTable &kernels = context.kernels;
    const FrameGeometry &geometry = context.geometry;
    CurrentMacroblock &macroblock = context.macroblock;
    TokenFrame tokens;
    startTokenFrame(tokens, context.models.coefficients, context.kernels.zigzagToStorage, context.header.acQuant);
    ReconstructionFrame recon;
    recon.kernels = &kernels;
    recon.current = current.planes;
    recon.references[0] = current.planes;
    recon.references[1] = context.frames.slot[kPreviousFrame].planes;
    recon.references[2] = context.frames.slot[kGoldenFrame].planes;
    recon.stride = geometry.stride;
    recon.codedWidth = context.header.codedWidth;
    recon.codedHeight = context.header.codedHeight;
    recon.scratch = geometry.scratchOrigin;
    recon.edgeStrength = edgeFilterStrengthFor(context.header.quantizer);
    recon.prediction = context.header.prediction;
    recon.extendedBorder = kPictureBorder; // every decoded picture's (decodeFrame)
    const int32_t dcQuant = context.header.dcQuant;
    const bool prefetchWindows = referenceWindowsWorthPrefetching(recon);

    // A picture stored bottom-up has display row 0 in its last coded row.
    const int32_t lumaStride = current.stride;
    const bool flipped = geometry.flipSign < 0;
    const int32_t lumaOrigin = flipped ? (16 * geometry.mbRows - 1) * lumaStride : 0;
    const int32_t chromaOrigin = flipped ? (8 * geometry.mbRows - 1) * (lumaStride / 2) : 0;
    int32_t *offsets = macroblock.blockOffsets;
    // The token readers write into zeroed blocks; after each macroblock what
    // they wrote is cleared again.
    kernels.clearCoefficients(&macroblock.coefficients[0][0]);
    if (!isKeyframe) resetVectorKeys(context.vectorKeys);
    for (int32_t row = 0; row < geometry.mbRows; ++row) {
        resetRowContexts(context.blocks);

        // The modes of a row read in one pass before its tokens where the
        // two lie in different partitions: each loop is short and keeps
        // its own branches, which the processor predicts better than the
        // two interleaved.
        MacroblockModeRecord *const rowModes = context.rowModes;
        const VectorKeyRow keys = vectorKeyRow(context.vectorKeys, row);
        if (Tokens::kSeparate && !isKeyframe) {
            for (int32_t column = 0; column < geometry.mbCols; ++column)
                decodeMacroblockMode(context.readers.first, context.models, context.grid, keys,
                                     macroblock.previousMode, rowModes[column], row, column);
        }
        for (int32_t column = 0; column < geometry.mbCols; ++column) {
            placeMacroblockBlocks(offsets, row, column, geometry.stride, lumaOrigin, chromaOrigin);
            int32_t mode = Intra;
            if (!isKeyframe) {
                MacroblockModeRecord &record = rowModes[column];
                if (!Tokens::kSeparate)
                    decodeMacroblockMode(context.readers.first, context.models, context.grid, keys,
                                         macroblock.previousMode, record, row, column);
                mode = record.mode;
                for (int b = 0; b < 6; ++b) macroblock.blockVectors[b] = record.blockVectors[b];
            }
            // The reference samples of a macroblock with a vector are asked
            // for before its tokens only on large pictures
            // (referenceWindowsWorthPrefetching): on smaller ones the hints
            // cost more than they save. A zero-vector macroblock's rows are
            // hinted once its tokens are read.
            const int32_t reference = modeReference[mode];
            const bool hasVector = modeHasVector[mode];
            if (prefetchWindows && hasVector) prefetchReferenceWindows(recon, macroblock, reference);
            Tokens::read(context, tokens);
            if (reference != 0 && !hasVector)
                kernels.prefetch8Rows(recon.references[reference][0] + offsets[1], geometry.stride);
            predictDc(context.blocks, macroblock.coefficients, reference, dcQuant);
            reconstructMacroblock(recon, macroblock, mode, reference, row, column);
            clearWrittenCoefficients(macroblock.coefficients, macroblock.rowsWritten);
            advanceAboveIndex(context.blocks);
        }
    }
}

} // namespace

int32_t decodeFrame(DecoderContext &context, FrameBuffer &frameOut, const uint8_t *data,
                    int32_t size, const uint8_t *extra, int32_t extraSize) {
    FrameHeader header;
    const int32_t headerStatus = parseFrameHeader(header, context.header, data, size, extra, extraSize);
    commitFrameHeader(context, header);
    if (headerStatus < 0) return TAVP6_ERROR_HEADER;
    const bool isKeyframe = header.isKeyframe != 0;

    // Waiting for a keyframe comes first: after a keyframe whose re-size
    // failed (which released the references), inter frames change nothing.
    if (context.pending.needKeyframe && !isKeyframe) return TAVP6_SKIPPED;

    FrameBuffer &current = context.frames.slot[kCurrentFrame];
    const int32_t setupStatus = setupFrame(context, current, isKeyframe);
    if (setupStatus != TAVP6_OK) return setupStatus;

    BoolDecoder &first = context.readers.first;
    first = header.first;
    if (isKeyframe) {
        current.isKeyframe = 1;
        current.frameType = kKeyframeType;
        resetModelsForKeyframe(context.models);
    } else {
        current.isKeyframe = 0;
        current.frameType = kInterFrameType;
        updateModeModel(context.models.modes, first);
        updateMvModel(context.models.vectors, first);
        context.macroblock.previousMode = kModeBeforeFrame;
    }
    updateCoefficientModel(context.models.coefficients, first, isKeyframe, header.huffmanCoded != 0);
    if (header.huffmanCoded && HuffmanTables_build(context.huffman, context.models.coefficients) != 0) {
        releaseUnfinishedFrame(context);
        return TAVP6_ERROR_MEMORY;
    }

    resetFrameContexts(context.blocks);
    // The token reader of the frame, chosen once.
    const bool lzcnt = context.lzcntTokens != 0;
    switch (header.tokens) {
    case TokenSource::FirstPartition:
        if (lzcnt)
            decodeMacroblocks<FirstPartitionTokens<true>>(context, current, isKeyframe);
        else
            decodeMacroblocks<FirstPartitionTokens<false>>(context, current, isKeyframe);
        break;
    case TokenSource::SecondPartition:
        context.readers.second = header.second;
        if (lzcnt)
            decodeMacroblocks<SecondPartitionTokens<true>>(context, current, isKeyframe);
        else
            decodeMacroblocks<SecondPartitionTokens<false>>(context, current, isKeyframe);
        break;
    case TokenSource::Huffman:
        HuffmanTokenReader_start(context.readers.huffman, header.huffman);
        decodeMacroblocks<HuffmanTokens>(context, current, isKeyframe);
        break;
    }

    // As a reference, the picture is read in place up to kPictureBorder
    // samples outside it.
    extendPictureBorders(current.planes, current.stride, context.header.codedWidth, context.header.codedHeight);
    updateReferences(context, header.goldenRefresh);
    frameOut = current;
    return TAVP6_OK;
}

} // namespace tavp6
