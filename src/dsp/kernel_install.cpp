// SPDX-License-Identifier: BSD-2-Clause
// Fills the kernel tables, the decoder's and the encoder's: the portable
// forms, then the forms of each instruction set the features allow, one
// function per table from SSE up to AVX2.
#include "dsp/dispatch.h"

#if defined(TAVP6_HAVE_SIMD) && (defined(__x86_64__) || defined(__wasm_simd128__))
#include "dsp/simd/simd_kernels.h"
#define TAVP6_X86_FORMS 1
#endif

namespace tavp6 {

namespace {

// The storage order of the installed transforms, as the token readers and
// the encoder write coefficients for them.
void fillZigzagToStorage(KernelTable &k, int32_t (*remap)(int32_t naturalPosition)) {
    for (int i = 0; i < 64; ++i) k.zigzagToStorage[i] = static_cast<uint8_t>(remap(zigzagScan[i]));
}

} // namespace

// Each bit of the features selects the forms of its own instruction set,
// whichever others are present (the processor mask's bits are independent:
// SSE2 alone gives the SSE2 forms, AVX2 alone the AVX2 forms that do not
// read the SSE2 transforms' order). No form uses MMX registers: the MMX bit
// selects only, together with SSE2, the SSE2 variance measure, as it always
// has.
void installKernels(KernelTable &k, CpuFeatures features) {
    k.transformIntra = portable::transformIntra;
    k.transformAdd = portable::transformAdd;
    k.transformIntraPair = portable::transformIntraPair;
    k.transformAddPair = portable::transformAddPair;
    k.addDcPair = portable::addDcPair;
    k.addDc16x16 = portable::addDc16x16;
    k.copyBlock8x8 = portable::copyBlock8x8;
    k.copyFilteredWindow = portable::copyFilteredWindow;
    k.copyFilteredWindowPair = portable::copyFilteredWindowPair;
    k.prefetch8Rows = portable::prefetch8Rows;
    k.bilinear2D = portable::bilinear2D;
    k.bilinearHorizontal = portable::bilinearHorizontal;
    k.bilinearVertical = portable::bilinearVertical;
    k.bilinearSeparablePair = portable::bilinearSeparablePair;
    k.fourTap2D = portable::fourTap2D;
    k.fourTap1D = portable::fourTap1D;
    k.sampleVariance = portable::sampleVariance;
    k.bilinear16x16 = portable::bilinear16x16;
    k.fourTap16x16 = portable::fourTap16x16;
    k.sampleVarianceMask16x16 = portable::sampleVarianceMask16x16;
    k.clearCoefficients = portable::clearCoefficients;
    fillZigzagToStorage(k, portable::remapNaturalOrder);
#if defined(TAVP6_X86_FORMS)
    if (features & kFeatureSse) {
        k.copyBlock8x8 = sse::copyBlock8x8;
        k.prefetch8Rows = sse::prefetch8Rows;
    }
    if (features & kFeatureSse2) {
        // The transforms and their storage order always come together.
        k.transformIntra = sse2::transformIntra;
        k.transformAdd = sse2::transformAdd;
        k.transformIntraPair = sse2::transformIntraPair;
        k.transformAddPair = sse2::transformAddPair;
        k.addDcPair = sse2::addDcPair;
        k.addDc16x16 = sse2::addDc16x16;
        fillZigzagToStorage(k, remapTransposed);
        k.bilinear2D = sse2::bilinear2D;
        k.bilinearHorizontal = sse2::bilinearHorizontal;
        k.bilinearVertical = sse2::bilinearVertical;
        k.bilinearSeparablePair = sse2::bilinearSeparablePair;
        k.fourTap2D = sse2::fourTap2D;
        k.fourTap1D = sse2::fourTap1D;
        k.bilinear16x16 = sse2::bilinear16x16;
        k.fourTap16x16 = sse2::fourTap16x16;
        k.sampleVarianceMask16x16 = sse2::sampleVarianceMask16x16;
        k.copyFilteredWindow = sse2::copyFilteredWindow;
        k.copyFilteredWindowPair = sse2::copyFilteredWindowPair;
        if (features & kFeatureSse) k.clearCoefficients = sse2::clearCoefficients;
        if (features & kFeatureMmx) k.sampleVariance = sse2::sampleVariance;
    }
#if defined(__x86_64__)
    // Wider forms where they measurably pay (x86-64 only: WebAssembly SIMD
    // has no 256-bit form).
    if (!(features & kFeatureAvx2)) return;
    k.fourTap2D = avx2::fourTap2D;
    k.fourTap1D = avx2::fourTap1D;
    k.copyFilteredWindow = avx2::copyFilteredWindow;
    k.copyFilteredWindowPair = avx2::copyFilteredWindowPair;
    k.bilinearSeparablePair = avx2::bilinearSeparablePair;
    k.bilinear16x16 = avx2::bilinear16x16;
    k.fourTap16x16 = avx2::fourTap16x16;
    // With the SSE2 transforms only: the pairs read their storage order and
    // take their form for the blocks they do not pair.
    if (features & kFeatureSse2) {
        k.transformIntraPair = avx2::transformIntraPair;
        k.transformAddPair = avx2::transformAddPair;
    }
#endif
#else
    (void)features;
#endif
}

void installEncoderKernels(EncoderKernelTable &k, CpuFeatures features) {
    k.sad16x16 = portable::sad16x16;
    k.sse8x8 = portable::sse8x8;
    k.satd8x8 = portable::satd8x8;
    k.intraResidual = portable::intraResidual;
    k.interResidual = portable::interResidual;
    k.forwardTransform = portable::forwardTransform;
    k.magnitudeMask = portable::magnitudeMask;
#if defined(TAVP6_X86_FORMS)
    if (!(features & kFeatureSse2)) return;
    k.sad16x16 = sse2::sad16x16;
    k.sse8x8 = sse2::sse8x8;
    k.satd8x8 = sse2::satd8x8;
    k.intraResidual = sse2::intraResidual;
    k.interResidual = sse2::interResidual;
    k.forwardTransform = sse2::forwardTransform;
    k.magnitudeMask = sse2::magnitudeMask;
#else
    (void)features;
#endif
}

} // namespace tavp6
