// SPDX-License-Identifier: BSD-2-Clause
// Processor features the kernel forms may use, and the processor mask's
// bits for them.
#include "dsp/dispatch.h"
#include "tavp6/tavp6.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace tavp6 {

CpuFeatures featuresFromProcessorMask(int32_t processorMask) {
    const uint32_t mask = static_cast<uint32_t>(processorMask);
    CpuFeatures features = 0;
    if (mask & static_cast<uint32_t>(TAVP6_CPU_MMX)) features |= kFeatureMmx;
    if (mask & static_cast<uint32_t>(TAVP6_CPU_SSE)) features |= kFeatureSse;
    if (mask & static_cast<uint32_t>(TAVP6_CPU_SSE2)) features |= kFeatureSse2;
    if (mask & static_cast<uint32_t>(TAVP6_CPU_AVX2)) features |= kFeatureAvx2;
    if (mask & static_cast<uint32_t>(TAVP6_CPU_LZCNT)) features |= kFeatureLzcnt;
    return features;
}

#if defined(__x86_64__)
namespace {

constexpr uint32_t kLeaf1EdxMmx = 1u << 23;
constexpr uint32_t kLeaf1EdxSse = 1u << 25;
constexpr uint32_t kLeaf1EdxSse2 = 1u << 26;
constexpr uint32_t kLeaf1EcxOsxsave = 1u << 27;
constexpr uint32_t kLeaf1EcxAvx = 1u << 28;
constexpr uint32_t kLeaf7EbxAvx2 = 1u << 5;
constexpr uint32_t kExtendedLeaf1EcxLzcnt = 1u << 5; // ABM / LZCNT
constexpr uint64_t kXcr0Sse = 1u << 1;  // XMM state saved by the OS
constexpr uint64_t kXcr0Avx = 1u << 2;  // upper YMM halves saved by the OS

// Extended control register 0: which register states the OS saves on a
// context switch. Encoded by hand so no -mxsave is needed.
uint64_t readXcr0() {
    uint32_t low, high;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<uint64_t>(high) << 32) | low;
}

} // namespace

CpuFeatures detectProcessorFeatures() {
    uint32_t eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
    CpuFeatures features = 0;
    if (edx & kLeaf1EdxMmx) features |= kFeatureMmx;
    if (edx & kLeaf1EdxSse) features |= kFeatureSse;
    if (edx & kLeaf1EdxSse2) features |= kFeatureSse2;

    // An x86-64 OS always enables SSE state (FXSAVE). Where XSAVE is enabled,
    // XCR0 also tells whether XMM state is saved; if not, drop SSE and SSE2.
    const bool osxsave = (ecx & kLeaf1EcxOsxsave) != 0;
    const uint64_t xcr0 = osxsave ? readXcr0() : 0;
    if (osxsave && (xcr0 & kXcr0Sse) == 0) features &= ~(kFeatureSse | kFeatureSse2);

    const bool avxState = osxsave && (xcr0 & (kXcr0Sse | kXcr0Avx)) == (kXcr0Sse | kXcr0Avx);
    if (avxState && (ecx & kLeaf1EcxAvx) != 0 && __get_cpuid_max(0, nullptr) >= 7) {
        uint32_t eax7, ebx7, ecx7, edx7;
        __cpuid_count(7, 0, eax7, ebx7, ecx7, edx7);
        if (ebx7 & kLeaf7EbxAvx2) features |= kFeatureAvx2;
    }
    // Where LZCNT is missing its encoding runs as BSR, which gives other
    // results: only a processor that reports it gets the form.
    if (__get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) && (ecx & kExtendedLeaf1EcxLzcnt) != 0)
        features |= kFeatureLzcnt;
    return features;
}

#elif defined(TAVP6_HAVE_SIMD) && defined(__wasm_simd128__)

// WebAssembly SIMD: the SSE and SSE2 forms are built for its 128-bit
// instructions, which every engine that loaded the module has.
CpuFeatures detectProcessorFeatures() { return kFeatureMmx | kFeatureSse | kFeatureSse2; }

#else

CpuFeatures detectProcessorFeatures() { return 0; }

#endif

} // namespace tavp6
