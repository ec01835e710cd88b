// SPDX-License-Identifier: BSD-2-Clause
// The decoder's own threads, and the rows of a frame shared between them and
// the calling thread. A macroblock's pixels depend only on its own mode,
// vectors and coefficients and on the reference pictures, so the entropy
// side (modes and vectors, tokens, DC prediction: each serial by nature)
// hands finished rows to reconstruction, which takes any number of rows at
// once. The calling thread reads the tokens; the workers read the modes and
// vectors ahead of it where they have a partition of their own, predict the
// DCs of the rows whose tokens are read (the token reader needs only
// whether a neighbour's coded DC is zero, not its prediction), and
// reconstruct rows whose DCs are predicted; the calling thread takes those
// steps too while it waits, and after the last row. Rows pass through a
// ring of kRingRowsPerThread rows per thread.
//
// The work is taken row by row, each step claimed by one thread with a
// compare-and-swap on a word that holds the frame's number, the number of
// rows and the next row: a thread that looked at the word of a finished
// frame can never claim a row of the next one. Which thread takes a row
// never changes what is written for it.
#pragma once

#include <atomic>

#include "common/bool_decoder.h"
#include "core/block_prediction.h"
#include "core/dc_prediction.h"
#include "core/records.h"
#include "core/vector_prediction.h"

#if !defined(__EMSCRIPTEN__) || defined(__EMSCRIPTEN_PTHREADS__)
#define TAVP6_DECODER_THREADS 1
#include <pthread.h>
#else
// (A WebAssembly module without threads decodes on the calling thread.)
#define TAVP6_DECODER_THREADS 0
#endif

