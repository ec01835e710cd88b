// SPDX-License-Identifier: BSD-2-Clause
// Reconstruction of one macroblock: intra transforms, or a prediction from the
// previous or golden frame plus the transformed residual.
#include "core/block_prediction.h"

#include <bit>
#include <cstring>

#include "core/picture_layout.h"
#include "dsp/edge_filter.h"

namespace tavp6 {

namespace {

// The scratch's columns (the same in every row of it): a block's window
// (12 of them, 16 read) at column 0; the first pass of a two-dimensional
// bilinear filter (8) at kBilinearPassColumn; the one window of 20 columns
// of a luma pair past the top or bottom only at kClampedPairColumn; the
// second window of a luma pair at kSecondWindowColumn. The second window of
// the chroma pair lies kChromaSecondWindowRows chroma rows down instead.
constexpr int32_t kBilinearPassColumn = 16;
constexpr int32_t kClampedPairColumn = 24;
constexpr int32_t kSecondWindowColumn = 32;
constexpr int32_t kChromaSecondWindowRows = 16;
static_assert(kClampedPairColumn >= kBilinearPassColumn + 8 && kSecondWindowColumn + 16 <= kScratchColumns &&
              kClampedPairColumn + 20 <= kScratchColumns);
static_assert((kChromaSecondWindowRows + 12) / 2 <= kScratchRows);

TAVP6_ALWAYS_INLINE int32_t clampIndex(int32_t v, int32_t high) {
    return v < 0 ? 0 : (v > high ? high : v);
}

// Builds the 12x12 window whose top-left sample is reference sample (sx, sy)
// by clamped sampling; `origin` addresses picture sample (0, 0) of the plane.
void emulateWindow(uint8_t *scratch, const uint8_t *origin, int32_t stride, int32_t sx, int32_t sy,
                   int32_t width, int32_t height) {
    const auto sourceRow = [&](int i) {
        return origin + static_cast<ptrdiff_t>(clampIndex(sy + i, height - 1)) * stride;
    };
    // Windows past the top or bottom only: whole rows.
    if (sx >= 0 && sx + 12 <= width) {
        for (int i = 0; i < 12; ++i) std::memcpy(scratch + static_cast<ptrdiff_t>(i) * stride, sourceRow(i) + sx, 12);
        return;
    }
    // Past one side of a plane at least 16 samples wide: each row is sixteen
    // samples at that side of the picture and sixteen copies of the side's
    // sample, side by side in `joined`, read at an offset. Every row is
    // joined before any is read: a read that spans two recent writes waits
    // until both have reached the cache, and so the twelve waits overlap.
    uint8_t joined[12][32];
    if (width >= 16 && sx < 0 && sx > -12) {
        for (int i = 0; i < 12; ++i) {
            const uint8_t *source = sourceRow(i);
            std::memset(joined[i], source[0], 16);
            std::memcpy(joined[i] + 16, source, 16);
        }
        for (int i = 0; i < 12; ++i) std::memcpy(scratch + static_cast<ptrdiff_t>(i) * stride, joined[i] + 16 + sx, 16);
        return;
    }
    if (width >= 16 && sx < width && sx + 12 > width) {
        for (int i = 0; i < 12; ++i) {
            const uint8_t *source = sourceRow(i);
            std::memcpy(joined[i], source + width - 16, 16);
            std::memset(joined[i] + 16, source[width - 1], 16);
        }
        for (int i = 0; i < 12; ++i)
            std::memcpy(scratch + static_cast<ptrdiff_t>(i) * stride, joined[i] + 16 - (width - sx), 16);
        return;
    }
    // Past both sides, or wholly outside: sample by sample.
    int32_t columns[12];
    for (int j = 0; j < 12; ++j) columns[j] = clampIndex(sx + j, width - 1);
    for (int i = 0; i < 12; ++i) {
        const uint8_t *source = sourceRow(i);
        uint8_t *out = scratch + static_cast<ptrdiff_t>(i) * stride;
        for (int j = 0; j < 12; ++j) out[j] = source[columns[j]];
    }
}

struct BlockGeometry {
    uint8_t *dst;
    const uint8_t *reference; // the block's own position in the reference
    int32_t stride;           // signed row distance of the plane
    int32_t x, y;             // picture position of the block
    int32_t width, height;    // plane size
    int32_t border;           // samples of border holding the edge samples (0: none)
};

// Whether `columns` columns of 12 rows from picture sample (sx, sy) (one
// window, or two side by side) are read in place: where the border may
// hold anything, when they lie in the picture with a column and a row to
// spare (the kernels read up to 6 bytes past a window's last column, which
// lie in the border); where it holds the edge samples (`border` of them),
// when all that the kernels read lies in the picture and that border.
TAVP6_ALWAYS_INLINE bool readInPlace(int32_t sx, int32_t sy, int32_t columns, int32_t width, int32_t height,
                                     int32_t border) {
    if (border == 0) return sx >= 0 && sy >= 0 && sx + columns + 1 <= width && sy + 13 <= height;
    return sx >= -border && sy >= -border && sx + columns + 6 <= width + border && sy + 12 <= height + border;
}

// A block's vector split into whole samples and the fraction, and the
// reference's 8x8 block edges that cross its 12x12 window: the vertical one
// left of window column 10 - (dx & 7), the horizontal one above row
// 10 - (dy & 7) (0: none, where the window starts on the block grid).
// kUnit: vector units per sample, 4 for luma and 8 for chroma (a constant,
// so that the divisions are shifts).
template <int32_t kUnit> struct VectorParts {
    int32_t dx, dy, fx, fy;
    int32_t edgeColumn, edgeRow;
};

template <int32_t kUnit> inline VectorParts<kUnit> vectorParts(MotionVector v, const PredictionSettings &settings) {
    VectorParts<kUnit> parts{v.x / kUnit, v.y / kUnit, v.x & (kUnit - 1), v.y & (kUnit - 1), 0, 0};
    if (settings.useEdgeFilter != 0) {
        parts.edgeColumn = parts.dx & 7 ? 10 - (parts.dx & 7) : 0;
        parts.edgeRow = parts.dy & 7 ? 10 - (parts.dy & 7) : 0;
    }
    return parts;
}

// Whether the window has an edge to filter.
template <int32_t kUnit> inline bool windowFiltered(const VectorParts<kUnit> &parts) {
    return (parts.edgeColumn | parts.edgeRow) != 0;
}

// The window is read in place (readInPlace).
template <int32_t kUnit> inline bool windowInside(const VectorParts<kUnit> &parts, const BlockGeometry &g) {
    return readInPlace(g.x + parts.dx - 2, g.y + parts.dy - 2, 12, g.width, g.height, g.border);
}

// The window's first sample in the reference.
template <int32_t kUnit> inline const uint8_t *windowSource(const VectorParts<kUnit> &parts, const BlockGeometry &g) {
    return g.reference + static_cast<ptrdiff_t>(parts.dy - 2) * g.stride + parts.dx - 2;
}

// The filter a luma block with vector v takes as far as the vector tells:
// the bilinear one, the four-tap one, or the four-tap one if its window's
// variance reaches the settings' limit (chroma is always bilinear).
enum class FilterByVector { Bilinear, FourTap, ByVariance };
TAVP6_ALWAYS_INLINE FilterByVector lumaFilterByVector(const PredictionSettings &settings, MotionVector v) {
    if (settings.interpolationMode != kInterpolationPerBlock)
        return settings.interpolationMode == kFourTapInterpolation ? FilterByVector::FourTap : FilterByVector::Bilinear;
    const int32_t limit = settings.fourTapVectorLimit;
    if (limit != 0 && ((v.x < 0 ? -v.x : v.x) > limit || (v.y < 0 ? -v.y : v.y) > limit))
        return FilterByVector::Bilinear;
    return settings.fourTapVarianceLimit == 0 ? FilterByVector::FourTap : FilterByVector::ByVariance;
}

// Whether a block with vector v and window sample (2, 2) at `base` takes
// the four-tap filter (else the bilinear one).
template <int32_t kUnit>
TAVP6_ALWAYS_INLINE bool fourTapChosen(const ReconstructionFrame &frame, MotionVector v, const uint8_t *base,
                                       int32_t stride) {
    if (kUnit != 4) return false;
    const FilterByVector choice = lumaFilterByVector(frame.prediction, v);
    return choice == FilterByVector::FourTap ||
           (choice == FilterByVector::ByVariance &&
            frame.kernels->sampleVariance(base, stride) >= frame.prediction.fourTapVarianceLimit);
}

// The interpolation of the block from its source, `base` (its window's
// sample (2, 2), or the reference itself), with the filter chosen
// (fourTapChosen); the scratch is free from kBilinearPassColumn.
template <int32_t kUnit>
TAVP6_ALWAYS_INLINE void interpolate(const ReconstructionFrame &frame, uint8_t *dst, int32_t s, MotionVector v,
                                     const VectorParts<kUnit> &parts, const uint8_t *base, bool fourTap) {
    constexpr bool luma = kUnit == 4;
    const KernelTable &k = *frame.kernels;
    const PredictionSettings &settings = frame.prediction;
    const int32_t fx = parts.fx, fy = parts.fy;
    if (fx == 0 && fy == 0) {
        k.copyBlock8x8(dst, base, s);
        return;
    }
    // Luma fractions are quarters, in eighths here.
    const int32_t ex = luma ? 2 * fx : fx;
    const int32_t ey = luma ? 2 * fy : fy;

    const uint8_t *src = base;
    if (fx != 0 && v.x < 0) src -= 1;
    if (fy != 0 && v.y < 0) src -= s;

    if (fourTap) {
        const int16_t(*taps)[4] = fourTapFilters[settings.fourTapSet];
        if (ey == 0)
            k.fourTap1D(dst, src, s, 1, taps[ex]);
        else if (ex == 0)
            k.fourTap1D(dst, src, s, s, taps[ey]);
        else
            k.fourTap2D(dst, src, s, taps[ex], taps[ey]);
    } else if (ex == 0) {
        k.bilinearVertical(dst, src, s, 8, ey);
    } else if (ey == 0) {
        k.bilinearHorizontal(dst, src, s, 8, ex);
    } else {
        uint8_t *temporary = frame.scratch + kBilinearPassColumn;
        k.bilinearHorizontal(temporary, src, s, 9, ex);
        k.bilinearVertical(dst, temporary, s, 8, ey);
    }
}

// The clamped samples of a window past the picture's edge, built at `window`.
template <int32_t kUnit>
uint8_t *emulatedWindow(const BlockGeometry &g, const VectorParts<kUnit> &parts, uint8_t *window) {
    const uint8_t *origin = g.reference - static_cast<ptrdiff_t>(g.y) * g.stride - g.x;
    emulateWindow(window, origin, g.stride, parts.dx + g.x - 2, parts.dy + g.y - 2, g.width, g.height);
    return window;
}

// A block's window: read in place when inside the picture with no edge to
// filter, else built at `window` (a 12x12 place in the scratch). Returns its
// sample (2, 2).
template <int32_t kUnit>
TAVP6_ALWAYS_INLINE const uint8_t *windowBase(const ReconstructionFrame &frame, const BlockGeometry &g, const VectorParts<kUnit> &parts,
                          uint8_t *window) {
    const int32_t s = g.stride;
    const bool inside = windowInside(parts, g);
    if (inside && !windowFiltered(parts)) return g.reference + static_cast<ptrdiff_t>(parts.dy) * s + parts.dx;
    const uint8_t *source = inside ? windowSource(parts, g) : emulatedWindow(g, parts, window);
    if (windowFiltered(parts))
        frame.kernels->copyFilteredWindow(window, source, s, parts.edgeColumn, parts.edgeRow, frame.edgeStrength);
    return window + 2 * s + 2;
}

template <int32_t kUnit> void predictFromVector(const ReconstructionFrame &frame, const BlockGeometry &g, MotionVector v) {
    const VectorParts<kUnit> parts = vectorParts<kUnit>(v, frame.prediction);
    const uint8_t *base = windowBase(frame, g, parts, frame.scratch);
    const bool whole = parts.fx == 0 && parts.fy == 0;
    interpolate(frame, g.dst, g.stride, v, parts, base, !whole && fourTapChosen<kUnit>(frame, v, base, g.stride));
}

// The interpolation of two blocks of one stride with one vector from their
// window bases: copies for a whole-sample vector, else the filter chosen
// for each (its part by the vector made once for both), and one call for
// both where both take the bilinear filter, also where one fraction is 0
// (that pass weighs the sample by 8 and its neighbour by 0, a copy).
template <int32_t kUnit>
TAVP6_ALWAYS_INLINE void interpolatePair(const ReconstructionFrame &frame, uint8_t *dstA, uint8_t *dstB,
                                         const uint8_t *baseA, const uint8_t *baseB, int32_t s, MotionVector v,
                                         const VectorParts<kUnit> &parts) {
    const KernelTable &k = *frame.kernels;
    if (parts.fx == 0 && parts.fy == 0) {
        k.copyBlock8x8(dstA, baseA, s);
        k.copyBlock8x8(dstB, baseB, s);
        return;
    }
    bool fourTapA = false, fourTapB = false;
    if (kUnit == 4) {
        const FilterByVector choice = lumaFilterByVector(frame.prediction, v);
        fourTapA = fourTapB = choice == FilterByVector::FourTap;
        if (choice == FilterByVector::ByVariance) {
            const int32_t varianceLimit = frame.prediction.fourTapVarianceLimit;
            fourTapA = k.sampleVariance(baseA, s) >= varianceLimit;
            fourTapB = k.sampleVariance(baseB, s) >= varianceLimit;
        }
    }
    if (!fourTapA && !fourTapB) {
        const ptrdiff_t back = (parts.fx != 0 && v.x < 0 ? 1 : 0) + (parts.fy != 0 && v.y < 0 ? s : 0);
        const int32_t eighths = 8 / kUnit; // luma fractions are quarters
        k.bilinearSeparablePair(dstA, dstB, baseA - back, baseB - back, s, eighths * parts.fx, eighths * parts.fy);
        return;
    }
    interpolate(frame, dstA, s, v, parts, baseA, fourTapA);
    interpolate(frame, dstB, s, v, parts, baseB, fourTapB);
}

// Two blocks of one plane stride with one vector (luma blocks side by side,
// or the two chroma blocks), the second window at secondWindow: filtered
// windows are made in one call (from the reference, or from their clamped
// samples past the picture's edge), then interpolatePair.
template <int32_t kUnit>
void predictPairFromVector(const ReconstructionFrame &frame, const BlockGeometry &a, const BlockGeometry &b,
                           uint8_t *secondWindow, MotionVector v) {
    const KernelTable &k = *frame.kernels;
    const VectorParts<kUnit> parts = vectorParts<kUnit>(v, frame.prediction);
    const int32_t s = a.stride;
    const uint8_t *baseA, *baseB;
    if (windowFiltered(parts)) {
        const uint8_t *sourceA =
            windowInside(parts, a) ? windowSource(parts, a) : emulatedWindow(a, parts, frame.scratch);
        const uint8_t *sourceB =
            windowInside(parts, b) ? windowSource(parts, b) : emulatedWindow(b, parts, secondWindow);
        k.copyFilteredWindowPair(frame.scratch, secondWindow, sourceA, sourceB, s, parts.edgeColumn, parts.edgeRow,
                                 frame.edgeStrength);
        baseA = frame.scratch + 2 * s + 2;
        baseB = secondWindow + 2 * s + 2;
    } else {
        baseA = windowBase(frame, a, parts, frame.scratch);
        baseB = windowBase(frame, b, parts, secondWindow);
    }
    interpolatePair(frame, a.dst, b.dst, baseA, baseB, s, v, parts);
}

// Where block b of the macroblock at (row, column) lies, in the current
// picture and the reference.
TAVP6_ALWAYS_INLINE BlockGeometry blockGeometry(const ReconstructionFrame &frame, const CurrentMacroblock &macroblock,
                                                const uint8_t *const *ref, int b, int32_t row, int32_t column) {
    BlockGeometry g;
    g.dst = frame.current[blockPlane[b]] + macroblock.blockOffsets[b];
    g.reference = ref[blockPlane[b]] + macroblock.blockOffsets[b];
    if (b < 4) {
        g.stride = frame.stride;
        g.x = 16 * column + blockOffsetX[b];
        g.y = 16 * row + blockOffsetY[b];
        g.width = frame.codedWidth;
        g.height = frame.codedHeight;
        g.border = frame.extendedBorder;
    } else {
        g.stride = frame.stride / 2;
        g.x = 8 * column;
        g.y = 8 * row;
        g.width = frame.codedWidth / 2;
        g.height = frame.codedHeight / 2;
        g.border = frame.extendedBorder / 2;
    }
    return g;
}

// Luma blocks b and b + 1 with vectors of their own, or with one vector
// whose windows are not both inside the picture: out of the way of the
// common case, whose values then stay in registers.
[[gnu::noinline]] void predictLumaPairSlowly(const ReconstructionFrame &frame, const CurrentMacroblock &macroblock,
                                             const uint8_t *const *ref, int b, int32_t row, int32_t column) {
    const MotionVector *vectors = macroblock.blockVectors;
    const BlockGeometry left = blockGeometry(frame, macroblock, ref, b, row, column);
    const BlockGeometry right = blockGeometry(frame, macroblock, ref, b + 1, row, column);
    if (vectors[b].x == vectors[b + 1].x && vectors[b].y == vectors[b + 1].y) {
        predictPairFromVector<4>(frame, left, right, frame.scratch + kSecondWindowColumn, vectors[b]);
    } else {
        predictFromVector<4>(frame, left, vectors[b]);
        predictFromVector<4>(frame, right, vectors[b + 1]);
    }
}

// The two windows of a luma pair past the top or bottom of the picture
// only, as one window of 20 columns from sample (sx, sy) (rows clamped) at
// `window`; `origin` addresses picture sample (0, 0). Returns the left
// window's sample (2, 2); the right one's is 8 columns on.
[[gnu::noinline]] const uint8_t *rowsClampedPairWindow(uint8_t *window, const uint8_t *origin, int32_t stride,
                                                       int32_t sx, int32_t sy, int32_t height) {
    for (int i = 0; i < 12; ++i)
        std::memcpy(window + static_cast<ptrdiff_t>(i) * stride,
                    origin + static_cast<ptrdiff_t>(clampIndex(sy + i, height - 1)) * stride + sx, 20);
    return window + 2 * static_cast<ptrdiff_t>(stride) + 2;
}

// The predictions of luma blocks b and b + 1 (b 0 or 2), in a pair where
// they share one vector: the second window at kSecondWindowColumn of the
// scratch. Where both windows lie in the picture (nearly
// every pair), the pair is predicted here from a few values kept in
// registers: one test of the picture's edges for both windows, one test of
// the vector's length for the filter choice.
void predictLumaPair(const ReconstructionFrame &frame, const CurrentMacroblock &macroblock, const uint8_t *const *ref,
                     int b, int32_t row, int32_t column) {
    static_assert(blockOffsetX[1] == blockOffsetX[0] + 8 && blockOffsetX[3] == blockOffsetX[2] + 8 &&
                  blockOffsetY[1] == blockOffsetY[0] && blockOffsetY[3] == blockOffsetY[2]);
    const MotionVector v = macroblock.blockVectors[b];
    const MotionVector w = macroblock.blockVectors[b + 1];
    const VectorParts<4> parts = vectorParts<4>(v, frame.prediction);
    // Window of the left block from (sx, sy), of the right one from (sx + 8,
    // sy); both read in place.
    const int32_t sx = 16 * column + blockOffsetX[b] + parts.dx - 2;
    const int32_t sy = 16 * row + blockOffsetY[b] + parts.dy - 2;
    const bool inside = readInPlace(sx, sy, 20, frame.codedWidth, frame.codedHeight, frame.extendedBorder);
    // Past the top or bottom only of a picture whose border holds anything,
    // and with no edge to filter, both windows are built here as one of 20
    // columns, at kClampedPairColumn.
    if (v.x != w.x || v.y != w.y ||
        (!inside && (frame.extendedBorder != 0 || sx < 0 || sx + 8 + 13 > frame.codedWidth || windowFiltered(parts)))) {
        predictLumaPairSlowly(frame, macroblock, ref, b, row, column);
        return;
    }
    const KernelTable &k = *frame.kernels;
    const int32_t s = frame.stride;
    const int32_t offsetA = macroblock.blockOffsets[b];
    const ptrdiff_t offsetB = macroblock.blockOffsets[b + 1] - offsetA; // from the left block
    const uint8_t *baseA;
    ptrdiff_t secondWindow = offsetB;
    if (!inside) {
        const uint8_t *origin = ref[0] + offsetA - static_cast<ptrdiff_t>(16 * row + blockOffsetY[b]) * s -
                                (16 * column + blockOffsetX[b]);
        baseA = rowsClampedPairWindow(frame.scratch + kClampedPairColumn, origin, s, sx, sy, frame.codedHeight);
        secondWindow = 8;
    } else if (windowFiltered(parts)) {
        uint8_t *windowA = frame.scratch;
        const uint8_t *sourceA = ref[0] + offsetA + static_cast<ptrdiff_t>(parts.dy - 2) * s + parts.dx - 2;
        k.copyFilteredWindowPair(windowA, windowA + kSecondWindowColumn, sourceA, sourceA + offsetB, s,
                                 parts.edgeColumn, parts.edgeRow, frame.edgeStrength);
        baseA = windowA + 2 * s + 2;
        secondWindow = kSecondWindowColumn;
    } else {
        baseA = ref[0] + offsetA + static_cast<ptrdiff_t>(parts.dy) * s + parts.dx;
    }
    uint8_t *dstA = frame.current[0] + offsetA;
    interpolatePair(frame, dstA, dstA + offsetB, baseA, baseA + secondWindow, s, v, parts);
}

// The luma of a macroblock with one vector, predicted 16x16 at once where
// its window of 20x20 samples (the four blocks' windows together) lies in
// the picture and has no edge to filter: the variance of the four blocks
// measured in one pass where the choice depends on it, and one call for the
// four blocks where they all take one filter. False, with nothing written,
// for any other macroblock.
TAVP6_ALWAYS_INLINE bool predictLuma16x16(const ReconstructionFrame &frame, const CurrentMacroblock &macroblock,
                                          const uint8_t *const *ref, int32_t row, int32_t column) {
    const MotionVector v = macroblock.blockVectors[0];
    const VectorParts<4> parts = vectorParts<4>(v, frame.prediction);
    // The kernels read no further than the window.
    const int32_t sx = 16 * column + parts.dx - 2, sy = 16 * row + parts.dy - 2;
    const int32_t border = frame.extendedBorder;
    if (windowFiltered(parts) || sx < -border || sy < -border || sx + 20 > frame.codedWidth + border ||
        sy + 20 > frame.codedHeight + border)
        return false;
    const KernelTable &k = *frame.kernels;
    const int32_t s = frame.stride;
    const int32_t offset = macroblock.blockOffsets[0];
    const uint8_t *base = ref[0] + offset + static_cast<ptrdiff_t>(parts.dy) * s + parts.dx;
    uint8_t *dst = frame.current[0] + offset;
    if (parts.fx == 0 && parts.fy == 0) {
        for (int r = 0; r < 16; ++r)
            std::memcpy(dst + static_cast<ptrdiff_t>(r) * s, base + static_cast<ptrdiff_t>(r) * s, 16);
        return true;
    }
    int32_t fourTapBlocks = 0; // bit b: block b takes the four-tap filter
    switch (lumaFilterByVector(frame.prediction, v)) {
    case FilterByVector::Bilinear: break;
    case FilterByVector::FourTap: fourTapBlocks = 15; break;
    case FilterByVector::ByVariance:
        fourTapBlocks = k.sampleVarianceMask16x16(base, s, frame.prediction.fourTapVarianceLimit);
        break;
    }
    const ptrdiff_t back = (parts.fx != 0 && v.x < 0 ? 1 : 0) + (parts.fy != 0 && v.y < 0 ? s : 0);
    // Luma fractions are quarters, in eighths here.
    const int32_t ex = 2 * parts.fx, ey = 2 * parts.fy;
    if (fourTapBlocks == 0) {
        k.bilinear16x16(dst, base - back, s, ex, ey);
    } else if (fourTapBlocks == 15) {
        k.fourTap16x16(dst, base - back, s, fourTapFilters[frame.prediction.fourTapSet], ex, ey);
    } else {
        const ptrdiff_t down = 8 * static_cast<ptrdiff_t>(s);
        for (int half = 0; half < 2; ++half, dst += down, base += down) {
            const int32_t pair = fourTapBlocks >> (2 * half) & 3;
            if (pair == 0) {
                k.bilinearSeparablePair(dst, dst + 8, base - back, base + 8 - back, s, ex, ey);
            } else {
                interpolate(frame, dst, s, v, parts, base, (pair & 1) != 0);
                interpolate(frame, dst + 8, s, v, parts, base + 8, (pair & 2) != 0);
            }
        }
    }
    return true;
}

// The predictions of the chroma blocks, a pair where they share one vector
// (the second window kChromaSecondWindowRows chroma rows down).
[[gnu::noinline]] void predictChromaSlowly(const ReconstructionFrame &frame, const CurrentMacroblock &macroblock,
                                           const uint8_t *const *ref, int32_t row, int32_t column) {
    const MotionVector *vectors = macroblock.blockVectors;
    const BlockGeometry u = blockGeometry(frame, macroblock, ref, 4, row, column);
    const BlockGeometry v = blockGeometry(frame, macroblock, ref, 5, row, column);
    if (vectors[4].x == vectors[5].x && vectors[4].y == vectors[5].y) {
        uint8_t *secondWindow = frame.scratch + kChromaSecondWindowRows * static_cast<ptrdiff_t>(u.stride);
        predictPairFromVector<8>(frame, u, v, secondWindow, vectors[4]);
    } else {
        predictFromVector<8>(frame, u, vectors[4]);
        predictFromVector<8>(frame, v, vectors[5]);
    }
}

// The chroma blocks: where they share one vector and their windows (at one
// place of each plane) are read in place with no edge to filter (nearly
// every macroblock), from a few values kept in registers, as the luma.
TAVP6_ALWAYS_INLINE void predictChroma(const ReconstructionFrame &frame, const CurrentMacroblock &macroblock,
                                       const uint8_t *const *ref, int32_t row, int32_t column) {
    const MotionVector v = macroblock.blockVectors[4];
    const VectorParts<8> parts = vectorParts<8>(v, frame.prediction);
    const int32_t sx = 8 * column + parts.dx - 2, sy = 8 * row + parts.dy - 2;
    if (v.x != macroblock.blockVectors[5].x || v.y != macroblock.blockVectors[5].y || windowFiltered(parts) ||
        !readInPlace(sx, sy, 12, frame.codedWidth / 2, frame.codedHeight / 2, frame.extendedBorder / 2)) {
        predictChromaSlowly(frame, macroblock, ref, row, column);
        return;
    }
    // Both blocks lie at one offset of their planes.
    const int32_t s = frame.stride / 2;
    const int32_t offset = macroblock.blockOffsets[4];
    const ptrdiff_t whole = static_cast<ptrdiff_t>(parts.dy) * s + parts.dx;
    const uint8_t *baseU = ref[1] + offset + whole, *baseV = ref[2] + offset + whole;
    uint8_t *dstU = frame.current[1] + offset, *dstV = frame.current[2] + offset;
    const KernelTable &k = *frame.kernels;
    if (parts.fx == 0 && parts.fy == 0) {
        k.copyBlock8x8(dstU, baseU, s);
        k.copyBlock8x8(dstV, baseV, s);
        return;
    }
    const ptrdiff_t back = (parts.fx != 0 && v.x < 0 ? 1 : 0) + (parts.fy != 0 && v.y < 0 ? s : 0);
    k.bilinearSeparablePair(dstU, dstV, baseU - back, baseV - back, s, parts.fx, parts.fy);
}

// The entries of block b's first row of storage but the DC, together (0
// where all are zero).
TAVP6_ALWAYS_INLINE uint64_t firstRowAc(const int16_t *c) {
    if constexpr (std::endian::native == std::endian::little) {
        uint64_t low, high;
        std::memcpy(&low, c, 8);
        std::memcpy(&high, c + 4, 8);
        return (low >> 16) | high;
    } else {
        return static_cast<uint16_t>(c[1] | c[2] | c[3] | c[4] | c[5] | c[6] | c[7]);
    }
}

// Whether blocks b and b + 1 are flat: their only coefficient is the DC
// (the token reader wrote no row but the first, whose other entries are
// zero).
TAVP6_ALWAYS_INLINE bool flatPair(const CurrentMacroblock &macroblock, int b) {
    return (macroblock.rowsWritten[b] | macroblock.rowsWritten[b + 1]) == 1 &&
           (firstRowAc(macroblock.coefficients[b]) | firstRowAc(macroblock.coefficients[b + 1])) == 0;
}

} // namespace

namespace {

// One plane's border of kBorder samples: each row's first and last samples
// to its left and right, then the first and last rows, borders included,
// above and below.
template <int32_t kBorder>
void extendPlane(uint8_t *origin, ptrdiff_t stride, int32_t width, int32_t height) {
    for (int32_t r = 0; r < height; ++r) {
        uint8_t *row = origin + r * stride;
        std::memset(row - kBorder, row[0], kBorder);
        std::memset(row + width, row[width - 1], kBorder);
    }
    const uint8_t *first = origin - kBorder, *last = first + (height - 1) * stride;
    const size_t bytes = static_cast<size_t>(width) + 2 * kBorder;
    for (int32_t r = 1; r <= kBorder; ++r) {
        std::memcpy(origin - kBorder - r * stride, first, bytes);
        std::memcpy(origin - kBorder + (height - 1 + r) * stride, last, bytes);
    }
}

} // namespace

void extendPictureBorders(uint8_t *const planes[3], int32_t stride, int32_t codedWidth, int32_t codedHeight) {
    extendPlane<kPictureBorder>(planes[0], stride, codedWidth, codedHeight);
    for (int p = 1; p < 3; ++p) extendPlane<kPictureBorder / 2>(planes[p], stride / 2, codedWidth / 2, codedHeight / 2);
}

// Up to 1920x1088 the processor's own prefetching keeps up with the
// windows, which move along the rows of the references, and the hints cost
// more than they save; on larger pictures (whose references outgrow the
// last-level cache) they save more the larger the picture.
bool referenceWindowsWorthPrefetching(const ReconstructionFrame &frame) {
    return frame.codedWidth * frame.codedHeight > 1920 * 1088;
}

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
    const int32_t lumaStride = frame.stride;
    const int32_t chromaStride = lumaStride / 2;
    const int32_t *offsets = macroblock.blockOffsets;
    int16_t (*coefficients)[64] = macroblock.coefficients;

