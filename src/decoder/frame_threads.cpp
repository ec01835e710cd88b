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

void readModeRow(const FrameRows &frame, int32_t row, RingModes *ring) {
    DecoderContext &context = *frame.context;
    // The reader and the mode before in locals: the token reader's state
    // lies beside them in the context, and another thread writes it.
    BoolDecoder reader = context.readers.first;
    int32_t previousMode = context.macroblock.previousMode;
    const VectorKeyRow keys = vectorKeyRow(context.vectorKeys, row);
    for (int32_t column = 0; column < frame.mbCols; ++column) {
        MacroblockModeRecord record;
        decodeMacroblockMode(reader, context.models, context.grid, keys, previousMode, record, row, column);
        streamModes(ring[column], record);
    }
    context.readers.first = reader;
    context.macroblock.previousMode = previousMode;
}

void predictRowDcs(const FrameRows &frame, BlockContexts &blocks, const RingSlot &slot) {
    resetRowContexts(blocks);
    // Each block's DC where predictDc reads and writes it (entry 0 of each).
    int16_t dcs[6][64];
    GatheredLine<RingDcs> predicted{};
    for (int32_t column = 0; column < frame.mbCols; ++column) {
        const MacroblockTokens &tokens = slot.tokens[column];
        const int16_t(*rows)[8] = slot.coefficientRows + tokens.firstRow;
        for (int b = 0; b < 6; ++b) {
            dcs[b][0] = rows[0][0];
            rows += tokens.rowsWritten[b];
        }
        predictDc(blocks, dcs, modeReference[slot.modes[column].record.mode], frame.dcQuant);
        gatherDcs(predicted[column], dcs);
        predicted.storeAfter(slot.dcs, column, frame.mbCols);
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

// A thread waits about a row's time by looking again and again; longer, it
// sleeps until a step is taken. A worker that finds every row of the frame
// taken looks for a shorter while, about the gap between two frames decoded
// back to back: waking sleeping workers costs the calling thread a system
// call at the next frame, and they start late, but the next frame may be
// far off, and spinning there takes the processor from the host.
constexpr int32_t kSpins = 2000;
constexpr int32_t kIdleSpins = 1200;

// How far ahead of reconstruction a strip asks for the reference samples of
// a macroblock: far enough for them to come from memory in time.
constexpr int32_t kPrefetchedMacroblocks = 4;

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

// The modes of the next row, where the row before them is read and their
// slot is free.
bool DecoderThreads_takeModeRow(DecoderThreads &threads) {
    int32_t row;
    const auto ready = [&](int32_t r) {
        return threads.modeRowsRead.load(std::memory_order_acquire) == r &&
               threads.slotFreeFor[r % threads.ringRows].load(std::memory_order_acquire) >= r;
    };
    if (!claimRow(threads.modeClaim, ready, row)) return false;
    readModeRow(threads.frame, row, DecoderThreads_slot(threads, row).modes);
    finishStreamedStores();
    threads.modeRowsRead.store(row + 1, std::memory_order_release);
    DecoderThreads_announce(threads);
    return true;
}

// The DCs of the next row, where the row before them is predicted and their
// modes and tokens are read.
bool DecoderThreads_takeDcRow(DecoderThreads &threads) {
    int32_t row;
    const auto ready = [&](int32_t r) {
        return threads.dcRowsPredicted.load(std::memory_order_acquire) == r &&
               r < threads.tokenRowsRead.load(std::memory_order_acquire) &&
               r < threads.modeRowsRead.load(std::memory_order_acquire);
    };
    if (!claimRow(threads.dcClaim, ready, row)) return false;
    predictRowDcs(threads.frame, threads.dcBlocks, DecoderThreads_slot(threads, row));
    finishStreamedStores();
    threads.dcRowsPredicted.store(row + 1, std::memory_order_release);
    DecoderThreads_announce(threads);
    return true;
}

// Strip `strip` of row `row` reconstructed by thread `number` (with its
// scratch).
void reconstructStrip(const DecoderThreads &threads, int32_t number, int32_t strip, int32_t row) {
    const FrameRows &frame = threads.frame;
    ReconstructionFrame recon = frame.recon;
    if (number > 0)
        recon.scratch = threads.scratchBase + static_cast<ptrdiff_t>(number - 1) * threads.scratchBytes +
                        threads.scratchRowOffset;
    const RingSlot &slot = DecoderThreads_slot(threads, row);
    const int32_t first = frame.stripStart[strip];
    const int16_t(*rows)[8] = slot.coefficientRows + slot.tokens[first].firstRow;
    // The macroblock in the form reconstruction reads, its blocks zeroed
    // again after each use.
    CurrentMacroblock macroblock;
    std::memset(macroblock.coefficients, 0, sizeof macroblock.coefficients);
    // The reference samples of the macroblock kPrefetchedMacroblocks ahead
    // are asked for, as the one thread asks for them before its tokens:
    // large references do not stay in the caches.
    CurrentMacroblock ahead;
    const int32_t end = frame.stripStart[strip + 1];
    for (int32_t column = first; column < end; ++column) {
        const int32_t next = column + kPrefetchedMacroblocks;
        if (frame.prefetchWindows && next < end) {
            const MacroblockModeRecord &nextModes = slot.modes[next].record;
            const int32_t reference = modeReference[nextModes.mode];
            if (reference != 0) {
                for (int b = 0; b < 6; ++b) ahead.blockVectors[b] = nextModes.blockVectors[b];
                placeMacroblockBlocks(ahead.blockOffsets, row, next, frame.stride, frame.lumaOrigin, frame.chromaOrigin);
                prefetchReferenceWindows(recon, ahead, reference);
            }
        }
        const MacroblockModeRecord &modes = slot.modes[column].record;
        const MacroblockTokens &tokens = slot.tokens[column];
        for (int b = 0; b < 6; ++b) {
            const int32_t count = tokens.rowsWritten[b];
            macroblock.rowsWritten[b] = static_cast<uint8_t>(count);
            for (int32_t r = 0; r < count; ++r) std::memcpy(macroblock.coefficients[b] + 8 * r, rows[r], 16);
            rows += count;
            macroblock.coefficients[b][0] = slot.dcs[column].dc[b];
            macroblock.blockVectors[b] = modes.blockVectors[b];
        }
        placeMacroblockBlocks(macroblock.blockOffsets, row, column, frame.stride, frame.lumaOrigin,
                              frame.chromaOrigin);
        if constexpr (kReconstruct)
            reconstructMacroblock(recon, macroblock, modes.mode, modeReference[modes.mode], row, column);
        clearWrittenCoefficients(macroblock.coefficients, macroblock.rowsWritten);
    }
}

// The next row of strip `strip` whose DCs are predicted, reconstructed by
// thread `number`. The last strip of a row done frees its slot (and only
// that is announced: no other step waits for a strip).
bool DecoderThreads_takeStrip(DecoderThreads &threads, int32_t number, int32_t strip) {
    int32_t row;
    const auto ready = [&](int32_t r) { return r < threads.dcRowsPredicted.load(std::memory_order_acquire); };
    if (!claimRow(threads.stripClaims[strip].word, ready, row)) return false;
    reconstructStrip(threads, number, strip, row);
    // (Read before this strip counts as done: once the row's last strip is
    // counted, the frame may end and the next begin.)
    const int32_t strips = threads.frame.strips;
    const int32_t slot = row % threads.ringRows;
    if (threads.slotStripsDone[slot].fetch_add(1, std::memory_order_acq_rel) + 1 == strips) {
        // (No other strip of the slot's next row can begin before this.)
        threads.slotStripsDone[slot].store(0, std::memory_order_relaxed);
        threads.slotFreeFor[slot].store(row + threads.ringRows, std::memory_order_release);
        threads.rowsReconstructed.fetch_add(1, std::memory_order_acq_rel);
        DecoderThreads_announce(threads);
    }
    return true;
}

// The next row of a strip whose next row is below `before` (the lowest of
// them), reconstructed by thread `number`: a strip its owner has left
// behind.
bool DecoderThreads_takeLaggingStrip(DecoderThreads &threads, int32_t number, int32_t before) {
    int32_t lagging = -1;
    int32_t lowest = before;
    // (Every worker's strip: those the frame does not use have no rows, and
    // the frame's own counts may be read only once a row is claimed.)
    for (int32_t strip = 0; strip < threads.workers; ++strip) {
        const uint64_t word = threads.stripClaims[strip].word.load(std::memory_order_acquire);
        if (claimNext(word) < claimRows(word) && claimNext(word) < lowest) {
            lowest = claimNext(word);
            lagging = strip;
        }
    }
    return lagging >= 0 && DecoderThreads_takeStrip(threads, number, lagging);
}

// A step worker `number` may take: the modes first (the DCs wait for them),
// then its own strip (what it reconstructed a frame before is where its
// macroblocks' reference samples are), then the DCs its strip waits for,
// then a strip left two rows behind its own.
bool DecoderThreads_takeWorkerStep(DecoderThreads &threads, int32_t number) {
    const int32_t strip = number - 1;
    if (DecoderThreads_takeModeRow(threads) || DecoderThreads_takeStrip(threads, number, strip) ||
        DecoderThreads_takeDcRow(threads))
        return true;
    // (A strip the frame does not use has no rows: its owner takes any.)
    const uint64_t own = threads.stripClaims[strip].word.load(std::memory_order_acquire);
    return DecoderThreads_takeLaggingStrip(threads, number, claimRows(own) == 0 ? 0xFFFF : claimNext(own) - 1);
}

// A step the calling thread may take while it waits for row `row` (the
// frame's rows for the end of the frame): the entropy side's, else a strip
// of the row that holds what it waits for (else the frame would wait for a
// worker that does not run).
bool DecoderThreads_takeCallerStep(DecoderThreads &threads, int32_t row) {
    return DecoderThreads_takeDcRow(threads) || DecoderThreads_takeModeRow(threads) ||
           DecoderThreads_takeLaggingStrip(threads, 0, row - threads.ringRows + 1);
}

// Whether the frame has rows left to take.
bool DecoderThreads_frameOpen(const DecoderThreads &threads) {
    for (int32_t strip = 0; strip < threads.workers; ++strip) {
        const uint64_t word = threads.stripClaims[strip].word.load(std::memory_order_relaxed);
        if (claimNext(word) < claimRows(word)) return true;
    }
    return false;
}

void *workerMain(void *opaque) {
    const WorkerStart &start = *static_cast<const WorkerStart *>(opaque);
    DecoderThreads &threads = *start.threads;
    for (;;) {
        const uint32_t seen = threads.progress.load(std::memory_order_seq_cst);
        if (threads.stopping.load(std::memory_order_acquire)) break;
        if (DecoderThreads_takeWorkerStep(threads, start.number)) continue;
        DecoderThreads_await(threads, seen, DecoderThreads_frameOpen(threads) ? kSpins : kIdleSpins);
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
    // (Set before any worker starts: the workers read the count.)
    threads->workers = count - 1;
    threads->ringRows = kRingRowsPerThread * count;
    threads->stopping.store(false, std::memory_order_relaxed);
    threads->progress.store(0, std::memory_order_relaxed);
    threads->sleepers.store(0, std::memory_order_relaxed);
    for (int32_t i = 0; i < threads->workers; ++i) {
        threads->starts[i] = WorkerStart{threads, i + 1};
        if (pthread_create(&threads->handles[i], nullptr, workerMain, &threads->starts[i]) != 0) {
            DecoderThreads_stop(threads);
            return nullptr;
        }
        ++threads->started;
    }
    return threads;
}

void DecoderThreads_stop(DecoderThreads *threads) {
    if (!threads) return;
    threads->stopping.store(true, std::memory_order_release);
    threads->progress.fetch_add(1, std::memory_order_seq_cst);
    threads->progress.notify_all();
    for (int32_t i = 0; i < threads->started; ++i) pthread_join(threads->handles[i], nullptr);
    DecoderThreads_freeFrameArrays(*threads);
    alignedFree(threads);
}

void DecoderThreads_startFrame(DecoderThreads &threads, bool modesAhead) {
    FrameRows &frame = threads.frame;
    const int32_t rows = frame.mbRows;
    // The strips: one per worker, each a whole number of runs of four
    // columns (the last takes the rest).
    const int32_t runs = (frame.mbCols + kStripColumns - 1) / kStripColumns;
    frame.strips = threads.workers < runs ? threads.workers : runs;
    for (int32_t strip = 0; strip < frame.strips; ++strip)
        frame.stripStart[strip] = kStripColumns * (strip * runs / frame.strips);
    frame.stripStart[frame.strips] = frame.mbCols;
    threads.modeRowsRead.store(0, std::memory_order_relaxed);
    threads.tokenRowsRead.store(0, std::memory_order_relaxed);
    threads.dcRowsPredicted.store(0, std::memory_order_relaxed);
    threads.rowsReconstructed.store(0, std::memory_order_relaxed);
    resetFrameContexts(threads.dcBlocks);
    for (int32_t slot = 0; slot < threads.ringRows; ++slot) {
        threads.slotFreeFor[slot].store(slot, std::memory_order_relaxed);
        threads.slotStripsDone[slot].store(0, std::memory_order_relaxed);
    }
    ++threads.frameNumber;
    // (Released by the claim words: a thread that sees them sees the rest.)
    threads.modeClaim.store(claimWord(threads.frameNumber, modesAhead ? rows : 0), std::memory_order_release);
    threads.dcClaim.store(claimWord(threads.frameNumber, rows), std::memory_order_release);
    for (int32_t strip = 0; strip < threads.workers; ++strip)
        threads.stripClaims[strip].word.store(claimWord(threads.frameNumber, strip < frame.strips ? rows : 0),
                                              std::memory_order_release);
    DecoderThreads_announce(threads);
}

void DecoderThreads_awaitSlot(DecoderThreads &threads, int32_t row) {
    const int32_t slot = row % threads.ringRows;
    for (;;) {
        const uint32_t seen = threads.progress.load(std::memory_order_seq_cst);
        if (threads.slotFreeFor[slot].load(std::memory_order_acquire) >= row) return;
        if (DecoderThreads_takeCallerStep(threads, row)) continue;
        DecoderThreads_await(threads, seen);
    }
}

void DecoderThreads_tokenRowRead(DecoderThreads &threads, int32_t row, bool withModes) {
    finishStreamedStores();
    if (withModes) threads.modeRowsRead.store(row + 1, std::memory_order_release);
    threads.tokenRowsRead.store(row + 1, std::memory_order_release);
    DecoderThreads_announce(threads);
}

void DecoderThreads_finishFrame(DecoderThreads &threads) {
    const int32_t rows = threads.frame.mbRows;
    for (;;) {
        const uint32_t seen = threads.progress.load(std::memory_order_seq_cst);
        if (threads.rowsReconstructed.load(std::memory_order_acquire) == rows) return;
        if (DecoderThreads_takeCallerStep(threads, rows + threads.ringRows - 1)) continue;
        DecoderThreads_await(threads, seen);
    }
}

#else // no threads in this build: never started

int32_t decoderThreadCount(int32_t) { return 1; }
DecoderThreads *DecoderThreads_start(int32_t) { return nullptr; }
void DecoderThreads_stop(DecoderThreads *) {}
void DecoderThreads_startFrame(DecoderThreads &, bool) {}
void DecoderThreads_awaitSlot(DecoderThreads &, int32_t) {}
void DecoderThreads_tokenRowRead(DecoderThreads &, int32_t, bool) {}
void DecoderThreads_finishFrame(DecoderThreads &) {}

#endif

namespace {

constexpr uint64_t cacheLines(uint64_t bytes) { return (bytes + 63) & ~uint64_t{63}; }

} // namespace

bool DecoderThreads_allocateFrameArrays(DecoderThreads &threads, int32_t mbCols, int32_t stride) {
    DecoderThreads_freeFrameArrays(threads);
    const uint64_t cols = static_cast<uint64_t>(mbCols);
    // (MacroblockTokens::firstRow counts a slot's coefficient rows.)
    if (cols * kMacroblockCoefficientRows > 0xFFFF) return false;
    // Each array of a slot on cache lines of its own.
    const uint64_t modeBytes = cols * sizeof(RingModes);
    // (Whole lines: the counts and DCs are stored a line at a time.)
    const uint64_t tokenBytes = cacheLines(cols * sizeof(MacroblockTokens));
    const uint64_t rowBytes = cols * kMacroblockCoefficientRows * 16;
    const uint64_t dcBytes = cacheLines(cols * sizeof(RingDcs));
    const uint64_t slotBytes = modeBytes + tokenBytes + rowBytes + dcBytes;
    const uint64_t ringBytes = slotBytes * static_cast<uint64_t>(threads.ringRows);
    threads.ringBase = static_cast<uint8_t *>(allocateBlock(ringBytes));
    if (!threads.ringBase) return false;
    // (Zeroed once, so that nothing is ever read that was not written: the
    // vectors of an intra macroblock are copied but not used.)
    std::memset(threads.ringBase, 0, static_cast<size_t>(ringBytes));
    for (int32_t s = 0; s < threads.ringRows; ++s) {
        uint8_t *at = threads.ringBase + static_cast<uint64_t>(s) * slotBytes;
        RingSlot &slot = threads.slots[s];
        slot.modes = reinterpret_cast<RingModes *>(at);
        slot.tokens = reinterpret_cast<MacroblockTokens *>(at + modeBytes);
        slot.coefficientRows = reinterpret_cast<int16_t(*)[8]>(at + modeBytes + tokenBytes);
        slot.dcs = reinterpret_cast<RingDcs *>(at + modeBytes + tokenBytes + rowBytes);
    }
    threads.dcBlocks.mbCols = mbCols;
    threads.dcBlocks.above = static_cast<BlockContext *>(allocateBlock((4 * cols + 6) * sizeof(BlockContext)));
    if (!threads.dcBlocks.above) return false;
    const int32_t width = stride < 0 ? -stride : stride;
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
    freeBlock(threads.ringBase);
    freeBlock(threads.dcBlocks.above);
    freeBlock(threads.scratchBase);
    for (RingSlot &slot : threads.slots) slot = RingSlot{};
}

} // namespace tavp6
