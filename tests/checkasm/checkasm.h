// SPDX-License-Identifier: BSD-2-Clause
// Kernel checker: every processor form of every kernel slot, the decoder's
// and the encoder's, against the portable form, byte for byte, on random and
// extreme inputs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dsp/dispatch.h"
#include "dsp/kernels.h"

namespace checkasm {

using tavp6::EncoderKernelTable;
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

// One form of a slot: the tables that hold it and the mask that chose it.
struct Form {
    std::string name;  // e.g. "sse2"
    KernelTable table;
    EncoderKernelTable encoder;
};

// The portable tables and every distinct processor form of each slot that
// this machine can run.
struct Forms {
    KernelTable portable;
    EncoderKernelTable portableEncoder;
    std::vector<Form> all;  // one entry per feature mask tried
};
Forms collectForms();

// The decoder's or the encoder's table of a form.
inline const KernelTable &tableOf(const Form &form, const KernelTable *) { return form.table; }
inline const EncoderKernelTable &tableOf(const Form &form, const EncoderKernelTable *) { return form.encoder; }
inline const KernelTable &portableOf(const Forms &forms, const KernelTable *) { return forms.portable; }
inline const EncoderKernelTable &portableOf(const Forms &forms, const EncoderKernelTable *) {
    return forms.portableEncoder;
}

// A picture of 64 rows of 64 bytes.
struct Buffer {
    static constexpr int kPitch = 64;
    static constexpr int kRows = 64;
    alignas(64) uint8_t bytes[kPitch * kRows];
};

// "slot form (a, b, c)", the arguments given (those not below 0).
inline std::string describe(const std::string &slot, const std::string &form, int a, int b = -1, int c = -1) {
    std::string s = slot + " " + form + " (" + std::to_string(a);
    if (b >= 0) s += ", " + std::to_string(b);
    if (c >= 0) s += ", " + std::to_string(c);
    return s + ")";
}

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
// one slot (of either table).
template <typename Table, typename Fn, typename Check>
void forEachForm(const Forms &forms, Fn Table::*slot, Check &&check) {
    std::vector<Fn> seen{portableOf(forms, static_cast<const Table *>(nullptr)).*slot};
    for (const Form &form : forms.all) {
        const Table &table = tableOf(form, static_cast<const Table *>(nullptr));
        const Fn fn = table.*slot;
        bool known = false;
        for (Fn s : seen) known |= s == fn;
        if (known) continue;
        seen.push_back(fn);
        check(form.name, table);
    }
}

// Check groups; each compares every form whose slot differs from portable.
void checkTransforms(const Forms &forms, Report &report, int iterations);
void checkPixelKernels(const Forms &forms, Report &report, int iterations);
void checkSmallKernels(const Forms &forms, Report &report, int iterations);
void checkReadBounds(const Forms &forms, Report &report);
void checkEncoderKernels(const Forms &forms, Report &report, int iterations);

// Timing for --bench: nanoseconds per call of `body`, which runs `calls`
// calls per invocation.
struct BenchLine {
    std::string kernel, form;
    double nanoseconds;
    double speedUp;
};
void benchKernels(const Forms &forms, std::vector<BenchLine> &lines);

} // namespace checkasm
