// SPDX-License-Identifier: BSD-2-Clause
// --bench: time per call of every form of every slot, and its speed-up
// over the portable form, on ordinary inputs.
#include <chrono>
#include <cstring>
#include <functional>
#include <type_traits>

#include "checkasm.h"

namespace checkasm {
namespace {

// Bytes from one row to the next in both pictures below. Each picture has 64 such rows, so a block
// at row 16 has room before and after it.
constexpr int kPitch = 64;
// Number of coefficient blocks the calls cycle through. The pair transforms take i % (kInputs -
// 1), so that the block they name always has another one after it in the array.
constexpr int kInputs = 16;

// Nanoseconds per call: the best of several timed runs of `calls` calls.
double timeCalls(const std::function<void(int)> &call) {
    using Clock = std::chrono::steady_clock;
    // One clock reading spans this many calls, so the cost of the clock itself is spread thin. The
    // index passed to `call` runs from 0 to 4095 in each run, so each run does the same work.
    constexpr int calls = 4096;
    // Larger than a run can take, so the first run always replaces it.
    double best = 1e30;
    // Interruptions and cold caches only add time, so the smallest of the 15 runs is nearest to
    // the real cost. An average would carry the disturbances along.
    for (int run = 0; run < 15; ++run) {
        const auto start = Clock::now();
        for (int i = 0; i < calls; ++i) call(i);
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        if (ns < best) best = ns;
    }
    // The best run's total divided by its calls. The call through std::function is part of it, for
    // the portable form and the others alike.
    return best / calls;
}

// The data that the timed calls read and write. The one object made of it is static, so output,
// stored and coefficients start as zeros and the constructor fills only the picture and the
// natural blocks.
struct Inputs {
    alignas(64) uint8_t picture[kPitch * 64];
    alignas(64) uint8_t output[kPitch * 64];
    alignas(16) int16_t natural[kInputs][64];
    // For the decoder's table these are the blocks the transforms read, written by store(). For
    // the encoder's table they are only a place for residuals and transform results.
    alignas(16) int16_t stored[kInputs][64];
    alignas(16) int16_t coefficients[6 * 64];

