// SPDX-License-Identifier: BSD-2-Clause
// The encoder's exported functions: configuration, lifecycle, and the frame
// driver that decides each frame's kind and quantiser, analyses and writes it,
// and keeps the pictures a decoder keeps.
#include <cstring>

#include "common/aligned_alloc.h"
#include "core/keyframe_defaults.h"
#include "core/mode_model.h"
#include "core/picture_layout.h"
#include "core/scan_tables.h"
#include "dsp/dispatch.h"
#include "dsp/edge_filter.h"
#include "encoder/encoder_context.h"
#include "encoder/frame_analysis.h"
#include "encoder/frame_writer.h"

using namespace tavp6enc;
using tavp6::alignedFree;
using tavp6::allocateBlock;

namespace {

// The sizes of the first version of the configuration.
constexpr uint32_t kConfigSizeV1 = sizeof(TaVP6EncoderConfig);

const char *validate(const TaVP6EncoderConfig &c) {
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
    return nullptr;
}

SearchSettings searchFor(int32_t preset) {
    switch (preset) {
    case TAVP6ENC_PRESET_BEST: return {32, true, true, true, true, true, 6};
    case TAVP6ENC_PRESET_GOOD: return {32, true, true, true, true, true, 3};
    case TAVP6ENC_PRESET_FAST: return {16, true, false, false, false, false, 1};
    default: return {4, false, false, false, false, false, 1};
    }
}

bool allocatePicture(Picture &p, const EncoderContext &c) {
    const int32_t chromaStride = c.stride / 2;
    const int64_t luma = int64_t{c.stride} * c.paddedHeight;
    const int64_t chroma = int64_t{chromaStride} * (c.paddedHeight / 2);
    p.base = static_cast<uint8_t *>(allocateBlock(static_cast<uint64_t>(luma + 2 * chroma + 64)));
    if (!p.base) return false;
    std::memset(p.base, 0, static_cast<size_t>(luma + 2 * chroma + 64));
    constexpr int32_t border = tavp6::kPictureBorder, chromaBorder = tavp6::kPictureBorder / 2;
    p.planes[0] = p.base + border * c.stride + border;
    p.planes[1] = p.base + luma + chromaBorder * chromaStride + chromaBorder;
    p.planes[2] = p.base + luma + chroma + chromaBorder * chromaStride + chromaBorder;
    return true;
}

void freeContext(EncoderContext *c) {
    if (!c) return;
    alignedFree(c->source.base);
    for (auto &p : c->pictures) alignedFree(p.base);
    alignedFree(c->scratch);
    alignedFree(c->grid.info);
    alignedFree(c->blocks.above);
    WorkerPool_stop(c->workers);
    RowProgress_stop(c->progress);
    alignedFree(c->decisions);
    alignedFree(c->searchStarts);
    ByteBuffer_free(c->packet);
    ByteBuffer_free(c->first);
    ByteBuffer_free(c->second);
    ByteBuffer_free(c->scratchBytes);
    alignedFree(c);
}

// Copies a plane of the picture into the coded area, repeating the last
// column and row into the rest of the macroblocks.
void copyPlane(uint8_t *dst, int32_t dstStride, int32_t codedWidth, int32_t codedHeight, const uint8_t *src,
               int32_t srcStride, int32_t width, int32_t height) {
    for (int32_t y = 0; y < codedHeight; ++y) {
        const uint8_t *row = src + static_cast<ptrdiff_t>(y < height ? y : height - 1) * srcStride;
        uint8_t *out = dst + static_cast<ptrdiff_t>(y) * dstStride;
        std::memcpy(out, row, static_cast<size_t>(width));
        for (int32_t x = width; x < codedWidth; ++x) out[x] = row[width - 1];
    }
}

double frameActivity(const EncoderContext &c, bool keyframe) {
    // Luma samples on a 4x4 grid: against the previous reconstruction for
    // inter frames, against their block mean for keyframes.
    const uint8_t *s = c.source.planes[0];
    double sum = 0;
    if (!keyframe && c.previous >= 0) {
        const uint8_t *r = c.pictures[c.previous].planes[0];
        for (int32_t y = 0; y < c.codedHeight; y += 4)
            for (int32_t x = 0; x < c.codedWidth; x += 4) {
                const int32_t d = s[y * c.stride + x] - r[y * c.stride + x];
                sum += d < 0 ? -d : d;
            }
        return sum * 16 + 1;
    }
    for (int32_t y = 0; y + 8 <= c.codedHeight; y += 8)
        for (int32_t x = 0; x + 8 <= c.codedWidth; x += 8) {
            int32_t total = 0;
            for (int i = 0; i < 8; i += 2)
                for (int j = 0; j < 8; j += 2) total += s[(y + i) * c.stride + x + j];
            const int32_t mean = total / 16;
            for (int i = 0; i < 8; i += 2)
                for (int j = 0; j < 8; j += 2) {
                    const int32_t d = s[(y + i) * c.stride + x + j] - mean;
                    sum += d < 0 ? -d : d;
                }
        }
    return sum * 4 + 1;
}

int32_t freePicture(const EncoderContext &c) {
    for (int32_t i = 0; i < 3; ++i)
        if (i != c.previous && i != c.golden) return i;
    return 0;
}

FrameQuantizer quantizerFor(int32_t q) {
    FrameQuantizer f{};
    f.q = q;
    tavp6::StreamHeader h{};
    tavp6::setQuantizer(h, q);
    f.dcQuant = h.dcQuant;
    f.acQuant = h.acQuant;
    f.edgeStrength = tavp6::edgeFilterStrengthFor(q);
    const double step = f.acQuant / 4.0;
    f.lambdaSse = 0.09 * step * step / 256.0;
    f.lambdaSad = 0.35 * step / 256.0;
    return f;
}

void settingsFor(const EncoderContext &c, FrameSettings &f, bool keyframe, bool golden, int32_t q) {
    const TaVP6EncoderConfig &cfg = c.config;
    f = FrameSettings{};
    f.keyframe = keyframe;
    f.twoPartitions = cfg.partitions == 2;
    f.huffman = cfg.coefficientCoding == TAVP6ENC_CODING_HUFFMAN;
    f.quant = quantizerFor(q);
    f.prediction = c.stream.prediction;
    if (c.profile != 0) {
        f.prediction.useLoopFilter = cfg.edgeFilter;
        f.prediction.interpolationMode = cfg.interpolation == TAVP6ENC_FILTER_AUTO       ? 2
                                         : cfg.interpolation == TAVP6ENC_FILTER_FOURTAP ? 1
                                                                                         : 0;
        // Tap set 8 measured best of the sixteen on natural clips.
        f.prediction.bicubicTapSet = 8;
        f.varianceCode = 16;
        f.vectorCode = 5;
        f.writeFilter = keyframe || f.prediction.interpolationMode != c.stream.prediction.interpolationMode ||
                        f.prediction.bicubicTapSet != c.stream.prediction.bicubicTapSet ||
                        (f.prediction.interpolationMode == 2 &&
                         (c.stream.prediction.bicubicVarianceLimit !=
                              tavp6::bicubicVarianceLimitOfCode(f.varianceCode, c.streamVersion) ||
                          c.stream.prediction.bicubicVectorLimit != tavp6::bicubicVectorLimitOfCode(f.vectorCode)));
    }
    f.goldenRefresh = !keyframe && golden;
}

// The golden refresh: how much finer it is coded than the inter frames
// around it, or 0 for none.  Every kGoldenInterval frames (measured better
// on natural clips than 32: golden modes find a recent picture), 1 to 5
// indices finer as more of the last frame stood still (its detail is kept
// the longer; a boost for moving pictures costs what it gives).
constexpr int64_t kGoldenInterval = 16;
constexpr int32_t kMostGoldenBoost = 5;

int32_t goldenBoost(const EncoderContext &c) {
    if (c.frameIndex - c.lastGolden < kGoldenInterval) return 0;
    return 1 + (kMostGoldenBoost - 1) * c.lastStillMacroblocks / (c.mbCols * c.mbRows);
}

// Whether the picture is another than the last one shown, not the same
// one brighter or darker or moved a little: the macroblocks' mean luma
// levels of the source and of the previous picture correlate by less than
// one half.  (Integer sums, so every platform decides alike.)
bool pictureChanged(const EncoderContext &c) {
    const uint8_t *s = c.source.planes[0], *r = c.pictures[c.previous].planes[0];
    int64_t sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    const int64_t n = int64_t{c.mbCols} * c.mbRows;
    for (int32_t my = 0; my < c.mbRows; ++my)
        for (int32_t mx = 0; mx < c.mbCols; ++mx) {
            int64_t x = 0, y = 0;
            for (int32_t i = 0; i < 16; ++i) {
                const ptrdiff_t row = static_cast<ptrdiff_t>(16 * my + i) * c.stride + 16 * mx;
                for (int32_t j = 0; j < 16; ++j) {
                    x += s[row + j];
                    y += r[row + j];
                }
            }
            x >>= 8;
            y >>= 8;
            sx += x;
            sy += y;
            sxx += x * x;
            syy += y * y;
            sxy += x * y;
        }
    const double covariance = double(n * sxy - sx * sy);
    const double varianceX = double(n * sxx - sx * sx), varianceY = double(n * syy - sy * sy);
    return covariance <= 0 || 4 * (covariance * covariance) < varianceX * varianceY;
}

// A scene cut: most macroblocks of an inter frame found no reference worth
// predicting from, where the frame before (an inter frame) had found one for
// most, a second has passed since the last keyframe, and the picture is
// another one.  So a cut gives one keyframe and the frames after it predict
// from it; a fade, or fast motion in the dark, where frame after frame turns
// to intra coding, gives none (intra macroblocks in inter frames cost about
// what a keyframe does).
bool isSceneCut(const EncoderContext &c, const AnalysisResult &analysis) {
    const int32_t count = c.mbCols * c.mbRows;
    const int64_t second = (c.config.frameRateNum + c.config.frameRateDen - 1) / c.config.frameRateDen;
    return c.config.sceneCutKeyframes && analysis.intraMacroblocks * 10 > 7 * count &&
           c.lastIntraMacroblocks * 2 < count && c.frameIndex - c.lastKeyframe >= second && pictureChanged(c);
}

struct Snapshot {
    tavp6::ProbabilityModels models;
};

// Analyses and writes one frame with the settings; the models follow it.
int32_t codeFrame(EncoderContext &c, FrameSettings &f, AnalysisResult &analysis) {
    // A failure of an attempt before stays in its buffers' flags until here.
    for (ByteBuffer *buffer : {&c.packet, &c.first, &c.second, &c.scratchBytes}) ByteBuffer_clear(*buffer);
    if (!tavp6enc::headerSettings(c, f)) return TAVP6ENC_ERROR_MEMORY;
    c.current = freePicture(c);
    if (f.keyframe) tavp6::resetModelsForKeyframe(c.models);
    // The mode probabilities as the decoder derives them before the frame's
    // update (the decisions cost modes with them).
    if (!f.keyframe)
        for (int ctx = 0; ctx < 3; ++ctx) tavp6::deriveModeProbs(c.models.modes.modeStats[ctx], c.models.modes.modeProbs[ctx]);
    analyseFrame(c, f, analysis);
    const tavp6::ProbabilityModels before = c.models;
    const int32_t status = writeFrame(c, f);
    if (status != TAVP6ENC_ERROR_FRAME || f.huffman || !f.twoPartitions) return status;
    // Modes too many for the offset field of a second partition: the tokens
    // follow the modes in the first partition instead.
    c.models = before;
    f.twoPartitions = false;
    return writeFrame(c, f);
}

} // namespace

