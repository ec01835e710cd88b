// SPDX-License-Identifier: BSD-2-Clause
// Every kernel slot, the decoder's and the encoder's, in every form this
// processor runs, one row per form
// (argument 0: portable, 1: SSE2, 2: AVX2, each with the steps before it),
// on ordinary inputs. A row whose slot has the form of the row before it
// says so in its label.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>

#include "dsp/dispatch.h"
#include "dsp/kernels.h"

namespace {

using tavp6::EncoderKernelTable;
using tavp6::KernelTable;

// Bytes from one row to the next in both pictures. At 64 rows each picture holds 64 x 64 bytes,
// and the offsets used below keep blocks inside that square.
constexpr int32_t kPitch = 64;
constexpr int kBlocks = 16;

// One row of results: the name for its label and the feature set its tables are installed with.
struct FormFeatures {
    const char *name;
    tavp6::CpuFeatures features;
};
constexpr tavp6::CpuFeatures kSse2Steps = tavp6::kFeatureMmx | tavp6::kFeatureSse | tavp6::kFeatureSse2;
// The index here is the benchmark argument and also the index into the tables and residual blocks.
// Keep the order from fewest to most features, because run() compares each form with the entry
// just before it.
constexpr FormFeatures kForms[] = {
    {"portable", 0}, {"sse2", kSse2Steps}, {"avx2", kSse2Steps | tavp6::kFeatureAvx2}};
constexpr int kFormCount = sizeof kForms / sizeof kForms[0];

// Both kernel tables for every form, filled in whether or not this processor can run them. Filling
// is separate from calling: formArguments() decides which forms are ever called.
struct Tables {
    KernelTable forms[kFormCount];
    EncoderKernelTable encoderForms[kFormCount];
    Tables() {
        for (int f = 0; f < kFormCount; ++f) {
            tavp6::installKernels(forms[f], kForms[f].features);
            tavp6::installEncoderKernels(encoderForms[f], kForms[f].features);
        }
    }
    // The unnamed pointer is never read. Its type alone picks the overload, so run() can ask for
    // either kind of table with a null pointer.
    const KernelTable &of(int form, const KernelTable *) const { return forms[form]; }
    const EncoderKernelTable &of(int form, const EncoderKernelTable *) const { return encoderForms[form]; }
};

const Tables &tables() {
    // Built on first use, so the Inputs constructor can rely on the tables being complete
    // whichever function is reached first.
    static const Tables t;
    return t;
}

// The form arguments of the forms this processor runs.
void formArguments(benchmark::internal::Benchmark *b) {
    const tavp6::CpuFeatures detected = tavp6::detectProcessorFeatures();
    // A form is kept only when every one of its feature bits was detected. Portable needs none, so
    // it always passes; a processor with SSE2 but no AVX2 gets arguments 0 and 1.
    for (int f = 0; f < kFormCount; ++f)
        if ((kForms[f].features & detected) == kForms[f].features) b->Arg(f);
}

// Where a form's transforms read the coefficient of natural position p.
int storageIndex(const KernelTable &k, int p) {
    // Inverts the scan by linear search: i becomes the scan position whose natural position is p,
    // and the form's table then gives its storage place. p must be 0 to 63, or the search runs
    // past the table. It is called only while the inputs are built, so its speed does not touch
    // the timings.
    int i = 0;
    while (tavp6::zigzagScan[i] != p) ++i;
    return k.zigzagToStorage[i];
}

// Buffers shared by all benchmarks. What one kernel writes into output or coefficients stays there
// for the next, while picture is only read.
struct Inputs {
    alignas(64) uint8_t picture[kPitch * 64];
    alignas(64) uint8_t output[kPitch * 64];
    alignas(16) int16_t blocks[kFormCount][kBlocks][64];  // in each form's order
    alignas(16) int16_t coefficients[6 * 64];

