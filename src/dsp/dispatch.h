// SPDX-License-Identifier: BSD-2-Clause
// Kernel dispatch: which processor features a decoder or an encoder may use,
// and the kernel tables filled from them once, when it is created.
#pragma once

#include "dsp/encoder_kernels.h"
#include "dsp/kernels.h"

namespace tavp6 {

// The library's own feature set; the public processor mask is translated
// into it once (its bits are not the mask's).
using CpuFeatures = uint32_t;
inline constexpr CpuFeatures kFeatureMmx = 1u << 0;
inline constexpr CpuFeatures kFeatureSse = 1u << 1;
inline constexpr CpuFeatures kFeatureSse2 = 1u << 2;
inline constexpr CpuFeatures kFeatureAvx2 = 1u << 3;
inline constexpr CpuFeatures kFeatureLzcnt = 1u << 4; // the boolean token reader's normalisation

// The features a processor mask allows: TAVP6_CPU_MMX, _SSE, _SSE2, _AVX2, _LZCNT.
CpuFeatures featuresFromProcessorMask(int32_t processorMask);

// What this processor and its operating system can run: SSE and SSE2 only
// where the OS saves their registers, AVX2 only where it saves the upper
// halves too.
CpuFeatures detectProcessorFeatures();

// The features of this processor that a processor mask allows.
inline CpuFeatures usableFeatures(int32_t processorMask) {
    return detectProcessorFeatures() & featuresFromProcessorMask(processorMask);
}

// The portable forms, then those of each instruction set present, each
// replacing some forms before it; and the transforms' storage order.
void installKernels(KernelTable &kernels, CpuFeatures features);
// The same for the encoder's table.
void installEncoderKernels(EncoderKernelTable &kernels, CpuFeatures features);

} // namespace tavp6
