// Fills the kernel table: the portable forms first, then each column of
// processor forms whose feature bit is present.
#include "recon/kernels.h"

namespace tavp6 {

namespace {

void installPortable(KernelTable &k) {
    k.transformIntra = portable::transformIntra;
    k.transformAdd = portable::transformAdd;
    k.remapCoefficientPosition = portable::remapNaturalOrder;
    k.copyBlock8x8 = portable::copyBlock8x8;
    k.copyBlock12x12 = portable::copyBlock12x12;
    k.prefetch8Rows = portable::prefetch8Rows;
    k.bilinear2D = portable::bilinear2D;
    k.bilinearHorizontal = portable::bilinearHorizontal;
    k.bilinearVertical = portable::bilinearVertical;
    k.bicubic2D = portable::bicubic2D;
    k.bicubic1D = portable::bicubic1D;
    k.sampleVariance = portable::sampleVariance;
    k.clearCoefficients = portable::clearCoefficients;
    k.endFrame = portable::endFrame;
}

} // namespace

void installKernels(KernelTable &kernels, uint32_t features) {
    (void)features;
    installPortable(kernels);
}

} // namespace tavp6
