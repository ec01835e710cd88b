// SPDX-License-Identifier: BSD-2-Clause
// Every kernel slot, with the portable forms (argument 0) and the best forms
// this processor runs (argument 1), on ordinary inputs.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "recon/dispatch.h"
#include "recon/kernels.h"

namespace {

using tavp6::KernelTable;

constexpr int32_t kPitch = 64;
constexpr int kBlocks = 16;

// Index 0: portable forms; 1: every form this processor runs.
struct Tables {
    KernelTable forms[2];
    Tables() {
        tavp6::installKernels(forms[0], 0);
        tavp6::installKernels(forms[1], tavp6::detectProcessorFeatures());
    }
};

const KernelTable &tableFor(const benchmark::State &state) {
    static const Tables tables;
    return tables.forms[state.range(0)];
}

struct Inputs {
    alignas(64) uint8_t picture[kPitch * 64];
    alignas(64) uint8_t output[kPitch * 64];
    alignas(16) int16_t blocks[2][kBlocks][64];  // natural and the best form's order
    alignas(16) int16_t coefficients[6 * 64];

    Inputs() {
        std::mt19937 rng(7);
        for (uint8_t &b : picture) b = static_cast<uint8_t>(rng());
        std::memset(output, 0, sizeof output);
        KernelTable best;
        tavp6::installKernels(best, tavp6::detectProcessorFeatures());
        // Residual blocks: most energy in the low frequencies.
        for (int b = 0; b < kBlocks; ++b)
            for (int p = 0; p < 64; ++p) {
                const int16_t c = (p & 7) + (p >> 3) < 5 ? static_cast<int16_t>(static_cast<int>(rng() % 801) - 400) : int16_t{0};
                blocks[0][b][p] = c;
                blocks[1][b][best.remapCoefficientPosition(p)] = c;
            }
    }
    const uint8_t *src(int i) const { return picture + kPitch * 16 + 16 + (i & 7); }
    uint8_t *dst(int i) { return output + kPitch * 16 + 16 + 8 * (i & 3); }
};

Inputs &inputs() {
    static Inputs in;
    return in;
}

template <typename Call> void run(benchmark::State &state, Call call) {
    const KernelTable &k = tableFor(state);
    Inputs &in = inputs();
    state.SetLabel(state.range(0) ? "best" : "portable");
    int i = 0;
    for (auto _ : state) {
        call(k, in, i++);
        benchmark::ClobberMemory();
    }
}

void transformIntra(benchmark::State &s) {
    const int order = static_cast<int>(s.range(0));
    run(s, [order](const KernelTable &k, Inputs &in, int i) {
        k.transformIntra(in.dst(i), in.blocks[order][i % kBlocks], kPitch);
    });
}
void transformAdd(benchmark::State &s) {
    const int order = static_cast<int>(s.range(0));
    run(s, [order](const KernelTable &k, Inputs &in, int i) {
        k.transformAdd(in.dst(i), in.blocks[order][i % kBlocks], kPitch);
    });
}
void transformIntraPair(benchmark::State &s) {
    const int order = static_cast<int>(s.range(0));
    run(s, [order](const KernelTable &k, Inputs &in, int i) {
        k.transformIntraPair(in.dst(2 * i), in.dst(2 * i + 1), in.blocks[order][i % (kBlocks - 1)], kPitch);
    });
}
void copyBlock8x8(benchmark::State &s) {
    run(s, [](const KernelTable &k, Inputs &in, int i) { k.copyBlock8x8(in.dst(i), in.src(i), kPitch); });
}
// The window of a block: copied only, with one edge, and with both (every
// edge position in turn).
void copyFilteredWindow(benchmark::State &s, int edges) {
    run(s, [edges](const KernelTable &k, Inputs &in, int i) {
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
    run(s, [](const KernelTable &k, Inputs &in, int i) {
        const int32_t column = 3 + i % 7, row = 3 + (i / 7) % 7;
        k.copyFilteredWindowPair(in.output + 32 * (i & 1), in.output + 32 * (i & 1) + 16, in.src(i), in.src(i) + 8,
                                 kPitch, column, row, 2 + (i & 7));
    });
}
void bilinearHorizontal(benchmark::State &s) {
    run(s, [](const KernelTable &k, Inputs &in, int i) {
        k.bilinearHorizontal(in.dst(i), in.src(i), kPitch, 8 + (i & 1), 1 + 2 * (i & 3));
    });
}
void bilinearVertical(benchmark::State &s) {
    run(s, [](const KernelTable &k, Inputs &in, int i) {
        k.bilinearVertical(in.dst(i), in.src(i), kPitch, 8, 1 + 2 * (i & 3));
    });
}
void bilinear2D(benchmark::State &s) {
    run(s, [](const KernelTable &k, Inputs &in, int i) {
        k.bilinear2D(in.dst(i), in.src(i), kPitch, 8, 1 + (i & 3), 2 + (i & 3));
    });
}
void bilinearSeparablePair(benchmark::State &s) {
    run(s, [](const KernelTable &k, Inputs &in, int i) {
        k.bilinearSeparablePair(in.dst(i), in.dst(i) + 8 * kPitch, in.src(i), in.src(i) + 8, kPitch, 1 + 2 * (i & 3),
                                2 + (i & 3));
    });
}
void bicubic1DHorizontal(benchmark::State &s) {
    run(s, [](const KernelTable &k, Inputs &in, int i) {
        k.bicubic1D(in.dst(i), in.src(i), kPitch, 1, tavp6::BicubicTaps[i % 17][2 + 2 * (i & 1)]);
    });
}
void bicubic1DVertical(benchmark::State &s) {
    run(s, [](const KernelTable &k, Inputs &in, int i) {
        k.bicubic1D(in.dst(i), in.src(i), kPitch, kPitch, tavp6::BicubicTaps[i % 17][2 + 2 * (i & 1)]);
    });
}
void bicubic2D(benchmark::State &s) {
    run(s, [](const KernelTable &k, Inputs &in, int i) {
        k.bicubic2D(in.dst(i), in.src(i), kPitch, tavp6::BicubicTaps[i % 17][2 + 2 * (i & 1)],
                    tavp6::BicubicTaps[i % 17][6 - 2 * (i & 1)]);
    });
}
void sampleVariance(benchmark::State &s) {
    run(s, [](const KernelTable &k, Inputs &in, int i) {
        benchmark::DoNotOptimize(k.sampleVariance(in.src(i), kPitch));
    });
}
void clearCoefficients(benchmark::State &s) {
    run(s, [](const KernelTable &k, Inputs &in, int) { k.clearCoefficients(in.coefficients); });
}

BENCHMARK(transformIntra)->Arg(0)->Arg(1);
BENCHMARK(transformAdd)->Arg(0)->Arg(1);
BENCHMARK(transformIntraPair)->Arg(0)->Arg(1);
BENCHMARK(copyBlock8x8)->Arg(0)->Arg(1);
BENCHMARK(copyFilteredWindowCopy)->Arg(0)->Arg(1);
BENCHMARK(copyFilteredWindowVerticalEdge)->Arg(0)->Arg(1);
BENCHMARK(copyFilteredWindowHorizontalEdge)->Arg(0)->Arg(1);
BENCHMARK(copyFilteredWindowBothEdges)->Arg(0)->Arg(1);
BENCHMARK(copyFilteredWindowPairBothEdges)->Arg(0)->Arg(1);
BENCHMARK(bilinearHorizontal)->Arg(0)->Arg(1);
BENCHMARK(bilinearVertical)->Arg(0)->Arg(1);
BENCHMARK(bilinear2D)->Arg(0)->Arg(1);
BENCHMARK(bilinearSeparablePair)->Arg(0)->Arg(1);
BENCHMARK(bicubic1DHorizontal)->Arg(0)->Arg(1);
BENCHMARK(bicubic1DVertical)->Arg(0)->Arg(1);
BENCHMARK(bicubic2D)->Arg(0)->Arg(1);
BENCHMARK(sampleVariance)->Arg(0)->Arg(1);
BENCHMARK(clearCoefficients)->Arg(0)->Arg(1);

} // namespace
