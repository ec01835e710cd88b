// SPDX-License-Identifier: BSD-2-Clause
#include "decoder/frame_threads.h"

#include <cstring>

#if TAVP6_DECODER_THREADS
#include <sched.h>
#include <unistd.h>
#endif

#include "common/aligned_alloc.h"
#include "core/picture_layout.h"
#include "decoder/context.h"
#include "decoder/modes.h"
#include "decoder/tokens.h"

namespace tavp6 {

void readModeRow(const FrameRows &frame, int32_t row, MacroblockModeRecord *records) {
    DecoderContext &context = *frame.context;
    // The reader and the mode before in locals: the token reader's state
    // lies beside them in the context, and another thread writes it.
    BoolDecoder reader = context.readers.first;
    int32_t previousMode = context.macroblock.previousMode;
    const VectorKeyRow keys = vectorKeyRow(context.vectorKeys, row);
    for (int32_t column = 0; column < frame.mbCols; ++column)
        decodeMacroblockMode(reader, context.models, context.grid, keys, previousMode, records[column], row, column);
    context.readers.first = reader;
    context.macroblock.previousMode = previousMode;
}

void predictRowDcs(const FrameRows &frame, BlockContexts &blocks, const MacroblockWork *work, int16_t (*rows)[8]) {
    resetRowContexts(blocks);
    // Each block's DC where predictDc reads and writes it (entry 0 of each).
    int16_t dcs[6][64];
    int16_t *first[6];
    for (int32_t column = 0; column < frame.mbCols; ++column) {
        const MacroblockWork &entry = work[column];
        for (int b = 0; b < 6; ++b) {
            first[b] = rows[0];
            dcs[b][0] = rows[0][0];
            rows += entry.rowsWritten[b];
        }
        predictDc(blocks, dcs, entry.reference, frame.dcQuant);
        for (int b = 0; b < 6; ++b) first[b][0] = dcs[b][0];
        advanceAboveIndex(blocks);
    }
}

#if TAVP6_DECODER_THREADS

namespace {

// A claim word: the frame's number, its rows (for this kind of step) and
// the next row to take.
constexpr uint64_t claimWord(uint32_t frameNumber, int32_t rows) {
    return static_cast<uint64_t>(frameNumber) << 32 | static_cast<uint64_t>(rows) << 16;
}
inline int32_t claimRows(uint64_t word) { return static_cast<int32_t>(word >> 16 & 0xFFFF); }
inline int32_t claimNext(uint64_t word) { return static_cast<int32_t>(word & 0xFFFF); }
static_assert(kMaxRingRows <= 0xFFFF);

// A thread waits about a row's time by looking again and again (some 50
// microseconds); longer, it sleeps until a step is taken. A worker that
// finds every row of the frame taken looks only briefly: the next frame may
// be far off, and spinning there takes the processor from the host.
constexpr int32_t kSpins = 2000;
constexpr int32_t kIdleSpins = 200;

inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Something changed: a row was read or reconstructed, a frame began or the
// threads are ending. Sequentially consistent with the sleeper count of
// DecoderThreads_await: either this sees the sleeper, or the sleeper sees
// the new count.
void DecoderThreads_announce(DecoderThreads &threads) {
    threads.progress.fetch_add(1, std::memory_order_seq_cst);
    if (threads.sleepers.load(std::memory_order_seq_cst) != 0) threads.progress.notify_all();
}

// Returns once the progress count differs from `seen` (or the threads end).
void DecoderThreads_await(DecoderThreads &threads, uint32_t seen, int32_t spins = kSpins) {
    for (int32_t spin = 0; spin < spins; ++spin) {
        if (threads.progress.load(std::memory_order_acquire) != seen) return;
        pause();
    }
    threads.sleepers.fetch_add(1, std::memory_order_seq_cst);
    while (threads.progress.load(std::memory_order_seq_cst) == seen) threads.progress.wait(seen, std::memory_order_acquire);
    threads.sleepers.fetch_sub(1, std::memory_order_seq_cst);
}

MacroblockWork *ringRow(const DecoderThreads &threads, int32_t row) {
    return threads.frame.ring + static_cast<ptrdiff_t>(row % threads.ringRows) * threads.frame.mbCols;
}

// Claims the next row of `claim` if `ready` says it may be taken; false
// when it may not, or every row is taken.
template <typename Ready> bool claimRow(std::atomic<uint64_t> &claim, Ready ready, int32_t &row) {
    uint64_t word = claim.load(std::memory_order_acquire);
    for (;;) {
        row = claimNext(word);
        if (row >= claimRows(word) || !ready(row)) return false;
        if (claim.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            return true;
    }
}

// The modes of the next row, where the row before them is read and the
// token reader is done with the modes that were in their place.
bool DecoderThreads_takeModeRow(DecoderThreads &threads) {
    int32_t row;
    const auto ready = [&](int32_t r) {
        return threads.modeRowsRead.load(std::memory_order_acquire) == r &&
               threads.tokenRowsRead.load(std::memory_order_acquire) > r - kModeRingRows;
    };
    if (!claimRow(threads.modeClaim, ready, row)) return false;
    const FrameRows &frame = threads.frame;
    readModeRow(frame, row, frame.modeRing + static_cast<ptrdiff_t>(row % kModeRingRows) * frame.mbCols);
    threads.modeRowsRead.store(row + 1, std::memory_order_release);
    DecoderThreads_announce(threads);
    return true;
}

int16_t (*ringCoefficientRows(const DecoderThreads &threads, int32_t row))[8] {
    return threads.frame.coefficientRows +
           static_cast<ptrdiff_t>(row % threads.ringRows) * threads.frame.mbCols * kMacroblockCoefficientRows;
}

// The DCs of the next row, where the row before them is predicted and their
// tokens are read.
bool DecoderThreads_takeDcRow(DecoderThreads &threads) {
    int32_t row;
    const auto ready = [&](int32_t r) {
        return threads.dcRowsPredicted.load(std::memory_order_acquire) == r &&
               r < threads.tokenRowsRead.load(std::memory_order_acquire);
    };
    if (!claimRow(threads.dcClaim, ready, row)) return false;
    predictRowDcs(threads.frame, threads.dcBlocks, ringRow(threads, row), ringCoefficientRows(threads, row));
    threads.dcRowsPredicted.store(row + 1, std::memory_order_release);
    DecoderThreads_announce(threads);
    return true;
}

void reconstructRow(const DecoderThreads &threads, int32_t number, int32_t row) {
    const FrameRows &frame = threads.frame;
    ReconstructionFrame recon = frame.recon;
    if (number > 0)
        recon.scratch = threads.scratchBase + static_cast<ptrdiff_t>(number - 1) * threads.scratchBytes +
                        threads.scratchRowOffset;
    const MacroblockWork *work = ringRow(threads, row);
    const int16_t(*rows)[8] = ringCoefficientRows(threads, row);
    // The macroblock in the form reconstruction reads, its blocks zeroed
    // again after each use.
    CurrentMacroblock macroblock;
    std::memset(macroblock.coefficients, 0, sizeof macroblock.coefficients);
    for (int32_t column = 0; column < frame.mbCols; ++column) {
        const MacroblockWork &entry = work[column];
        for (int b = 0; b < 6; ++b) {
            const int32_t count = entry.rowsWritten[b];
            macroblock.rowsWritten[b] = static_cast<uint8_t>(count);
            for (int32_t r = 0; r < count; ++r) std::memcpy(macroblock.coefficients[b] + 8 * r, rows[r], 16);
            rows += count;
            macroblock.blockVectors[b] = entry.blockVectors[b];
        }
        placeMacroblockBlocks(macroblock.blockOffsets, row, column, frame.stride, frame.lumaOrigin,
                              frame.chromaOrigin);
        if constexpr (kReconstruct) reconstructMacroblock(recon, macroblock, entry.mode, entry.reference, row, column);
        clearWrittenCoefficients(macroblock.coefficients, macroblock.rowsWritten);
    }
}

// The next row whose DCs are predicted, reconstructed by thread `number`.
bool DecoderThreads_takeRow(DecoderThreads &threads, int32_t number) {
    int32_t row;
    const auto ready = [&](int32_t r) { return r < threads.dcRowsPredicted.load(std::memory_order_acquire); };
    if (!claimRow(threads.rowClaim, ready, row)) return false;
    reconstructRow(threads, number, row);
    threads.slotFreeFor[row % threads.ringRows].store(row + threads.ringRows, std::memory_order_release);
    threads.rowsReconstructed.fetch_add(1, std::memory_order_acq_rel);
    DecoderThreads_announce(threads);
    return true;
}

void *workerMain(void *opaque) {
    const WorkerStart &start = *static_cast<const WorkerStart *>(opaque);
    DecoderThreads &threads = *start.threads;
    for (;;) {
        const uint32_t seen = threads.progress.load(std::memory_order_seq_cst);
        if (threads.stopping.load(std::memory_order_acquire)) break;
        // Modes first (the token reader waits for them), then the DCs, on
        // which reconstruction waits.
        if (DecoderThreads_takeModeRow(threads) || DecoderThreads_takeDcRow(threads) ||
            DecoderThreads_takeRow(threads, start.number))
            continue;
        const uint64_t rows = threads.rowClaim.load(std::memory_order_relaxed);
        DecoderThreads_await(threads, seen, claimNext(rows) < claimRows(rows) ? kSpins : kIdleSpins);
    }
    return nullptr;
}

} // namespace

int32_t decoderThreadCount(int32_t threads) {
    if (threads > 0) return threads < kMaxDecoderThreads ? threads : kMaxDecoderThreads;
    int32_t processors = 0;
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) processors = CPU_COUNT(&set);
#endif
    if (processors <= 0) processors = static_cast<int32_t>(sysconf(_SC_NPROCESSORS_ONLN));
    if (processors < 1) return 1;
    return processors < kAutomaticThreadLimit ? processors : kAutomaticThreadLimit;
}

DecoderThreads *DecoderThreads_start(int32_t count) {
    auto *threads = static_cast<DecoderThreads *>(allocateBlock(sizeof(DecoderThreads)));
    if (!threads) return nullptr;
    std::memset(static_cast<void *>(threads), 0, sizeof(DecoderThreads));
    threads->ringRows = kRingRowsPerThread * count;
    threads->stopping.store(false, std::memory_order_relaxed);
    threads->progress.store(0, std::memory_order_relaxed);
    threads->sleepers.store(0, std::memory_order_relaxed);
    threads->modeClaim.store(0, std::memory_order_relaxed);
    threads->dcClaim.store(0, std::memory_order_relaxed);
    threads->rowClaim.store(0, std::memory_order_relaxed);
    for (int32_t i = 0; i + 1 < count; ++i) {
        threads->starts[i] = WorkerStart{threads, i + 1};
        if (pthread_create(&threads->handles[i], nullptr, workerMain, &threads->starts[i]) != 0) {
            DecoderThreads_stop(threads);
            return nullptr;
        }
        ++threads->workers;
    }
    return threads;
}

void DecoderThreads_stop(DecoderThreads *threads) {
    if (!threads) return;
    threads->stopping.store(true, std::memory_order_release);
    threads->progress.fetch_add(1, std::memory_order_seq_cst);
    threads->progress.notify_all();
    for (int32_t i = 0; i < threads->workers; ++i) pthread_join(threads->handles[i], nullptr);
    DecoderThreads_freeFrameArrays(*threads);
    alignedFree(threads);
}

void DecoderThreads_startFrame(DecoderThreads &threads, bool modesAhead) {
    const int32_t rows = threads.frame.mbRows;
    threads.modeRowsRead.store(0, std::memory_order_relaxed);
    threads.tokenRowsRead.store(0, std::memory_order_relaxed);
    threads.dcRowsPredicted.store(0, std::memory_order_relaxed);
    threads.rowsReconstructed.store(0, std::memory_order_relaxed);
    resetFrameContexts(threads.dcBlocks);
    for (int32_t slot = 0; slot < threads.ringRows; ++slot)
        threads.slotFreeFor[slot].store(slot, std::memory_order_relaxed);
    ++threads.frameNumber;
    // (Released by the claim words: a thread that sees them sees the rest.)
    threads.modeClaim.store(claimWord(threads.frameNumber, modesAhead ? rows : 0), std::memory_order_release);
    threads.dcClaim.store(claimWord(threads.frameNumber, rows), std::memory_order_release);
    threads.rowClaim.store(claimWord(threads.frameNumber, rows), std::memory_order_release);
    DecoderThreads_announce(threads);
}

void DecoderThreads_awaitSlot(DecoderThreads &threads, int32_t row) {
    const int32_t slot = row % threads.ringRows;
    for (;;) {
        const uint32_t seen = threads.progress.load(std::memory_order_seq_cst);
        if (threads.slotFreeFor[slot].load(std::memory_order_acquire) >= row) return;
        if (DecoderThreads_takeDcRow(threads) || DecoderThreads_takeRow(threads, 0)) continue;
        DecoderThreads_await(threads, seen);
    }
}

void DecoderThreads_awaitModeRow(DecoderThreads &threads, int32_t row) {
    for (;;) {
        const uint32_t seen = threads.progress.load(std::memory_order_seq_cst);
        if (threads.modeRowsRead.load(std::memory_order_acquire) > row) return;
        // (Else a worker is reading the row: a short wait.)
        if (DecoderThreads_takeModeRow(threads)) continue;
        DecoderThreads_await(threads, seen);
    }
}

void DecoderThreads_tokenRowRead(DecoderThreads &threads, int32_t row) {
    threads.tokenRowsRead.store(row + 1, std::memory_order_release);
    DecoderThreads_announce(threads);
}

void DecoderThreads_finishFrame(DecoderThreads &threads) {
    const int32_t rows = threads.frame.mbRows;
    for (;;) {
        const uint32_t seen = threads.progress.load(std::memory_order_seq_cst);
        if (threads.rowsReconstructed.load(std::memory_order_acquire) == rows) return;
        if (DecoderThreads_takeDcRow(threads) || DecoderThreads_takeRow(threads, 0)) continue;
        DecoderThreads_await(threads, seen);
    }
}

#else // no threads in this build: never started

int32_t decoderThreadCount(int32_t) { return 1; }
DecoderThreads *DecoderThreads_start(int32_t) { return nullptr; }
void DecoderThreads_stop(DecoderThreads *) {}
void DecoderThreads_startFrame(DecoderThreads &, bool) {}
void DecoderThreads_awaitSlot(DecoderThreads &, int32_t) {}
void DecoderThreads_awaitModeRow(DecoderThreads &, int32_t) {}
void DecoderThreads_tokenRowRead(DecoderThreads &, int32_t) {}
void DecoderThreads_finishFrame(DecoderThreads &) {}

#endif

bool DecoderThreads_allocateFrameArrays(DecoderThreads &threads, int32_t mbCols, int32_t stride) {
    DecoderThreads_freeFrameArrays(threads);
    const int32_t width = stride < 0 ? -stride : stride;
    const uint64_t ringBytes =
        static_cast<uint64_t>(threads.ringRows) * static_cast<uint64_t>(mbCols) * sizeof(MacroblockWork);
    threads.ring = static_cast<MacroblockWork *>(allocateBlock(ringBytes));
    if (!threads.ring) return false;
    threads.coefficientRows = static_cast<int16_t(*)[8]>(
        allocateBlock(static_cast<uint64_t>(threads.ringRows) * static_cast<uint64_t>(mbCols) *
                      kMacroblockCoefficientRows * 16));
    if (!threads.coefficientRows) return false;
    threads.dcBlocks.mbCols = mbCols;
    threads.dcBlocks.above =
        static_cast<BlockContext *>(allocateBlock((4 * static_cast<uint64_t>(mbCols) + 6) * sizeof(BlockContext)));
    if (!threads.dcBlocks.above) return false;
    threads.modeRing = static_cast<MacroblockModeRecord *>(
        allocateBlock(static_cast<uint64_t>(kModeRingRows) * static_cast<uint64_t>(mbCols) * sizeof(MacroblockModeRecord)));
    if (!threads.modeRing) return false;
    threads.scratchBytes = kScratchRows * width;
    threads.scratchRowOffset = stride < 0 ? (kScratchRows - 1) * width : 0;
    if (threads.workers > 0) {
        threads.scratchBase =
            static_cast<uint8_t *>(allocateBlock(static_cast<uint64_t>(threads.workers) * threads.scratchBytes));
        if (!threads.scratchBase) return false;
    }
    return true;
}

void DecoderThreads_freeFrameArrays(DecoderThreads &threads) {
    freeBlock(threads.ring);
    freeBlock(threads.coefficientRows);
    freeBlock(threads.dcBlocks.above);
    freeBlock(threads.modeRing);
    freeBlock(threads.scratchBase);
}

} // namespace tavp6
