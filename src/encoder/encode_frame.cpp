// SPDX-License-Identifier: BSD-2-Clause
// One picture to one packet: the frame's kind and plan, its coding (again
// while the rate control asks), a restart as a keyframe on a scene cut, the
// packet's header read back, then the rate state and the references
// committed. Until that last step the frame changes nothing that a failure
// would leave behind.
#include "encoder/encode_frame.h"

#include <algorithm>
#include <cstring>

#include "core/keyframe_defaults.h"
#include "core/mode_model.h"
#include "dsp/edge_filter.h"
#include "encoder/frame_analysis.h"
#include "encoder/frame_writer.h"

namespace tavp6enc {

namespace {

// ------------------------------------------------------------ the picture

int32_t chromaSize(int32_t lumaSize) { return (lumaSize + 1) / 2; }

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

void takePicture(EncoderContext &c, const TaVP6EncoderPicture &picture) {
    const int32_t w = c.config.width, h = c.config.height;
    const int32_t cw = chromaSize(w), ch = chromaSize(h);
    copyPlane(c.source.planes[0], c.stride, c.codedWidth, c.codedHeight, picture.y, picture.yStride, w, h);
    copyPlane(c.source.planes[1], c.stride / 2, c.codedWidth / 2, c.codedHeight / 2, picture.u, picture.uStride,
              cw, ch);
    copyPlane(c.source.planes[2], c.stride / 2, c.codedWidth / 2, c.codedHeight / 2, picture.v, picture.vStride,
              cw, ch);
}

// The picture before, as the source: every macroblock finds it unchanged at
// no vector and codes nothing (the frame costs its modes), and the
// reconstruction is that picture.
void repeatPreviousPicture(EncoderContext &c) {
    for (int32_t plane = 0; plane < 3; ++plane) {
        const int32_t stride = plane ? c.stride / 2 : c.stride;
        const int32_t rows = plane ? c.codedHeight / 2 : c.codedHeight;
        for (int32_t y = 0; y < rows; ++y)
            std::memcpy(c.source.planes[plane] + static_cast<ptrdiff_t>(y) * stride,
                        c.pictures[c.previous].planes[plane] + static_cast<ptrdiff_t>(y) * stride,
                        static_cast<size_t>(plane ? c.codedWidth / 2 : c.codedWidth));
    }
}

// ------------------------------------------------------------ measures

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

// ------------------------------------------------------------ settings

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
    f.huffmanCoded = cfg.coefficientCoding == TAVP6ENC_CODING_HUFFMAN;
    f.quant = quantizerFor(q);
    f.prediction = c.stream.prediction;
    if (c.profile != 0) {
        f.prediction.useEdgeFilter = cfg.edgeFilter;
        switch (cfg.interpolation) {
        case TAVP6ENC_FILTER_AUTO: f.prediction.interpolationMode = tavp6::kInterpolationPerBlock; break;
        case TAVP6ENC_FILTER_FOURTAP: f.prediction.interpolationMode = tavp6::kFourTapInterpolation; break;
        default: f.prediction.interpolationMode = tavp6::kBilinearInterpolation; break;
        }
        // Tap set 8 measured best of the sixteen on natural clips.
        f.prediction.fourTapSet = 8;
        f.varianceCode = 16;
        f.vectorCode = 5;
        f.writeFilter = keyframe || f.prediction.interpolationMode != c.stream.prediction.interpolationMode ||
                        f.prediction.fourTapSet != c.stream.prediction.fourTapSet ||
                        (f.prediction.interpolationMode == tavp6::kInterpolationPerBlock &&
                         (c.stream.prediction.fourTapVarianceLimit !=
                              tavp6::fourTapVarianceLimitOfCode(f.varianceCode, c.streamVersion) ||
                          c.stream.prediction.fourTapVectorLimit != tavp6::fourTapVectorLimitOfCode(f.vectorCode)));
    }
    f.goldenRefresh = !keyframe && golden;
}

// ------------------------------------------------------------ plan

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

// A frame's kind: a keyframe (the first, forced, at the interval, or a
// scene cut) or an inter frame, boosted when it is a golden refresh.
struct FrameKind {
    bool keyframe;
    bool sceneCut;
    int32_t boost; // 0: no golden refresh
};

FrameKind chooseFrameKind(const EncoderContext &c, bool forceKeyframe) {
    const int32_t interval = c.config.keyframeInterval;
    FrameKind kind{};
    kind.keyframe = c.previous < 0 || forceKeyframe || (interval > 0 && c.frameIndex - c.lastKeyframe >= interval);
    kind.boost = kind.keyframe ? 0 : goldenBoost(c);
    return kind;
}

// The rate control's plan of the frame; a frame it has repeat the picture
// before takes that picture as its source.
void planFrame(EncoderContext &c, RateControl &rate, const FrameKind &kind, FramePlan &plan) {
    FrameHint hint;
    hint.keyframe = kind.keyframe;
    hint.sceneCut = kind.sceneCut;
    hint.complexity = frameActivity(c, kind.keyframe);
    hint.boost = kind.boost;
    hint.golden = kind.boost != 0;
    RateControl_planFrame(rate, hint, plan);
    if (plan.repeat) repeatPreviousPicture(c);
}

// ------------------------------------------------------------ coding

int64_t packetBits(const EncoderContext &c) { return int64_t{c.packet.size} * 8; }

// The picture that is neither the previous nor the golden one.
int32_t freePicture(const EncoderContext &c) {
    for (int32_t i = 0; i < 3; ++i)
        if (i != c.previous && i != c.golden) return i;
    return 0;
}

// Analyses and writes one frame with the settings; the models follow it.
int32_t codeFrame(EncoderContext &c, FrameSettings &f, AnalysisResult &analysis) {
    // A failure of an attempt before stays in its buffers' flags until here.
    for (ByteBuffer *buffer : {&c.packet, &c.first, &c.second, &c.scratchBytes}) ByteBuffer_clear(*buffer);
    if (!readBackHeaderSettings(c, f)) return TAVP6ENC_ERROR_MEMORY;
    c.current = freePicture(c);
    if (f.keyframe) tavp6::resetModelsForKeyframe(c.models);
    // The mode probabilities as the decoder derives them before the frame's
    // update (the decisions cost modes with them).
    if (!f.keyframe)
        for (int ctx = 0; ctx < 3; ++ctx)
            tavp6::deriveModeProbs(c.models.modes.modeStats[ctx], c.models.modes.modeProbs[ctx]);
    analyseFrame(c, f, analysis);
    const tavp6::ProbabilityModels before = c.models;
    const int32_t status = writeFrame(c, f);
    if (status != TAVP6ENC_ERROR_FRAME || f.huffmanCoded || !f.twoPartitions) return status;
    // Modes too many for the offset field of a second partition: the tokens
    // follow the modes in the first partition instead.
    c.models = before;
    f.twoPartitions = false;
    return writeFrame(c, f);
}

// One frame of a kind as it is kept: its plan, settings and analysis.
struct CodedFrame {
    FramePlan plan;
    FrameSettings settings;
    AnalysisResult analysis;
    bool sceneCut; // an inter frame that found a scene cut, to be coded as a keyframe instead
};

// Plans the frame and codes it from the models it starts from, again while
// the rate control asks for another index (not a scene cut: that is coded
// again as a keyframe).
int32_t codeWithRecodes(EncoderContext &c, RateControl &rate, const tavp6::ProbabilityModels &models,
                        const FrameKind &kind, CodedFrame &coded) {
    planFrame(c, rate, kind, coded.plan);
    for (;;) {
        c.models = models;
        settingsFor(c, coded.settings, kind.keyframe, kind.boost != 0, coded.plan.quantizer);
        const int32_t status = codeFrame(c, coded.settings, coded.analysis);
        if (status != TAVP6ENC_OK) return status;
        coded.sceneCut = !kind.keyframe && isSceneCut(c, coded.analysis);
        if (coded.sceneCut || !RateControl_recode(rate, coded.plan, packetBits(c))) return TAVP6ENC_OK;
    }
}

// ------------------------------------------------------------ validation and commit

// The decoder's header fields after the packet, by its own parser.
int32_t readBackHeader(const EncoderContext &c, tavp6::StreamHeader &stream) {
    tavp6::FrameHeader header;
    const uint8_t extra = c.cropByte;
    if (tavp6::parseFrameHeader(header, c.stream, c.packet.data, c.packet.size, &extra, 1) != 0)
        return TAVP6ENC_ERROR_FRAME;
    stream = header.stream;
    return TAVP6ENC_OK;
}

// The search range of the next frame: doubled after fast motion, a mean
// |x| + |y| above half the range (within what a vector delta can reach).
constexpr int32_t kWidestSearchReach = 56;

int32_t searchReachAfter(const EncoderContext &c, bool keyframe, const AnalysisResult &analysis) {
    const int32_t range = c.search.searchRange;
    const bool fast = !keyframe && analysis.vectorCount > 0 &&
                      analysis.vectorMagnitude > int64_t{analysis.vectorCount} * range * 2;
    return fast ? std::min(range * 2, kWidestSearchReach) : range;
}

// The frame becomes the encoder's: the rate state, the search range, the
// decoder's header fields and pictures after it.
void commitFrame(EncoderContext &c, RateControl &rate, bool keyframe, const CodedFrame &coded,
                 const tavp6::StreamHeader &stream) {
    RateControl_frameDone(rate, coded.plan, packetBits(c));
    c.rate = rate;
    c.searchReach = searchReachAfter(c, keyframe, coded.analysis);
    c.stream = stream;
    if (keyframe || coded.settings.goldenRefresh) {
        c.golden = c.current;
        c.lastGolden = c.frameIndex;
    }
    c.previous = c.current;
    if (keyframe) c.lastKeyframe = c.frameIndex;
    c.lastIntraMacroblocks = keyframe ? c.mbCols * c.mbRows : coded.analysis.intraMacroblocks;
    c.lastStillMacroblocks = keyframe ? 0 : coded.analysis.modeCounts[0] + coded.analysis.modeCounts[5];
    c.haveReconstruction = true;
    ++c.frameIndex;
}

} // namespace

