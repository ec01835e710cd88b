// SPDX-License-Identifier: BSD-2-Clause
// The decoder's own threads, and the rows of a frame shared between them and
// the calling thread. A macroblock's pixels depend only on its own mode,
// vectors and coefficients and on the reference pictures, so the entropy
// side hands finished rows to reconstruction. The entropy side is three
// steps, each serial over the rows but independent of the others: the
// modes and vectors, the tokens (which need only whether a neighbour's coded
// DC is zero) and the DC prediction (which needs both). The calling thread
// reads the tokens; the workers read the modes and vectors beside it where
// they have a partition of their own, predict the DCs of rows whose modes
// and tokens are read, and reconstruct. Each worker reconstructs a strip of
// columns of its own in every row: a macroblock's reference samples lie
// near it, so each reads mostly what it wrote itself a frame before, and
// pictures pass little between processors' caches. The calling thread
// reads modes and predicts DCs while it waits for a free slot of the ring
// (kRingRowsPerThread slots per thread), and reconstructs only a strip its
// worker leaves behind; each step of a row writes arrays of its own in the
// row's slot, so that no two threads write one cache line.
//
// The work is taken row by row, each step claimed by one thread with a
// compare-and-swap on a word that holds the frame's number, the number of
// rows and the next row: a thread that looked at the word of a finished
// frame can never claim a row of the next one. Which thread takes a row
// never changes what is written for it.
#pragma once

#include <atomic>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/block_prediction.h"
#include "core/dc_prediction.h"
#include "core/records.h"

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

// The columns of macroblocks in the runs that strips are made of.
inline constexpr int32_t kStripColumns = 4;

// The most coefficient rows of one macroblock: six blocks of eight rows of
// eight coefficients.
inline constexpr int32_t kMacroblockCoefficientRows = 6 * 8;

// What the token reader leaves of one macroblock in the ring besides its
// coefficient rows: how many rows of eight coefficients of each block it
// wrote (at least 1), and where its rows begin. The rows themselves follow
// one another in the slot's coefficient rows, block after block and
// macroblock after macroblock, so that a slot holds only what the token
// reader wrote.
struct MacroblockTokens {
    uint8_t rowsWritten[6];
    uint16_t firstRow; // of the slot's coefficient rows
};
static_assert(sizeof(MacroblockTokens) == 8);

// A macroblock's mode and vectors in the ring, on a cache line of its own,
// and its predicted, dequantised DCs: each written whole.
struct alignas(64) RingModes {
    MacroblockModeRecord record;
};
struct alignas(16) RingDcs {
    int16_t dc[6];
    int16_t unused[2];
};

// One slot of the ring: a macroblock row in flight, an array per step.
struct RingSlot {
    RingModes *modes;              // mbCols
    MacroblockTokens *tokens;      // mbCols
    int16_t (*coefficientRows)[8]; // mbCols x kMacroblockCoefficientRows: the coded DCs in place
    RingDcs *dcs;                  // mbCols
};

// What the threads of one frame share, set by the calling thread before the
// frame's rows are handed out.
struct FrameRows {
    DecoderContext *context;
    ReconstructionFrame recon; // its scratch is the calling thread's; workers use their own
    int32_t mbRows;
    int32_t mbCols;
    int32_t stride;       // signed luma stride
    int32_t lumaOrigin;   // block offsets of display row 0 (bottom-up pictures)
    int32_t chromaOrigin;
    int32_t dcQuant;
    bool prefetchWindows; // referenceWindowsWorthPrefetching
    // The strips of columns that reconstruction takes, one per worker, in
    // runs of kStripColumns (a luma cache line): strip s is columns
    // stripStart[s] to stripStart[s + 1] - 1.
    int32_t strips;
    int32_t stripStart[kMaxDecoderThreads + 1];
};

struct DecoderThreads;

// What a worker thread starts with.
struct WorkerStart {
    DecoderThreads *threads;
    int32_t number; // 1 to workers (0 is the calling thread)
};

