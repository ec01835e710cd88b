// SPDX-License-Identifier: BSD-2-Clause
// The state of one encoder: its configuration, the pictures it keeps (the
// source of the frame being coded and the three pictures a decoder holds),
// the decoder-side state it mirrors (models, prediction settings, vector
// records, block contexts) and the decisions of the frame being coded.
#pragma once

#include "core/dc_prediction.h"
#include "core/frame_header.h"
#include "core/models.h"
#include "core/prediction_settings.h"
#include "core/records.h"
#include "dsp/encoder_kernels.h"
#include "dsp/kernels.h"
#include "encoder/byte_buffer.h"
#include "encoder/rate_control.h"
#include "encoder/row_progress.h"
#include "encoder/symbol_cost.h"
#include "encoder/worker_pool.h"
#include "tavp6/tavp6enc.h"

namespace tavp6enc {

using tavp6::BlockContexts;
using tavp6::EncoderKernelTable;
using tavp6::KernelTable;
using tavp6::MacroblockGrid;
using tavp6::MacroblockInfo;
using tavp6::MotionVector;
using tavp6::PredictionSettings;
using tavp6::ProbabilityModels;

// One picture in the decoder's layout: planes at a border inside one block.
struct Picture {
    uint8_t *base;
    uint8_t *planes[3];
};

// What the analysis of a macroblock decided, as the writers need it.
struct MacroblockDecision {
    int32_t mode;
    int32_t modeContext;           // of the previous-frame candidate search
    int32_t subModes[4];           // InterFourVectors: each block's BlockVectorSource
    MotionVector deltas[4];        // coded deltas (entry 0 for the single-vector modes)
    int16_t dc[6];                 // the quantised DC of each block, before prediction
    int8_t last[6];                // last non-zero token index per block, -1 none
    alignas(16) int16_t levels[6][64]; // by token index; [0] the DC as coded
};

// Speed and search settings of a preset.
struct SearchSettings {
    int32_t searchRange;     // integer search reach, in samples
    bool subSample;          // half and quarter sample refinement
    bool quarterSample;
    bool fourVectors;
    bool golden;             // golden modes tried
    bool rdModes;            // final choice among the best modes by coding them
    int32_t rdCandidates;
};

struct EncoderContext {
    TaVP6EncoderConfig config;
    SearchSettings search;
    int32_t searchReach;   // this frame's integer search range: wider after fast motion
    KernelTable kernels;               // the decoder's, for the reconstruction
    EncoderKernelTable encoderKernels; // the analysis's
    CostTable costs;

    // Geometry (never flipped).
    int32_t mbCols, mbRows;
    int32_t codedWidth, codedHeight;
    int32_t stride;        // luma; chroma stride / 2
    int32_t paddedHeight;
    uint8_t cropByte;
    int32_t profile;       // 0 simple, 3 advanced in the version byte
    int32_t streamVersion;

    Picture source;
    Picture pictures[3];   // decoder pictures; roles below index them
    int32_t current, previous, golden; // -1 when none
    uint8_t *scratch;      // per thread, tavp6::kScratchRows rows of the luma stride

    // The decoder's state as it will be after the frames written so far.
    ProbabilityModels models;
    MacroblockGrid grid;
    MacroblockInfo *savedGrid;     // grid.info as the last frame left it, while a frame is coded
    BlockContexts blocks;

    MacroblockDecision *decisions; // per macroblock, then one per thread for trials
    MotionVector *searchStarts;  // per macroblock: the pre-pass's integer vector

    WorkerPool workers;          // threads - 1 workers beside the caller
    RowProgress progress;        // of the rows of the frame being analysed

    ByteBuffer packet;
    ByteBuffer first;
    ByteBuffer second;
    ByteBuffer scratchBytes;

    tavp6::StreamHeader stream;    // the decoder's header fields after the last frame
    RateControl rate;
    int64_t frameIndex;
    int64_t lastKeyframe;
    int64_t lastGolden;
    bool haveReconstruction;
    int32_t lastIntraMacroblocks; // of the last frame (all of a keyframe)
    int32_t lastStillMacroblocks; // of the last inter frame: without a vector

    // With alpha: the opacity's own encoder (the same settings, its share of
    // the rate, no alpha of its own), the flat chroma it is given, the
    // packet's record of both frames, and whether the streams must start
    // again at a keyframe (the colour frame was coded, the opacity's failed).
    EncoderContext *alpha;
    uint8_t *alphaChroma;
    ByteBuffer alphaRecord;
    bool resyncKeyframe;
};

// The quantiser of a frame and what follows from it.
struct FrameQuantizer {
    int32_t q;
    int32_t dcQuant, acQuant;
    int32_t edgeStrength;
    double lambdaSad;   // 1/256 bits -> sum of absolute differences
    double lambdaSse;   // 1/256 bits -> sum of squared differences
};

// What a frame's header says beyond its macroblocks.
struct FrameSettings {
    bool keyframe;
    bool goldenRefresh;
    bool huffmanCoded;
    bool twoPartitions;
    FrameQuantizer quant;
    PredictionSettings prediction; // as the header leaves them
    bool writeFilter;              // the filter fields are coded in this header
    int32_t varianceCode;          // automatic choice: the 5-bit variance limit
    int32_t vectorCode;            // and the 3-bit vector limit exponent
};

} // namespace tavp6enc