    if (mode == Intra) {
        // Blocks 0 and 1, 2 and 3 (luma), 4 and 5 (U and V): one stride each.
        for (int b = 0; b < 6; b += 2) {
            const int32_t s = b < 4 ? lumaStride : chromaStride;
            k.transformIntraPair(current[blockPlane[b]] + offsets[b], current[blockPlane[b + 1]] + offsets[b + 1],
                                 coefficients[b], s);
        }
        return;
    }

    const uint8_t *const *ref = frame.references[reference];
    // Residuals in pairs of one stride: luma 0 and 1, 2 and 3, and the
    // chroma blocks. Two flat blocks (most pairs at natural rates) add their
    // residuals without a look at the rest of their coefficients, and two
    // that add nothing are left as they are.
    if (!modeHasVector[mode]) {
        for (int b = 0; b < 6; ++b) {
            const int32_t s = b < 4 ? lumaStride : chromaStride;
            k.copyBlock8x8(current[blockPlane[b]] + offsets[b], ref[blockPlane[b]] + offsets[b], s);
        }
    } else {
        if (mode == InterFourVectors || !predictLuma16x16(frame, macroblock, ref, row, column))
            for (int b = 0; b < 4; b += 2) predictLumaPair(frame, macroblock, ref, b, row, column);
        predictChroma(frame, macroblock, ref, row, column);
    }
    // The residuals once the whole prediction is made: by then the token
    // reader's stores of the coefficients have left the store buffer, and
    // the loads that span several of them do not wait for them. Where all
    // six blocks are flat (most macroblocks at natural rates; most of them
    // add nothing), the luma is added at once; else pair by pair: luma 0
    // and 1, 2 and 3, the chroma blocks.
    // (1 where block b's DC adds something: without a branch per block.)
    const auto dcAdds = [&](int b) { return static_cast<uint32_t>(!dcAddsNothing(coefficients[b][0])); };
    if (flatPair(macroblock, 0) && flatPair(macroblock, 2) && flatPair(macroblock, 4)) {
        if (dcAdds(0) | dcAdds(1) | dcAdds(2) | dcAdds(3)) k.addDc16x16(current[0] + offsets[0], coefficients[0], lumaStride);
        if (dcAdds(4) | dcAdds(5)) k.addDcPair(current[1] + offsets[4], current[2] + offsets[5], coefficients[4], chromaStride);
        return;
    }
    for (int b = 0; b < 6; b += 2) {
        uint8_t *dstA = current[blockPlane[b]] + offsets[b], *dstB = current[blockPlane[b + 1]] + offsets[b + 1];
        const int32_t s = b < 4 ? lumaStride : chromaStride;
        if (!flatPair(macroblock, b))
            k.transformAddPair(dstA, dstB, coefficients[b], s);
        else if (dcAdds(b) | dcAdds(b + 1))
            k.addDcPair(dstA, dstB, coefficients[b], s);
    }
}

void predictMacroblock(const ReconstructionFrame &frame, const CurrentMacroblock &macroblock, int32_t mode,
                       int32_t reference, int32_t row, int32_t column, int32_t blocks) {
    const uint8_t *const *ref = frame.references[reference];
    if (!modeHasVector[mode]) {
        for (int b = 0; b < blocks; ++b) {
            const BlockGeometry g = blockGeometry(frame, macroblock, ref, b, row, column);
            frame.kernels->copyBlock8x8(g.dst, g.reference, g.stride);
        }
        return;
    }
    if (mode == InterFourVectors || !predictLuma16x16(frame, macroblock, ref, row, column))
        for (int b = 0; b < 4; b += 2) predictLumaPair(frame, macroblock, ref, b, row, column);
    if (blocks > 4) predictChroma(frame, macroblock, ref, row, column);
}

} // namespace tavp6
