// SPDX-License-Identifier: BSD-2-Clause
// Inverse transforms: each form is fed its own storage order of the same
// natural block and must write the same picture bytes, inside and outside
// the block, for any coefficients.
#include <algorithm>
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
    case 7: {  // a few coefficients whose magnitudes sum to about 32644 (at most 32767 each)
        const int n = rng.range(1, 8);
        int32_t left = rng.range(32560, 32700);
        for (int i = 0; i < n && left > 0; ++i) {
            const int32_t m = i == n - 1 ? std::min(left, 32767) : rng.range(0, std::min(left, 32767));
            left -= m;
            const int p = i < 4 ? 8 * rng.range(0, 1) + rng.range(0, 7) : rng.range(0, 63);  // mostly one or two rows
            block[p] = static_cast<int16_t>(rng.next() & 1 ? m : -m);
        }
        break;
    }
    default: {  // one extreme coefficient
        const int16_t extremes[] = {32767, -32768, 32766, -32767, 16384, -16384};
        block[rng.range(0, 63)] = extremes[rng.range(0, 5)];
        break;
    }
    }
}
constexpr int kBlockKinds = 9;

struct Picture {
    alignas(64) uint8_t bytes[kPitch * kRows];
};

// Two copies of one random picture.
void fillPictures(Rng &rng, Picture &expected, Picture &actual) {
    const int mode = rng.range(0, 3);
    for (uint8_t &b : expected.bytes) b = rng.pixel(mode);
    std::memcpy(actual.bytes, expected.bytes, sizeof actual.bytes);
}

// The first byte at which the pictures differ, or -1.
int firstDifference(const Picture &expected, const Picture &actual) {
    if (std::memcmp(expected.bytes, actual.bytes, sizeof expected.bytes) == 0) return -1;
    int at = 0;
    while (expected.bytes[at] == actual.bytes[at]) ++at;
    return at;
}

