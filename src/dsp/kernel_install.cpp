// SPDX-License-Identifier: BSD-2-Clause
// Fills the kernel table: the portable forms first, then one step per
// instruction set, each returning early unless its feature is present and
// otherwise replacing some of the forms before it.
#include "dsp/dispatch.h"

#if defined(TAVP6_HAVE_SIMD) && (defined(__x86_64__) || defined(__wasm_simd128__))
#include "dsp/simd/simd_kernels.h"
#define TAVP6_X86_FORMS 1
#endif

namespace tavp6 {

namespace {

void installPortable(KernelTable &k) {
    k.transformIntra = portable::transformIntra;
    k.transformAdd = portable::transformAdd;
    k.transformIntraPair = portable::transformIntraPair;
    k.transformAddPair = portable::transformAddPair;
    k.remapCoefficientPosition = portable::remapNaturalOrder;
    k.copyBlock8x8 = portable::copyBlock8x8;
    k.copyFilteredWindow = portable::copyFilteredWindow;
    k.copyFilteredWindowPair = portable::copyFilteredWindowPair;
    k.prefetch8Rows = portable::prefetch8Rows;
    k.bilinear2D = portable::bilinear2D;
    k.bilinearHorizontal = portable::bilinearHorizontal;
    k.bilinearVertical = portable::bilinearVertical;
    k.bilinearSeparablePair = portable::bilinearSeparablePair;
    k.bicubic2D = portable::bicubic2D;
    k.bicubic1D = portable::bicubic1D;
    k.sampleVariance = portable::sampleVariance;
    k.clearCoefficients = portable::clearCoefficients;
    k.endFrame = portable::endFrame;
}

#if defined(TAVP6_X86_FORMS)

// No form of ours uses MMX registers: the MMX step keeps the portable
// transforms (and their natural order) and the portable end of frame. Its
// variance form needs SSE2 and is an SSE2 one.
void installMmx(KernelTable &k, CpuFeatures features) {
    if (!(features & kFeatureMmx)) return;
    if (features & kFeatureSse2) k.sampleVariance = sse2::sampleVariance;
}

void installSse(KernelTable &k, CpuFeatures features) {
    if (!(features & kFeatureSse)) return;
    k.copyBlock8x8 = sse::copyBlock8x8;
    k.prefetch8Rows = sse::prefetch8Rows;
    if (features & kFeatureSse2) k.clearCoefficients = sse2::clearCoefficients;
}

void installSse2(KernelTable &k, CpuFeatures features) {
    if (!(features & kFeatureSse2)) return;
    // The transforms and their storage order always come together.
    k.transformIntra = sse2::transformIntra;
    k.transformAdd = sse2::transformAdd;
    k.transformIntraPair = sse2::transformIntraPair;
    k.transformAddPair = sse2::transformAddPair;
    k.remapCoefficientPosition = remapTransposed;
    k.bilinear2D = sse2::bilinear2D;
    k.bilinearHorizontal = sse2::bilinearHorizontal;
    k.bilinearVertical = sse2::bilinearVertical;
    k.bilinearSeparablePair = sse2::bilinearSeparablePair;
    k.bicubic2D = sse2::bicubic2D;
    k.bicubic1D = sse2::bicubic1D;
    k.copyFilteredWindow = sse2::copyFilteredWindow;
    k.copyFilteredWindowPair = sse2::copyFilteredWindowPair;
}

#if defined(__x86_64__)
// Wider forms where they measurably pay (x86-64 only: WebAssembly SIMD has
// no 256-bit form).
void installAvx2(KernelTable &k, CpuFeatures features) {
    if (!(features & kFeatureAvx2)) return;
    // With the SSE2 transforms only: it reads their storage order and takes
    // their form for the blocks it does not pair.
    if (features & kFeatureSse2) {
        k.transformIntraPair = avx2::transformIntraPair;
        k.transformAddPair = avx2::transformAddPair;
    }
    k.bicubic2D = avx2::bicubic2D;
    k.bicubic1D = avx2::bicubic1D;
    k.copyFilteredWindow = avx2::copyFilteredWindow;
    k.copyFilteredWindowPair = avx2::copyFilteredWindowPair;
    k.bilinearSeparablePair = avx2::bilinearSeparablePair;
}
#endif

#endif

} // namespace

void installKernels(KernelTable &kernels, CpuFeatures features) {
    installPortable(kernels);
#if defined(TAVP6_X86_FORMS)
    installMmx(kernels, features);
    installSse(kernels, features);
    installSse2(kernels, features);
#if defined(__x86_64__)
    installAvx2(kernels, features);
#endif
#else
    (void)features;
#endif
}

} // namespace tavp6
