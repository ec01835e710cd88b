// SPDX-License-Identifier: BSD-2-Clause
// The configuration's defaults and checks, the presets, and the setup and
// teardown of an encoder context.
#include "encoder/lifecycle.h"

#include <algorithm>
#include <cstring>

#include "common/aligned_alloc.h"
#include "core/block_prediction.h"
#include "dsp/dispatch.h"
#include "core/picture_layout.h"
#include "encoder/encode_frame.h"

namespace tavp6enc {

using tavp6::alignedFree;
using tavp6::allocateBlock;

namespace {

// Takes one block for all three planes, luma first and then the two chroma planes at half the
// stride and height, with 64 spare bytes at the end. setGeometry must have run, as the sizes come
// from the stride and padded height. On failure base is null and the plane pointers are not set.
bool allocatePicture(Picture &p, const EncoderContext &c) {
    const int32_t chromaStride = c.stride / 2;
    const int64_t luma = int64_t{c.stride} * c.paddedHeight;
    const int64_t chroma = int64_t{chromaStride} * (c.paddedHeight / 2);
    p.base = static_cast<uint8_t *>(allocateBlock(static_cast<uint64_t>(luma + 2 * chroma + 64)));
    if (!p.base) return false;
    std::memset(p.base, 0, static_cast<size_t>(luma + 2 * chroma + 64));
    constexpr int32_t border = tavp6::kPictureBorder, chromaBorder = tavp6::kPictureBorder / 2;
    // Each plane pointer skips the border rows and columns, so negative offsets within the border
    // stay inside the block. Only base may be passed to alignedFree.
    p.planes[0] = p.base + border * c.stride + border;
    p.planes[1] = p.base + luma + chromaBorder * chromaStride + chromaBorder;
    p.planes[2] = p.base + luma + chroma + chromaBorder * chromaStride + chromaBorder;
    return true;
}

void setGeometry(EncoderContext &c) {
    const TaVP6EncoderConfig &config = c.config;
    c.mbCols = tavp6::macroblocksFor(config.width);
    c.mbRows = tavp6::macroblocksFor(config.height);
    c.codedWidth = 16 * c.mbCols;
    c.codedHeight = 16 * c.mbRows;
    // The columns and rows added to fill whole macroblocks, width in the high four bits and height
    // in the low four. A 642x360 picture coded as 656x368 has 14 and 8 to crop, which gives 0xE8.
    // Each difference must stay within 0 to 15 to fit its half.
    c.cropByte = static_cast<uint8_t>(((c.codedWidth - config.width) << 4) | (c.codedHeight - config.height));
    c.stride = tavp6::paddedPictureWidth(c.codedWidth);
    c.paddedHeight = tavp6::paddedPictureHeight(c.codedHeight);
}

// The pictures and the arrays of the frame's macroblocks and threads.
bool allocateFrameArrays(EncoderContext &c) {
    const int32_t count = c.mbCols * c.mbRows;
    bool ok = allocatePicture(c.source, c);
    // After one picture fails, the remaining ones are not tried. The arrays below are still
    // requested, and a single test covers them all; what was obtained stays in the context for
    // freeContext.
    for (auto &p : c.pictures) ok = ok && allocatePicture(p, c);
    const uint64_t threads = static_cast<uint64_t>(c.config.threads);
    // Each thread gets its own kScratchRows rows of a full padded stride.
    c.scratch =
        static_cast<uint8_t *>(allocateBlock(threads * tavp6::kScratchRows * static_cast<uint64_t>(c.stride)));
    c.grid.info = static_cast<MacroblockInfo *>(allocateBlock(sizeof(MacroblockInfo) * count));
    c.savedGrid = static_cast<MacroblockInfo *>(allocateBlock(sizeof(MacroblockInfo) * count));
    c.blocks.above = static_cast<tavp6::BlockContext *>(
        allocateBlock(sizeof(tavp6::BlockContext) * static_cast<uint64_t>(4 * c.mbCols + 6)));
    // One entry more per thread than there are macroblocks: 640x480 with 4 threads has 40 x 30 =
    // 1200 macroblocks and 1204 entries.
    c.decisions = static_cast<MacroblockDecision *>(allocateBlock(sizeof(MacroblockDecision) * (count + threads)));
    c.searchStarts = static_cast<MotionVector *>(allocateBlock(sizeof(MotionVector) * count));
    if (!ok || !c.scratch || !c.grid.info || !c.savedGrid || !c.blocks.above || !c.decisions || !c.searchStarts)
        return false;
    std::memset(c.grid.info, 0, sizeof(MacroblockInfo) * count);
    c.grid.mbCols = c.mbCols;
    c.grid.mbRows = c.mbRows;
    c.blocks.mbCols = c.mbCols;
    return true;
}

// The rest of a zeroed context that holds its configuration, search settings
// and kernels: its geometry, pictures, frame arrays, threads and rate
// control. Null, or why it could not be set up (freeContext releases what
// it took).
const char *setUpContext(EncoderContext &c) {
    // Comes first because the sizes of the pictures, the frame arrays and the row progress all
    // derive from it.
    setGeometry(c);
    c.profile = c.config.profile == TAVP6ENC_PROFILE_SIMPLE ? 0 : 3;
    c.streamVersion = 8;
    c.current = 0;
    // Zeroing the context left these at 0, the same value as current; -1 keeps them distinct from
    // it until there is a frame to refer to.
    c.previous = c.golden = -1;
    // Outside the range 0 to 63 that validateConfig accepts, so it equals no configured quantizer.
    c.stream.quantizer = -1;
    c.stream.prediction.useEdgeFilter = 1;
    if (!allocateFrameArrays(c) || !RowProgress_start(c.progress, c.mbRows)) return "out of memory";
    // The pool gets one worker fewer than the configured threads, so a single-threaded encoder
    // starts it with none.
    if (!WorkerPool_start(c.workers, c.config.threads - 1)) return "the worker threads cannot be started";
    if (!startRateControl(c)) return "the rate control cannot use this configuration";
    return nullptr;
}

// One stream's encoder.
EncoderContext *createStream(const TaVP6EncoderConfig &config, const char *&reason) {
    // Builds a context without looking at config.alpha; createContext pairs two of them. Returns
    // null with `reason` set on failure and leaves `reason` untouched on success.
    auto *c = static_cast<EncoderContext *>(allocateBlock(sizeof(EncoderContext)));
    if (!c) {
        reason = "out of memory";
        return nullptr;
    }
    // Must precede all other setup: freeContext may run on a half-built context and relies on
    // pointers that were never filled being null.
    std::memset(static_cast<void *>(c), 0, sizeof(EncoderContext));
    c->config = config;
    c->search = searchSettingsFor(config.preset);
    c->searchReach = c->search.searchRange;
    const tavp6::CpuFeatures features = tavp6::usableFeatures(config.cpuMask);
    tavp6::installKernels(c->kernels, features);
    tavp6::installEncoderKernels(c->encoderKernels, features);
    CostTable_init(c->costs);
    if (const char *failure = setUpContext(*c)) {
        freeContext(c);
        reason = failure;
        return nullptr;
    }
    return c;
}

} // namespace

// Assigns just the fields below; others, such as alpha and cpuMask, keep the caller's values.
void setDefaultConfig(TaVP6EncoderConfig &config) {
    config.width = 640;
    config.height = 480;
    config.frameRateNum = 30;
    config.frameRateDen = 1;
    config.rateControl = TAVP6ENC_RATE_BITRATE;
    config.bitrateKbps = 1000;
    // validateConfig ignores this while the rate control is TAVP6ENC_RATE_BITRATE.
    config.quantizer = 40;
    config.keyframeInterval = 300;
    config.sceneCutKeyframes = 1;
    // Changing this alone to the simple profile is rejected by validateConfig, which then also
    // requires edgeFilter to be 1. TAVP6ENC_FILTER_AUTO is accepted with both profiles.
    config.profile = TAVP6ENC_PROFILE_ADVANCED;
    config.interpolation = TAVP6ENC_FILTER_AUTO;
    config.edgeFilter = 0; // the prediction edge filter costs more than it gives on natural clips
    config.partitions = 2;
    config.coefficientCoding = TAVP6ENC_CODING_BOOL;
    config.preset = TAVP6ENC_PRESET_GOOD;
    config.threads = 1;
}

// Returns null for a usable configuration, or a fixed message for the first rule it breaks, which
// the caller must not free. createContext does not call it, so it has to be run beforehand.
const char *validateConfig(const TaVP6EncoderConfig &c) {
    if (c.width < 1 || c.height < 1 || c.width > TAVP6ENC_MAX_WIDTH || c.height > TAVP6ENC_MAX_HEIGHT)
        return "the picture size must be 1x1 to 4080x4080";
    if (c.frameRateNum < 1 || c.frameRateDen < 1) return "the frame rate must be a positive fraction";
    if (c.rateControl != TAVP6ENC_RATE_BITRATE && c.rateControl != TAVP6ENC_RATE_QUANTIZER)
        return "the rate control must be TAVP6ENC_RATE_BITRATE or TAVP6ENC_RATE_QUANTIZER";
    if (c.rateControl == TAVP6ENC_RATE_BITRATE && (c.bitrateKbps < 1 || c.bitrateKbps > 1000000))
        return "the bitrate must be 1 to 1000000 kbit/s";
    if (c.rateControl == TAVP6ENC_RATE_QUANTIZER && (c.quantizer < 0 || c.quantizer > 63))
        return "the quantizer must be 0 to 63";
    if (c.keyframeInterval < 0) return "the keyframe interval must be 0 (none) or more";
    if (c.sceneCutKeyframes != 0 && c.sceneCutKeyframes != 1) return "sceneCutKeyframes must be 0 or 1";
    if (c.profile != TAVP6ENC_PROFILE_SIMPLE && c.profile != TAVP6ENC_PROFILE_ADVANCED)
        return "the profile must be TAVP6ENC_PROFILE_SIMPLE or TAVP6ENC_PROFILE_ADVANCED";
    // A range test, so it depends on TAVP6ENC_FILTER_AUTO being the lowest and
    // TAVP6ENC_FILTER_FOURTAP the highest of the filter values; the preset test below depends on
    // its order in the same way.
    if (c.interpolation < TAVP6ENC_FILTER_AUTO || c.interpolation > TAVP6ENC_FILTER_FOURTAP)
        return "the interpolation must be TAVP6ENC_FILTER_AUTO, _BILINEAR or _FOURTAP";
    if (c.profile == TAVP6ENC_PROFILE_SIMPLE && c.interpolation == TAVP6ENC_FILTER_FOURTAP)
        return "the simple profile interpolates bilinearly only";
    if (c.edgeFilter != 0 && c.edgeFilter != 1) return "edgeFilter must be 0 or 1";
    if (c.profile == TAVP6ENC_PROFILE_SIMPLE && c.edgeFilter == 0)
        return "the simple profile always has the edge filter on";
    if (c.partitions != 1 && c.partitions != 2) return "partitions must be 1 or 2";
    if (c.coefficientCoding != TAVP6ENC_CODING_BOOL && c.coefficientCoding != TAVP6ENC_CODING_HUFFMAN)
        return "the coefficient coding must be TAVP6ENC_CODING_BOOL or TAVP6ENC_CODING_HUFFMAN";
    if (c.coefficientCoding == TAVP6ENC_CODING_HUFFMAN && c.partitions != 2)
        return "Huffman coding needs two partitions";
    if (c.preset < TAVP6ENC_PRESET_BEST || c.preset > TAVP6ENC_PRESET_FASTEST)
        return "the preset must be TAVP6ENC_PRESET_BEST to TAVP6ENC_PRESET_FASTEST";
    if (c.threads < 1 || c.threads > 64) return "threads must be 1 to 64";
    if (c.alpha != 0 && c.alpha != 1) return "alpha must be 0 or 1";
    // Checked for a constant quantizer too, although createContext uses the share only with a
    // target bitrate.
    if (c.alpha && (c.alphaBitratePercent < 1 || c.alphaBitratePercent > 90))
        return "alphaBitratePercent (the opacity's share of the bitrate) must be 1 to 90";
    return nullptr;
}

// The values are matched to the fields of SearchSettings by position, so reordering that structure
// changes every preset. The default case serves the fastest preset and any value not named above
// it.
SearchSettings searchSettingsFor(int32_t preset) {
    switch (preset) {
    case TAVP6ENC_PRESET_BEST: return {32, true, true, true, true, true, 6};
    case TAVP6ENC_PRESET_GOOD: return {32, true, true, true, true, true, 3};
    case TAVP6ENC_PRESET_FAST: return {16, true, false, false, false, false, 1};
    default: return {4, false, false, false, false, false, 1};
    }
}

// With alpha set, builds two streams: the colour context is returned and owns the opacity context
// through its alpha pointer.
EncoderContext *createContext(const TaVP6EncoderConfig &config, const char *&reason) {
    if (!config.alpha) return createStream(config, reason);
    // The opacity takes its share of a target bitrate; both code with the
    // same settings otherwise.
    TaVP6EncoderConfig colour = config, opacity = config;
    opacity.alpha = 0;
    if (config.rateControl == TAVP6ENC_RATE_BITRATE) {
        // The division truncates and both shares are held to at least 1 kbit/s. 1000 kbit/s at 20
        // percent gives 200 for the opacity and 800 for the colour; 15 at 5 percent gives 0,
        // raised to 1, and leaves 14. A total of 1 gives both streams 1.
        opacity.bitrateKbps = std::max<int32_t>(
            1, static_cast<int32_t>(int64_t{config.bitrateKbps} * config.alphaBitratePercent / 100));
        colour.bitrateKbps = std::max(1, config.bitrateKbps - opacity.bitrateKbps);
    }
    EncoderContext *c = createStream(colour, reason);
    if (!c) return nullptr;
    c->alpha = createStream(opacity, reason);
    // Rounds up for odd widths: 641 pixels need 321 chroma samples. The buffer is one row long,
    // not a whole plane.
    const int32_t chromaWidth = (config.width + 1) / 2;
    c->alphaChroma = static_cast<uint8_t *>(allocateBlock(static_cast<uint64_t>(chromaWidth)));
    if (!c->alpha || !c->alphaChroma) {
        // When the opacity stream is missing, createStream has already set the reason; otherwise
        // only the chroma row can have failed.
        if (c->alpha) reason = "out of memory";
        freeContext(c);
        return nullptr;
    }
    // Only the luma carries the opacity; flat chroma costs next to nothing.
    std::memset(c->alphaChroma, 128, static_cast<size_t>(chromaWidth));
    return c;
}

// Releases a context in any state of setup, including null and one that setUpContext gave up on.
void freeContext(EncoderContext *c) {
    if (!c) return;
    alignedFree(c->source.base);
    for (auto &p : c->pictures) alignedFree(p.base);
    alignedFree(c->scratch);
    alignedFree(c->grid.info);
    alignedFree(c->savedGrid);
    alignedFree(c->blocks.above);
    WorkerPool_stop(c->workers);
    RowProgress_stop(c->progress);
    alignedFree(c->decisions);
    alignedFree(c->searchStarts);
    ByteBuffer_free(c->packet);
    ByteBuffer_free(c->first);
    ByteBuffer_free(c->second);
    ByteBuffer_free(c->scratchBytes);
    // Goes one level deep at most, because the opacity context is made by createStream and its own
    // alpha pointer stays null.
    freeContext(c->alpha);
    alignedFree(c->alphaChroma);
    ByteBuffer_free(c->alphaRecord);
    // Last, since every release above reads its pointer from the context.
    alignedFree(c);
}

} // namespace tavp6enc
