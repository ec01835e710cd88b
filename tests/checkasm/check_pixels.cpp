// SPDX-License-Identifier: BSD-2-Clause
// Copies, interpolation filters and the variance measure on random and
// extreme pictures, with positive and negative strides and unaligned
// sources, compared with the portable forms over the whole destination.
#include <cstring>

#include "checkasm.h"

namespace checkasm {
namespace {

constexpr int kPitch = Buffer::kPitch;
constexpr int kRows = Buffer::kRows;

// A source picture and a destination pair with random placement; the source
// window reaches 2 rows/columns before and 10 after the block, whichever way
// the rows run.
struct Setup {
    // Both destinations are whole buffers, so a comparison covers what lies around the block as
    // well as the block itself.
    Buffer source, expected, actual;
    int32_t stride;
    // Points into this object's `source`, so a Setup must be used where it was built; a copy would
    // keep pointing into the first one.
    const uint8_t *src;
    int32_t dstOffset;

    // Draws the picture first, then the destination's old contents, then the direction and the
    // places. The ranges for the places depend on the direction, so the stride has to be known
    // before them.
    Setup(Rng &rng, bool alignedDestination) {
        const int mode = rng.range(0, 3);
        for (uint8_t &b : source.bytes) b = rng.pixel(mode);
        for (uint8_t &b : expected.bytes) b = rng.byte();
        // Equal contents at the start are what make the later comparison meaningful: afterwards
        // the two buffers differ only where the tested form wrote something other than the
        // portable one did.
        std::memcpy(actual.bytes, expected.bytes, sizeof actual.bytes);
        // A whole buffer row either way, so every row of a block starts in the same column.
        stride = rng.next() & 1 ? kPitch : -kPitch;
        // With a negative stride later rows lie lower in memory, so the start moves up to leave
        // room there: from row 20, ten rows after the start reach row 10. Two rows before the
        // start then lie higher: from row 58 they reach row 60.
        const int sourceRow = stride > 0 ? rng.range(4, 40) : rng.range(20, 58);
        src = source.bytes + sourceRow * kPitch + rng.range(4, 40);
        // Leaves room for 16 rows in either direction: starting at row 16 and running backwards,
        // the sixteenth is row 1.
        const int destinationRow = stride > 0 ? rng.range(0, 40) : rng.range(16, 63);
        // An aligned destination starts at column 0, 16 or 32. Otherwise any column up to 48 will
        // do, so a 16-column block ends at column 64 at the latest.
        const int destinationColumn = alignedDestination ? 16 * rng.range(0, 2) : rng.range(0, 48);
        dstOffset = destinationRow * kPitch + destinationColumn;
    }
    // The same offset serves both buffers, so equal writes land at equal positions and compare()
    // can match the buffers byte by byte.
    uint8_t *expectedDst() { return expected.bytes + dstOffset; }
    uint8_t *actualDst() { return actual.bytes + dstOffset; }