    Inputs() {
        Rng rng(9);
        for (uint8_t &b : picture) b = rng.byte();
        for (auto &block : natural)
            for (int16_t &c : block) c = static_cast<int16_t>(rng.range(-512, 512));
    }
    // Rewrites the blocks from `natural` in the form the given table takes. It must run again
    // whenever the table changes, because blocks stored for one table need not suit another.
    void store(const KernelTable &table) {
        for (int b = 0; b < kInputs; ++b) storeForTable(table, natural[b], stored[b]);
    }
    // Lets benchSlot call store() without knowing which kind of table it has.
    void store(const EncoderKernelTable &) {}  // its blocks are in natural order
    // Starts at row 16, column 16 to 23, so filters may read before the block and the source
    // alignment changes from call to call. Example: i = 10 gives column 16 + 2 = 18.
    const uint8_t *src(int i) const { return picture + kPitch * 16 + 16 + (i & 7); }
    // Four places side by side at row 16: columns 16, 24, 32 and 40. Consecutive indices 2 * i and
    // 2 * i + 1 are therefore neighbouring 8-column blocks, which the pair transforms use.
    uint8_t *dst(int i) { return output + kPitch * 16 + 16 + 8 * (i & 3); }
};

// One timed call: the table under test, the shared data, and the call's index, from which the
// arguments are derived.
template <typename Table> using Caller = std::function<void(const Table &, Inputs &, int)>;

// Times the portable form first and then the other forms against it, adding one line for each.
// type_identity_t keeps `call` out of template deduction: Table comes from `slot` alone, and a
// plain lambda can then convert to the std::function.
template <typename Table, typename Fn>
void benchSlot(const Forms &forms, Fn Table::*slot, const char *name, const std::type_identity_t<Caller<Table>> &call,
               std::vector<BenchLine> &lines) {
    // One object for each pair of Table and Fn, not for each slot: slots with the same function
    // type share it, and output left by one is still there for the next. No kernel timed here may
    // depend on what output held before.
    static Inputs inputs;
    const auto timeTable = [&](const Table &table) {
        // Done before the clock starts, so the conversion of the blocks is not part of the
        // measured time.
        inputs.store(table);
        return timeCalls([&](int i) { call(table, inputs, i); });
    };
    // The null pointer carries only a type: it selects the table of the kind this slot belongs to.
    const double portableTime = timeTable(portableOf(forms, static_cast<const Table *>(nullptr)));
    lines.push_back({name, "portable", portableTime, 1.0});
    forEachForm(forms, slot, [&](const std::string &form, const Table &table) {
        const double t = timeTable(table);
        // Above 1 means faster than portable: 40 ns portable against 10 ns gives 4.0.
        lines.push_back({name, form, t, portableTime / t});
    });
}

} // namespace

// Each entry names a slot and a lambda that derives the arguments from i. Varying them mixes
// alignments, fractions and edge positions in one figure, so a form is not judged on one
// favourable case. The decoder's slots come first, then the encoder's.
void benchKernels(const Forms &forms, std::vector<BenchLine> &lines) {
    benchSlot(forms, &KernelTable::transformIntra, "transformIntra",
              [](const KernelTable &t, Inputs &in, int i) {
                  t.transformIntra(in.dst(i), in.stored[i % kInputs], kPitch);
              }, lines);
    benchSlot(forms, &KernelTable::transformAdd, "transformAdd",
              [](const KernelTable &t, Inputs &in, int i) {
                  t.transformAdd(in.dst(i), in.stored[i % kInputs], kPitch);
              }, lines);
    benchSlot(forms, &KernelTable::transformIntraPair, "transformIntraPair",
              [](const KernelTable &t, Inputs &in, int i) {
                  // For i = 5 the blocks go to dst(10) and dst(11), columns 32 and 40, with
                  // stored[5] as the first block.
                  t.transformIntraPair(in.dst(2 * i), in.dst(2 * i + 1), in.stored[i % (kInputs - 1)], kPitch);
              }, lines);
    benchSlot(forms, &KernelTable::transformAddPair, "transformAddPair",
              [](const KernelTable &t, Inputs &in, int i) {
                  t.transformAddPair(in.dst(2 * i), in.dst(2 * i + 1), in.stored[i % (kInputs - 1)], kPitch);
              }, lines);
    benchSlot(forms, &KernelTable::copyBlock8x8, "copyBlock8x8",
              [](const KernelTable &t, Inputs &in, int i) { t.copyBlock8x8(in.dst(i), in.src(i), kPitch); },
              lines);
    // Indexed by `edges`: bit 0 stands for a vertical edge, bit 1 for a horizontal one. The order
    // must match the tests of those bits in the loop.
    const char *windowNames[4] = {"copyFilteredWindow (copy)", "copyFilteredWindow (vertical edge)",
                                  "copyFilteredWindow (horizontal edge)", "copyFilteredWindow (both edges)"};
    for (int edges = 0; edges < 4; ++edges)
        benchSlot(forms, &KernelTable::copyFilteredWindow, windowNames[edges],
                  [edges](const KernelTable &t, Inputs &in, int i) {
                      // Position 0 means no edge; otherwise it runs from 3 to 9. The row moves on
                      // once the column has gone through its seven values, so 49 calls meet each
                      // pair. Example: i = 10 gives column 6 and row 4.
                      const int32_t column = edges & 1 ? 3 + i % 7 : 0, row = edges & 2 ? 3 + (i / 7) % 7 : 0;
                      t.copyFilteredWindow(in.output + 16 * (i & 3), in.src(i), kPitch, column, row, 2 + (i & 7));
                  }, lines);
    benchSlot(forms, &KernelTable::copyFilteredWindowPair, "copyFilteredWindowPair (both edges)",
              [](const KernelTable &t, Inputs &in, int i) {
                  const int32_t column = 3 + i % 7, row = 3 + (i / 7) % 7;
                  // The two windows land side by side, at columns 0 and 16 or at 32 and 48.
                  t.copyFilteredWindowPair(in.output + 32 * (i & 1), in.output + 32 * (i & 1) + 16, in.src(i),
                                           in.src(i) + 8, kPitch, column, row, 2 + (i & 7));
              }, lines);
    benchSlot(forms, &KernelTable::bilinearHorizontal, "bilinearHorizontal",
              [](const KernelTable &t, Inputs &in, int i) {
                  // Fractions 1, 3, 5 and 7; 0 is left out so that the filter has real work in
                  // each call.
                  t.bilinearHorizontal(in.dst(i), in.src(i), kPitch, 8, 1 + (i & 3) * 2);
              }, lines);
    benchSlot(forms, &KernelTable::bilinearVertical, "bilinearVertical",
              [](const KernelTable &t, Inputs &in, int i) {
                  t.bilinearVertical(in.dst(i), in.src(i), kPitch, 8, 1 + (i & 3) * 2);
              }, lines);
    benchSlot(forms, &KernelTable::bilinear2D, "bilinear2D",
              [](const KernelTable &t, Inputs &in, int i) {
                  t.bilinear2D(in.dst(i), in.src(i), kPitch, 8, 1 + (i & 3), 2 + (i & 3));
              }, lines);
    benchSlot(forms, &KernelTable::bilinearSeparablePair, "bilinearSeparablePair",
              [](const KernelTable &t, Inputs &in, int i) {
                  // The second block goes 8 rows below the first, so the two destinations do not
                  // overlap. Both fractions are nonzero here; the next entry times the cases with
                  // a zero.
                  t.bilinearSeparablePair(in.dst(i), in.dst(i) + 8 * kPitch, in.src(i), in.src(i) + 8, kPitch,
                                          1 + (i & 3) * 2, 2 + (i & 3));
              }, lines);
    benchSlot(forms, &KernelTable::bilinearSeparablePair, "bilinearSeparablePair (one fraction 0)",
              [](const KernelTable &t, Inputs &in, int i) {
                  const int32_t fraction = 1 + (i & 3) * 2;
                  // Which direction has the zero changes every four calls: i = 0 to 3 filters by
                  // fy alone, i = 4 to 7 by fx alone.
                  t.bilinearSeparablePair(in.dst(i), in.dst(i) + 8 * kPitch, in.src(i), in.src(i) + 8, kPitch,
                                          i & 4 ? fraction : 0, i & 4 ? 0 : fraction);
              }, lines);
    benchSlot(forms, &KernelTable::fourTap1D, "fourTap1D (horizontal)",
              [](const KernelTable &t, Inputs &in, int i) {
                  // 17 and 4 have no common factor, so 68 calls in a row meet each tap set with
                  // each odd fraction.
                  t.fourTap1D(in.dst(i), in.src(i), kPitch, 1, tavp6::fourTapFilters[i % 17][1 + (i & 3) * 2]);
              }, lines);
    benchSlot(forms, &KernelTable::fourTap1D, "fourTap1D (vertical)",
              [](const KernelTable &t, Inputs &in, int i) {
                  t.fourTap1D(in.dst(i), in.src(i), kPitch, kPitch, tavp6::fourTapFilters[i % 17][1 + (i & 3) * 2]);
              }, lines);
    benchSlot(forms, &KernelTable::fourTap2D, "fourTap2D",
              [](const KernelTable &t, Inputs &in, int i) {
                  t.fourTap2D(in.dst(i), in.src(i), kPitch, tavp6::fourTapFilters[i % 17][2 + (i & 3)],
                              tavp6::fourTapFilters[i % 17][1 + (i & 1) * 4]);
              }, lines);
    benchSlot(forms, &KernelTable::bilinear16x16, "bilinear16x16",
              [](const KernelTable &t, Inputs &in, int i) {
                  // fx takes 2, 4 and 6 while fy takes 0, 2, 4 and 6, so a quarter of the calls
                  // have no vertical fraction.
                  t.bilinear16x16(in.output + 16 * (i & 1), in.src(i), kPitch, 2 + 2 * (i % 3), 2 * (i % 4));
              }, lines);
    benchSlot(forms, &KernelTable::fourTap16x16, "fourTap16x16",
              [](const KernelTable &t, Inputs &in, int i) {
                  t.fourTap16x16(in.output + 16 * (i & 1), in.src(i), kPitch, tavp6::fourTapFilters[i % 17],
                                 2 + 2 * (i % 3), 2 * (i % 4));
              }, lines);
    benchSlot(forms, &KernelTable::sampleVarianceMask16x16, "sampleVarianceMask16x16",
              [](const KernelTable &t, Inputs &in, int i) {
                  // The result is stored so that it has a use. The limit goes from 16 to 3516 in
                  // steps of 500.
                  in.output[i & 63] = static_cast<uint8_t>(t.sampleVarianceMask16x16(in.src(i), kPitch, 16 + 500 * (i & 7)));
              }, lines);
    benchSlot(forms, &KernelTable::sampleVariance, "sampleVariance",
              [](const KernelTable &t, Inputs &in, int i) {
                  in.output[i & 63] = static_cast<uint8_t>(t.sampleVariance(in.src(i), kPitch));
              }, lines);
    benchSlot(forms, &KernelTable::clearCoefficients, "clearCoefficients",
              [](const KernelTable &t, Inputs &in, int) { t.clearCoefficients(in.coefficients); }, lines);

    using E = EncoderKernelTable;
    benchSlot(forms, &E::sad16x16, "sad16x16", [](const E &t, Inputs &in, int i) {
        // Compares two places of one picture, the second a row lower and at another alignment: i =
        // 6 gives columns 22 and 17.
        in.output[i & 63] = static_cast<uint8_t>(t.sad16x16(in.src(i), kPitch, in.src(i + 3) + kPitch, kPitch));
    }, lines);
    benchSlot(forms, &E::sse8x8, "sse8x8", [](const E &t, Inputs &in, int i) {
        in.output[i & 63] = static_cast<uint8_t>(t.sse8x8(in.src(i), kPitch, in.src(i + 3) + kPitch, kPitch));
    }, lines);
    benchSlot(forms, &E::satd8x8, "satd8x8", [](const E &t, Inputs &in, int i) {
        in.output[i & 63] = static_cast<uint8_t>(t.satd8x8(in.src(i), kPitch, in.src(i + 3) + kPitch, kPitch));
    }, lines);
    benchSlot(forms, &E::intraResidual, "intraResidual", [](const E &t, Inputs &in, int i) {
        t.intraResidual(in.src(i), kPitch, in.stored[i % kInputs]);
    }, lines);
    benchSlot(forms, &E::interResidual, "interResidual", [](const E &t, Inputs &in, int i) {
        t.interResidual(in.src(i), kPitch, in.src(i + 3) + kPitch, kPitch, in.stored[i % kInputs]);
    }, lines);
    benchSlot(forms, &E::forwardTransform, "forwardTransform", [](const E &t, Inputs &in, int i) {
        // Reads `natural` and writes `stored`, so the input stays the same in each run.
        t.forwardTransform(in.natural[i % kInputs], in.stored[i % kInputs]);
    }, lines);
    benchSlot(forms, &E::magnitudeMask, "magnitudeMask", [](const E &t, Inputs &in, int i) {
        in.output[i & 63] = static_cast<uint8_t>(t.magnitudeMask(in.natural[i % kInputs], 1 + (i & 63)));
    }, lines);
}

} // namespace checkasm
