// SPDX-License-Identifier: BSD-2-Clause
// All state of one decoder, in one zeroed 64-byte-aligned block: the parts
// each stage owns, composed. The stages' functions are declared in their
// own headers.
#pragma once

#include "common/bool_decoder.h"
#include "core/dc_prediction.h"
#include "core/frame_header.h"
#include "core/models.h"
#include "core/records.h"
#include "core/vector_prediction.h"
#include "decoder/frame_buffers.h"
#include "decoder/frame_geometry.h"
#include "decoder/frame_threads.h"
#include "decoder/huffman.h"
#include "decoder/tokens.h"
#include "dsp/kernels.h"
#include "tavp6/tavp6.h"

namespace tavp6 {

// What the next frames must do before they can decode.
struct PendingChanges {
    int32_t needKeyframe;  // inter frames are skipped
    int32_t sizeChanged;   // the re-size step runs
    int32_t formatChanged; // onFormatChange is called
};

// The readers of the frame being decoded. (The token reader's on a line of
// its own: on threads it writes it at every macroblock while a worker reads
// the modes with the first reader and the models beside it.)
struct FrameReaders {
    BoolDecoder first;              // first partition: models, modes, vectors (and tokens)
    alignas(64) BoolDecoder second; // the second partition of boolean-coded tokens
    HuffmanTokenReader huffman;
};

struct DecoderContext {
    TaVP6BufferCallbacks callbacks; // the host's, or the library pool's
    KernelTable kernels;
    int32_t lzcntTokens;         // the boolean token reader's LZCNT form (chosen at creation)

    PendingChanges pending;
    StreamHeader header;
    FrameReaders readers;
    ProbabilityModels models;
    HuffmanTables huffman;

    FrameGeometry geometry;
    MacroblockGrid grid;
    VectorKeyRows vectorKeys;
    // (On lines of their own: the token reader writes its neighbours'
    // contexts at every block, and a worker reading the modes reads the
    // grid and vector keys before them at every macroblock.)
    alignas(64) BlockContexts blocks;
    CurrentMacroblock macroblock;
    MacroblockModeRecord *rowModes; // one row's, mbCols entries (a frame array)

    ReferenceFrames frames;
    FrameBufferPool pool;

    DecoderThreads *threads; // null: every frame on the calling thread alone
};

} // namespace tavp6
