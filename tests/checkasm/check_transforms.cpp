// SPDX-License-Identifier: BSD-2-Clause
// Inverse transforms: each form is fed its own storage order of the same
// natural block and must write the same picture bytes, inside and outside
// the block, for any coefficients.
#include <cstring>

#include "checkasm.h"

namespace checkasm {
namespace {

constexpr int kPitch = 48;
constexpr int kRows = 40;

// Coefficient blocks from ordinary to extreme.
void makeBlock(Rng &rng, int kind, int16_t block[64]) {
    std::memset(block, 0, 64 * sizeof(int16_t));
    const auto any16 = [&] { return static_cast<int16_t>(rng.next()); };
    switch (kind) {
    case 0:  // ordinary residual blocks
        for (int i = 0; i < 64; ++i) block[i] = static_cast<int16_t>(rng.range(-512, 512));
        break;
    case 1:  // anywhere in the signed 16-bit range
        for (int i = 0; i < 64; ++i) block[i] = any16();
        break;
    case 2: {  // a few coefficients anywhere
        const int n = rng.range(1, 6);
        for (int i = 0; i < n; ++i) block[rng.range(0, 63)] = any16();
        break;
    }
    case 3: {  // dense at a random scale: sweeps across the 16-bit limits
        const int32_t amplitude = 1 << rng.range(0, 15);
        for (int i = 0; i < 64; ++i)
            block[i] = static_cast<int16_t>(rng.range(-amplitude, amplitude - 1));
        break;
    }
    case 4: {  // rows and columns whose magnitudes sum to just about 32700
        const int32_t amplitude = rng.range(3800, 4400);
        for (int i = 0; i < 64; ++i)
            block[i] = static_cast<int16_t>(rng.next() & 1 ? amplitude : -amplitude);
        for (int i = 0; i < 64; ++i)
            if (rng.range(0, 3) == 0) block[i] = static_cast<int16_t>(block[i] + rng.range(-300, 300));
        break;
    }
    case 5:  // DC only (zero blocks too), and DC with one partner
        block[0] = rng.range(0, 7) == 0 ? int16_t{0} : any16();
        if (rng.next() & 1) block[rng.range(1, 63)] = any16();
        break;
    case 6: {  // saturated values in every position
        for (int i = 0; i < 64; ++i)
            block[i] = static_cast<int16_t>(rng.next() & 1 ? 32767 : -32768);
        break;
    }
    default: {  // one extreme coefficient
        const int16_t extremes[] = {32767, -32768, 32766, -32767, 16384, -16384};
        block[rng.range(0, 63)] = extremes[rng.range(0, 5)];
        break;
    }
    }
}
constexpr int kBlockKinds = 8;

struct Picture {
    alignas(64) uint8_t bytes[kPitch * kRows];
};

void checkOne(const char *slotName, const std::string &formName, tavp6::TransformFn reference,
              tavp6::TransformFn form, tavp6::RemapFn remap, Report &report, int iterations,
              uint64_t seed) {
    Rng rng(seed);
    for (int it = 0; it < iterations; ++it) {
        const int kind = it % kBlockKinds;
        alignas(16) int16_t natural[64], stored[64];
        makeBlock(rng, kind, natural);
        for (int p = 0; p < 64; ++p) stored[remap(p)] = natural[p];

        Picture expected, actual;
        const int mode = rng.range(0, 3);
        for (uint8_t &b : expected.bytes) b = rng.pixel(mode);
        std::memcpy(actual.bytes, expected.bytes, sizeof actual.bytes);
        const int32_t strides[] = {8, 16, 40, kPitch, -kPitch, -16, -8};
        const int32_t stride = strides[rng.range(0, 6)];
        const int32_t rowStride = stride < 0 ? -stride : stride;
        const int firstRow = stride < 0 ? 7 * rowStride / kPitch + 12 : 4;
        const int column = rng.range(0, kPitch - 8);
        const int32_t offset = firstRow * kPitch + column;

        reference(expected.bytes + offset, natural, stride);
        form(actual.bytes + offset, stored, stride);
        ++report.checked;
        if (std::memcmp(expected.bytes, actual.bytes, sizeof expected.bytes) != 0) {
            int at = 0;
            while (expected.bytes[at] == actual.bytes[at]) ++at;
            char what[200];
            std::snprintf(what, sizeof what,
                          "%s %s: iteration %d, block kind %d, stride %d: byte %d is %d, "
                          "portable %d (coefficient 0 = %d, 1 = %d)",
                          slotName, formName.c_str(), it, kind, stride, at - offset,
                          actual.bytes[at], expected.bytes[at], natural[0], natural[1]);
            report.fail(what);
        }
    }
}

} // namespace

void checkTransforms(const Forms &forms, Report &report, int iterations) {
    forEachForm(forms, &KernelTable::transformIntra, [&](const std::string &name, const KernelTable &t) {
        checkOne("transformIntra", name, forms.portable.transformIntra, t.transformIntra,
                 t.remapCoefficientPosition, report, iterations, 1);
    });
    forEachForm(forms, &KernelTable::transformAdd, [&](const std::string &name, const KernelTable &t) {
        checkOne("transformAdd", name, forms.portable.transformAdd, t.transformAdd,
                 t.remapCoefficientPosition, report, iterations, 2);
    });
}

} // namespace checkasm
