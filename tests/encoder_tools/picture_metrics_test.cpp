// SPDX-License-Identifier: BSD-2-Clause
// The quality metrics against values worked out by hand: equal pictures,
// a constant offset, and whole clips through the y4m files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "pictures/picture_metrics.h"
#include "pictures/y4m_input.h"

namespace {

using tavp6tool::kMostPsnr;

// The constant that steadies SSIM's luminance term for 8-bit samples: (0.01 * 255)^2 = 6.5025.
constexpr double kC1 = (0.01 * 255) * (0.01 * 255);

// With a salt of zero or more the samples lie between 20 and 199, so the offsets of 5 and 10 used
// below can be added without passing 255.
std::vector<uint8_t> texture(int32_t width, int32_t height, int salt) {
    std::vector<uint8_t> picture(size_t(width) * height);
    for (int32_t i = 0; i < width * height; ++i)
        picture[size_t(i)] = uint8_t(20 + (i * 37 + (i / width) * 11 + salt) % 180);
    return picture;
}

// Taken by value, so the caller's picture stays as it was for comparison. The sum is cut to 8
// bits: a sample above 255 - by would wrap and no longer be off by the same amount.
std::vector<uint8_t> offset(std::vector<uint8_t> picture, int by) {
    for (uint8_t &sample : picture)
        sample = uint8_t(sample + by);
    return picture;
}

TEST(PictureMetrics, EqualPicturesGiveTheCappedPsnrAndSsimOne) {
    for (const auto &[width, height] : {std::pair{64, 48}, {11, 11}, {5, 3}}) {
        const std::vector<uint8_t> a = texture(width, height, 0);
        EXPECT_EQ(tavp6tool::sumSquaredError(a.data(), width, a.data(), width, width, height), 0u);
        // No error at all would make the PSNR infinite, hence the cap.
        EXPECT_EQ(tavp6tool::psnrOf(0, uint64_t(width) * height), kMostPsnr);
        EXPECT_NEAR(tavp6tool::ssimOf(a.data(), width, a.data(), width, width, height), 1.0, 1e-12);
    }
}

TEST(PictureMetrics, ConstantOffsetGivesItsPsnrAndSsim) {
    // An offset d everywhere: mean squared error d^2; on flat pictures SSIM
    // is left with the luminance term alone.
    for (const auto &[width, height] : {std::pair{64, 48}, {4, 4}}) {
        const std::vector<uint8_t> a = texture(width, height, 3);
        const std::vector<uint8_t> b = offset(a, 5);
        const uint64_t samples = uint64_t(width) * height;
        const uint64_t error = tavp6tool::sumSquaredError(a.data(), width, b.data(), width, width, height);
        // For 64x48 that is 25 * 3072 = 76800, and the PSNR is 20 * log10(51), about 34.15 dB.
        EXPECT_EQ(error, 25 * samples);
        EXPECT_NEAR(tavp6tool::psnrOf(error, samples), 20 * std::log10(255.0 / 5), 1e-9);

        const std::vector<uint8_t> flat(samples, 100), brighter(samples, 110);
        // Flat pictures have no variance or covariance, so the other SSIM factor is 1. What is
        // left is 22006.5025 / 22106.5025, about 0.9955.
        EXPECT_NEAR(tavp6tool::ssimOf(flat.data(), width, brighter.data(), width, width, height),
                    (2 * 100.0 * 110 + kC1) / (100.0 * 100 + 110.0 * 110 + kC1), 1e-12);
        // A structure destroyed costs more than the same error as an offset.
        const std::vector<uint8_t> other = texture(width, height, 90);
        // Salt 90 against 3 moves the pattern by 87 modulo 180: some samples rise by 87, the rest
        // fall by 93, so the structure changes and not just the brightness.
        EXPECT_LT(tavp6tool::ssimOf(a.data(), width, other.data(), width, width, height),
                  tavp6tool::ssimOf(a.data(), width, b.data(), width, width, height));
    }
}

using File = std::unique_ptr<FILE, int (*)(FILE *)>;

// A clip of `frames` frames of the texture, its planes offset by the amounts given.
File clip(int32_t width, int32_t height, int frames, int yOffset, int uOffset) {
    File file(std::tmpfile(), std::fclose);
    tavp6tool::Y4mFormat format;
    format.width = width;
    format.height = height;
    std::string error;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
    // function returns a File.
    EXPECT_TRUE(tavp6tool::writeY4mHeader(file.get(), format, error)) << error;
    const int32_t chromaWidth = tavp6tool::y4mChromaWidth(width);
    const int32_t chromaHeight = tavp6tool::y4mChromaHeight(height);
    for (int n = 0; n < frames; ++n) {
        const std::vector<uint8_t> y = offset(texture(width, height, n), yOffset);
        const std::vector<uint8_t> u = offset(texture(chromaWidth, chromaHeight, n + 1), uOffset);
        // V takes no offset, so two clips of the same size have equal V planes whatever amounts
        // are given.
        const std::vector<uint8_t> v = texture(chromaWidth, chromaHeight, n + 2);
        EXPECT_TRUE(tavp6tool::writeY4mFrame(file.get(), width, height, y.data(), width, u.data(), v.data(),
                                             chromaWidth, error))
            << error;
    }
    // Writing leaves the position at the end of the file; a reader handed the stream has to start
    // at the header.
    std::rewind(file.get());
    return file;
}

TEST(PictureMetrics, ClipsAreComparedPlaneByPlane) {
    tavp6tool::ClipQuality quality;
    std::string error;
    // Both clips are temporaries that live until the call has returned, so the raw pointers stay
    // valid while it reads.
    ASSERT_TRUE(tavp6tool::compareY4mClips(clip(33, 17, 3, 0, 0).get(), clip(33, 17, 3, 5, 10).get(), quality,
                                            error))
        << error;
    EXPECT_EQ(quality.frames, 3);
    EXPECT_NEAR(quality.psnrY, 20 * std::log10(255.0 / 5), 1e-9);
    EXPECT_NEAR(quality.psnrU, 20 * std::log10(255.0 / 10), 1e-9);
    EXPECT_EQ(quality.psnrV, kMostPsnr);
    // The errors of all planes are pooled before the logarithm: (25 * 561 + 100 * 153) / 867 is
    // about 33.8, giving about 32.84 dB. V adds samples but no error. Averaging the three plane
    // PSNRs would give another number, since V sits at the cap.
    const double luma = 33 * 17, chroma = 17 * 9;
    EXPECT_NEAR(quality.psnrAll, 10 * std::log10(255.0 * 255 * (luma + 2 * chroma) / (25 * luma + 100 * chroma)),
                1e-9);
    EXPECT_GT(quality.ssimY, 0.5);
    EXPECT_LT(quality.ssimY, 1.0);
}

TEST(PictureMetrics, ClipsOfOtherSizesOrLengthsAreRefused) {
    tavp6tool::ClipQuality quality;
    std::string error;
    EXPECT_FALSE(tavp6tool::compareY4mClips(clip(32, 16, 2, 0, 0).get(), clip(32, 18, 2, 0, 0).get(), quality,
                                             error));
    EXPECT_EQ(error, "the clips differ in size: 32x16 and 32x18");
    // The first argument is the reference, the second the decoded clip. The number in the message
    // is the first frame, counted from 1, that the shorter clip lacks.
    EXPECT_FALSE(tavp6tool::compareY4mClips(clip(32, 16, 3, 0, 0).get(), clip(32, 16, 2, 0, 0).get(), quality,
                                             error));
    EXPECT_EQ(error, "the decoded clip ends at frame 3 of the reference");
    EXPECT_FALSE(tavp6tool::compareY4mClips(clip(32, 16, 1, 0, 0).get(), clip(32, 16, 2, 0, 0).get(), quality,
                                             error));
    EXPECT_EQ(error, "the reference ends at frame 2 of the decoded clip");
}

} // namespace
