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
#include "decoder/frame_threads.h"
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
void readBoolTokens(BoolDecoder &reader, DecoderContext &context, const TokenFrame &frame,
                    CurrentMacroblock &macroblock) {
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
    static void read(DecoderContext &context, const TokenFrame &frame, CurrentMacroblock &macroblock) {
        readBoolTokens<kLzcnt>(context.readers.first, context, frame, macroblock);
    }
};
template <bool kLzcnt> struct SecondPartitionTokens {
    static constexpr bool kSeparate = true;
    static void read(DecoderContext &context, const TokenFrame &frame, CurrentMacroblock &macroblock) {
        readBoolTokens<kLzcnt>(context.readers.second, context, frame, macroblock);
    }
};
struct HuffmanTokens {
    static constexpr bool kSeparate = true;
    static void read(DecoderContext &context, const TokenFrame &frame, CurrentMacroblock &macroblock) {
        decodeCoefficientsHuffman(context.readers.huffman, context.huffman, frame, macroblock.coefficients,
                                  macroblock.rowsWritten);
    }
};

// What reconstruction reads of the frame being decoded into `current`.
ReconstructionFrame reconstructionFrame(const DecoderContext &context, const FrameBuffer &current) {
    ReconstructionFrame recon;
    recon.kernels = &context.kernels;
    recon.current = current.planes;
    recon.references[0] = current.planes;
    recon.references[1] = context.frames.slot[kPreviousFrame].planes;
    recon.references[2] = context.frames.slot[kGoldenFrame].planes;
    recon.stride = context.geometry.stride;
    recon.codedWidth = context.header.codedWidth;
    recon.codedHeight = context.header.codedHeight;
    recon.scratch = context.geometry.scratchOrigin;
    recon.edgeStrength = edgeFilterStrengthFor(context.header.quantizer);
    recon.prediction = context.header.prediction;
    recon.extendedBorder = kPictureBorder; // every decoded picture's (decodeFrame)
    return recon;
}

// A picture stored bottom-up has display row 0 in its last coded row: the
// block offsets of its first macroblock, luma and chroma.
int32_t lumaOriginOf(const FrameGeometry &geometry) {
    return geometry.flipSign < 0 ? (16 * geometry.mbRows - 1) * -geometry.stride : 0;
}
int32_t chromaOriginOf(const FrameGeometry &geometry) {
    return geometry.flipSign < 0 ? (8 * geometry.mbRows - 1) * (-geometry.stride / 2) : 0;
}

// Every macroblock in stream order, with the token reader of the frame.
template <typename Tokens>
void decodeMacroblocks(DecoderContext &context, const FrameBuffer &current, bool isKeyframe) {
    const KernelTable &kernels = context.kernels;
    const FrameGeometry &geometry = context.geometry;
    CurrentMacroblock &macroblock = context.macroblock;
    TokenFrame tokens;
    startTokenFrame(tokens, context.models.coefficients, context.kernels.zigzagToStorage, context.header.acQuant);
    const ReconstructionFrame recon = reconstructionFrame(context, current);
    const int32_t dcQuant = context.header.dcQuant;
    const bool prefetchWindows = referenceWindowsWorthPrefetching(recon);
    const int32_t lumaOrigin = lumaOriginOf(geometry);
    const int32_t chromaOrigin = chromaOriginOf(geometry);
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
            if (kReconstruct && prefetchWindows && hasVector) prefetchReferenceWindows(recon, macroblock, reference);
            Tokens::read(context, tokens, macroblock);
            if (kReconstruct && reference != 0 && !hasVector)
                kernels.prefetch8Rows(recon.references[reference][0] + offsets[1], geometry.stride);
            predictDc(context.blocks, macroblock.coefficients, reference, dcQuant);
            if constexpr (kReconstruct) reconstructMacroblock(recon, macroblock, mode, reference, row, column);
            clearWrittenCoefficients(macroblock.coefficients, macroblock.rowsWritten);
            advanceAboveIndex(context.blocks);
        }
    }
}

