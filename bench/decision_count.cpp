// SPDX-License-Identifier: BSD-2-Clause
// Built with the counting copy of the library (its namespace and exported
// names renamed so it links beside the ordinary one).
#include "entropy_floor.h"

#include "tavp6/tavp6.h"

namespace tavp6 {
thread_local uint64_t countedDecisions = 0;
} // namespace tavp6

std::vector<uint64_t> countDecisionsPerFrame(const std::vector<std::vector<uint8_t>> &frames) {
    std::vector<uint64_t> counts;
    TaVP6DecoderHandle decoder = TaVP6Decoder_create_ex(0, 0);
    for (const std::vector<uint8_t> &frame : frames) {
        TaVP6PictureInfo info;
        tavp6::countedDecisions = 0;
        TaVP6Decoder_decode(decoder, &info, frame.data(), static_cast<int32_t>(frame.size()), nullptr, 0);
        counts.push_back(tavp6::countedDecisions);
    }
    TaVP6Decoder_free(decoder);
    return counts;
}
