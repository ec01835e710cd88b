// SPDX-License-Identifier: BSD-2-Clause
// Reconstruction of one macroblock: intra transforms, or a prediction from the
// previous or golden frame plus the transformed residual.
#include "recon/block_prediction.h"

#include <cstring>

#include "recon/edge_filter.h"

namespace tavp6 {

namespace {

// Needs high to be at least 0. Clamping an index this way repeats the border sample for positions
// outside the plane.
TAVP6_ALWAYS_INLINE int32_t clampIndex(int32_t v, int32_t high) {
    return v < 0 ? 0 : (v > high ? high : v);
}

// Builds the 12x12 window whose top-left sample is reference sample (sx, sy)
// by clamped sampling; `origin` addresses picture sample (0, 0) of the plane.
void emulateWindow(uint8_t *scratch, const uint8_t *origin, int32_t pitch, int32_t sx, int32_t sy,
                   int32_t width, int32_t height) {
    // Windows past the top or bottom only: whole rows of twelve samples.
    if (sx >= 0 && sx + 12 <= width) {
        for (int i = 0; i < 12; ++i) {
            const uint8_t *source = origin + static_cast<ptrdiff_t>(clampIndex(sy + i, height - 1)) * pitch;
            std::memcpy(scratch + static_cast<ptrdiff_t>(i) * pitch, source + sx, 12);
        }
        return;
    }
    // The clamped columns are the same for each row, so they are worked out once. With sx = -3 in
    // a wide plane they are 0, 0, 0, 0, 1, 2 and so on up to 8.
    int32_t columns[12];
    for (int j = 0; j < 12; ++j) columns[j] = clampIndex(sx + j, width - 1);
    for (int i = 0; i < 12; ++i) {
        const uint8_t *source = origin + static_cast<ptrdiff_t>(clampIndex(sy + i, height - 1)) * pitch;
        uint8_t *out = scratch + static_cast<ptrdiff_t>(i) * pitch;
        for (int j = 0; j < 12; ++j) out[j] = source[columns[j]];
    }
}

// The pointers and the picture position must describe the same block: x and y decide whether the
// window fits the plane, and also lead back from reference to the plane's sample (0, 0).
struct BlockGeometry {
    uint8_t *dst;
    const uint8_t *reference; // the block's own position in the reference
    int32_t pitch;            // signed row distance of the plane
    int32_t x, y;             // picture position of the block
    int32_t width, height;    // plane size
    int32_t unit;             // vector units per sample
    bool luma;
};

// Writes the 8x8 prediction to g.dst without the residual. The source is either the reference
// itself or a 12x12 window in the scratch, and the later steps see only base, whichever it is.
void predictFromVector(const ReconstructionFrame &frame, const BlockGeometry &g, MotionVector v) {
    const KernelTable &k = *frame.kernels;
    const PredictionSettings &settings = frame.prediction;
    const int32_t s = g.pitch;
    // Division truncates toward zero while the mask gives a non-negative fraction, so unit must be
    // a power of two. For v.x = -5 and unit 4, dx is -1 and fx is 3; the true position, -1.25, is
    // -2 + 3/4, which the step back on src below makes good.
    const int32_t dx = v.x / g.unit;
    const int32_t dy = v.y / g.unit;
    const int32_t fx = v.x & (g.unit - 1);
    const int32_t fy = v.y & (g.unit - 1);
    k.prefetch8Rows(g.dst, s);

    // The window starts two samples up and left of the block, which leaves room for the four-tap
    // filter and for the samples on both sides of a grid edge.
    const int32_t sx = g.x + dx - 2;
    const int32_t sy = g.y + dy - 2;
    const bool filter = settings.useLoopFilter != 0;
    // Scratch rows lie at the plane's own signed pitch, because the kernels take one stride for
    // source and destination.
    uint8_t *const scratch = frame.scratch;
    const uint8_t *base;
    // Asks for one sample more than the window holds. A window that ends exactly on the last
    // column or row therefore goes through emulateWindow, where clamping leaves its samples
    // unchanged.
    if (sx >= 0 && sy >= 0 && sx + 13 <= g.width && sy + 13 <= g.height) {
        if (!filter) {
            base = g.reference + static_cast<ptrdiff_t>(dy) * s + dx;
        } else {
            // The edge filter writes in place, so it must work on a copy; the reference is still
            // needed unfiltered by other blocks.
            k.copyBlock12x12(scratch, g.reference + static_cast<ptrdiff_t>(dy - 2) * s + dx - 2, s);
            base = scratch + 2 * s + 2;
        }
    } else {
        const uint8_t *origin = g.reference - static_cast<ptrdiff_t>(g.y) * s - g.x;
        emulateWindow(scratch, origin, s, sx, sy, g.width, g.height);
        base = scratch + 2 * s + 2;
    }

    if (filter) {
        const int32_t strength = frame.edgeStrength;
        // Distance past the 8x8 grid of the reference. With dx = 3 the next grid line is five
        // samples into the block, at window column 10 - 3 = 7. For m from 1 to 7 the edge falls on
        // columns 3 to 9, so the two samples on each side stay inside the window. At 0 the block
        // is aligned and no edge crosses it.
        const int32_t m = dx & 7;
        const int32_t n = dy & 7;
        if (m != 0) k.filterVerticalEdge(scratch + 10 - m, s, strength);
        if (n != 0) k.filterHorizontalEdge(scratch + (10 - n) * s, s, strength);
    }

    // Comes after the edge filter, so whole-sample vectors also copy filtered samples.
    if (fx == 0 && fy == 0) {
        k.copyBlock8x8(g.dst, base, s);
        return;
    }

    int32_t ex = fx;
    int32_t ey = fy;
    bool fourTap = false;
    if (g.luma) {
        // Luma fractions are quarters and the kernels index by eighths, so 3 becomes 6. Chroma
        // fractions are eighths already, and chroma stays bilinear in every mode.
        ex = 2 * fx;
        ey = 2 * fy;
        if (settings.interpolationMode == 1) {
            fourTap = true;
        } else if (settings.interpolationMode == 2) {
            // Mode 2 chooses per block: a long vector component or a flat source falls back to
            // bilinear. The vector limit is in vector units, not samples, and a limit of 0 turns
            // its test off.
            fourTap = true;
            const int32_t limit = settings.bicubicVectorLimit;
            if (limit != 0 && ((v.x < 0 ? -v.x : v.x) > limit || (v.y < 0 ? -v.y : v.y) > limit))
                fourTap = false;
            else if (settings.bicubicVarianceLimit != 0 &&
                     k.sampleVariance(base, s) < settings.bicubicVarianceLimit)
                fourTap = false;
        }
    }

    const uint8_t *src = base;
    // Completes the floor for negative vectors. A zero fraction was divided exactly and must not
    // step.
    if (fx != 0 && v.x < 0) src -= 1;
    if (fy != 0 && v.y < 0) src -= s;

    if (fourTap) {
        // Both fractions being zero has already returned, so a zero in one direction means the
        // other needs filtering.
        const int16_t(*taps)[4] = BicubicTaps[settings.bicubicTapSet];
        if (ey == 0)
            k.bicubic1D(g.dst, src, s, 1, taps[ex]);
        else if (ex == 0)
            k.bicubic1D(g.dst, src, s, s, taps[ey]);
        else
            k.bicubic2D(g.dst, src, s, taps[ex], taps[ey]);
    } else if (ex == 0) {
        k.bilinearVertical(g.dst, src, s, 8, ey);
    } else if (ey == 0) {
        k.bilinearHorizontal(g.dst, src, s, 8, ex);
    } else {
        // The first pass makes nine rows because the vertical pass blends each of its eight rows
        // with the one after. Bytes 16 to 23 of the scratch rows lie clear of the window in bytes
        // 0 to 11, which may be the source here.
        uint8_t *temporary = scratch + 16;
        k.bilinearHorizontal(temporary, src, s, 9, ex);
        k.bilinearVertical(g.dst, temporary, s, 8, ey);
    }
}

// Where block b of the macroblock at (row, column) lies, in the current
// picture and the reference.
TAVP6_ALWAYS_INLINE BlockGeometry blockGeometry(const ReconstructionFrame &frame, const CurrentMacroblock &macroblock,
                                                const uint8_t *const *ref, int b, int32_t row, int32_t column) {
    const int p = blockPlane[b];
    BlockGeometry g;
    g.dst = frame.current[p] + macroblock.blockOffsets[b];
    g.reference = ref[p] + macroblock.blockOffsets[b];
    if (b < 4) {
        g.pitch = frame.stride;
        g.x = 16 * column + blockOffsetX[b];
        g.y = 16 * row + blockOffsetY[b];
        g.width = frame.codedWidth;
        g.height = frame.codedHeight;
        g.unit = 4;
        g.luma = true;
    } else {
        g.pitch = frame.stride / 2;
        g.x = 8 * column;
        g.y = 8 * row;
        g.width = frame.codedWidth / 2;
        g.height = frame.codedHeight / 2;
        // The same vector covers half as many chroma samples: 12 is 3 luma samples but 1.5 chroma
        // samples, giving dx = 1 and fx = 4.
        g.unit = 8;
        g.luma = false;
    }
    return g;
}

} // namespace

void prefetchReferenceWindows(const ReconstructionFrame &frame, const CurrentMacroblock &macroblock,
                              int32_t reference) {
    const uint8_t *const *ref = frame.references[reference];
    // The right-hand blocks' windows end where the macroblock before did
    // not reach: their last bytes, rows -2 to 9 about the block. Addresses
    // outside the picture are only hints and are never read.
    constexpr int rightBlocks[4] = {1, 3, 4, 5};
    for (const int b : rightBlocks) {
        const int32_t unit = b < 4 ? 4 : 8;
        const int32_t s = b < 4 ? frame.stride : frame.stride / 2;
        const MotionVector v = macroblock.blockVectors[b];
        // The offset is added as an integer because the vector may lead outside the plane, where
        // pointer arithmetic would be undefined. Column 13 is the sixteenth byte of a row begun at
        // column -2.
        const uintptr_t end = reinterpret_cast<uintptr_t>(ref[blockPlane[b]] + macroblock.blockOffsets[b]) +
                              static_cast<uintptr_t>(static_cast<intptr_t>(v.y / unit - 2) * s + v.x / unit + 13);
        for (int r = 0; r < 12; ++r)
            __builtin_prefetch(reinterpret_cast<const void *>(end + static_cast<uintptr_t>(static_cast<intptr_t>(r) * s)));
    }
}

void reconstructMacroblock(const ReconstructionFrame &frame, CurrentMacroblock &macroblock,
                           int32_t mode, int32_t reference, int32_t row, int32_t column) {
    const KernelTable &k = *frame.kernels;
    uint8_t *const *current = frame.current;
    const int32_t lumaPitch = frame.stride;
    const int32_t chromaPitch = lumaPitch / 2;
    const int32_t *offsets = macroblock.blockOffsets;
    int16_t (*coefficients)[64] = macroblock.coefficients;

    if (mode == Intra) {
        for (int b = 0; b < 6; ++b) {
            const int32_t s = b < 4 ? lumaPitch : chromaPitch;
            k.transformIntra(current[blockPlane[b]] + offsets[b], coefficients[b], s);
        }
        return;
    }

    // Looked up only after the intra return, so intra macroblocks never use the reference index.
    const uint8_t *const *ref = frame.references[reference];
    if (mode == InterZeroVector || mode == GoldenZeroVector) {
        for (int b = 0; b < 6; ++b) {
            const int32_t s = b < 4 ? lumaPitch : chromaPitch;
            uint8_t *dst = current[blockPlane[b]] + offsets[b];
            k.copyBlock8x8(dst, ref[blockPlane[b]] + offsets[b], s);
            // Fetches the next block's source while this one is transformed. The pitch is the next
            // block's, which matters at b = 3, where the chroma planes begin.
            if (b < 5)
                k.prefetch8Rows(ref[blockPlane[b + 1]] + offsets[b + 1],
                                b + 1 < 4 ? lumaPitch : chromaPitch);
            k.transformAdd(dst, coefficients[b], s);
        }
        return;
    }

    for (int b = 0; b < 6; ++b) {
        const BlockGeometry g = blockGeometry(frame, macroblock, ref, b, row, column);
        predictFromVector(frame, g, macroblock.blockVectors[b]);
        // The residual is added to what dst holds, so the prediction must be written first.
        k.transformAdd(g.dst, coefficients[b], g.pitch);
    }
}

// Predicts the first `blocks` blocks and adds no residual; 4 covers luma alone and 6 the whole
// macroblock. An intra mode must not be passed, as it would be treated as a vector mode.
void predictMacroblock(const ReconstructionFrame &frame, const CurrentMacroblock &macroblock, int32_t mode,
                       int32_t reference, int32_t row, int32_t column, int32_t blocks) {
    const uint8_t *const *ref = frame.references[reference];
    for (int b = 0; b < blocks; ++b) {
        const BlockGeometry g = blockGeometry(frame, macroblock, ref, b, row, column);
        if (mode == InterZeroVector || mode == GoldenZeroVector) frame.kernels->copyBlock8x8(g.dst, g.reference, g.pitch);
        else predictFromVector(frame, g, macroblock.blockVectors[b]);
    }
}

} // namespace tavp6