bool startRateControl(EncoderContext &c) {
    const TaVP6EncoderConfig &config = c.config;
    RateControlConfig rc;
    rc.mode = config.rateControl == TAVP6ENC_RATE_QUANTIZER ? RateMode::ConstantQuantizer : RateMode::AverageBitrate;
    rc.targetBitrate = int64_t{config.bitrateKbps} * 1000;
    rc.rateNumerator = static_cast<uint32_t>(config.frameRateNum);
    rc.rateDenominator = static_cast<uint32_t>(config.frameRateDen);
    rc.pixels = c.codedWidth * c.codedHeight;
    rc.quantizer = config.quantizer;
    rc.keyframeInterval = config.keyframeInterval;
    rc.goldenInterval = static_cast<int32_t>(kGoldenInterval);
    rc.complexityHints = true;
    // One index a frame at most: a steadier quantiser costs less than the
    // swings of a quick one (measured on natural clips).
    rc.maxStep = 1;
    for (int q = 0; q < kQuantizerCount; ++q) rc.step[q] = quantizerFor(q).acQuant;
    return RateControl_init(c.rate, rc);
}

bool pictureFits(const EncoderContext &c, const TaVP6EncoderPicture &picture) {
    const int32_t chromaWidth = chromaSize(c.config.width);
    return picture.yStride >= c.config.width && picture.uStride >= chromaWidth && picture.vStride >= chromaWidth;
}