struct DecoderThreads {
    int32_t workers;  // threads besides the caller
    int32_t started;  // of them (fewer only while starting, or when one was refused)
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
    // mode row to read (rows 0 where the modes are read with the tokens)
    // and the next row whose DCs to predict.
    alignas(64) std::atomic<uint64_t> modeClaim;
    std::atomic<uint64_t> dcClaim;
    std::atomic<int32_t> modeRowsRead;
    std::atomic<int32_t> tokenRowsRead;
    std::atomic<int32_t> dcRowsPredicted;
    std::atomic<int32_t> rowsReconstructed;
    // Per ring slot: the first row that may use it (its previous row is
    // reconstructed), and the strips of its row reconstructed.
    std::atomic<int32_t> slotFreeFor[kMaxRingRows];
    std::atomic<int32_t> slotStripsDone[kMaxRingRows];
    // Per strip, on a line of its own: the claim word of its next row to
    // reconstruct.
    struct alignas(64) StripClaim {
        std::atomic<uint64_t> word;
    } stripClaims[kMaxDecoderThreads];
    alignas(64) FrameRows frame;
    // The DC prediction's own neighbour contexts (the token reader keeps
    // those of the context), passed from row to row with dcRowsPredicted.
    BlockContexts dcBlocks;
    // Frame arrays of the re-size step: the ring's slots, the DC contexts'
    // above array and the workers' scratch.
    RingSlot slots[kMaxRingRows];
    uint8_t *ringBase;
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

// The ring, contexts and scratch of the frame size; false when memory runs
// out. Called by the re-size step; freeFrameArrays releases them.
bool DecoderThreads_allocateFrameArrays(DecoderThreads &threads, int32_t mbCols, int32_t stride);
void DecoderThreads_freeFrameArrays(DecoderThreads &threads);

// The slot of row `row`.
inline const RingSlot &DecoderThreads_slot(const DecoderThreads &threads, int32_t row) {
    return threads.slots[row % threads.ringRows];
}

// The frame's rows are open for claims; `modesAhead`: the workers read the
// modes beside the tokens (they have a partition of their own), else the
// token reader reads them. threads.frame is set before.
void DecoderThreads_startFrame(DecoderThreads &threads, bool modesAhead);
// Returns when the ring slot of row `row` is free, predicting DCs and
// reconstructing rows meanwhile.
void DecoderThreads_awaitSlot(DecoderThreads &threads, int32_t row);
// The tokens of row `row` are in its slot (and its modes, where the token
// reader read them).
void DecoderThreads_tokenRowRead(DecoderThreads &threads, int32_t row, bool withModes);
// Predicts the DCs and reconstructs the rows that are left, and returns when
// every row is done.
void DecoderThreads_finishFrame(DecoderThreads &threads);

// The modes and vectors of one row into the ring.
void readModeRow(const FrameRows &frame, int32_t row, RingModes *ring);
// The DCs of one row of the ring predicted and dequantised into its slot's
// dcs, with `blocks` the contexts the row before left.
void predictRowDcs(const FrameRows &frame, BlockContexts &blocks, const RingSlot &slot);

// Stores that bypass this thread's caches: what a step stores in the ring
// another thread reads, and a store to a line that thread holds would wait
// for it, and every store after it with it. Before the row is handed on,
// finishStreamedStores makes them visible.
TAVP6_ALWAYS_INLINE void stream16(void *to, const void *from) {
#if defined(__SSE2__)
    _mm_stream_si128(static_cast<__m128i *>(to), _mm_load_si128(static_cast<const __m128i *>(from)));
#else
    __builtin_memcpy(to, from, 16);
#endif
}
TAVP6_ALWAYS_INLINE void streamCoefficientRow(int16_t *to, const int16_t *from) { stream16(to, from); }
TAVP6_ALWAYS_INLINE void streamLine(void *to, const void *from) {
    for (int part = 0; part < 4; ++part)
        stream16(static_cast<uint8_t *>(to) + 16 * part, static_cast<const uint8_t *>(from) + 16 * part);
}
TAVP6_ALWAYS_INLINE void streamModes(RingModes &to, const MacroblockModeRecord &from) {
    RingModes line{};
    line.record = from;
    streamLine(&to, &line);
}
// What a step stores per macroblock in a ring array of small entries,
// gathered a cache line at a time: a line streamed in part leaves the
// processor in pieces, each about as slow as the whole.
template <typename Entry> struct alignas(64) GatheredLine {
    static constexpr int32_t kEntries = 64 / sizeof(Entry);
    static_assert(kEntries * sizeof(Entry) == 64);
    Entry entries[kEntries];
    Entry &operator[](int32_t column) { return entries[column % kEntries]; }
    // Streams the line into `array` (whole lines, of a row of `columns`)
    // once column `column` has filled it or ends the row.
    void storeAfter(Entry *array, int32_t column, int32_t columns) const {
        const int32_t inLine = column % kEntries;
        if (inLine == kEntries - 1 || column == columns - 1) streamLine(array + (column - inLine), entries);
    }
};
TAVP6_ALWAYS_INLINE void gatherDcs(RingDcs &to, const int16_t (*coefficients)[64]) {
    to = RingDcs{};
    for (int b = 0; b < 6; ++b) to.dc[b] = coefficients[b][0];
}
inline void finishStreamedStores() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

// The rows of coefficients the token reader wrote, from the macroblock's
// blocks to `rows` (in the slot whose rows begin at `slotRows`) and its
// counts into `counts`; the end of what it stored.
TAVP6_ALWAYS_INLINE int16_t (*storeCoefficientRows(MacroblockTokens &counts, const CurrentMacroblock &macroblock,
                                                   int16_t (*rows)[8], const int16_t (*slotRows)[8]))[8] {
    counts.firstRow = static_cast<uint16_t>(rows - slotRows);
    for (int b = 0; b < 6; ++b) {
        const int32_t count = macroblock.rowsWritten[b];
        counts.rowsWritten[b] = static_cast<uint8_t>(count);
        for (int32_t r = 0; r < count; ++r) streamCoefficientRow(rows[r], macroblock.coefficients[b] + 8 * r);
        rows += count;
    }
    return rows;
}

} // namespace tavp6