extern "C" {

TAVP6_API int32_t TaVP6Encoder_getVersion(void) { return TAVP6ENC_INTERFACE_VERSION; }

TAVP6_API int32_t TaVP6Encoder_defaultConfig(TaVP6EncoderConfig *config) {
    if (!config || config->size < kConfigSizeV1) return TAVP6ENC_ERROR_ARGUMENT;
    const uint32_t size = config->size;
    std::memset(config, 0, kConfigSizeV1);
    config->size = size;
    config->width = 640;
    config->height = 480;
    config->frameRateNum = 30;
    config->frameRateDen = 1;
    config->rateControl = TAVP6ENC_RATE_BITRATE;
    config->bitrateKbps = 1000;
    config->quantizer = 40;
    config->keyframeInterval = 300;
    config->sceneCutKeyframes = 1;
    config->profile = TAVP6ENC_PROFILE_ADVANCED;
    config->interpolation = TAVP6ENC_FILTER_AUTO;
    config->edgeFilter = 0; // the prediction edge filter costs more than it gives on natural clips
    config->partitions = 2;
    config->coefficientCoding = TAVP6ENC_CODING_BOOL;
    config->preset = TAVP6ENC_PRESET_GOOD;
    config->threads = 1;
    return TAVP6ENC_OK;
}

TAVP6_API TaVP6EncoderHandle TaVP6Encoder_create(const TaVP6EncoderConfig *config, const char **reason) {
    const char *ignored;
    if (!reason) reason = &ignored;
    *reason = nullptr;
    if (!config) {
        *reason = "no configuration";
        return nullptr;
    }
    if (config->size < kConfigSizeV1) {
        *reason = "the configuration's size field is smaller than this library's first configuration";
        return nullptr;
    }
    if (const char *invalid = validate(*config)) {
        *reason = invalid;
        return nullptr;
    }
    auto *c = static_cast<EncoderContext *>(allocateBlock(sizeof(EncoderContext)));
    if (!c) {
        *reason = "out of memory";
        return nullptr;
    }
    std::memset(static_cast<void *>(c), 0, sizeof(EncoderContext));
    c->config = *config;
    c->config.size = kConfigSizeV1;
    c->search = searchFor(config->preset);
    c->searchReach = c->search.searchRange;
    tavp6::installKernels(c->kernels, tavp6::detectProcessorFeatures());
    for (int i = 0; i < 64; ++i) {
        c->zigzagToStorage[i] = static_cast<uint8_t>(c->kernels.remapCoefficientPosition(tavp6::zigzagScan[i]));
        c->naturalToStorage[i] = static_cast<uint8_t>(c->kernels.remapCoefficientPosition(i));
    }
    CostTable_init(c->costs);
    c->mbCols = tavp6::macroblocksFor(config->width);
    c->mbRows = tavp6::macroblocksFor(config->height);
    c->codedWidth = 16 * c->mbCols;
    c->codedHeight = 16 * c->mbRows;
    c->cropByte = static_cast<uint8_t>(((c->codedWidth - config->width) << 4) | (c->codedHeight - config->height));
    c->stride = tavp6::paddedPictureWidth(c->codedWidth);
    c->paddedHeight = tavp6::paddedPictureHeight(c->codedHeight);
    c->profile = config->profile == TAVP6ENC_PROFILE_SIMPLE ? 0 : 3;
    c->streamVersion = 8;
    c->current = 0;
    c->previous = c->golden = -1;
    c->stream.quantizer = -1;
    c->stream.prediction.useLoopFilter = 1;
    const int32_t count = c->mbCols * c->mbRows;
    bool ok = allocatePicture(c->source, *c);
    for (auto &p : c->pictures) ok = ok && allocatePicture(p, *c);
    const uint64_t threads = static_cast<uint64_t>(config->threads);
    c->scratch = static_cast<uint8_t *>(allocateBlock(threads * 16 * static_cast<uint64_t>(c->stride)));
    c->grid.info = static_cast<tavp6::MacroblockInfo *>(allocateBlock(sizeof(tavp6::MacroblockInfo) * count));
    c->blocks.above = static_cast<tavp6::BlockContext *>(
        allocateBlock(sizeof(tavp6::BlockContext) * static_cast<uint64_t>(4 * c->mbCols + 6)));
    c->decisions = static_cast<MacroblockDecision *>(allocateBlock(sizeof(MacroblockDecision) * (count + threads)));
    c->searchStarts = static_cast<MotionVector *>(allocateBlock(sizeof(MotionVector) * count));
    ok = ok && c->scratch && c->grid.info && c->blocks.above && c->decisions && c->searchStarts;
    if (!ok) {
        freeContext(c);
        *reason = "out of memory";
        return nullptr;
    }
    std::memset(c->grid.info, 0, sizeof(tavp6::MacroblockInfo) * count);
    if (!RowProgress_start(c->progress, c->mbRows)) {
        freeContext(c);
        *reason = "out of memory";
        return nullptr;
    }
    if (!WorkerPool_start(c->workers, config->threads - 1)) {
        freeContext(c);
        *reason = "the worker threads cannot be started";
        return nullptr;
    }
    c->grid.mbCols = c->mbCols;
    c->grid.mbRows = c->mbRows;
    c->blocks.mbCols = c->mbCols;

    RateControlConfig rc;
    rc.mode = config->rateControl == TAVP6ENC_RATE_QUANTIZER ? RateMode::ConstantQuantizer : RateMode::AverageBitrate;
    rc.targetBitrate = int64_t{config->bitrateKbps} * 1000;
    rc.rateNumerator = static_cast<uint32_t>(config->frameRateNum);
    rc.rateDenominator = static_cast<uint32_t>(config->frameRateDen);
    rc.pixels = c->codedWidth * c->codedHeight;
    rc.quantizer = config->quantizer;
    rc.keyframeInterval = config->keyframeInterval;
    rc.goldenInterval = static_cast<int32_t>(kGoldenInterval);
    rc.complexityHints = true;
    // One index a frame at most: a steadier quantiser costs less than the
    // swings of a quick one (measured on natural clips).
    rc.maxStep = 1;
    for (int q = 0; q < kQuantizerCount; ++q) rc.step[q] = quantizerFor(q).acQuant;
    if (!RateControl_init(c->rate, rc)) {
        freeContext(c);
        *reason = "the rate control cannot use this configuration";
        return nullptr;
    }
    return reinterpret_cast<TaVP6EncoderHandle>(c);
}

TAVP6_API int32_t TaVP6Encoder_encode(TaVP6EncoderHandle encoder, const TaVP6EncoderPicture *picture,
                                      int32_t flags, TaVP6EncoderPacket *packet) {
    auto *c = reinterpret_cast<EncoderContext *>(encoder);
    if (!c) return TAVP6ENC_ERROR_HANDLE;
    if (!picture || !packet || !picture->y || !picture->u || !picture->v) return TAVP6ENC_ERROR_ARGUMENT;
    const int32_t w = c->config.width, h = c->config.height;
    const int32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    if (picture->yStride < w || picture->uStride < cw || picture->vStride < cw) return TAVP6ENC_ERROR_ARGUMENT;
    copyPlane(c->source.planes[0], c->stride, c->codedWidth, c->codedHeight, picture->y, picture->yStride, w, h);
    copyPlane(c->source.planes[1], c->stride / 2, c->codedWidth / 2, c->codedHeight / 2, picture->u,
              picture->uStride, cw, ch);
    copyPlane(c->source.planes[2], c->stride / 2, c->codedWidth / 2, c->codedHeight / 2, picture->v,
              picture->vStride, cw, ch);

    const TaVP6EncoderConfig &cfg = c->config;
    bool keyframe = c->previous < 0 || (flags & TAVP6ENC_FORCE_KEYFRAME) ||
                    (cfg.keyframeInterval > 0 && c->frameIndex - c->lastKeyframe >= cfg.keyframeInterval);
    bool sceneCut = false;
    const int32_t boost = keyframe ? 0 : goldenBoost(*c);
    const Snapshot snapshot{c->models};
    FramePlan plan;
    FrameSettings f;
    AnalysisResult analysis;
    int32_t status;
    for (;;) {
        FrameHint hint;
        hint.keyframe = keyframe;
        hint.sceneCut = sceneCut;
        hint.complexity = frameActivity(*c, keyframe);
        hint.boost = keyframe ? 0 : boost;
        hint.golden = !keyframe && boost != 0;
        RateControl_planFrame(c->rate, hint, plan);
        if (plan.repeat) {
            // The picture before, as the source: every macroblock finds it
            // unchanged at no vector and codes nothing (the frame costs its
            // modes), and the reconstruction is that picture.
            for (int32_t plane = 0; plane < 3; ++plane) {
                const int32_t stride = plane ? c->stride / 2 : c->stride;
                const int32_t rows = plane ? c->codedHeight / 2 : c->codedHeight;
                for (int32_t y = 0; y < rows; ++y)
                    std::memcpy(c->source.planes[plane] + static_cast<ptrdiff_t>(y) * stride,
                                c->pictures[c->previous].planes[plane] + static_cast<ptrdiff_t>(y) * stride,
                                static_cast<size_t>(plane ? c->codedWidth / 2 : c->codedWidth));
            }
        }
        for (;;) {
            c->models = snapshot.models;
            settingsFor(*c, f, keyframe, boost != 0, plan.quantizer);
            status = codeFrame(*c, f, analysis);
            if (status != TAVP6ENC_OK) {
                // Nothing was written: the encoder stays where the decoder is.
                c->models = snapshot.models;
                return status;
            }
            if (!keyframe && isSceneCut(*c, analysis))
                break;
            if (!RateControl_recode(c->rate, plan, int64_t{c->packet.size} * 8)) break;
        }
        if (!keyframe && isSceneCut(*c, analysis)) {
            keyframe = true;
            sceneCut = true;
            continue;
        }
        break;
    }
    RateControl_frameDone(c->rate, plan, int64_t{c->packet.size} * 8);
    // Fast motion widens the next frame's search: a mean |x| + |y| above half
    // the range doubles it (within what a vector delta can reach).
    c->searchReach = c->search.searchRange;
    if (!keyframe && analysis.vectorCount > 0 &&
        analysis.vectorMagnitude > int64_t{analysis.vectorCount} * c->search.searchRange * 2)
        c->searchReach = c->search.searchRange * 2 < 56 ? c->search.searchRange * 2 : 56;

    // The decoder's header fields after this frame, by its own parser.
    tavp6::FrameHeader header;
    const uint8_t extra = c->cropByte;
    if (tavp6::parseFrameHeader(header, c->stream, c->packet.data, c->packet.size, &extra, 1) != 0) {
        c->models = snapshot.models;
        return TAVP6ENC_ERROR_FRAME;
    }
    c->stream = header.stream;
    if (keyframe || f.goldenRefresh) {
        c->golden = c->current;
        c->lastGolden = c->frameIndex;
    }
    c->previous = c->current;
    if (keyframe) c->lastKeyframe = c->frameIndex;
    c->lastIntraMacroblocks = keyframe ? c->mbCols * c->mbRows : analysis.intraMacroblocks;
    c->lastStillMacroblocks = keyframe ? 0 : analysis.modeCounts[0] + analysis.modeCounts[5];
    c->haveReconstruction = true;

    packet->data = c->packet.data;
    packet->size = c->packet.size;
    packet->keyframe = keyframe ? 1 : 0;
    packet->index = c->frameIndex;
    packet->extra = c->cropByte;
    ++c->frameIndex;
    return TAVP6ENC_OK;
}

TAVP6_API int32_t TaVP6Encoder_flush(TaVP6EncoderHandle encoder, TaVP6EncoderPacket *packet) {
    if (!encoder) return TAVP6ENC_ERROR_HANDLE;
    if (!packet) return TAVP6ENC_ERROR_ARGUMENT;
    return TAVP6ENC_DONE;
}

TAVP6_API int32_t TaVP6Encoder_getReconstruction(TaVP6EncoderHandle encoder, TaVP6EncoderPicture *picture) {
    auto *c = reinterpret_cast<EncoderContext *>(encoder);
    if (!c) return TAVP6ENC_ERROR_HANDLE;
    if (!picture || !c->haveReconstruction) return TAVP6ENC_ERROR_ARGUMENT;
    const Picture &p = c->pictures[c->previous];
    picture->y = p.planes[0];
    picture->u = p.planes[1];
    picture->v = p.planes[2];
    picture->yStride = c->stride;
    picture->uStride = picture->vStride = c->stride / 2;
    return TAVP6ENC_OK;
}

TAVP6_API int32_t TaVP6Encoder_free(TaVP6EncoderHandle encoder) {
    if (!encoder) return TAVP6ENC_ERROR_HANDLE;
    freeContext(reinterpret_cast<EncoderContext *>(encoder));
    return TAVP6ENC_OK;
}

} // extern "C"