int32_t encodeFrame(EncoderContext &c, const TaVP6EncoderPicture &picture, bool forceKeyframe, bool &keyframe) {
    takePicture(c, picture);
    // What coding changes before the frame is kept: the rate state (on a
    // copy), the models and the vector records.
    RateControl rate = c.rate;
    const tavp6::ProbabilityModels models = c.models;
    const size_t gridBytes = sizeof(MacroblockInfo) * static_cast<size_t>(c.mbCols * c.mbRows);
    std::memcpy(c.savedGrid, c.grid.info, gridBytes);

    FrameKind kind = chooseFrameKind(c, forceKeyframe);
    CodedFrame coded{};
    int32_t status = codeWithRecodes(c, rate, models, kind, coded);
    if (status == TAVP6ENC_OK && coded.sceneCut) {
        kind = FrameKind{true, true, 0};
        status = codeWithRecodes(c, rate, models, kind, coded);
    }
    tavp6::StreamHeader stream{};
    if (status == TAVP6ENC_OK) status = readBackHeader(c, stream);
    if (status != TAVP6ENC_OK) {
        // Nothing was written: the encoder stays where the decoder is.
        c.models = models;
        std::memcpy(c.grid.info, c.savedGrid, gridBytes);
        return status;
    }
    commitFrame(c, rate, kind.keyframe, coded, stream);
    keyframe = kind.keyframe;
    return TAVP6ENC_OK;
}

} // namespace tavp6enc
