// The prediction edge filter: smooths the reference's 8x8 block grid where it
// crosses a block's source window, on the private copy in the scratch.
#include "decoder/context.h"

namespace tavp6 {

int32_t limitCorrection(int32_t f, int32_t strength) {
    const int32_t magnitude = f < 0 ? -f : f;
    // Only corrections strictly between S and 2S are folded back.
    if (static_cast<uint32_t>(magnitude - strength - 1) < static_cast<uint32_t>(strength - 1)) {
        const int32_t limited = 2 * strength - magnitude;
        return f < 0 ? -limited : limited;
    }
    return f;
}

void filterBlockEdge(uint8_t *edgeStart, int32_t acrossStep, int32_t alongStep, int32_t strength) {
    uint8_t *q0 = edgeStart;
    for (int i = 0; i < 12; ++i, q0 += alongStep) {
        const int32_t p1 = q0[-2 * acrossStep];
        const int32_t p0 = q0[-acrossStep];
        const int32_t q = q0[0];
        const int32_t q1 = q0[acrossStep];
        const int32_t f = limitCorrection((p1 - q1 + 3 * (q - p0) + 4) >> 3, strength);
        q0[-acrossStep] = clampToByte(p0 + f);
        q0[0] = clampToByte(q - f);
    }
}

} // namespace tavp6
