// SPDX-License-Identifier: BSD-2-Clause
#include "support/frame_writer.h"

#include <stdexcept>

#include "support/bool_encoder.h"
#include "support/huffman_token_writer.h"
#include "support/model_update_writer.h"
#include "support/token_writer.h"

namespace tavp6::test {
namespace {

// Turns the stated syntax of a frame into its bytes and moves the writer's state on as a decoder
// would. writeStream calls writeFrame for each frame in order with one shared state, since inter
// frames depend on what earlier frames left there. writeFrame first emits the plain header bytes,
// then the coded header and model updates, then modes and tokens coded with the updated models.
// The partition offset is filled in last, when the length of the first partition is known. The
// changed state is kept or dropped according to whether the frame would be accepted.
void writeFilterParameters(BoolEncoder &e, const FilterParameters &f, uint32_t streamVersion) {
    e.encodeBit(f.adaptive);
    if (f.adaptive) {
        e.encodeLiteral(f.varianceLiteral, 5);
        e.encodeLiteral(f.vectorLimitLiteral, 3);
    } else {
        e.encodeBit(static_cast<int>(f.interpolationMode & 1));
    }
    if (streamVersion > 7) e.encodeLiteral(f.tapSet, 4);
}

// The state passed in must already hold a keyframe's own version and profile, because these choose
// which fields are present.
void writeCodedHeader(BoolEncoder &e, const FrameSyntax &f, const WriterState &s) {
    if (f.keyframe) {
        e.encodeLiteral(f.ignoredBits, 2);
        if (s.profile != 0) writeFilterParameters(e, f.filter, s.streamVersion);
    } else {
        e.encodeBit(f.goldenRefresh);
        if (s.profile != 0) {
            e.encodeBit(f.useEdgeFilter);
            if (f.useEdgeFilter) e.encodeBit(static_cast<int>(f.edgeFilterIgnoredBit & 1));
            if (s.streamVersion > 7) {
                e.encodeBit(f.filterPresent);
                if (f.filterPresent) writeFilterParameters(e, f.filter, s.streamVersion);
            }
        }
    }
    e.encodeBit(f.huffmanCoded);
}

} // namespace

std::vector<std::vector<uint8_t>> writeStream(const std::vector<FrameSyntax> &frames, WriterState &state) {
    std::vector<std::vector<uint8_t>> out;
    for (const FrameSyntax &f : frames) out.push_back(writeFrame(f, state));
    return out;
}

std::vector<uint8_t> writeFrame(const FrameSyntax &f, WriterState &state) {
    if (f.q > 63) throw std::invalid_argument("quantiser above 63");
    // Work on a copy; it becomes the state only when a decoder would accept
    // the header.
    WriterState s = state;
    bool accepted = true;
    if (f.keyframe) {
        if (f.version > 31 || f.profile > 3 || f.reservedBit > 1) throw std::invalid_argument("version byte field");
        if (f.version > 8) {
            // The copy keeps the previous profile here, so the layout choices below follow that
            // one, while the version byte still carries the profile of the frame.
            accepted = false;
        } else {
            // Written to the caller's state at once, so the profile sticks even when the reserved
            // bit makes the frame rejected.
            state.profile = s.profile = f.profile;
            accepted = f.reservedBit == 0;
        }
        s.streamVersion = f.version;
        if (f.mbRows > 255 || f.mbCols > 255) throw std::invalid_argument("macroblock count above 255");
        s.modes.mbRows = static_cast<int32_t>(f.mbRows);
        s.modes.mbCols = static_cast<int32_t>(f.mbCols);
    } else {
        // Without an earlier keyframe the bytes are still produced, but the size is zero, so
        // listing any macroblock throws below.
        accepted = s.streamVersion != 0;
    }
    const int32_t rows = s.modes.mbRows, cols = s.modes.mbCols;
    const size_t count = static_cast<size_t>(rows * cols);
    // Cleared for each frame, so candidate searches cannot see vectors of the frame before.
    s.modes.info.assign(count, WriterMacroblockInfo{});
    if (f.macroblocks.size() > count) throw std::invalid_argument("more macroblocks than the frame holds");
    std::vector<MacroblockSyntax> macroblocks = f.macroblocks;
    macroblocks.resize(count);

    const bool separate = f.partitions == Partitions::Separate;
    const bool multiPartitionFlag = separate || f.forceOffsetField || f.offsetOverride.has_value();
    // The simple profile has the offset field even when the flag is clear.
    const bool offsetPresent = multiPartitionFlag || s.profile == 0;

    std::vector<uint8_t> out;
    // Bit 7 marks an inter frame, bits 1 to 6 hold q and bit 0 the flag: an inter frame with q 32
    // and the flag set gives 0x80 | 0x40 | 1 = 0xC1.
    out.push_back(static_cast<uint8_t>((f.keyframe ? 0 : 0x80) | (f.q << 1) | (multiPartitionFlag ? 1 : 0)));
    if (f.keyframe) out.push_back(static_cast<uint8_t>((f.version << 3) | (f.profile << 1) | f.reservedBit));
    const size_t offsetAt = out.size();
    // Two placeholder bytes; their position is remembered because the value depends on data not
    // yet written.
    if (offsetPresent) out.insert(out.end(), {0, 0});
    if (f.keyframe) {
        out.push_back(static_cast<uint8_t>(f.mbRows));
        out.push_back(static_cast<uint8_t>(f.mbCols));
        out.insert(out.end(), f.skippedBytes.begin(), f.skippedBytes.end());
    }
    const size_t firstStart = out.size();

    BoolEncoder main;
    BoolEncoder tokens;
    writeCodedHeader(main, f, s);
    // The reset has to come before the coefficient update, which would otherwise be wiped out.
    // Keyframes carry no mode or vector updates.
    if (f.keyframe) {
        resetWriterModelsForKeyframe(s.models);
    } else {
        writeModeModelUpdate(main, f.modeUpdate, s.models);
        writeMvModelUpdate(main, f.mvUpdate, s.models);
    }
    writeCoefficientModelUpdate(main, f.coefficientUpdate, s.models, f.keyframe, f.huffmanCoded);

    // The coded flag alone is not enough: with a single partition the tokens stay boolean coded.
    const bool huffmanPartition = separate && f.huffmanCoded;
    // With a single partition this is the same encoder as the modes use, so each macroblock's mode
    // must be coded before its tokens.
    BoolEncoder &tokenEncoder = separate ? tokens : main;
    DcContextTracker contexts;
    contexts.resetFrame(cols);
    s.modes.previousMode = kInterZeroVector;
    s.last = FrameReport{};
    for (int32_t r = 0; r < rows; ++r) {
        contexts.resetRow();
        for (int32_t c = 0; c < cols; ++c) {
            const MacroblockSyntax &mb = macroblocks[static_cast<size_t>(r * cols + c)];
            std::array<WriterVector, 6> vectors{};
            if (!f.keyframe) vectors = writeMacroblockMode(main, mb, s.models, s.modes, r, c);
            s.last.modes.push_back(f.keyframe ? kIntra : mb.mode);
            s.last.blockVectors.push_back(vectors);
            if (!huffmanPartition) writeBoolMacroblockTokens(tokenEncoder, mb.blocks, s.models, contexts);
            contexts.advance();
        }
    }

    const std::vector<uint8_t> first = main.finish();
    out.insert(out.end(), first.begin(), first.end());
    size_t secondStart = 0;
    if (separate) {
        secondStart = out.size();
        // Huffman tokens are written in one go after the loop because their zero runs can span
        // macroblocks.
        const std::vector<uint8_t> second = huffmanPartition ? writeHuffmanPartition(macroblocks, s.models)
                                                             : tokens.finish();
        out.insert(out.end(), second.begin(), second.end());
    }
    if (offsetPresent) {
        // Counted from the start of the frame and stored high byte first: 300 becomes 1, 44. An
        // override replaces only this field, not the place where the partition really starts.
        const size_t offset = f.offsetOverride ? *f.offsetOverride : (separate ? secondStart : 2);
        if (offset > 0xFFFF) throw std::invalid_argument("second partition starts beyond 65535 bytes");
        out[offsetAt] = static_cast<uint8_t>(offset >> 8);
        out[offsetAt + 1] = static_cast<uint8_t>(offset);
    }

    s.last.accepted = accepted;
    s.last.firstPartitionStart = firstStart;
    s.last.secondPartitionStart = secondStart;
    if (accepted && (rows == 0 || cols == 0)) {
        // Frame setup refuses the size: the header fields stick, the models
        // do not change.
        s.models = state.models;
        accepted = false;
        s.last.accepted = false;
        state = s;
    } else if (accepted) {
        state = s;
    } else {
        // A rejected frame leaves only its report here; models, version and size stay as they
        // were.
        state.last = s.last;
    }
    return out;
}

} // namespace tavp6::test
