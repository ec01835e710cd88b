// SPDX-License-Identifier: BSD-2-Clause
// Kernel checker entry point. Without arguments it checks every form the
// machine supports and exits non-zero on any difference; --bench adds a
// table of times; --iterations N scales the number of random inputs.
#include <cstdlib>
#include <cstring>

#include "checkasm.h"

int main(int argc, char **argv) {
    using namespace checkasm;
    bool bench = false;
    int iterations = 4000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--bench") == 0)
            bench = true;
        else if (std::strcmp(argv[i], "--iterations") == 0 && i + 1 < argc)
            iterations = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: %s [--bench] [--iterations N]\n", argv[0]);
            return 2;
        }
    }

    const Forms forms = collectForms();
    Report report;
    checkTransforms(forms, report, 4 * iterations);
    checkPixelKernels(forms, report, iterations);
    checkSmallKernels(forms, report, iterations);
    checkReadBounds(forms, report);
    checkEncoderKernels(forms, report, iterations);
    std::printf("%d comparisons, %d differences\n", report.checked, report.failures);

    if (bench) {
        std::vector<BenchLine> lines;
        benchKernels(forms, lines);
        std::printf("\n%-24s %-10s %10s %9s\n", "kernel", "form", "ns/call", "speed-up");
        for (const BenchLine &l : lines)
            std::printf("%-24s %-10s %10.1f %8.2fx\n", l.kernel.c_str(), l.form.c_str(), l.nanoseconds,
                        l.speedUp);
    }
    return report.failures == 0 ? 0 : 1;
}
