// SPDX-License-Identifier: BSD-2-Clause
// The encoder's kernels: the distortion measures and residuals on random
// and extreme pictures with positive and negative strides, the forward
// transform on residuals up to the extremes of its range, the magnitude
// mask on any coefficients and thresholds; each compared with its portable
// form, and each reading its inputs from blocks that end where they end
// (a sanitizer build reports a read past them).
#include <cstring>
#include <memory>

#include "checkasm.h"

namespace checkasm {
namespace {

constexpr int kPitch = Buffer::kPitch;
constexpr int kRows = Buffer::kRows;

// Two pictures and a block of each, at random places, with one random
// stride each (either sign).
struct BlockPair {
    Buffer a, b;
    // These point into this object's own buffers. A copied BlockPair would still point into the
    // one it was copied from, so the checks build each pair in place.
    const uint8_t *blockA, *blockB;
    int32_t strideA, strideB;

    // Fills both pictures completely before choosing the blocks, so whatever a kernel reads around
    // a block has a known value as well. The size must be that of the kernel under test, since
    // place() keeps just that many rows and columns inside the buffer.
    BlockPair(Rng &rng, int size) {
        const int mode = rng.range(0, 4);
        for (int i = 0; i < kPitch * kRows; ++i) {
            // Mode 4: one picture 255 and the other 0 (the largest differences).
            a.bytes[i] = mode == 4 ? 255 : rng.pixel(mode);
            b.bytes[i] = mode == 4 ? 0 : rng.pixel(mode);
        }
        // Gives differences of -255 as well as 255. The swap has to come before place(), which
        // ties each pointer to its buffer.
        if (mode == 4 && (rng.next() & 1)) std::swap(a, b);
        blockA = place(rng, a, size, strideA);
        blockB = place(rng, b, size, strideB);
    }

