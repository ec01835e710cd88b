// SPDX-License-Identifier: BSD-2-Clause
// Built with the recording copy of the library (its namespace and exported
// names renamed so it links beside the ordinary one).
#include "common/bool_decoder.h"
#include "entropy_floor.h"
#include "tavp6/tavp6.h"

namespace {
thread_local std::vector<RecordedDecision> *recording = nullptr;
} // namespace

namespace tavp6 {
void recordDecision(uint32_t prob, uint32_t bit, bool branches, bool even) {
    if (recording == nullptr) return;
    const auto flags = static_cast<uint8_t>((bit & 1) | (branches ? kRecordedBranches : 0) | (even ? kRecordedEven : 0));
    recording->push_back({static_cast<uint8_t>(prob), flags});
}
} // namespace tavp6

std::vector<std::vector<RecordedDecision>> recordDecisionsPerFrame(const std::vector<std::vector<uint8_t>> &frames) {
    std::vector<std::vector<RecordedDecision>> decisions(frames.size());
    TaVP6DecoderHandle decoder = TaVP6Decoder_create_ex(0, 0);
    for (size_t f = 0; f < frames.size(); ++f) {
        TaVP6PictureInfo info;
        recording = &decisions[f];
        TaVP6Decoder_decode(decoder, &info, frames[f].data(), static_cast<int32_t>(frames[f].size()), nullptr, 0);
        recording = nullptr;
    }
    TaVP6Decoder_free(decoder);
    return decisions;
}