namespace tavp6 {

struct DecoderContext;

// Whether the macroblock loops reconstruct: not in the benchmark's copy of
// the library that times the entropy side alone.
#if defined(TAVP6_ENTROPY_ONLY)
inline constexpr bool kReconstruct = false;
#else
inline constexpr bool kReconstruct = true;
#endif

// The most threads a decoder runs (the caller's included), and the most
// that `threads` 0 chooses.
inline constexpr int32_t kMaxDecoderThreads = 64;
inline constexpr int32_t kAutomaticThreadLimit = 8;
inline constexpr int32_t kRingRowsPerThread = 2;
inline constexpr int32_t kMaxRingRows = kRingRowsPerThread * kMaxDecoderThreads;
// Rows of modes read ahead of the tokens, at most.
inline constexpr int32_t kModeRingRows = 4;

// One macroblock in the ring, as the entropy side leaves it: its mode, the
// reference and block vectors, and how many rows of eight coefficients of
// each block it wrote (at least 1). The rows themselves (the coded DCs,
// dequantised predictions once the row's DCs are predicted) follow one
// another in the ring row's coefficient rows, block
// after block and macroblock after macroblock: a ring row holds only what
// the token reader wrote, so that little passes from thread to thread.
struct MacroblockWork {
    MotionVector blockVectors[6];
    int8_t mode;
    int8_t reference;
    uint8_t rowsWritten[6];
};

// The most coefficient rows of one macroblock: six blocks of eight rows.
inline constexpr int32_t kMacroblockCoefficientRows = 6 * 8;

// What the threads of one frame share, set by the calling thread before the
// frame's rows are handed out.
struct FrameRows {
    DecoderContext *context;
    ReconstructionFrame recon; // its scratch is the calling thread's; workers use their own
    MacroblockWork *ring;             // ringRows x mbCols
    int16_t (*coefficientRows)[8];    // ringRows x mbCols x kMacroblockCoefficientRows
    MacroblockModeRecord *modeRing;   // kModeRingRows x mbCols: modes read ahead of the tokens
    int32_t mbRows;
    int32_t mbCols;
    int32_t stride;       // signed luma stride
    int32_t lumaOrigin;   // block offsets of display row 0 (bottom-up pictures)
    int32_t chromaOrigin;
    int32_t dcQuant;
    bool prefetchWindows; // referenceWindowsWorthPrefetching
};

struct DecoderThreads;

// What a worker thread starts with.
struct WorkerStart {
    DecoderThreads *threads;
    int32_t number; // 1 to workers (0 is the calling thread)
};

struct DecoderThreads {
    int32_t workers;  // threads started besides the caller
    int32_t ringRows; // kRingRowsPerThread x (workers + 1)
#if TAVP6_DECODER_THREADS
    pthread_t handles[kMaxDecoderThreads];
#endif
    WorkerStart starts[kMaxDecoderThreads];
    std::atomic<bool> stopping;
    uint32_t frameNumber;
    // (Each group on a cache line of its own: every thread looks at the
    // progress count while it waits.)
    alignas(64) std::atomic<uint32_t> progress; // counts every step taken, so that a waiting thread sees news
    std::atomic<int32_t> sleepers;              // threads asleep waiting for progress to change
    // Claim words (frame number << 32 | rows << 16 | next row): the next
    // mode row to read (rows 0 where the modes are read with the tokens),
    // the next row whose DCs to predict and the next row to reconstruct.
    alignas(64) std::atomic<uint64_t> modeClaim;
    std::atomic<uint64_t> dcClaim;
    std::atomic<uint64_t> rowClaim;
    std::atomic<int32_t> modeRowsRead;
    std::atomic<int32_t> tokenRowsRead;
    std::atomic<int32_t> dcRowsPredicted;
    std::atomic<int32_t> rowsReconstructed;
    // Per ring slot: the first row that may use it (its previous row is
    // reconstructed).
    std::atomic<int32_t> slotFreeFor[kMaxRingRows];
    alignas(64) FrameRows frame;
    // The DC prediction's own neighbour contexts (the token reader keeps
    // those of the context), passed from row to row with dcRowsPredicted.
    BlockContexts dcBlocks;
    // Frame arrays of the re-size step: the rings, the DC contexts' above
    // array and the workers' scratch.
    MacroblockWork *ring;
    int16_t (*coefficientRows)[8];
    MacroblockModeRecord *modeRing;
    uint8_t *scratchBase;     // workers x kScratchRows x |stride|
    int32_t scratchBytes;     // of one worker
    int32_t scratchRowOffset; // row 0 of a worker's scratch (its last row when stored bottom-up)
};

// The threads that `threads` asks for: 0 one per processor this process may
// run on, up to kAutomaticThreadLimit; otherwise as given (1 to
// kMaxDecoderThreads; 1 where the build has no threads).
int32_t decoderThreadCount(int32_t threads);
// A zeroed block with `count` - 1 started workers, idle; null when memory
// or a thread is refused (nothing then runs or is held).
DecoderThreads *DecoderThreads_start(int32_t count);
// Ends and joins the workers and frees the block; null is fine.
void DecoderThreads_stop(DecoderThreads *threads);

// The rings, contexts and scratch of the frame size; false when memory runs
// out. Called by the re-size step; freeFrameArrays releases them.
bool DecoderThreads_allocateFrameArrays(DecoderThreads &threads, int32_t mbCols, int32_t stride);
void DecoderThreads_freeFrameArrays(DecoderThreads &threads);

// The frame's rows are open for claims; `modesAhead`: the workers may read
// the modes ahead of the tokens (they have a partition of their own).
// threads.frame is set before.
void DecoderThreads_startFrame(DecoderThreads &threads, bool modesAhead);
// Returns when the ring slot of row `row` is free, predicting DCs and
// reconstructing rows meanwhile.
void DecoderThreads_awaitSlot(DecoderThreads &threads, int32_t row);
// Returns when the modes of row `row` are in the mode ring (read here when
// no worker has begun them).
void DecoderThreads_awaitModeRow(DecoderThreads &threads, int32_t row);
// The tokens of row `row` are in its ring slot.
void DecoderThreads_tokenRowRead(DecoderThreads &threads, int32_t row);
// Predicts the DCs and reconstructs the rows that are left, and returns when
// every row is done.
void DecoderThreads_finishFrame(DecoderThreads &threads);

// The modes and vectors of one row into `records`.
void readModeRow(const FrameRows &frame, int32_t row, MacroblockModeRecord *records);
// The DCs of one row in the ring predicted and dequantised, with `blocks`
// the contexts the row before left.
void predictRowDcs(const FrameRows &frame, BlockContexts &blocks, const MacroblockWork *work, int16_t (*rows)[8]);

// A macroblock's mode and vectors into its ring entry.
TAVP6_ALWAYS_INLINE void storeModeRecord(MacroblockWork &entry, const MacroblockModeRecord &record) {
    entry.mode = static_cast<int8_t>(record.mode);
    for (int b = 0; b < 6; ++b) entry.blockVectors[b] = record.blockVectors[b];
}

// The rows of coefficients the token reader wrote, from the macroblock's
// blocks to `rows` and its counts into the entry; the end of what it stored.
TAVP6_ALWAYS_INLINE int16_t (*storeCoefficientRows(MacroblockWork &entry, const CurrentMacroblock &macroblock,
                                                   int16_t (*rows)[8]))[8] {
    for (int b = 0; b < 6; ++b) {
        const int32_t count = macroblock.rowsWritten[b];
        entry.rowsWritten[b] = static_cast<uint8_t>(count);
        __builtin_memcpy(rows, macroblock.coefficients[b], 16);
        for (int32_t r = 1; r < count; ++r) __builtin_memcpy(rows[r], macroblock.coefficients[b] + 8 * r, 16);
        rows += count;
    }
    return rows;
}

} // namespace tavp6
