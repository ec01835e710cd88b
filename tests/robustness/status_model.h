// SPDX-License-Identifier: BSD-2-Clause
// An independent model of the status that decode returns for a frame: the
// header checks (bytes are checked as they are needed, bytes past the end
// read as zero), the size checks of the re-size step and the keyframe wait.
// It knows nothing of the macroblock data, which can never fail a frame.
#pragma once

#include <cstdint>

namespace tavp6::robust {

class StatusModel {
public:
    // The status of decode on a decoder with the library's own pool and
    // plenty of memory; advances the model as the decoder would advance.
    int32_t decode(const uint8_t *data, int32_t size, const uint8_t *extra = nullptr, int32_t extraSize = 0);
    // The displayed size as the last keyframe header set it: what info
    // reports for status 0 and 1.
    int32_t displayWidth() const { return displayWidth_; }
    int32_t displayHeight() const { return displayHeight_; }
    void reset() { sizeChanged_ = needKeyframe_ = true; }
    // The host refused the buffer of the last call that the model predicted
    // to decode: that call failed, and the decoder still waits for a keyframe
    // if it did before or if the call released the references.
    void bufferRefused() { needKeyframe_ = needKeyframeIfRefused_; }

    // Whether the last accepted frame flagged Huffman coding but had no
    // second partition: its tokens are then read with the boolean decoder and
    // DC context probabilities left by an earlier frame, so even a keyframe's
    // picture depends on what came before it.
    bool lastReadEarlierProbabilities() const { return readEarlierProbabilities_; }

private:
    int32_t streamVersion_ = 0; // 0: no keyframe accepted yet
    int32_t profile_ = 0;
    int32_t codedWidth_ = 0;
    int32_t codedHeight_ = 0;
    int32_t displayWidth_ = 0;
    int32_t displayHeight_ = 0;
    bool sizeChanged_ = true;
    bool needKeyframe_ = true;
    bool readEarlierProbabilities_ = false;
    bool needKeyframeIfRefused_ = true;
};

} // namespace tavp6::robust