// Every macroblock, with the frame's rows shared out between the decoder's
// threads (frame_threads.h): this thread reads the tokens, row by row into
// the ring, and takes the other steps while it waits for a free slot. With
// one worker it also reads the modes in line, as on one thread: the worker
// has enough to do with reconstruction and the DCs.
template <typename Tokens>
void decodeMacroblocksInRows(DecoderContext &context, const FrameBuffer &current, bool isKeyframe) {
    DecoderThreads &threads = *context.threads;
    const FrameGeometry &geometry = context.geometry;
    FrameRows &rows = threads.frame;
    rows.context = &context;
    rows.recon = reconstructionFrame(context, current);
    rows.mbRows = geometry.mbRows;
    rows.mbCols = geometry.mbCols;
    rows.stride = geometry.stride;
    rows.lumaOrigin = lumaOriginOf(geometry);
    rows.chromaOrigin = chromaOriginOf(geometry);
    rows.dcQuant = context.header.dcQuant;
    rows.prefetchWindows = referenceWindowsWorthPrefetching(rows.recon);
    TokenFrame tokens;
    startTokenFrame(tokens, context.models.coefficients, context.kernels.zigzagToStorage, context.header.acQuant);
    // The workers predict the DCs, and with more than one of them they read
    // the modes where those have a partition of their own.
    const bool modesAhead = threads.workers > 1 && Tokens::kSeparate && !isKeyframe;
    MacroblockModeRecord intraRecord{};
    intraRecord.mode = Intra;
    // The tokens are read into the one macroblock of the context, as on one
    // thread, and what they wrote is copied into the ring.
    CurrentMacroblock &macroblock = context.macroblock;
    context.kernels.clearCoefficients(&macroblock.coefficients[0][0]);
    GatheredLine<MacroblockTokens> tokenCounts{};
    if (!isKeyframe) resetVectorKeys(context.vectorKeys);
    DecoderThreads_startFrame(threads, modesAhead);
    for (int32_t row = 0; row < geometry.mbRows; ++row) {
        DecoderThreads_awaitSlot(threads, row);
        const RingSlot &slot = DecoderThreads_slot(threads, row);
        int16_t(*coefficientRows)[8] = slot.coefficientRows;
        resetRowContexts(context.blocks);
        // The modes of a row in one pass before its tokens where the two
        // lie in different partitions (as on one thread).
        if (Tokens::kSeparate && !isKeyframe && !modesAhead) readModeRow(rows, row, slot.modes);
        const VectorKeyRow keys = vectorKeyRow(context.vectorKeys, row);
        for (int32_t column = 0; column < geometry.mbCols; ++column) {
            if (isKeyframe) {
                streamModes(slot.modes[column], intraRecord);
            } else if (!Tokens::kSeparate) {
                MacroblockModeRecord record;
                decodeMacroblockMode(context.readers.first, context.models, context.grid, keys,
                                     context.macroblock.previousMode, record, row, column);
                streamModes(slot.modes[column], record);
            }
            Tokens::read(context, tokens, macroblock);
            coefficientRows = storeCoefficientRows(tokenCounts[column], macroblock, coefficientRows, slot.coefficientRows);
            tokenCounts.storeAfter(slot.tokens, column, geometry.mbCols);
            clearWrittenCoefficients(macroblock.coefficients, macroblock.rowsWritten);
            advanceAboveIndex(context.blocks);
        }
        DecoderThreads_tokenRowRead(threads, row, !modesAhead);
    }
    DecoderThreads_finishFrame(threads);
}

// The macroblock loop of the decoder: on its threads, or on this one alone.
template <typename Tokens>
void decodeAllMacroblocks(DecoderContext &context, const FrameBuffer &current, bool isKeyframe) {
    if (context.threads)
        decodeMacroblocksInRows<Tokens>(context, current, isKeyframe);
    else
        decodeMacroblocks<Tokens>(context, current, isKeyframe);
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
            decodeAllMacroblocks<FirstPartitionTokens<true>>(context, current, isKeyframe);
        else
            decodeAllMacroblocks<FirstPartitionTokens<false>>(context, current, isKeyframe);
        break;
    case TokenSource::SecondPartition:
        context.readers.second = header.second;
        if (lzcnt)
            decodeAllMacroblocks<SecondPartitionTokens<true>>(context, current, isKeyframe);
        else
            decodeAllMacroblocks<SecondPartitionTokens<false>>(context, current, isKeyframe);
        break;
    case TokenSource::Huffman:
        HuffmanTokenReader_start(context.readers.huffman, header.huffman);
        decodeAllMacroblocks<HuffmanTokens>(context, current, isKeyframe);
        break;
    }

    // As a reference, the picture is read in place up to kPictureBorder
    // samples outside it.
    if constexpr (kReconstruct)
        extendPictureBorders(current.planes, current.stride, context.header.codedWidth, context.header.codedHeight);
    updateReferences(context, header.goldenRefresh);
    frameOut = current;
    return TAVP6_OK;
}

} // namespace tavp6
