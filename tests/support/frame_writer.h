// SPDX-License-Identifier: BSD-2-Clause
// writeFrame: the bytes of one compressed frame stated by its syntax.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "support/frame_syntax.h"
#include "support/macroblock_writer.h"
#include "support/writer_models.h"

namespace tavp6::test {

// What the last writeFrame produced, for tests that check a decoder's view.
struct FrameReport {
    bool accepted = false;           // a decoder takes it (header and size)
    size_t firstPartitionStart = 0;  // byte offset of the first partition
    size_t secondPartitionStart = 0; // 0 when there is none
    std::vector<int32_t> modes;      // per macroblock, stream order
    std::vector<std::array<WriterVector, 6>> blockVectors;
};

// Everything that carries from one frame to the next, as a decoder holds it.
struct WriterState {
    WriterModels models{};
    uint32_t streamVersion = 0; // 0 until a keyframe is accepted
    uint32_t profile = 0;
    ModeWriterState modes; // includes the macroblock size of the last keyframe
    FrameReport last;
};

// Writes `frame` and advances `state`. A keyframe rejected by its version
// byte changes only what a decoder would change (the profile); one with a
// zero macroblock count keeps the header fields but not the models; an inter
// frame before any keyframe changes nothing. Inter frames take the profile,
// version and size of the last keyframe from `state`. Throws std::invalid_argument for
// syntax that the bitstream cannot express.
std::vector<uint8_t> writeFrame(const FrameSyntax &frame, WriterState &state);
// writeFrame for each frame in turn.
std::vector<std::vector<uint8_t>> writeStream(const std::vector<FrameSyntax> &frames, WriterState &state);

} // namespace tavp6::test
