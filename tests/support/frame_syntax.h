// SPDX-License-Identifier: BSD-2-Clause
// Plain structs that state one compressed frame by its syntax. Every field
// has a default that gives a valid frame; tests change the few they care about.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace tavp6::test {

enum MacroblockModeValue : int32_t {
    kInterZeroVector = 0,
    kIntra = 1,
    kInterCodedVector = 2,
    kInterNearest = 3,
    kInterNear = 4,
    kGoldenZeroVector = 5,
    kGoldenCodedVector = 6,
    kInterFourVectors = 7,
    kGoldenNearest = 8,
    kGoldenNear = 9,
};

// Sub-mode codes of the four luma blocks of an InterFourVectors macroblock.
enum BlockSubModeValue : int32_t {
    kSubZero = 0,
    kSubCoded = 1,
    kSubNearest = 2,
    kSubNear = 3,
};

struct WriterVector {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const WriterVector &) const = default;
};

// The coefficients of one block, by token index (position in scan order),
// as coded: before any dequantisation and, for the DC, before prediction.
// Magnitudes up to 2114.
struct BlockSyntax {
    std::array<int16_t, 64> tokens{};

    // After the last non-zero coefficient, code a zero run of this length
    // (it must reach index 64 or beyond) instead of an end of block.
    int32_t finalRun = 0;
    // Huffman partitions only: the count coded after a zero DC token or an
    // end of block at index 1. -1 lets the writer count the following blocks.
    int32_t zeroDcRun = -1;
    int32_t dcOnlyRun = -1;
    // Huffman partitions only: an all-zero block ends with an end of block
    // in place of its DC token (unless a DC-only run covers the block), and
    // zero runs are cut into pieces of at most this length.
    bool endAtDc = false;
    int32_t maxRun = 72;

    static BlockSyntax fromList(std::initializer_list<std::pair<int, int>> indexValue) {
        BlockSyntax b;
        for (auto [index, value] : indexValue) b.tokens[static_cast<size_t>(index)] = static_cast<int16_t>(value);
        return b;
    }
};

// A coded vector delta. With `absolute`, (x, y) is the resulting vector and
// the writer subtracts the prediction.
struct VectorDelta {
    int32_t x = 0;
    int32_t y = 0;
    bool absolute = false;
};

struct MacroblockSyntax {
    int32_t mode = kInterZeroVector; // ignored in keyframes (all Intra)
    // Code the mode through the tree even when it repeats the previous one.
    bool modeThroughTree = false;
    VectorDelta delta;                          // InterCodedVector, GoldenCodedVector
    std::array<int32_t, 4> subModes{};          // InterFourVectors
    std::array<VectorDelta, 4> subDeltas{};     // sub-mode kSubCoded
    std::array<BlockSyntax, 6> blocks{};        // Y0..Y3, U, V
};

enum class Partitions {
    Single,        // tokens follow each macroblock in the first partition
    Separate,      // tokens in a second partition (boolean or Huffman)
};

struct FilterParameters {
    bool adaptive = false;          // interpolation mode 2
    uint32_t varianceLiteral = 0;   // 5 bits (adaptive)
    uint32_t vectorLimitLiteral = 0; // 3 bits (adaptive)
    uint32_t interpolationMode = 0; // 0 or 1 (not adaptive)
    uint32_t tapSet = 0;            // 4 bits, written when the version is above 7
};

// Replacements carried by the coefficient model update: -1 keeps the value,
// 0..127 replaces it with that 7-bit literal. acLiterals is
// [plane class][TokenClass][band][node].
struct CoefficientModelUpdate {
    CoefficientModelUpdate() {
        for (auto &a : dcLiterals) a.fill(-1);
        scanClasses.fill(-1);
        for (auto &a : runLiterals) a.fill(-1);
        for (auto &p : acLiterals)
            for (auto &c : p)
                for (auto &b : c) b.fill(-1);
    }
    std::array<std::array<int16_t, 11>, 2> dcLiterals;
    bool scanUpdate = false;
    std::array<int8_t, 64> scanClasses; // 0..15, entry 0 unused
    std::array<std::array<int16_t, 14>, 2> runLiterals;
    std::array<std::array<std::array<std::array<int16_t, 11>, 6>, 3>, 2> acLiterals;
};

// A change of one mode statistic: +-magnitude (a multiple of 4, up to 508).
// Magnitudes 4..24 use the delta tree unless `escape`; others always escape.
struct ModeStatDelta {
    bool present = false;
    bool negative = false;
    uint32_t magnitude = 0;
    bool escape = false;
};

struct ModeModelUpdate {
    std::array<int8_t, 3> presetSet{-1, -1, -1}; // 0..15 or -1 per context
    // A context's delta pass is coded when any of its deltas is present or
    // this is set.
    std::array<bool, 3> deltaPass{};
    std::array<std::array<std::array<ModeStatDelta, 2>, 10>, 3> deltas{};
};

struct MvModelUpdate {
    MvModelUpdate() {
        isLongLiterals.fill(-1);
        signLiterals.fill(-1);
        for (auto &a : shortLiterals) a.fill(-1);
        for (auto &a : longLiterals) a.fill(-1);
    }
    std::array<int16_t, 2> isLongLiterals;
    std::array<int16_t, 2> signLiterals;
    std::array<std::array<int16_t, 7>, 2> shortLiterals;
    std::array<std::array<int16_t, 8>, 2> longLiterals;
};

struct FrameSyntax {
    bool keyframe = true;
    uint32_t q = 32; // 0..63

    // Layout of the coefficient data.
    Partitions partitions = Partitions::Single;
    bool huffmanCoded = false;
    // Sets the multi-partition flag (and writes an offset of 2) on a frame
    // without a second partition.
    bool forceOffsetField = false;
    // Writes this offset instead of the true one (damaged-stream tests); sets
    // the multi-partition flag so that the field is present.
    std::optional<uint16_t> offsetOverride;

    // Keyframe fields (inter frames use those of the last keyframe).
    uint32_t version = 8; // 0..31; above 8 is rejected by a decoder
    uint32_t profile = 0; // 0 simple, 1..3 advanced
    uint32_t reservedBit = 0;
    uint32_t mbRows = 1;
    uint32_t mbCols = 1;
    std::array<uint8_t, 2> skippedBytes{};
    uint32_t ignoredBits = 0; // the two coded bits at the start of a keyframe
    FilterParameters filter; // keyframes of the advanced profile

    // Inter-frame fields.
    bool goldenRefresh = false;
    bool useEdgeFilter = false; // advanced profile
    uint32_t edgeFilterIgnoredBit = 0;
    bool filterPresent = false; // advanced profile, version above 7

    CoefficientModelUpdate coefficientUpdate;
    ModeModelUpdate modeUpdate; // inter frames
    MvModelUpdate mvUpdate;     // inter frames

    // mbRows x mbCols entries in stream order (rows top to bottom). Missing
    // entries are default macroblocks (all-zero blocks, InterZeroVector).
    std::vector<MacroblockSyntax> macroblocks;
};

} // namespace tavp6::test