    // Picks a stride from `size` to a whole buffer row, either way, and a place where the entire
    // block stays in the buffer. For a negative stride it multiplies before dividing, to round the
    // span up to whole rows: size 8 with a pitch of half a buffer row spans 3.5 rows, and 7 *
    // pitch / kPitch + 1 gives 4. The last row then lies no earlier than `row`.
    static const uint8_t *place(Rng &rng, const Buffer &buffer, int size, int32_t &stride) {
        const int32_t pitch = rng.range(size, kPitch);
        stride = rng.next() & 1 ? pitch : -pitch;
        // Staying in the upper half leaves room for the rows that a negative stride adds to the
        // starting point.
        const int row = rng.range(0, kRows / 2 - size), column = rng.range(0, kPitch - size);
        // With a negative stride the block's first row is its lowest in memory + (size - 1) rows.
        const int firstRow = stride > 0 ? row : row + (size - 1) * pitch / kPitch + 1;
        return buffer.bytes + firstRow * kPitch + column;
    }
};

// Counts the comparison whether or not it succeeds, so the report can tell how much was checked.
// Distances and masks both widen to 64 bits here without losing anything.
void compareValues(Report &report, const std::string &what, uint64_t expected, uint64_t actual) {
    ++report.checked;
    if (expected != actual)
        report.fail(what + ": " + std::to_string(actual) + ", portable " + std::to_string(expected));
}

void compareBlocks(Report &report, const std::string &what, const int16_t *expected, const int16_t *actual, int n) {
    ++report.checked;
    for (int i = 0; i < n; ++i)
        if (expected[i] != actual[i]) {
            // An index of 64 or more, in the calls that compare 72 values, means the kernel wrote
            // past its block.
            report.fail(what + ": value " + std::to_string(i) + " is " + std::to_string(actual[i]) + ", portable " +
                        std::to_string(expected[i]));
            // One failure for each block is enough; reporting all 64 values would bury the other
            // failures.
            return;
        }
}

// Residual blocks within -255..255, from ordinary to extreme.
void makeResidual(Rng &rng, int kind, int16_t residual[64]) {
    // The callers cycle through the kinds by number, so the order only matters for the number
    // shown in a failure message.
    switch (kind) {
    case 0:  // any residual of two pictures
        for (int i = 0; i < 64; ++i) residual[i] = static_cast<int16_t>(rng.range(-255, 255));
        break;
    case 1:  // the extremes only
        for (int i = 0; i < 64; ++i) residual[i] = static_cast<int16_t>(rng.next() & 1 ? 255 : -255);
        break;
    case 2:  // flat at one extreme, or a checkerboard of them (the highest frequency)
        for (int i = 0; i < 64; ++i) {
            const bool odd = ((i >> 3) + i) & 1;
            residual[i] = static_cast<int16_t>(rng.next() & 1 ? 255 : (odd ? -255 : 255));
        }
        break;
    case 3: {  // small residuals, some coefficients ending near a half
        // One amplitude for the whole block, so some blocks hold only -1, 0 and 1.
        const int32_t amplitude = rng.range(1, 8);
        for (int i = 0; i < 64; ++i) residual[i] = static_cast<int16_t>(rng.range(-amplitude, amplitude));
        break;
    }
    default:  // a few samples anywhere
        std::memset(residual, 0, 64 * sizeof(int16_t));
        // Positions may repeat and a drawn value may be 0, so this leaves at most four nonzero
        // samples.
        for (int n = rng.range(1, 4); n > 0; --n) residual[rng.range(0, 63)] = static_cast<int16_t>(rng.range(-255, 255));
        break;
    }
}
// Must count the cases of makeResidual including its default: the transform check takes it %
// kResidualKinds, and a kind not counted here would not be reached by it.
constexpr int kResidualKinds = 5;

// Coefficients from anywhere in the 16-bit range, some of them at or next
// to the threshold.
void makeCoefficients(Rng &rng, int32_t threshold, int16_t coefficients[64]) {
    // Values at the threshold and one below it in magnitude, of both signs, show a comparison that
    // is off by one. -32768 is there because its magnitude does not fit in 16 bits.
    const int16_t near[] = {static_cast<int16_t>(threshold), static_cast<int16_t>(-threshold),
                            static_cast<int16_t>(threshold - 1), static_cast<int16_t>(1 - threshold),
                            32767, -32768, -32767, 0};
    // Chosen once for the block, so a block is wholly random, wholly near the limits, or spread
    // around the threshold.
    const int kind = rng.range(0, 2);
    for (int i = 0; i < 64; ++i) {
        // The casts keep the low 16 bits. In the last kind a large threshold can therefore wrap:
        // with 32767 a drawn 40000 becomes -25536, which is still a valid input.
        if (kind == 0) coefficients[i] = static_cast<int16_t>(rng.next());
        else if (kind == 1) coefficients[i] = near[rng.range(0, 7)];
        else coefficients[i] = static_cast<int16_t>(rng.range(-2 * threshold, 2 * threshold));
    }
}

// Stays within 1 to 32767, so both the threshold and its negative fit in 16 bits, as
// makeCoefficients needs. The two ends get a case of their own because a random draw would seldom
// hit them.
int32_t randomThreshold(Rng &rng) {
    switch (rng.range(0, 3)) {
    case 0: return 1;
    case 1: return 32767;
    case 2: return rng.range(1, 600); // what the level choice asks for
    default: return rng.range(1, 32767);
    }
}

// An 8x8 or 16x16 block of a random picture in a heap block of exactly its
// rows, for a given stride.
struct TightBlock {
    std::unique_ptr<uint8_t[]> bytes;
    // The block's first row, not the start of the allocation: with a negative stride it is the
    // last row in memory. `bytes` owns the memory, so the block must outlive the calls that use
    // this pointer.
    const uint8_t *first;
    TightBlock(Rng &rng, int size, int32_t stride) {
        const int32_t pitch = stride < 0 ? -stride : stride;
        // The last row has no padding after it: size 8 with stride 24 gives 7 * 24 + 8 = 176
        // bytes. One byte read beyond the final row is then outside the allocation. The stride's
        // magnitude must be at least `size`, or rows would overlap.
        const size_t length = static_cast<size_t>((size - 1) * pitch + size);
        bytes.reset(new uint8_t[length]);
        for (size_t i = 0; i < length; ++i) bytes[i] = rng.byte();
        // For size 8 and stride -24 this is byte 168, and the eighth row starts at byte 0.
        first = bytes.get() + (stride < 0 ? static_cast<ptrdiff_t>(size - 1) * pitch : 0);
    }
};

// Repeats the comparisons on heap blocks of exact length. The values are compared too, but the
// purpose is the memory touched: loading a wider vector than the row holds gives the right result
// and shows only under a sanitizer.
void checkReadBoundsOfMeasures(const Forms &forms, Report &report, Rng &rng) {
    const auto measure = [&](tavp6::BlockDistanceFn EncoderKernelTable::*slot, const char *name, int size) {
        forEachForm(forms, slot, [&](const std::string &form, const EncoderKernelTable &t) {
            // A stride equal to the size has rows that touch; 24 leaves a gap between them.
            for (const int32_t stride : {size, -size, 24, -24}) {
                // The second block runs the opposite way, so a form that uses one stride for both
                // blocks gives a different value.
                TightBlock a(rng, size, stride), b(rng, size, -stride);
                compareValues(report, std::string(name) + " " + form + " (tight blocks, stride " + std::to_string(stride) + ")",
                              (forms.portableEncoder.*slot)(a.first, stride, b.first, -stride),
                              (t.*slot)(a.first, stride, b.first, -stride));
            }
        });
    };
    measure(&EncoderKernelTable::sad16x16, "sad16x16", 16);
    measure(&EncoderKernelTable::sse8x8, "sse8x8", 8);
    measure(&EncoderKernelTable::satd8x8, "satd8x8", 8);
    measure(&EncoderKernelTable::satd16x16, "satd16x16", 16);
    const EncoderKernelTable &p = forms.portableEncoder;
    forEachForm(forms, &EncoderKernelTable::intraResidual, [&](const std::string &form, const EncoderKernelTable &t) {
        for (const int32_t stride : {8, -8, 24}) {
            TightBlock source(rng, 8, stride);
            // The results are exact heap blocks as well, so a write past 64 values is caught here
            // too.
            const std::unique_ptr<int16_t[]> expected(new int16_t[64]), actual(new int16_t[64]);
            p.intraResidual(source.first, stride, expected.get());
            t.intraResidual(source.first, stride, actual.get());
            compareBlocks(report, "intraResidual " + form + " (tight blocks)", expected.get(), actual.get(), 64);
        }
    });
    forEachForm(forms, &EncoderKernelTable::interResidual, [&](const std::string &form, const EncoderKernelTable &t) {
        for (const int32_t stride : {8, -8, 24}) {
            TightBlock source(rng, 8, stride), prediction(rng, 8, -stride);
            const std::unique_ptr<int16_t[]> expected(new int16_t[64]), actual(new int16_t[64]);
            p.interResidual(source.first, stride, prediction.first, -stride, expected.get());
            t.interResidual(source.first, stride, prediction.first, -stride, actual.get());
            compareBlocks(report, "interResidual " + form + " (tight blocks)", expected.get(), actual.get(), 64);
        }
    });
    forEachForm(forms, &EncoderKernelTable::forwardTransform, [&](const std::string &form, const EncoderKernelTable &t) {
        const std::unique_ptr<int16_t[]> residual(new int16_t[64]), expected(new int16_t[64]), actual(new int16_t[64]);
        // One ordinary residual is enough for the bounds; the extreme ones are left to the
        // comparison in checkEncoderKernels.
        makeResidual(rng, 0, residual.get());
        p.forwardTransform(residual.get(), expected.get());
        t.forwardTransform(residual.get(), actual.get());
        compareBlocks(report, "forwardTransform " + form + " (tight blocks)", expected.get(), actual.get(), 64);
    });
    forEachForm(forms, &EncoderKernelTable::magnitudeMask, [&](const std::string &form, const EncoderKernelTable &t) {
        const std::unique_ptr<int16_t[]> coefficients(new int16_t[64]);
        // The threshold here must be the one passed to both calls below, so that some coefficients
        // lie right at it.
        makeCoefficients(rng, 100, coefficients.get());
        compareValues(report, "magnitudeMask " + form + " (tight block)", p.magnitudeMask(coefficients.get(), 100),
                      t.magnitudeMask(coefficients.get(), 100));
    });
}

} // namespace

// All checks draw from one generator, one after the other. Adding a draw, a check or a form
// changes the inputs of everything that follows, so a failure's case number only repeats with the
// same forms and the same iteration count.
void checkEncoderKernels(const Forms &forms, Report &report, int iterations) {
    const EncoderKernelTable &p = forms.portableEncoder;
    Rng rng(6);

    // Runs one distance slot over random pairs. Each form gets fresh pictures, and the portable
    // result is computed anew for each of them.
    const auto measure = [&](tavp6::BlockDistanceFn EncoderKernelTable::*slot, const char *name, int size) {
        forEachForm(forms, slot, [&](const std::string &form, const EncoderKernelTable &t) {
            for (int it = 0; it < iterations; ++it) {
                const BlockPair s(rng, size);
                // The strides join the message because the iteration number alone does not show
                // them.
                compareValues(report, describe(name, form, it) + ", strides " + std::to_string(s.strideA) + " " +
                                          std::to_string(s.strideB),
                              (p.*slot)(s.blockA, s.strideA, s.blockB, s.strideB),
                              (t.*slot)(s.blockA, s.strideA, s.blockB, s.strideB));
            }
        });
    };
    measure(&EncoderKernelTable::sad16x16, "sad16x16", 16);
    measure(&EncoderKernelTable::sse8x8, "sse8x8", 8);
    measure(&EncoderKernelTable::satd8x8, "satd8x8", 8);
    measure(&EncoderKernelTable::satd16x16, "satd16x16", 16);

    // The residuals into blocks with room after them: nothing past 64 values changes.
    forEachForm(forms, &EncoderKernelTable::intraResidual, [&](const std::string &form, const EncoderKernelTable &t) {
        for (int it = 0; it < iterations; ++it) {
            const BlockPair s(rng, 8);
            int16_t expected[72], actual[72];
            // Both arrays start with the same random values. The last 8 stay equal unless a form
            // writes there, and a value it forgets to write within the first 64 differs from the
            // portable result.
            for (int i = 0; i < 72; ++i) expected[i] = actual[i] = static_cast<int16_t>(rng.next());
            p.intraResidual(s.blockA, s.strideA, expected);
            t.intraResidual(s.blockA, s.strideA, actual);
            compareBlocks(report, describe("intraResidual", form, it), expected, actual, 72);
        }
    });
    forEachForm(forms, &EncoderKernelTable::interResidual, [&](const std::string &form, const EncoderKernelTable &t) {
        for (int it = 0; it < iterations; ++it) {
            const BlockPair s(rng, 8);
            int16_t expected[72], actual[72];
            for (int i = 0; i < 72; ++i) expected[i] = actual[i] = static_cast<int16_t>(rng.next());
            p.interResidual(s.blockA, s.strideA, s.blockB, s.strideB, expected);
            // The two strides are drawn separately, so they can differ in both size and sign.
            t.interResidual(s.blockA, s.strideA, s.blockB, s.strideB, actual);
            compareBlocks(report, describe("interResidual", form, it), expected, actual, 72);
        }
    });

    forEachForm(forms, &EncoderKernelTable::forwardTransform, [&](const std::string &form, const EncoderKernelTable &t) {
        // More rounds than the other checks, since they are shared among the five residual kinds:
        // 100 iterations give 400 rounds, 80 of each kind.
        for (int it = 0; it < 4 * iterations; ++it) {
            const int kind = it % kResidualKinds;
            int16_t residual[64], expected[72], actual[72];
            makeResidual(rng, kind, residual);
            // Has to follow makeResidual only in the order of draws; the 8 extra values again
            // reveal a write past the block.
            for (int i = 0; i < 72; ++i) expected[i] = actual[i] = static_cast<int16_t>(rng.next());
            p.forwardTransform(residual, expected);
            t.forwardTransform(residual, actual);
            compareBlocks(report, describe("forwardTransform", form, it) + ", residual kind " + std::to_string(kind),
                          expected, actual, 72);
        }
    });

    forEachForm(forms, &EncoderKernelTable::magnitudeMask, [&](const std::string &form, const EncoderKernelTable &t) {
        for (int it = 0; it < iterations; ++it) {
            // Drawn before the coefficients, because two of their three kinds are built around it.
            const int32_t threshold = randomThreshold(rng);
            int16_t coefficients[64];
            makeCoefficients(rng, threshold, coefficients);
            compareValues(report, describe("magnitudeMask", form, it) + ", threshold " + std::to_string(threshold),
                          p.magnitudeMask(coefficients, threshold), t.magnitudeMask(coefficients, threshold));
        }
    });

    checkReadBoundsOfMeasures(forms, report, rng);
}

} // namespace checkasm
