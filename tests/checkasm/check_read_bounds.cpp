// SPDX-License-Identifier: BSD-2-Clause
// Each filter and copy reads only the samples it is stated to read: its
// source lies in a heap block that ends exactly at the window's edge, so a
// sanitizer build reports any load beyond it (and every build compares the
// result with the portable form).
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

#include "checkasm.h"

namespace checkasm {
namespace {

// Source rows and columns that a kernel reads, relative to `src`.
struct Window {
    int firstRow, lastRow, firstColumn, lastColumn;
};

using Call = std::function<void(const KernelTable &, uint8_t *dst, const uint8_t *src, int32_t stride)>;

void checkWindow(const Forms &forms, Report &report, const std::string &name, const KernelTable &table,
                 const Window &w, const Call &call, Rng &rng) {
    for (int32_t stride : {16, -16, 24, -24}) {
        const int32_t pitch = stride < 0 ? -stride : stride;
        const size_t size = static_cast<size_t>((w.lastRow - w.firstRow) * pitch +
                                                (w.lastColumn - w.firstColumn + 1));
        const std::unique_ptr<uint8_t[]> block(new uint8_t[size]);
        for (size_t i = 0; i < size; ++i) block[i] = rng.byte();
        // The lowest address read is the first row (last row when flipped).
        const int lowestRow = stride > 0 ? w.firstRow : w.lastRow;
        const uint8_t *src = block.get() - static_cast<ptrdiff_t>(lowestRow) * stride - w.firstColumn;

        alignas(16) uint8_t expected[32 * 24], actual[32 * 24];
        std::memset(expected, 0, sizeof expected);
        std::memset(actual, 0, sizeof actual);
        // Room for 16 rows of destination either way.
        uint8_t *dstExpected = expected + (stride > 0 ? 0 : 15 * pitch);
        uint8_t *dstActual = actual + (stride > 0 ? 0 : 15 * pitch);
        call(forms.portable, dstExpected, src, stride);
        call(table, dstActual, src, stride);
        ++report.checked;
        if (std::memcmp(expected, actual, sizeof actual) != 0)
            report.fail(name + " (tight source window, stride " + std::to_string(stride) + ")");
    }
}

} // namespace

void checkReadBounds(const Forms &forms, Report &report) {
    Rng rng(5);
    const auto each = [&](auto slot, const std::string &name, const Window &w, const Call &call) {
        forEachForm(forms, slot, [&](const std::string &form, const KernelTable &t) {
            checkWindow(forms, report, name + " " + form, t, w, call, rng);
        });
    };
    const int16_t *taps = tavp6::fourTapFilters[7][3];
    each(&KernelTable::copyBlock8x8, "copyBlock8x8", {0, 7, 0, 7},
         [](const KernelTable &k, uint8_t *d, const uint8_t *s, int32_t st) { k.copyBlock8x8(d, s, st); });
    // The window copied with no, one and both edges filtered.
    for (const auto &edges : {std::pair<int32_t, int32_t>{0, 0}, {3, 0}, {0, 9}, {9, 3}, {6, 6}})
        each(&KernelTable::copyFilteredWindow, "copyFilteredWindow", {0, 11, 0, 15},
             [edges](const KernelTable &k, uint8_t *d, const uint8_t *s, int32_t st) {
                 k.copyFilteredWindow(d, s, st, edges.first, edges.second, 6);
             });
    // The pair, both windows from one source (into two destinations): each
    // reads only its own window.
    for (const auto &edges : {std::pair<int32_t, int32_t>{0, 0}, {3, 0}, {0, 9}, {9, 3}, {6, 6}})
        each(&KernelTable::copyFilteredWindowPair, "copyFilteredWindowPair", {0, 11, 0, 15},
             [edges](const KernelTable &k, uint8_t *d, const uint8_t *s, int32_t st) {
                 alignas(16) uint8_t second[12 * 24];
                 uint8_t *secondWindow = second + (st > 0 ? 0 : 11 * -st);
                 k.copyFilteredWindowPair(d, secondWindow, s, s, st, edges.first, edges.second, 6);
                 for (int r = 0; r < 12; ++r)
                     for (int c = 0; c < 16; ++c) d[r * st + c] ^= secondWindow[r * st + c];
             });
    for (int rows : {8, 9}) {
        each(&KernelTable::bilinearHorizontal, "bilinearHorizontal", {0, rows - 1, 0, 8},
             [rows](const KernelTable &k, uint8_t *d, const uint8_t *s, int32_t st) {
                 k.bilinearHorizontal(d, s, st, rows, 3);
             });
        each(&KernelTable::bilinearVertical, "bilinearVertical", {0, rows, 0, 7},
             [rows](const KernelTable &k, uint8_t *d, const uint8_t *s, int32_t st) {
                 k.bilinearVertical(d, s, st, rows, 5);
             });
        each(&KernelTable::bilinear2D, "bilinear2D", {0, rows, 0, 8},
             [rows](const KernelTable &k, uint8_t *d, const uint8_t *s, int32_t st) {
                 k.bilinear2D(d, s, st, rows, 3, 6);
             });
    }
    // Both blocks of the pair from one source window, into two destinations
    // (a form may read 16 bytes of each row).
    each(&KernelTable::bilinearSeparablePair, "bilinearSeparablePair", {0, 8, 0, 15},
         [](const KernelTable &k, uint8_t *d, const uint8_t *s, int32_t st) {
             alignas(16) uint8_t second[12 * 24];
             uint8_t *secondBlock = second + (st > 0 ? 0 : 11 * -st);
             k.bilinearSeparablePair(d, secondBlock, s, s, st, 3, 5);
             for (int r = 0; r < 8; ++r)
                 for (int c = 0; c < 8; ++c) d[r * st + c] ^= secondBlock[r * st + c];
         });
    each(&KernelTable::fourTap1D, "fourTap1D horizontal", {0, 7, -1, 9},
         [taps](const KernelTable &k, uint8_t *d, const uint8_t *s, int32_t st) { k.fourTap1D(d, s, st, 1, taps); });
    each(&KernelTable::fourTap1D, "fourTap1D vertical", {-1, 9, 0, 7},
         [taps](const KernelTable &k, uint8_t *d, const uint8_t *s, int32_t st) { k.fourTap1D(d, s, st, st, taps); });
    each(&KernelTable::fourTap2D, "fourTap2D", {-1, 9, -1, 9},
         [taps](const KernelTable &k, uint8_t *d, const uint8_t *s, int32_t st) {
             k.fourTap2D(d, s, st, taps, tavp6::fourTapFilters[12][6]);
         });
    // The 16x16 forms, with both fractions and with one of them 0 (that
    // pass reads nothing beyond the block).
    for (const auto &fractions : {std::pair<int32_t, int32_t>{2, 6}, {4, 0}, {0, 2}}) {
        const int32_t fx = fractions.first, fy = fractions.second;
        each(&KernelTable::bilinear16x16, "bilinear16x16", {0, fy ? 16 : 15, 0, fx ? 16 : 15},
             [fx, fy](const KernelTable &k, uint8_t *d, const uint8_t *s, int32_t st) { k.bilinear16x16(d, s, st, fx, fy); });
        each(&KernelTable::fourTap16x16, "fourTap16x16", {fy ? -1 : 0, fy ? 17 : 15, fx ? -1 : 0, fx ? 17 : 15},
             [fx, fy](const KernelTable &k, uint8_t *d, const uint8_t *s, int32_t st) {
                 k.fourTap16x16(d, s, st, tavp6::fourTapFilters[8], fx, fy);
             });
    }
    each(&KernelTable::sampleVarianceMask16x16, "sampleVarianceMask16x16", {0, 14, 0, 15},
         [](const KernelTable &k, uint8_t *d, const uint8_t *s, int32_t st) {
             d[0] = static_cast<uint8_t>(k.sampleVarianceMask16x16(s, st, 300));
             d[1] = static_cast<uint8_t>(k.sampleVarianceMask16x16(s, st, 16000));
         });
    each(&KernelTable::sampleVariance, "sampleVariance", {0, 7, 0, 7},
         [](const KernelTable &k, uint8_t *d, const uint8_t *s, int32_t st) {
             d[0] = static_cast<uint8_t>(k.sampleVariance(s, st));
             d[1] = static_cast<uint8_t>(k.sampleVariance(s, st) >> 8);
         });
}

} // namespace checkasm