    // Compares the entire buffers and reports only the first differing byte. The search for it
    // needs no bound, because it is reached only when memcmp has found a difference.
    void compare(Report &report, const std::string &what) {
        ++report.checked;
        if (std::memcmp(expected.bytes, actual.bytes, sizeof expected.bytes) == 0) return;
        int at = 0;
        while (expected.bytes[at] == actual.bytes[at]) ++at;
        // Counted from the block's first byte: with a positive stride, 2 * stride + 3 is row 2,
        // column 3. With a negative stride the later rows have negative offsets, so a negative
        // number need not mean a write outside the block.
        const int relative = at - dstOffset;
        char where[120];
        // Writes no more than the array holds, and the text begins with a space because it is
        // joined directly to the caller's description.
        std::snprintf(where, sizeof where, " stride %d: byte at %d is %d, portable %d", stride,
                      relative, actual.bytes[at], expected.bytes[at]);
        report.fail(what + where);
    }
};

// The cases of the window checks, at least every edge position (or none)
// in each direction with the strength of every quantiser, from the picture
// and in place: case `it` of windowCases(iterations).
struct WindowCase {
    // The order of these members matters: the checks unpack the struct by position, so exchanging
    // two of the integers would compile and silently pass the wrong arguments.
    int32_t column, row, quantizer, strength;
    bool inPlace;
};

int windowCases(int iterations) { return iterations > 2 * 64 * 64 ? iterations : 2 * 64 * 64; }

// Reads the case number as bit fields: bits 1 to 3 choose the column, 4 to 6 the row and 7 to 12
// the quantizer. Bit 0 is not used here because the callers take it for the destination's
// alignment. Example: 1000 gives indices 4 and 6, so column 6 and row 8, with quantizer 7.
WindowCase windowCase(int it) {
    // 0 stands for no edge; the other seven are the possible edge positions. There must be eight
    // entries, as three bits index them.
    constexpr int32_t edges[8] = {0, 3, 4, 5, 6, 7, 8, 9};
    WindowCase w;
    w.column = edges[(it >> 1) & 7];
    w.row = edges[(it >> 4) & 7];
    w.quantizer = (it >> 7) & 63;
    // Derived from the quantizer, so only strengths that some quantizer leads to are tested, and
    // naming the quantizer in a failure is enough.
    w.strength = tavp6::edgeFilterStrengthFor(w.quantizer);
    w.inPlace = ((it >> 13) & 1) != 0;
    return w;
}

} // namespace

// One generator feeds all the checks in turn, so their order, the number of forms and the
// iteration count together decide the inputs of each. In each check the portable form and the
// tested one get the same source and arguments, and write to their own buffers.
void checkPixelKernels(const Forms &forms, Report &report, int iterations) {
    const KernelTable &p = forms.portable;
    Rng rng(3);

    forEachForm(forms, &KernelTable::copyBlock8x8, [&](const std::string &name, const KernelTable &t) {
        for (int it = 0; it < iterations; ++it) {
            // The destination may start in any column, so a form that stores with aligned
            // instructions would fail here.
            Setup s(rng, false);
            p.copyBlock8x8(s.expectedDst(), s.src, s.stride);
            t.copyBlock8x8(s.actualDst(), s.src, s.stride);
            s.compare(report, describe("copyBlock8x8", name, it));
        }
    });
    // The filtered window: every vertical and horizontal edge position (or
    // none) with the strength of every quantiser, copied from the picture
    // and in place, on pictures from flat to extreme (flat ones reach the
    // folded corrections).
    forEachForm(forms, &KernelTable::copyFilteredWindow, [&](const std::string &name, const KernelTable &t) {
        for (int it = 0; it < windowCases(iterations); ++it) {
            // Odd cases ask for an aligned destination and even ones for any column, so a form
            // that treats the two differently has both paths run.
            Setup s(rng, (it & 1) != 0);
            const auto [column, row, quantizer, strength, inPlace] = windowCase(it);
            if (inPlace) {
                // The block is source and destination at once, so both buffers must first hold the
                // picture. This replaces the random contents, and the two are still equal before
                // the calls.
                std::memcpy(s.expected.bytes, s.source.bytes, sizeof s.source.bytes);
                std::memcpy(s.actual.bytes, s.source.bytes, sizeof s.source.bytes);
                p.copyFilteredWindow(s.expectedDst(), s.expectedDst(), s.stride, column, row, strength);
                t.copyFilteredWindow(s.actualDst(), s.actualDst(), s.stride, column, row, strength);
            } else {
                // The window begins two rows and two columns before the block, which the ranges in
                // Setup leave room for. Multiplying by the signed stride makes that two rows
                // earlier in the block's own direction.
                const uint8_t *window = s.src - 2 * s.stride - 2;
                p.copyFilteredWindow(s.expectedDst(), window, s.stride, column, row, strength);
                t.copyFilteredWindow(s.actualDst(), window, s.stride, column, row, strength);
            }
            s.compare(report, describe(inPlace ? "copyFilteredWindow in place" : "copyFilteredWindow", name, column,
                                       row, quantizer));
        }
    });
    // The pair: two windows of one picture into one destination buffer (the
    // second 16 columns beside the first), from two places or in place.
    forEachForm(forms, &KernelTable::copyFilteredWindowPair, [&](const std::string &name, const KernelTable &t) {
        for (int it = 0; it < windowCases(iterations); ++it) {
            Setup s(rng, (it & 1) != 0);
            const auto [column, row, quantizer, strength, inPlace] = windowCase(it);
            // The second window goes to the right where 16 more columns fit, and otherwise to the
            // left: from column 32 to 48, from column 40 to 24. Either way the two do not overlap.
            const ptrdiff_t second = s.dstOffset % kPitch <= 32 ? 16 : -16;
            if (inPlace) {
                std::memcpy(s.expected.bytes, s.source.bytes, sizeof s.source.bytes);
                std::memcpy(s.actual.bytes, s.source.bytes, sizeof s.source.bytes);
                p.copyFilteredWindowPair(s.expectedDst(), s.expectedDst() + second, s.expectedDst(),
                                         s.expectedDst() + second, s.stride, column, row, strength);
                t.copyFilteredWindowPair(s.actualDst(), s.actualDst() + second, s.actualDst(), s.actualDst() + second,
                                         s.stride, column, row, strength);
            } else {
                // The second source is one row further and five columns to the right of the first.
                // A form that takes the two windows to be neighbours would give a different
                // result.
                const uint8_t *windowA = s.src - 2 * s.stride - 2, *windowB = windowA + 5 + s.stride;
                p.copyFilteredWindowPair(s.expectedDst(), s.expectedDst() + second, windowA, windowB, s.stride, column,
                                         row, strength);
                t.copyFilteredWindowPair(s.actualDst(), s.actualDst() + second, windowA, windowB, s.stride, column,
                                         row, strength);
            }
            s.compare(report, describe(inPlace ? "copyFilteredWindowPair in place" : "copyFilteredWindowPair", name,
                                       column, row, quantizer));
        }
    });

    forEachForm(forms, &KernelTable::bilinearHorizontal, [&](const std::string &name, const KernelTable &t) {
        for (int it = 0; it < iterations; ++it) {
            Setup s(rng, false);
            // Eight or nine rows, and each fraction from 0 to 7. Sixteen cases in a row cover the
            // combinations: it = 13 gives 9 rows and fraction 6.
            const int rows = 8 + (it & 1), f = (it >> 1) & 7;
            p.bilinearHorizontal(s.expectedDst(), s.src, s.stride, rows, f);
            t.bilinearHorizontal(s.actualDst(), s.src, s.stride, rows, f);
            s.compare(report, describe("bilinearHorizontal", name, rows, f));
        }
    });
    forEachForm(forms, &KernelTable::bilinearVertical, [&](const std::string &name, const KernelTable &t) {
        for (int it = 0; it < iterations; ++it) {
            Setup s(rng, false);
            const int rows = 8 + (it & 1), f = (it >> 1) & 7;
            p.bilinearVertical(s.expectedDst(), s.src, s.stride, rows, f);
            t.bilinearVertical(s.actualDst(), s.src, s.stride, rows, f);
            s.compare(report, describe("bilinearVertical", name, rows, f));
        }
    });
    forEachForm(forms, &KernelTable::bilinear2D, [&](const std::string &name, const KernelTable &t) {
        for (int it = 0; it < iterations; ++it) {
            Setup s(rng, false);
            // Three fields of the case number, so 128 cases cover both row counts with each pair
            // of fractions, including those where one or both are 0.
            const int rows = 8 + (it & 1), fx = (it >> 1) & 7, fy = (it >> 4) & 7;
            p.bilinear2D(s.expectedDst(), s.src, s.stride, rows, fx, fy);
            t.bilinear2D(s.actualDst(), s.src, s.stride, rows, fx, fy);
            s.compare(report, describe("bilinear2D", name, rows, fx, fy));
        }
    });

    forEachForm(forms, &KernelTable::bilinearSeparablePair, [&](const std::string &name, const KernelTable &t) {
        // At least two rounds of the 64 pairs of fractions, each time on a new picture, however
        // few iterations were asked for.
        const int total = iterations > 2 * 64 ? iterations : 2 * 64;
        for (int it = 0; it < total; ++it) {
            Setup s(rng, false);
            const int fx = it & 7, fy = (it >> 3) & 7;
            // The second block beside the first, from another place of the picture.
            const ptrdiff_t second = s.dstOffset % kPitch <= 40 ? 8 : -8;
            // Three columns to the right and one row earlier, so the two sources overlap but have
            // different alignments.
            const uint8_t *srcB = s.src + 3 - s.stride;
            p.bilinearSeparablePair(s.expectedDst(), s.expectedDst() + second, s.src, srcB, s.stride, fx, fy);
            t.bilinearSeparablePair(s.actualDst(), s.actualDst() + second, s.src, srcB, s.stride, fx, fy);
            s.compare(report, describe("bilinearSeparablePair", name, fx, fy));
        }
    });

    forEachForm(forms, &KernelTable::fourTap1D, [&](const std::string &name, const KernelTable &t) {
        for (int it = 0; it < iterations; ++it) {
            Setup s(rng, false);
            // The case number is split by remainder and division: first the 17 sets, then 8
            // fractions, then the direction, which changes every 17 * 8 = 136 cases. Example: 200
            // gives set 13, fraction 3 and the vertical direction.
            const int set = it % 17, f = (it / 17) % 8;
            const bool vertical = (it / 136) & 1;
            const int16_t *taps = tavp6::fourTapFilters[set][f];
            // The distance from one tap's sample to the next: one byte along a row, or a whole
            // signed stride along a column.
            const int32_t step = vertical ? s.stride : 1;
            p.fourTap1D(s.expectedDst(), s.src, s.stride, step, taps);
            t.fourTap1D(s.actualDst(), s.src, s.stride, step, taps);
            s.compare(report, describe(vertical ? "fourTap1D vertical" : "fourTap1D horizontal", name, set, f));
        }
    });
    forEachForm(forms, &KernelTable::fourTap2D, [&](const std::string &name, const KernelTable &t) {
        // Every tap set with every pair of fractions, then random ones.
        const int total = iterations > 17 * 64 ? iterations : 17 * 64;
        for (int it = 0; it < total; ++it) {
            Setup s(rng, false);
            // The same split with a second fraction in place of the direction: 17 * 8 * 8 = 1088
            // cases meet each combination once. The last of them, 1087, gives set 16 with
            // fractions 7 and 7.
            const int set = it % 17, fx = (it / 17) % 8, fy = (it / 136) % 8;
            const int16_t *tx = tavp6::fourTapFilters[set][fx], *ty = tavp6::fourTapFilters[set][fy];
            p.fourTap2D(s.expectedDst(), s.src, s.stride, tx, ty);
            t.fourTap2D(s.actualDst(), s.src, s.stride, tx, ty);
            s.compare(report, describe("fourTap2D", name, set, fx, fy));
        }
    });

    // The 16x16 forms: every pair of fractions (and every tap set), then
    // random ones.
    forEachForm(forms, &KernelTable::bilinear16x16, [&](const std::string &name, const KernelTable &t) {
        // At least four rounds of the 64 pairs, so each pair meets several pictures and
        // alignments.
        const int total = iterations > 4 * 64 ? iterations : 4 * 64;
        for (int it = 0; it < total; ++it) {
            Setup s(rng, false);
            const int fx = it & 7, fy = (it >> 3) & 7;
            p.bilinear16x16(s.expectedDst(), s.src, s.stride, fx, fy);
            t.bilinear16x16(s.actualDst(), s.src, s.stride, fx, fy);
            s.compare(report, describe("bilinear16x16", name, fx, fy));
        }
    });
    forEachForm(forms, &KernelTable::fourTap16x16, [&](const std::string &name, const KernelTable &t) {
        const int total = iterations > 2 * 17 * 64 ? iterations : 2 * 17 * 64;
        for (int it = 0; it < total; ++it) {
            Setup s(rng, false);
            const int set = it % 17, fx = (it / 17) % 8, fy = (it / 136) % 8;
            // This slot takes the whole tap set with two fractions and picks the taps itself,
            // whereas fourTap2D is given the taps already chosen.
            p.fourTap16x16(s.expectedDst(), s.src, s.stride, tavp6::fourTapFilters[set], fx, fy);
            t.fourTap16x16(s.actualDst(), s.src, s.stride, tavp6::fourTapFilters[set], fx, fy);
            s.compare(report, describe("fourTap16x16", name, set, fx, fy));
        }
    });
    // Limits about the four measures (each block's own pictures differ in
    // kind), and far from them.
    forEachForm(forms, &KernelTable::sampleVarianceMask16x16, [&](const std::string &name, const KernelTable &t) {
        for (int it = 0; it < iterations; ++it) {
            Setup s(rng, false);
            // `src` is const, so the same address is formed again from the buffer itself, which
            // may be written.
            uint8_t *block = s.source.bytes + (s.src - s.source.bytes);
            // Bit 0 of b selects the left or right 8x8 block and bit 1 the first or second pair in
            // the direction of the stride. Each block draws its own mode, so the four variances
            // usually differ and a result placed at the wrong bit shows.
            for (int b = 0; b < 4; ++b) {
                const int mode = rng.range(0, 4); // 4: flat
                for (int r = 0; r < 8; ++r)
                    for (int c = 0; c < 8; ++c)
                        block[(8 * (b >> 1) + r) * s.stride + 8 * (b & 1) + c] = mode == 4 ? 77 : rng.pixel(mode);
            }
            // Takes the portable variance of one of the four blocks, a different one in turn: it =
            // 2 takes the left block, 8 rows on. This has to come after the blocks have been
            // filled.
            const int32_t measured = p.sampleVariance(s.src + 8 * (it & 1) + 8 * s.stride * ((it >> 1) & 1), s.stride);
            // The measured value and its two neighbours tell "less than" from "at most" for that
            // block. The zero and negative limits test the low end of the range.
            const int32_t limits[] = {measured, measured + 1, measured - 1, rng.range(0, 16384), 0, 1, 16256, 16257, -5};
            for (const int32_t limit : limits) {
                const int32_t expected = p.sampleVarianceMask16x16(s.src, s.stride, limit);
                const int32_t actual = t.sampleVarianceMask16x16(s.src, s.stride, limit);
                // Each limit counts as a check of its own. The kernel returns a value and writes
                // no picture, so Setup::compare has nothing to look at here.
                ++report.checked;
                if (expected != actual)
                    report.fail(describe("sampleVarianceMask16x16", name, it, limit) + ": " + std::to_string(actual) +
                                ", portable " + std::to_string(expected));
            }
        }
    });

    forEachForm(forms, &KernelTable::sampleVariance, [&](const std::string &name, const KernelTable &t) {
        for (int it = 0; it < iterations; ++it) {
            Setup s(rng, false);
            const int32_t expected = p.sampleVariance(s.src, s.stride);
            // Both calls read the same block, and the results must be equal exactly, with no
            // tolerance.
            const int32_t actual = t.sampleVariance(s.src, s.stride);
            ++report.checked;
            if (expected != actual)
                report.fail(describe("sampleVariance", name, it) + ": " + std::to_string(actual) +
                            ", portable " + std::to_string(expected));
        }
    });
}

void checkSmallKernels(const Forms &forms, Report &report, int iterations) {
    Rng rng(4);
    forEachForm(forms, &KernelTable::clearCoefficients, [&](const std::string &name, const KernelTable &t) {
        for (int it = 0; it < iterations; ++it) {
            // The 384 coefficients to clear, with 8 more on each side as guards. Eight 16-bit
            // values are 16 bytes, so the address passed below keeps the array's 16-byte
            // alignment.
            alignas(16) int16_t expected[6 * 64 + 16], actual[6 * 64 + 16];
            // Random contents make a coefficient that was not cleared differ from the portable
            // result, except in the rare case that it was already 0.
            for (int16_t &c : expected) c = static_cast<int16_t>(rng.next());
            std::memcpy(actual, expected, sizeof actual);
            forms.portable.clearCoefficients(expected + 8);
            t.clearCoefficients(actual + 8);
            ++report.checked;
            // Compares the guards too, so clearing too much on either side fails just like
            // clearing too little.
            if (std::memcmp(expected, actual, sizeof actual) != 0)
                report.fail(describe("clearCoefficients", name, it));
        }
    });
    // No result to compare: each form must merely run, on any rows.
    Buffer buffer;
    forEachForm(forms, &KernelTable::prefetch8Rows, [&](const std::string &, const KernelTable &t) {
        t.prefetch8Rows(buffer.bytes, kPitch);
        // Starts at the last row and runs backwards, so the eight rows named lie inside the buffer
        // in this direction as well.
        t.prefetch8Rows(buffer.bytes + kPitch * (kRows - 1), -kPitch);
    });
}

} // namespace checkasm