    Inputs() {
        // The fixed seed gives every run of the program the same picture and blocks, so that
        // timings can be compared between runs.
        std::mt19937 rng(7);
        for (uint8_t &b : picture) b = static_cast<uint8_t>(rng());
        std::memset(output, 0, sizeof output);
        // Residual blocks: most energy in the low frequencies.
        for (int b = 0; b < kBlocks; ++b)
            for (int p = 0; p < 64; ++p) {
                // Column plus row below 5 keeps 15 of the 64 coefficients, each from -400 to 400;
                // the rest are zero. For example, p = 10 is column 2, row 1, sum 3, and is kept; p
                // = 36 is column 4, row 4, sum 8, and is zero.
                const int16_t c = (p & 7) + (p >> 3) < 5 ? static_cast<int16_t>(static_cast<int>(rng() % 801) - 400) : int16_t{0};
                // The same value goes to each form at the place that form reads it from, so all
                // forms transform the same block although their storage orders may differ.
                for (int f = 0; f < kFormCount; ++f) blocks[f][b][storageIndex(tables().forms[f], p)] = c;
            }
    }
    // Starts at row 16, column 16 to 23, so the alignment changes from call to call. The margin
    // leaves room for filters that read above and to the left of the block.
    const uint8_t *src(int i) const { return picture + kPitch * 16 + 16 + (i & 7); }
    // Four 8-wide places side by side in row 16, at columns 16, 24, 32 and 40.
    uint8_t *dst(int i) { return output + kPitch * 16 + 16 + 8 * (i & 3); }
};

Inputs &inputs() {
    // Static storage is zeroed before the constructor runs, so coefficients starts as zeros
    // although the constructor does not set it.
    static Inputs in;
    return in;
}

// The common body of every benchmark. Table is deduced from the slot pointer, so one template
// serves decoder and encoder kernels. The slot is used only to compare forms for the label; call
// must itself invoke the same slot, or the label describes another kernel than the one timed.
template <typename Table, typename Fn, typename Call>
void run(benchmark::State &state, Fn Table::*slot, Call call) {
    const int form = static_cast<int>(state.range(0));
    constexpr const Table *table = nullptr;
    // Tables and inputs are fetched before the loop, so building them on first use is not timed.
    const Table &k = tables().of(form, table);
    Inputs &in = inputs();
    std::string label = kForms[form].name;
    // Equal function pointers mean this form brought no kernel of its own for the slot, so its row
    // repeats the measurement of the row before. The check on form keeps portable from looking at
    // index -1.
    if (form > 0 && k.*slot == tables().of(form - 1, table).*slot)
        label += std::string(" (same as ") + kForms[form - 1].name + ")";
    state.SetLabel(label);
    int i = 0;
    for (auto _ : state) {
        call(k, in, i++);
        // Makes the compiler treat the kernel's writes to memory as observed, so they cannot be
        // dropped.
        benchmark::ClobberMemory();
    }
}

// The form is read here as well as in run(), because the lambda needs it to choose the blocks
// stored in that form's coefficient order.
void transformIntra(benchmark::State &s) {
    const int form = static_cast<int>(s.range(0));
    run(s, &KernelTable::transformIntra, [form](const KernelTable &k, Inputs &in, int i) {
        k.transformIntra(in.dst(i), in.blocks[form][i % kBlocks], kPitch);
    });
}
void transformAdd(benchmark::State &s) {
    const int form = static_cast<int>(s.range(0));
    run(s, &KernelTable::transformAdd, [form](const KernelTable &k, Inputs &in, int i) {
        k.transformAdd(in.dst(i), in.blocks[form][i % kBlocks], kPitch);
    });
}
void transformIntraPair(benchmark::State &s) {
    const int form = static_cast<int>(s.range(0));
    run(s, &KernelTable::transformIntraPair, [form](const KernelTable &k, Inputs &in, int i) {
        // Destinations 2i and 2i + 1 are neighbours: columns 16 and 24, then 32 and 40. The block
        // index stops at 14, so a block always follows the one passed.
        k.transformIntraPair(in.dst(2 * i), in.dst(2 * i + 1), in.blocks[form][i % (kBlocks - 1)], kPitch);
    });
}
void transformAddPair(benchmark::State &s) {
    const int form = static_cast<int>(s.range(0));
    run(s, &KernelTable::transformAddPair, [form](const KernelTable &k, Inputs &in, int i) {
        k.transformAddPair(in.dst(2 * i), in.dst(2 * i + 1), in.blocks[form][i % (kBlocks - 1)], kPitch);
    });
}
void copyBlock8x8(benchmark::State &s) {
    run(s, &KernelTable::copyBlock8x8,
        [](const KernelTable &k, Inputs &in, int i) { k.copyBlock8x8(in.dst(i), in.src(i), kPitch); });
}
// The window of a block: copied only, with one edge, and with both (every
// edge position in turn).
void copyFilteredWindow(benchmark::State &s, int edges) {
    run(s, &KernelTable::copyFilteredWindow, [edges](const KernelTable &k, Inputs &in, int i) {
        // Bit 0 of edges turns on the column edge and bit 1 the row edge; 0 means no edge.
        // Positions run from 3 to 9, the row moving on after each seven columns, so both together
        // take 49 calls to repeat. For i = 10 they are column 6 and row 4.
        const int32_t column = edges & 1 ? 3 + i % 7 : 0, row = edges & 2 ? 3 + (i / 7) % 7 : 0;
        k.copyFilteredWindow(in.output + 16 * (i & 3), in.src(i), kPitch, column, row, 2 + (i & 7));
    });
}
void copyFilteredWindowCopy(benchmark::State &s) { copyFilteredWindow(s, 0); }
void copyFilteredWindowVerticalEdge(benchmark::State &s) { copyFilteredWindow(s, 1); }
void copyFilteredWindowHorizontalEdge(benchmark::State &s) { copyFilteredWindow(s, 2); }
void copyFilteredWindowBothEdges(benchmark::State &s) { copyFilteredWindow(s, 3); }
// Two blocks side by side with one vector.
void copyFilteredWindowPairBothEdges(benchmark::State &s) {
    run(s, &KernelTable::copyFilteredWindowPair, [](const KernelTable &k, Inputs &in, int i) {
        const int32_t column = 3 + i % 7, row = 3 + (i / 7) % 7;
        // The two outputs lie 16 bytes apart and the two sources 8 apart, as for neighbouring
        // blocks. The pairs alternate between columns 0 and 32 of the output.
        k.copyFilteredWindowPair(in.output + 32 * (i & 1), in.output + 32 * (i & 1) + 16, in.src(i), in.src(i) + 8,
                                 kPitch, column, row, 2 + (i & 7));
    });
}
void bilinearHorizontal(benchmark::State &s) {
    run(s, &KernelTable::bilinearHorizontal, [](const KernelTable &k, Inputs &in, int i) {
        // The fraction runs through 1, 3, 5 and 7 and is never 0, so no call is a plain copy.
        k.bilinearHorizontal(in.dst(i), in.src(i), kPitch, 8 + (i & 1), 1 + 2 * (i & 3));
    });
}
void bilinearVertical(benchmark::State &s) {
    run(s, &KernelTable::bilinearVertical, [](const KernelTable &k, Inputs &in, int i) {
        k.bilinearVertical(in.dst(i), in.src(i), kPitch, 8, 1 + 2 * (i & 3));
    });
}
void bilinear2D(benchmark::State &s) {
    run(s, &KernelTable::bilinear2D, [](const KernelTable &k, Inputs &in, int i) {
        // Both fractions stay above 0, from (1, 2) to (4, 5), so each call has work in both
        // directions.
        k.bilinear2D(in.dst(i), in.src(i), kPitch, 8, 1 + (i & 3), 2 + (i & 3));
    });
}
void bilinearSeparablePair(benchmark::State &s) {
    run(s, &KernelTable::bilinearSeparablePair, [](const KernelTable &k, Inputs &in, int i) {
        k.bilinearSeparablePair(in.dst(i), in.dst(i) + 8 * kPitch, in.src(i), in.src(i) + 8, kPitch, 1 + 2 * (i & 3),
                                2 + (i & 3));
    });
}
void bilinearSeparablePairOneFraction(benchmark::State &s) {
    run(s, &KernelTable::bilinearSeparablePair, [](const KernelTable &k, Inputs &in, int i) {
        const int32_t fraction = 1 + 2 * (i & 3);
        // Exactly one fraction is 0 in each call, and bit 2 of i chooses which. For i = 1 the pair
        // is (0, 3), for i = 5 it is (3, 0).
        k.bilinearSeparablePair(in.dst(i), in.dst(i) + 8 * kPitch, in.src(i), in.src(i) + 8, kPitch,
                                i & 4 ? fraction : 0, i & 4 ? 0 : fraction);
    });
}
void fourTap1DHorizontal(benchmark::State &s) {
    run(s, &KernelTable::fourTap1D, [](const KernelTable &k, Inputs &in, int i) {
        // The fourth argument is the distance between taps: 1 here for neighbours in a row, kPitch
        // in the vertical benchmark for neighbours in a column. Calls cycle through 17 filter sets
        // at fractions 2 and 4.
        k.fourTap1D(in.dst(i), in.src(i), kPitch, 1, tavp6::fourTapFilters[i % 17][2 + 2 * (i & 1)]);
    });
}
void fourTap1DVertical(benchmark::State &s) {
    run(s, &KernelTable::fourTap1D, [](const KernelTable &k, Inputs &in, int i) {
        k.fourTap1D(in.dst(i), in.src(i), kPitch, kPitch, tavp6::fourTapFilters[i % 17][2 + 2 * (i & 1)]);
    });
}
void fourTap2D(benchmark::State &s) {
    run(s, &KernelTable::fourTap2D, [](const KernelTable &k, Inputs &in, int i) {
        // The fraction pairs alternate between (2, 6) and (4, 4).
        k.fourTap2D(in.dst(i), in.src(i), kPitch, tavp6::fourTapFilters[i % 17][2 + 2 * (i & 1)],
                    tavp6::fourTapFilters[i % 17][6 - 2 * (i & 1)]);
    });
}
// The 16x16 forms, from random sources (the destination and the rows
// read stay within the pictures).
void bilinear16x16(benchmark::State &s) {
    run(s, &KernelTable::bilinear16x16, [](const KernelTable &k, Inputs &in, int i) {
        // The first fraction is 2, 4 or 6, while the second also takes 0 on every fourth call, so
        // the timing mixes calls with one and two fractions.
        k.bilinear16x16(in.output + 16 * (i & 1), in.src(i), kPitch, 2 + 2 * (i % 3), 2 * (i % 4));
    });
}
void fourTap16x16(benchmark::State &s) {
    run(s, &KernelTable::fourTap16x16, [](const KernelTable &k, Inputs &in, int i) {
        // Unlike the 8x8 kernels, this one gets a whole filter set and two fractions, and not
        // filters already looked up.
        k.fourTap16x16(in.output + 16 * (i & 1), in.src(i), kPitch, tavp6::fourTapFilters[i % 17], 2 + 2 * (i % 3),
                       2 * (i % 4));
    });
}
void sampleVarianceMask16x16(benchmark::State &s) {
    run(s, &KernelTable::sampleVarianceMask16x16, [](const KernelTable &k, Inputs &in, int i) {
        // The last argument steps from 16 to 3516 by 500. The result goes to DoNotOptimize because
        // nothing else uses it.
        benchmark::DoNotOptimize(k.sampleVarianceMask16x16(in.src(i), kPitch, 16 + 500 * (i & 7)));
    });
}
void sampleVariance(benchmark::State &s) {
    run(s, &KernelTable::sampleVariance, [](const KernelTable &k, Inputs &in, int i) {
        benchmark::DoNotOptimize(k.sampleVariance(in.src(i), kPitch));
    });
}
void clearCoefficients(benchmark::State &s) {
    // Passes the start of the six-block buffer every time. Nothing refills it between calls.
    run(s, &KernelTable::clearCoefficients,
        [](const KernelTable &k, Inputs &in, int) { k.clearCoefficients(in.coefficients); });
}

// The encoder's kernels, on blocks of the random picture (residual blocks
// for the transform and the mask).
void sad16x16(benchmark::State &s) {
    run(s, &EncoderKernelTable::sad16x16, [](const EncoderKernelTable &k, Inputs &in, int i) {
        // The second block lies one row lower, so the two never coincide. Its column offset wraps
        // within 8: for i = 6 the blocks start at columns 22 and 17.
        benchmark::DoNotOptimize(k.sad16x16(in.src(i), kPitch, in.src(i + 3) + kPitch, kPitch));
    });
}
void sse8x8(benchmark::State &s) {
    run(s, &EncoderKernelTable::sse8x8, [](const EncoderKernelTable &k, Inputs &in, int i) {
        benchmark::DoNotOptimize(k.sse8x8(in.src(i), kPitch, in.src(i + 3) + kPitch, kPitch));
    });
}
void satd8x8(benchmark::State &s) {
    run(s, &EncoderKernelTable::satd8x8, [](const EncoderKernelTable &k, Inputs &in, int i) {
        benchmark::DoNotOptimize(k.satd8x8(in.src(i), kPitch, in.src(i + 3) + kPitch, kPitch));
    });
}
void interResidual(benchmark::State &s) {
    run(s, &EncoderKernelTable::interResidual, [](const EncoderKernelTable &k, Inputs &in, int i) {
        k.interResidual(in.src(i), kPitch, in.src(i + 3) + kPitch, kPitch, in.coefficients + 64 * (i % 6));
    });
}
void forwardTransform(benchmark::State &s) {
    run(s, &EncoderKernelTable::forwardTransform, [](const EncoderKernelTable &k, Inputs &in, int i) {
        // Every form gets blocks[0], the portable order, so the rows compare on identical input.
        // The output rotates through the six blocks of coefficients.
        k.forwardTransform(in.blocks[0][i % kBlocks], in.coefficients + 64 * (i % 6));
    });
}
void magnitudeMask(benchmark::State &s) {
    run(s, &EncoderKernelTable::magnitudeMask, [](const EncoderKernelTable &k, Inputs &in, int i) {
        // The second argument runs from 1 to 64, so that the outcome varies from call to call.
        benchmark::DoNotOptimize(k.magnitudeMask(in.blocks[0][i % kBlocks], 1 + (i & 63)));
    });
}

// Registration happens during static initialisation, when formArguments() adds one row per
// runnable form. A new benchmark needs a line here to be run.
BENCHMARK(transformIntra)->Apply(formArguments);
BENCHMARK(transformAdd)->Apply(formArguments);
BENCHMARK(transformIntraPair)->Apply(formArguments);
BENCHMARK(transformAddPair)->Apply(formArguments);
BENCHMARK(copyBlock8x8)->Apply(formArguments);
BENCHMARK(copyFilteredWindowCopy)->Apply(formArguments);
BENCHMARK(copyFilteredWindowVerticalEdge)->Apply(formArguments);
BENCHMARK(copyFilteredWindowHorizontalEdge)->Apply(formArguments);
BENCHMARK(copyFilteredWindowBothEdges)->Apply(formArguments);
BENCHMARK(copyFilteredWindowPairBothEdges)->Apply(formArguments);
BENCHMARK(bilinearHorizontal)->Apply(formArguments);
BENCHMARK(bilinearVertical)->Apply(formArguments);
BENCHMARK(bilinear2D)->Apply(formArguments);
BENCHMARK(bilinearSeparablePair)->Apply(formArguments);
BENCHMARK(bilinearSeparablePairOneFraction)->Apply(formArguments);
BENCHMARK(fourTap1DHorizontal)->Apply(formArguments);
BENCHMARK(fourTap1DVertical)->Apply(formArguments);
BENCHMARK(fourTap2D)->Apply(formArguments);
BENCHMARK(bilinear16x16)->Apply(formArguments);
BENCHMARK(fourTap16x16)->Apply(formArguments);
BENCHMARK(sampleVarianceMask16x16)->Apply(formArguments);
BENCHMARK(sampleVariance)->Apply(formArguments);
BENCHMARK(clearCoefficients)->Apply(formArguments);
BENCHMARK(sad16x16)->Apply(formArguments);
BENCHMARK(sse8x8)->Apply(formArguments);
BENCHMARK(satd8x8)->Apply(formArguments);
BENCHMARK(interResidual)->Apply(formArguments);
BENCHMARK(forwardTransform)->Apply(formArguments);
BENCHMARK(magnitudeMask)->Apply(formArguments);

} // namespace
