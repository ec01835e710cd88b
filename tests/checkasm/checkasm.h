// SPDX-License-Identifier: BSD-2-Clause
// Kernel checker: every processor form of every kernel slot against the
// portable form, byte for byte, on random and extreme inputs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dsp/dispatch.h"
#include "dsp/kernels.h"

namespace checkasm {

using tavp6::KernelTable;

// Deterministic generator (xorshift64*), so a failure can be replayed.
struct Rng {
    uint64_t state;
    explicit Rng(uint64_t seed) : state(seed * 2654435761u + 1) {}
    uint32_t next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return static_cast<uint32_t>((state * 2685821657736338717ull) >> 32);
    }
    int32_t range(int32_t lo, int32_t hi) {  // lo..hi inclusive
        return lo + static_cast<int32_t>(next() % static_cast<uint32_t>(hi - lo + 1));
    }
    uint8_t byte() { return static_cast<uint8_t>(next()); }
    // Bytes that favour the extremes 0 and 255 now and then.
    uint8_t pixel(int mode) {
        switch (mode) {
        case 0: return byte();
        case 1: return next() & 1 ? 255 : 0;
        case 2: return static_cast<uint8_t>(next() & 1 ? range(240, 255) : range(0, 15));
        default: return static_cast<uint8_t>(range(100, 140));
        }
    }
};

// One form of a slot: the table that holds it and the mask that chose it.
struct Form {
    std::string name;  // e.g. "sse2"
    KernelTable table;
};

// The portable table and every distinct processor form of each slot that
// this machine can run.
struct Forms {
    KernelTable portable;
    std::vector<Form> all;  // one entry per feature mask tried
};
Forms collectForms();

// Collects failures; prints the first few of each check.
struct Report {
    int failures = 0;
    int checked = 0;
    void fail(const std::string &what);
};

// A block in natural order written in the storage order the table's
// transforms read.
inline void storeForTable(const KernelTable &table, const int16_t natural[64], int16_t stored[64]) {
    for (int i = 0; i < 64; ++i) stored[table.zigzagToStorage[i]] = natural[tavp6::zigzagScan[i]];
}

// Calls check(formName, table) once for every distinct non-portable form of
// one slot.
template <typename Fn, typename Check>
void forEachForm(const Forms &forms, Fn KernelTable::*slot, Check &&check) {
    std::vector<Fn> seen{forms.portable.*slot};
    for (const Form &form : forms.all) {
        const Fn fn = form.table.*slot;
        bool known = false;
        for (Fn s : seen) known |= s == fn;
        if (known) continue;
        seen.push_back(fn);
        check(form.name, form.table);
    }
}

// Check groups; each compares every form whose slot differs from portable.
void checkTransforms(const Forms &forms, Report &report, int iterations);
void checkPixelKernels(const Forms &forms, Report &report, int iterations);
void checkSmallKernels(const Forms &forms, Report &report, int iterations);
void checkReadBounds(const Forms &forms, Report &report);

// Timing for --bench: nanoseconds per call of `body`, which runs `calls`
// calls per invocation.
struct BenchLine {
    std::string kernel, form;
    double nanoseconds;
    double speedUp;
};
void benchKernels(const Forms &forms, std::vector<BenchLine> &lines);

} // namespace checkasm
