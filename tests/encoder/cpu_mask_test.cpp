// SPDX-License-Identifier: BSD-2-Clause
// The processor mask of the configuration: it chooses the forms of both
// kernel tables of an encoder, and every mask writes the packets and
// reconstructions of the portable forms (so the pinned ones of the golden
// test), byte for byte, on clips that take every path of the analysis.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "dsp/dispatch.h"
#include "encoder/encoder_context.h"
#include "encoder_clip.h"

namespace {

using tavp6::test::ClipCase;
using tavp6::test::Coded;

constexpr int32_t kMasks[] = {TAVP6_CPU_MMX,
                              TAVP6_CPU_SSE,
                              TAVP6_CPU_SSE2,
                              TAVP6_CPU_SSE | TAVP6_CPU_SSE2,
                              TAVP6_CPU_MMX | TAVP6_CPU_SSE | TAVP6_CPU_SSE2,
                              TAVP6_CPU_SSE2 | TAVP6_CPU_AVX2,
                              TAVP6_CPU_AVX2,
                              TAVP6_CPU_ALL};

TaVP6EncoderConfig configWithMask(int32_t cpuMask) {
    TaVP6EncoderConfig config;
    config.size = sizeof config;
    TaVP6Encoder_defaultConfig(&config);
    config.width = 48;
    config.height = 32;
    config.cpuMask = cpuMask;
    return config;
}

// The tables of an encoder against those filled for the features a mask
// allows here.
void expectTablesOf(TaVP6EncoderHandle encoder, int32_t cpuMask) {
    ASSERT_NE(encoder, nullptr);
    const auto &context = *reinterpret_cast<const tavp6enc::EncoderContext *>(encoder);
    tavp6::KernelTable kernels;
    tavp6::EncoderKernelTable encoderKernels;
    tavp6::installKernels(kernels, tavp6::usableFeatures(cpuMask));
    tavp6::installEncoderKernels(encoderKernels, tavp6::usableFeatures(cpuMask));
    EXPECT_EQ(0, std::memcmp(&context.kernels, &kernels, sizeof kernels)) << "mask " << cpuMask;
    EXPECT_EQ(0, std::memcmp(&context.encoderKernels, &encoderKernels, sizeof encoderKernels)) << "mask " << cpuMask;
}

TEST(EncoderCpuMask, TheMaskChoosesTheFormsOfBothTables) {
    for (const int32_t mask : {TAVP6_CPU_PORTABLE, TAVP6_CPU_SSE2, TAVP6_CPU_AVX2, TAVP6_CPU_ALL}) {
        const TaVP6EncoderConfig config = configWithMask(mask);
        TaVP6EncoderHandle encoder = TaVP6Encoder_create(&config, nullptr);
        expectTablesOf(encoder, mask);
        TaVP6Encoder_free(encoder);
    }
    const TaVP6EncoderConfig portable = configWithMask(TAVP6_CPU_PORTABLE);
    TaVP6EncoderHandle encoder = TaVP6Encoder_create(&portable, nullptr);
    ASSERT_NE(encoder, nullptr);
    EXPECT_EQ(reinterpret_cast<const tavp6enc::EncoderContext *>(encoder)->encoderKernels.sad16x16,
              &tavp6::portable::sad16x16);
    TaVP6Encoder_free(encoder);
}

// A host built with the header before cpuMask passes the smaller size: its
// configuration ends there (no byte past it is read or written), and the
// encoder takes every form.
TEST(EncoderCpuMask, AConfigurationWithoutTheFieldGetsEveryForm) {
    constexpr size_t kEarlierSize = offsetof(TaVP6EncoderConfig, cpuMask);
    std::vector<uint8_t> bytes(sizeof(TaVP6EncoderConfig), 0xA5);
    auto *config = reinterpret_cast<TaVP6EncoderConfig *>(bytes.data());
    config->size = kEarlierSize;
    ASSERT_EQ(TaVP6Encoder_defaultConfig(config), TAVP6ENC_OK);
    for (size_t i = kEarlierSize; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0xA5) << "byte " << i;
    config->width = 48;
    config->height = 32;
    // In a block of exactly that size, so that a sanitizer build sees a read past it.
    const std::unique_ptr<uint8_t[]> exact(new uint8_t[kEarlierSize]);
    std::memcpy(exact.get(), bytes.data(), kEarlierSize);
    TaVP6EncoderHandle encoder = TaVP6Encoder_create(reinterpret_cast<const TaVP6EncoderConfig *>(exact.get()), nullptr);
    expectTablesOf(encoder, TAVP6_CPU_ALL);
    TaVP6Encoder_free(encoder);

    TaVP6EncoderConfig current;
    current.size = sizeof current;
    ASSERT_EQ(TaVP6Encoder_defaultConfig(&current), TAVP6ENC_OK);
    EXPECT_EQ(current.cpuMask, TAVP6_CPU_ALL);
}

TEST(EncoderCpuMask, EveryMaskWritesThePortableBytes) {
    for (const ClipCase &c : tavp6::test::everyPathClips()) {
        const auto withMask = [&c](int32_t mask) {
            return tavp6::test::encodeClip(c.clip, c.frames, 1, [&c, mask](TaVP6EncoderConfig &config) {
                c.configure(config);
                config.cpuMask = mask;
            });
        };
        const Coded portable = withMask(TAVP6_CPU_PORTABLE);
        ASSERT_EQ(portable.size(), 2u * static_cast<size_t>(c.frames)) << c.name;
        std::vector<tavp6::CpuFeatures> tried{0};
        for (const int32_t mask : kMasks) {
            // Masks that allow the same forms here code the same way.
            const tavp6::CpuFeatures features = tavp6::usableFeatures(mask);
            bool seen = false;
            for (tavp6::CpuFeatures f : tried) seen |= f == features;
            if (seen) continue;
            tried.push_back(features);
            const Coded coded = withMask(mask);
            ASSERT_EQ(coded.size(), portable.size()) << c.name << ", mask " << std::hex << mask;
            for (size_t i = 0; i < coded.size(); ++i)
                EXPECT_EQ(coded[i], portable[i]) << c.name << ", mask " << std::hex << mask << ": frame " << i / 2
                                                 << (i % 2 ? " reconstruction" : " packet");
        }
    }
}

} // namespace
