// SPDX-License-Identifier: BSD-2-Clause
#include "pictures/picture_metrics.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "pictures/y4m_input.h"

namespace tavp6tool {
namespace {

// Measures how far a decoded clip is from its reference. compareY4mClips reads both clips in step,
// adds up each frame's squared error per plane and its luma SSIM, and turns the totals into
// decibels and an average only after both clips have ended together. Squared errors stay integers
// until psnrOf, so the PSNR comes from the error of the whole clip and not from averaged frame
// values. ssimOf gathers weighted sums in Moments, which can themselves be weighted and added, so
// the Gaussian window is applied as a horizontal pass and then a vertical one.
constexpr int kWindow = 11;
constexpr double kSigma = 1.5;
constexpr double kC1 = (0.01 * 255) * (0.01 * 255);
constexpr double kC2 = (0.03 * 255) * (0.03 * 255);

std::array<double, kWindow> gaussianWeights() {
    std::array<double, kWindow> weights{};
    double sum = 0;
    for (int i = 0; i < kWindow; ++i) {
        // The division is an integer one and gives 5, so d runs from -5 to 5 and the largest
        // weight falls on the middle sample.
        const double d = i - kWindow / 2;
        weights[i] = std::exp(-d * d / (2 * kSigma * kSigma));
        sum += weights[i];
    }
    // Scaled to add up to 1: the sums in Moments are then weighted means, which ssim() relies on
    // when it takes a variance as aa - a * a.
    for (double &w : weights)
        w /= sum;
    return weights;
}

// Weighted sums over a window: of a, b, a^2, b^2 and ab.
struct Moments {
    double a = 0, b = 0, aa = 0, bb = 0, ab = 0;

    void add(double weight, double x, double y) {
        a += weight * x;
        b += weight * y;
        aa += weight * x * x;
        bb += weight * y * y;
        ab += weight * x * y;
    }
    // Adds sums that are already weighted. As they are linear, weighting a row's sums by w[j]
    // gives the same as adding each sample with w[i] * w[j].
    void add(double weight, const Moments &m) {
        a += weight * m.a;
        b += weight * m.b;
        aa += weight * m.aa;
        bb += weight * m.bb;
        ab += weight * m.ab;
    }
    // Needs weights that added up to 1. Flat windows of 100 and 110 have no variance, so the kC2
    // factors cancel and (22000 + 6.5) / (22100 + 6.5) gives about 0.995. The two constants also
    // keep the divisor above zero for black windows.
    double ssim() const {
        const double varianceA = aa - a * a;
        const double varianceB = bb - b * b;
        const double covariance = ab - a * b;
        return ((2 * a * b + kC1) * (2 * covariance + kC2)) /
               ((a * a + b * b + kC1) * (varianceA + varianceB + kC2));
    }
};

} // namespace

uint64_t sumSquaredError(const uint8_t *a, int32_t aStride, const uint8_t *b, int32_t bStride, int32_t width,
                         int32_t height) {
    uint64_t sum = 0;
    for (int32_t row = 0; row < height; ++row) {
        // The row is widened before the multiplication, so that the offset into a large plane is
        // not computed in 32 bits.
        const uint8_t *x = a + std::ptrdiff_t(row) * aStride;
        const uint8_t *y = b + std::ptrdiff_t(row) * bStride;
        uint32_t rowSum = 0; // at most 6400 * 255^2 < 2^32
        for (int32_t col = 0; col < width; ++col) {
            const int32_t d = int32_t(x[col]) - int32_t(y[col]);
            rowSum += uint32_t(d * d);
        }
        sum += rowSum;
    }
    return sum;
}

double psnrOf(uint64_t squaredError, uint64_t samples) {
    // Without error the logarithm below would divide by zero; no samples at all are answered the
    // same way.
    if (squaredError == 0 || samples == 0)
        return kMostPsnr;
    const double mse = double(squaredError) / double(samples);
    // A mean squared error of 1 gives about 48.13 dB. The cap takes effect for a mean below about
    // 0.0000065, as from a few wrong samples in a long clip.
    return std::fmin(kMostPsnr, 10.0 * std::log10(255.0 * 255.0 / mse));
}

double ssimOf(const uint8_t *a, int32_t aStride, const uint8_t *b, int32_t bStride, int32_t width, int32_t height) {
    // One side below 11 is enough to come here, since the window would then fit nowhere.
    if (width < kWindow || height < kWindow) {
        Moments whole;
        const double weight = 1.0 / (double(width) * double(height));
        for (int32_t row = 0; row < height; ++row)
            for (int32_t col = 0; col < width; ++col)
                whole.add(weight, a[std::ptrdiff_t(row) * aStride + col], b[std::ptrdiff_t(row) * bStride + col]);
        return whole.ssim();
    }
    static_assert(kWindow % 2 == 1);
    const std::array<double, kWindow> weights = gaussianWeights();
    // The number of window positions: a 16x12 picture has 6 columns and 2 rows of them, so 12
    // windows.
    const int32_t columns = width - kWindow + 1;
    const int32_t rows = height - kWindow + 1;
    // Horizontal pass for every row, then the vertical pass per window.
    std::vector<Moments> across(size_t(height) * size_t(columns));
    // Runs over the full height and not just `rows`, because the vertical pass below reads row + i
    // up to height - 1.
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t *x = a + std::ptrdiff_t(row) * aStride;
        const uint8_t *y = b + std::ptrdiff_t(row) * bStride;
        for (int32_t col = 0; col < columns; ++col) {
            Moments m;
            for (int i = 0; i < kWindow; ++i)
                m.add(weights[i], x[col + i], y[col + i]);
            across[size_t(row) * columns + col] = m;
        }
    }
    double sum = 0;
    for (int32_t row = 0; row < rows; ++row) {
        for (int32_t col = 0; col < columns; ++col) {
            Moments m;
            for (int i = 0; i < kWindow; ++i)
                m.add(weights[i], across[size_t(row + i) * columns + col]);
            sum += m.ssim();
        }
    }
    return sum / (double(rows) * double(columns));
}

