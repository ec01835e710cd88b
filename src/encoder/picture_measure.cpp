// SPDX-License-Identifier: BSD-2-Clause
#include "encoder/picture_measure.h"

#include <cstring>

#include "encoder/block_metrics.h"

namespace tavp6enc {

namespace {

// Estimates how well a half-size picture can be predicted from the one before it, block by block
// in raster order. measurePicture costs each 8x8 block alone, then searches the earlier picture
// from vectors found for its neighbours, and gathers costs and block means as it goes. The totals
// give the share of new blocks and the test for another picture, and PictureMeasure_carried turns
// the costs into a fraction. Both pictures must be filled beforehand and have the same size, since
// vectors are clamped by the current picture's dimensions alone.
struct HalfVector {
    int16_t x, y;
};

// The widest picture: 255 macroblocks.
constexpr int32_t kMostColumns = 255;

// The transformed differences of the macroblock's block against `before`
// moved by v, which keeps the moved block inside the picture.
uint32_t predictedCost(const tavp6::EncoderKernelTable &k, const HalfPicture &picture, const HalfPicture &before,
                       int32_t x, int32_t y, HalfVector v) {
    return k.satd8x8(picture.samples + y * picture.width + x, picture.width,
                     before.samples + (y + v.y) * before.width + x + v.x, before.width);
}

HalfVector clampedVector(HalfVector v, int32_t x, int32_t y, const HalfPicture &p) {
    // Keeps all 8 columns of the moved block inside: at x = 72 in a picture 80 wide, vx may run
    // from -72 to 0, so a candidate of 3 becomes 0.
    const int32_t vx = v.x < -x ? -x : v.x > p.width - 8 - x ? p.width - 8 - x : v.x;
    const int32_t vy = v.y < -y ? -y : v.y > p.height - 8 - y ? p.height - 8 - y : v.y;
    return {static_cast<int16_t>(vx), static_cast<int16_t>(vy)};
}

// The cheapest prediction of the block at (x, y): the candidates, then a
// diamond of shrinking steps (4, 2, 1 for three) around the best.
uint32_t searchBlock(const tavp6::EncoderKernelTable &k, const HalfPicture &picture, const HalfPicture &before,
                     int32_t x, int32_t y, const HalfVector *candidates, int32_t count, int32_t steps,
                     HalfVector &found) {
    // The zero vector needs no clamping and gives the cost to beat. Later vectors must be strictly
    // cheaper, so a tie keeps the one found first.
    HalfVector best{0, 0};
    uint32_t bestCost = predictedCost(k, picture, before, x, y, best);
    for (int32_t i = 0; i < count; ++i) {
        const HalfVector v = clampedVector(candidates[i], x, y, picture);
        if (v.x == best.x && v.y == best.y) continue;
        const uint32_t cost = predictedCost(k, picture, before, x, y, v);
        if (cost < bestCost) {
            bestCost = cost;
            best = v;
        }
    }
    // With steps = 3 this runs at 4, 2 and 1; with 0 the loop is skipped and the best candidate
    // stands.
    for (int32_t step = steps > 0 ? 1 << (steps - 1) : 0; step > 0; step >>= 1) {
        // At most four moves per step size bound the work: three steps can shift the vector by no
        // more than 4 * (4 + 2 + 1) = 28 samples.
        for (int32_t round = 0; round < 4; ++round) {
            const HalfVector around[4] = {{static_cast<int16_t>(best.x - step), best.y},
                                          {static_cast<int16_t>(best.x + step), best.y},
                                          {best.x, static_cast<int16_t>(best.y - step)},
                                          {best.x, static_cast<int16_t>(best.y + step)}};
            // The four neighbours were laid out around this point, so it is kept while best
            // changes; comparing the two afterwards shows whether the round gained anything.
            const HalfVector centre = best;
            for (const HalfVector &candidate : around) {
                const HalfVector v = clampedVector(candidate, x, y, picture);
                // At a picture edge clamping can push a neighbour back onto the centre, whose cost
                // is already known.
                if (v.x == centre.x && v.y == centre.y) continue;
                const uint32_t cost = predictedCost(k, picture, before, x, y, v);
                if (cost < bestCost) {
                    bestCost = cost;
                    best = v;
                }
            }
            if (best.x == centre.x && best.y == centre.y) break;
        }
    }
    found = best;
    return bestCost;
}

// Whether the pictures' block means correlate by less than one half (integer
// sums, so every platform decides alike).
bool meansDiffer(const int64_t sums[5], int64_t n) {
    const int64_t sx = sums[0], sy = sums[1], sxx = sums[2], syy = sums[3], sxy = sums[4];
    const double covariance = double(n * sxy - sx * sy);
    const double varianceX = double(n * sxx - sx * sx), varianceY = double(n * syy - sy * sy);
    // The correlation is below one half when four times the squared covariance is below the
    // product of the variances, which avoids a square root and a division. Squaring loses the
    // sign, so negative covariance is caught first. A flat picture has zero covariance and
    // therefore counts as different.
    return covariance <= 0 || 4 * (covariance * covariance) < varianceX * varianceY;
}

int64_t blockSum(const HalfPicture &p, int32_t x, int32_t y) {
    int64_t sum = 0;
    for (int32_t i = 0; i < 8; ++i)
        for (int32_t j = 0; j < 8; ++j) sum += p.samples[(y + i) * p.width + x + j];
    return sum;
}

} // namespace

void HalfPicture_fill(HalfPicture &half, const uint8_t *luma, int32_t stride) {
    for (int32_t y = 0; y < half.height; ++y) {
        const uint8_t *top = luma + static_cast<ptrdiff_t>(2 * y) * stride, *bottom = top + stride;
        uint8_t *out = half.samples + y * half.width;
        // Adding 2 before the shift rounds to nearest: samples 1, 2, 2 and 2 sum to 7 and give 2,
        // not 1.
        for (int32_t x = 0; x < half.width; ++x)
            out[x] = static_cast<uint8_t>((top[2 * x] + top[2 * x + 1] + bottom[2 * x] + bottom[2 * x + 1] + 2) >> 2);
    }
}

void measurePicture(const tavp6::EncoderKernelTable &kernels, const HalfPicture &picture, const HalfPicture *before,
                    int32_t searchSteps, PictureMeasure &measure) {
    measure = PictureMeasure{};
    const int32_t cols = picture.width / 8, rows = picture.height / 8;
    // The extra entry lets the last column read above[col + 1]; it is never written and stays the
    // zero vector. The picture may have no more than kMostColumns columns.
    HalfVector above[kMostColumns + 1] = {};
    int64_t sums[5] = {};
    int32_t fresh = 0;
    for (int32_t row = 0; row < rows; ++row) {
        HalfVector left{0, 0};
        for (int32_t col = 0; col < cols; ++col) {
            const int32_t x = 8 * col, y = 8 * row;
            const uint32_t alone = satdFromMean8x8(kernels, picture.samples + y * picture.width + x, picture.width);
            measure.intraCost += alone;
            // Without an earlier picture both costs stay equal, so PictureMeasure_carried gives 0.
            if (!before) {
                measure.interCost += alone;
                ++fresh;
                continue;
            }
            // Entries from col onwards still hold the row above, as this row has overwritten only
            // those before col.
            const HalfVector candidates[3] = {left, above[col], above[col + 1]};
            HalfVector found{0, 0};
            const uint32_t predicted =
                searchBlock(kernels, picture, *before, x, y, candidates, row > 0 ? 3 : 1, searchSteps, found);
            // Taking the lesser keeps interCost from exceeding intraCost, which
            // PassStatistics_count demands of a record.
            measure.interCost += predicted < alone ? predicted : alone;
            if (alone < predicted) ++fresh;
            left = above[col] = found;
            // Shifting by 6 divides the sum of 64 samples down to their mean.
            const int64_t a = blockSum(picture, x, y) >> 6, b = blockSum(*before, x, y) >> 6;
            sums[0] += a;
            sums[1] += b;
            sums[2] += a * a;
            sums[3] += b * b;
            sums[4] += a * b;
        }
    }
    const int32_t count = cols * rows;
    // Widened before multiplying; 3 fresh blocks of 8 give 375.
    measure.newShare = count > 0 ? static_cast<int32_t>(int64_t{fresh} * kPerMille / count) : kPerMille;
    measure.changed = !before || meansDiffer(sums, count);
}

double PictureMeasure_carried(const PictureMeasure &measure) {
    // Also avoids dividing by zero when no block has any cost of its own.
    if (measure.intraCost <= 0) return 0.0;
    const double remaining = double(measure.interCost) / double(measure.intraCost);
    return remaining >= 1.0 ? 0.0 : 1.0 - remaining;
}

} // namespace tavp6enc
