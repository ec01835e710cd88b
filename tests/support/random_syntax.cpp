// SPDX-License-Identifier: BSD-2-Clause
#include "support/random_syntax.h"

#include "support/token_writer.h"

namespace tavp6::test {

// Draws frame syntax from one random generator: frame fills the header, the model updates and the
// macroblocks, calling delta, block and literals for the parts, and block takes its values from
// magnitude. Each draw advances the shared generator, so adding, removing or moving one changes
// everything drawn after it. Ranges are chosen to stay within what the syntax structs allow.
int RandomSyntax::magnitude() {
    switch (uniform(0, 9)) {
    case 0: return 2114;
    case 1: return uniform(67, 2114);
    case 2: return uniform(5, 66);
    case 3:
    case 4: return uniform(2, 4);
    default: return 1;
    }
}

BlockSyntax RandomSyntax::block() {
    BlockSyntax b;
    const int kind = uniform(0, 9);
    b.endAtDc = chance(30);
    b.maxRun = chance(20) ? uniform(1, 8) : 72;
    // The two Huffman options are drawn before this return because an all-zero block uses endAtDc
    // too.
    if (kind < 3) return b; // all zero
    if (kind == 3) {        // DC only
        b.tokens[0] = static_cast<int16_t>(chance(50) ? magnitude() : -magnitude());
        return b;
    }
    const int count = kind == 9 ? 64 : uniform(1, 8);
    for (int i = 0; i < count; ++i) {
        // Sparse blocks pick positions with repeats, so a later value may overwrite an earlier
        // one. Index 63 is favoured to exercise blocks that run to the very end.
        const int k = count == 64 ? i : (chance(20) ? 63 : uniform(0, 63));
        b.tokens[static_cast<size_t>(k)] = static_cast<int16_t>(chance(50) ? magnitude() : -magnitude());
    }
    const int last = lastNonZeroToken(b);
    // The lower bound makes the run reach index 64: with the last coefficient at 9, the run starts
    // at 10 and needs at least 54.
    if (last < 63 && chance(10)) b.finalRun = uniform(64 - (last + 1), 72);
    return b;
}

VectorDelta RandomSyntax::delta() {
    // Half of the components are divided by 32, which truncates to -7..7, so short deltas are
    // common.
    const int x = uniform(-255, 255) / (chance(50) ? 1 : 32);
    const int y = uniform(-255, 255) / (chance(50) ? 1 : 32);
    return {x, y, false};
}

void RandomSyntax::literals(int16_t *values, int n, int percent) {
    for (int i = 0; i < n; ++i) values[i] = static_cast<int16_t>(chance(percent) ? uniform(0, 127) : -1);
}

FrameSyntax RandomSyntax::frame(bool keyframe, const FrameSyntax &key) {
    // Fields not assigned below, such as the size, version, profile and any offset override, keep
    // the values of the key.
    FrameSyntax f = key;
    f.keyframe = keyframe;
    f.q = static_cast<uint32_t>(uniform(0, 63));
    f.partitions = chance(50) ? Partitions::Separate : Partitions::Single;
    f.huffmanCoded = chance(50);
    f.goldenRefresh = chance(30);
    f.useEdgeFilter = chance(50);
    f.filterPresent = chance(50);
    f.filter.adaptive = chance(50);
    f.filter.varianceLiteral = static_cast<uint32_t>(uniform(0, 31));
    f.filter.vectorLimitLiteral = static_cast<uint32_t>(uniform(0, 7));
    f.filter.interpolationMode = static_cast<uint32_t>(uniform(0, 1));
    f.filter.tapSet = static_cast<uint32_t>(uniform(0, 15));
    CoefficientModelUpdate &u = f.coefficientUpdate;
    for (auto &row : u.dcLiterals) literals(row.data(), 11, 20);
    u.scanUpdate = chance(30);
    for (auto &cls : u.scanClasses) cls = static_cast<int8_t>(chance(10) ? uniform(0, 15) : -1);
    for (auto &row : u.runLiterals) literals(row.data(), 14, 10);
    for (auto &p : u.acLiterals)
        for (auto &c : p)
            for (auto &b : c) literals(b.data(), 11, 5);
    if (!keyframe) {
        for (size_t c = 0; c < 3; ++c) {
            f.modeUpdate.presetSet[c] = static_cast<int8_t>(chance(30) ? uniform(0, 15) : -1);
            if (!chance(30)) continue;
            for (auto &mode : f.modeUpdate.deltas[c])
                for (auto &d : mode)
                    if (chance(20)) d = {true, chance(50), 4u * static_cast<uint32_t>(uniform(0, 127)), chance(20)};
        }
        literals(f.mvUpdate.isLongLiterals.data(), 2, 30);
        literals(f.mvUpdate.signLiterals.data(), 2, 30);
        for (auto &row : f.mvUpdate.shortLiterals) literals(row.data(), 7, 20);
        for (auto &row : f.mvUpdate.longLiterals) literals(row.data(), 8, 20);
    }
    f.macroblocks.clear();
    for (uint32_t i = 0; i < key.mbRows * key.mbCols; ++i) {
        MacroblockSyntax mb;
        // Vectors and sub-modes are drawn whatever the mode is; the mode decides which of them
        // count.
        mb.mode = uniform(0, 9);
        mb.modeThroughTree = chance(5);
        mb.delta = delta();
        for (auto &sub : mb.subModes) sub = uniform(0, 3);
        for (auto &d : mb.subDeltas) d = delta();
        for (auto &b : mb.blocks) b = block();
        f.macroblocks.push_back(mb);
    }
    return f;
}

} // namespace tavp6::test