bool compareY4mClips(FILE *reference, FILE *decoded, ClipQuality &quality, std::string &error) {
    using namespace tavp6tool;
    quality = ClipQuality{};
    Y4mInput source;
    Y4mInput output;
    if (!Y4mInput_openStream(source, reference, "reference", error) ||
        !Y4mInput_openStream(output, decoded, "decoded", error))
        return false;
    const int32_t width = source.format.width;
    const int32_t height = source.format.height;
    if (output.format.width != width || output.format.height != height) {
        error = "the clips differ in size: " + std::to_string(width) + "x" + std::to_string(height) + " and " +
                std::to_string(output.format.width) + "x" + std::to_string(output.format.height);
        return false;
    }
    const int32_t chromaWidth = y4mChromaWidth(width);
    const int32_t chromaHeight = y4mChromaHeight(height);
    uint64_t errorY = 0, errorU = 0, errorV = 0;
    double ssimSum = 0;
    Y4mPicture a, b;
    for (;;) {
        const Y4mRead readA = Y4mInput_read(source, a, error);
        if (readA == Y4mRead::Error)
            return false;
        const Y4mRead readB = Y4mInput_read(output, b, error);
        if (readB == Y4mRead::Error)
            return false;
        // One clip ended before the other. The current frame is not counted yet, hence the + 1:
        // with 10 reference frames and 9 decoded ones, the decoded clip ends at frame 10 of the
        // reference.
        if (readA != readB) {
            error = readA == Y4mRead::End ? "the reference ends at frame " : "the decoded clip ends at frame ";
            error += std::to_string(quality.frames + 1) + (readA == Y4mRead::End ? " of the decoded clip"
                                                                                   : " of the reference");
            return false;
        }
        if (readA == Y4mRead::End)
            break;
        errorY += sumSquaredError(a.y(), a.lumaStride(), b.y(), b.lumaStride(), width, height);
        errorU += sumSquaredError(a.u(), a.chromaStride(), b.u(), b.chromaStride(), chromaWidth, chromaHeight);
        errorV += sumSquaredError(a.v(), a.chromaStride(), b.v(), b.chromaStride(), chromaWidth, chromaHeight);
        ssimSum += ssimOf(a.y(), a.lumaStride(), b.y(), b.lumaStride(), width, height);
        ++quality.frames;
    }
    // Two clips that are both empty get through the loop without an error; the SSIM average below
    // needs at least one frame.
    if (quality.frames == 0) {
        error = "the clips hold no frames";
        return false;
    }
    const uint64_t lumaSamples = uint64_t(width) * uint64_t(height) * uint64_t(quality.frames);
    const uint64_t chromaSamples = uint64_t(chromaWidth) * uint64_t(chromaHeight) * uint64_t(quality.frames);
    quality.psnrY = psnrOf(errorY, lumaSamples);
    quality.psnrU = psnrOf(errorU, chromaSamples);
    quality.psnrV = psnrOf(errorV, chromaSamples);
    // Each plane weighs by its number of samples here, which an average of the three PSNR values
    // would not do.
    quality.psnrAll = psnrOf(errorY + errorU + errorV, lumaSamples + 2 * chromaSamples);
    quality.ssimY = ssimSum / double(quality.frames);
    return true;
}

} // namespace tavp6tool