void checkOne(const char *slotName, const std::string &formName, tavp6::TransformFn reference,
              tavp6::TransformFn form, const KernelTable &table, Report &report, int iterations,
              uint64_t seed) {
    Rng rng(seed);
    for (int it = 0; it < iterations; ++it) {
        const int kind = it % kBlockKinds;
        alignas(16) int16_t natural[64], stored[64];
        makeBlock(rng, kind, natural);
        storeForTable(table, natural, stored);

        Picture expected, actual;
        fillPictures(rng, expected, actual);
        const int32_t strides[] = {8, 16, 40, kPitch, -kPitch, -16, -8};
        const int32_t stride = strides[rng.range(0, 6)];
        const int32_t rowStride = stride < 0 ? -stride : stride;
        const int firstRow = stride < 0 ? 7 * rowStride / kPitch + 12 : 4;
        const int column = rng.range(0, kPitch - 8);
        const int32_t offset = firstRow * kPitch + column;

        reference(expected.bytes + offset, natural, stride);
        form(actual.bytes + offset, stored, stride);
        ++report.checked;
        if (const int at = firstDifference(expected, actual); at >= 0) {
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

// Two blocks of any kinds, side by side or apart, against the
// portable single-block transform of each.
void checkPair(const char *slotName, const std::string &formName, tavp6::TransformFn reference,
               tavp6::TransformPairFn form, const KernelTable &table, Report &report, int iterations, uint64_t seed) {
    Rng rng(seed);
    for (int it = 0; it < iterations; ++it) {
        alignas(16) int16_t natural[2][64], stored[2][64];
        // Every other pair of one kind: two DC-only blocks take a path of their own.
        const int first = it % kBlockKinds;
        const int kinds[2] = {first, it & 1 ? first : rng.range(0, kBlockKinds - 1)};
        for (int b = 0; b < 2; ++b) {
            makeBlock(rng, kinds[b], natural[b]);
            storeForTable(table, natural[b], stored[b]);
        }
        Picture expected, actual;
        fillPictures(rng, expected, actual);
        const int32_t strides[] = {16, kPitch, -kPitch, -16};
        const int32_t stride = strides[rng.range(0, 3)];
        const int32_t rowStride = stride < 0 ? -stride : stride;
        const int firstRow = stride < 0 ? 7 * rowStride / kPitch + 12 : 4;
        // Side by side (as luma blocks are), or the second block 16 rows on
        // (the other chroma plane); never overlapping.
        const bool sideBySide = rowStride < kPitch || (rng.next() & 1);
        const int columnA = rng.range(0, kPitch - 16);
        const int32_t offsetA = firstRow * kPitch + columnA;
        const int32_t offsetB = sideBySide ? offsetA + 8 : (firstRow + 16) * kPitch + rng.range(0, kPitch - 8);

        reference(expected.bytes + offsetA, natural[0], stride);
        reference(expected.bytes + offsetB, natural[1], stride);
        form(actual.bytes + offsetA, actual.bytes + offsetB, &stored[0][0], stride);
        ++report.checked;
        if (const int at = firstDifference(expected, actual); at >= 0) {
            char what[200];
            std::snprintf(what, sizeof what,
                          "%s %s: iteration %d, block kinds %d and %d, stride %d: byte %d is %d, "
                          "portable %d",
                          slotName, formName.c_str(), it, kinds[0], kinds[1], stride, at, actual.bytes[at], expected.bytes[at]);
            report.fail(what);
        }
    }
}

// DC-only blocks (DC anywhere in the 16-bit range, or 0) at the places of
// a 16x16 area, by every form of the slots (the portable one too) against
// the portable transformAdd of each block: four blocks for addDc16x16
// (`quad`), the top two for addDcPair.
void checkDcBlocks(const char *slotName, const std::string &formName, const KernelTable &table, bool quad,
                   Report &report, int iterations, uint64_t seed) {
    Rng rng(seed);
    const int blocks = quad ? 4 : 2;
    for (int it = 0; it < iterations; ++it) {
        alignas(16) int16_t stored[4][64] = {}, natural[4][64] = {};
        for (int b = 0; b < blocks; ++b) {
            const int kind = rng.range(0, 3);
            natural[b][0] = stored[b][0] = static_cast<int16_t>(
                kind == 0 ? 0 : kind == 1 ? rng.range(-300, 300) : static_cast<int16_t>(rng.next()));
        }
        Picture expected, actual;
        fillPictures(rng, expected, actual);
        const int32_t strides[] = {16, kPitch, -kPitch, -16};
        const int32_t stride = strides[rng.range(0, 3)];
        const int32_t rowStride = stride < 0 ? -stride : stride;
        const int firstRow = stride < 0 ? 15 * rowStride / kPitch + 4 : 4;
        const int32_t offset = firstRow * kPitch + rng.range(0, kPitch - 16);
        for (int b = 0; b < blocks; ++b)
            tavp6::portable::transformAdd(expected.bytes + offset + (b >> 1) * 8 * stride + (b & 1) * 8, natural[b],
                                          stride);
        if (quad)
            table.addDc16x16(actual.bytes + offset, &stored[0][0], stride);
        else
            table.addDcPair(actual.bytes + offset, actual.bytes + offset + 8, &stored[0][0], stride);
        ++report.checked;
        if (const int at = firstDifference(expected, actual); at >= 0) {
            char what[200];
            std::snprintf(what, sizeof what, "%s %s: iteration %d, stride %d: byte %d is %d, portable %d", slotName,
                          formName.c_str(), it, stride, at - offset, actual.bytes[at], expected.bytes[at]);
            report.fail(what);
        }
    }
}

} // namespace

void checkTransforms(const Forms &forms, Report &report, int iterations) {
    forEachForm(forms, &KernelTable::transformIntra, [&](const std::string &name, const KernelTable &t) {
        checkOne("transformIntra", name, forms.portable.transformIntra, t.transformIntra,
                 t, report, iterations, 1);
    });
    forEachForm(forms, &KernelTable::transformAdd, [&](const std::string &name, const KernelTable &t) {
        checkOne("transformAdd", name, forms.portable.transformAdd, t.transformAdd,
                 t, report, iterations, 2);
    });
    forEachForm(forms, &KernelTable::transformIntraPair, [&](const std::string &name, const KernelTable &t) {
        checkPair("transformIntraPair", name, forms.portable.transformIntra, t.transformIntraPair,
                  t, report, iterations, 3);
    });
    forEachForm(forms, &KernelTable::transformAddPair, [&](const std::string &name, const KernelTable &t) {
        checkPair("transformAddPair", name, forms.portable.transformAdd, t.transformAddPair,
                  t, report, iterations, 4);
    });
    checkDcBlocks("addDcPair", "portable", forms.portable, false, report, iterations, 5);
    forEachForm(forms, &KernelTable::addDcPair, [&](const std::string &name, const KernelTable &t) {
        checkDcBlocks("addDcPair", name, t, false, report, iterations, 6);
    });
    checkDcBlocks("addDc16x16", "portable", forms.portable, true, report, iterations, 7);
    forEachForm(forms, &KernelTable::addDc16x16, [&](const std::string &name, const KernelTable &t) {
        checkDcBlocks("addDc16x16", name, t, true, report, iterations, 8);
    });
}

} // namespace checkasm
