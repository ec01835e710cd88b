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
#include "encoder/portable_math.h"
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

// The second pass takes the bits to grow as step^-1.5 (the exponent measured
// on natural clips between indices 30 and 40).
constexpr double kAllocationExponent = 1.5;

// The first pass codes every frame with the fastest preset's search, at the
// target bitrate: the bits it measures at each frame's quantiser are that
// frame's complexity. Without a target it codes at this index, and the
// second pass measures the complexity at its step.
constexpr int32_t kFirstPassQuantizer = 32;

// A frame's kind: a keyframe or an inter frame (a golden refresh or not),
// with its boost.
using FrameKind = ReferenceChoice;

constexpr int32_t kMostGoldenBoost = 5;

// The measures of the picture to code and of those after it that are known
// (the lookahead's, or the first pass's), at most `capacity`.
constexpr int32_t kMostMeasures = 65;

int32_t knownMeasures(const EncoderContext &c, PictureMeasure *measures) {
    if (c.firstPass && c.frameIndex < c.firstPassCount) {
        const int32_t left = static_cast<int32_t>(c.firstPassCount - c.frameIndex);
        const int32_t count = left < kMostMeasures ? left : kMostMeasures;
        for (int32_t i = 0; i < count; ++i) measures[i] = c.firstPass[c.frameIndex + i].measure;
        return count;
    }
    const int32_t count = c.lookahead.count < kMostMeasures ? c.lookahead.count : kMostMeasures;
    for (int32_t i = 0; i < count; ++i) measures[i] = Lookahead_at(c.lookahead, i).measure;
    return count;
}

FrameKind chooseFrameKind(const EncoderContext &c, bool forceKeyframe) {
    PictureMeasure measures[kMostMeasures];
    const int32_t count = knownMeasures(c, measures);
    return chooseReferences(c.referenceSettings, c.references, measures, count, forceKeyframe || c.previous < 0);
}

// The rate control's plan of the frame; a frame it has repeat the picture
// before takes that picture as its source.
void planFrame(EncoderContext &c, RateControl &rate, const FrameKind &kind, FramePlan &plan) {
    FrameHint hint;
    hint.keyframe = kind.keyframe;
    hint.sceneCut = kind.sceneCut;
    hint.complexity = frameActivity(c, kind.keyframe);
    hint.golden = kind.golden;
    // Without the pictures after it, one pass boosts a golden refresh 1 to
    // kMostGoldenBoost indices, as more of the last frame stood still, and a
    // keyframe by the configuration's boost: a boost for moving pictures costs
    // what it gives, and one pass cannot foresee which stay.
    if (kind.foreseen || c.config.rateControl == TAVP6ENC_RATE_QUALITY) {
        hint.referenceBoost = kind.boost;
    } else if (kind.golden) {
        hint.boost = 1 + (kMostGoldenBoost - 1) * c.lastStillMacroblocks / (c.mbCols * c.mbRows);
    }
    RateControl_planFrame(rate, hint, plan);
    // (no picture before the first to repeat)
    if (c.previous < 0) plan.repeat = false;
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
};

// Plans the frame and codes it from the models it starts from, again while
// the rate control asks for another index.
int32_t codeWithRecodes(EncoderContext &c, RateControl &rate, const tavp6::ProbabilityModels &models,
                        const FrameKind &kind, CodedFrame &coded) {
    planFrame(c, rate, kind, coded.plan);
    while (!coded.plan.drop) {
        c.models = models;
        settingsFor(c, coded.settings, kind.keyframe, kind.golden, coded.plan.quantizer);
        const int32_t status = codeFrame(c, coded.settings, coded.analysis);
        if (status != TAVP6ENC_OK) return status;
        const bool repeated = coded.plan.repeat;
        if (!RateControl_recode(rate, coded.plan, packetBits(c))) break;
        if (coded.plan.repeat && !repeated) {
            if (c.previous < 0 || kind.keyframe) break; // (nothing to repeat: kept as coded)
            repeatPreviousPicture(c);
        }
    }
    return TAVP6ENC_OK;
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
void commitFrame(EncoderContext &c, RateControl &rate, const FrameKind &kind, const CodedFrame &coded,
                 const tavp6::StreamHeader &stream) {
    RateControl_frameDone(rate, coded.plan, packetBits(c));
    c.rate = rate;
    c.searchReach = searchReachAfter(c, kind.keyframe, coded.analysis);
    c.stream = stream;
    if (kind.keyframe || coded.settings.goldenRefresh) c.golden = c.current;
    c.previous = c.current;
    c.lastStillMacroblocks = kind.keyframe ? 0 : coded.analysis.modeCounts[0] + coded.analysis.modeCounts[5];
    c.haveReconstruction = true;
}

// The first pass's record of the frame just committed.
void recordFirstPass(EncoderContext &c, const FrameKind &kind, const CodedFrame &coded, const PictureMeasure &measure) {
    FirstPassFrame record{};
    record.measure = measure;
    record.bits = packetBits(c);
    record.quantizer = coded.plan.quantizer;
    record.keyframe = kind.keyframe;
    record.intraMacroblocks = kind.keyframe ? c.mbCols * c.mbRows : coded.analysis.intraMacroblocks;
    record.stillMacroblocks = kind.keyframe ? 0 : coded.analysis.modeCounts[0] + coded.analysis.modeCounts[5];
    PassStatistics_writeFrame(c.statisticsOut, record);
}

} // namespace

bool startRateControl(EncoderContext &c) {
    const TaVP6EncoderConfig &config = c.config;
    RateControlConfig rc;
    switch (config.rateControl) {
    case TAVP6ENC_RATE_QUANTIZER: rc.mode = RateMode::ConstantQuantizer; break;
    case TAVP6ENC_RATE_QUALITY: rc.mode = RateMode::ConstantQuality; break;
    default: rc.mode = config.pass == TAVP6ENC_PASS_SECOND ? RateMode::TwoPass : RateMode::AverageBitrate; break;
    }
    rc.quantizer = rc.mode == RateMode::ConstantQuality ? kQuantizerCount - 1 - config.quality : config.quantizer;
    rc.dropping = config.dropping == TAVP6ENC_DROP_PICTURE  ? Dropping::Picture
                  : config.dropping == TAVP6ENC_DROP_REPEAT ? Dropping::Repeat
                                                            : Dropping::Never;
    // The first pass codes every picture, at the target (or at one index
    // without one), so that each frame's bits come from a quantiser near
    // where the second pass will code it.
    if (config.pass == TAVP6ENC_PASS_FIRST) {
        rc.dropping = Dropping::Never;
        if (config.rateControl != TAVP6ENC_RATE_BITRATE) {
            rc.mode = RateMode::ConstantQuantizer;
            rc.quantizer = kFirstPassQuantizer;
        }
    }
    rc.targetBitrate = int64_t{config.bitrateKbps} * 1000;
    rc.rateNumerator = static_cast<uint32_t>(config.frameRateNum);
    rc.rateDenominator = static_cast<uint32_t>(config.frameRateDen);
    rc.pixels = c.codedWidth * c.codedHeight;
    rc.minQuantizer = config.minQuantizer;
    rc.maxQuantizer = config.maxQuantizer;
    rc.keyframeInterval = config.keyframeInterval;
    rc.goldenInterval = kGoldenRefreshInterval;
    rc.complexityHints = true;
    // One index a frame at most: a steadier quantiser costs less than the
    // swings of a quick one (measured on natural clips).
    rc.maxStep = 1;
    for (int q = 0; q < kQuantizerCount; ++q) rc.step[q] = quantizerFor(q).acQuant;
    if (rc.mode == RateMode::TwoPass) {
        rc.clip.frames = c.twoPassFrames;
        rc.clip.weightFrom = c.twoPassWeightFrom;
        rc.clip.count = c.firstPassCount;
        rc.clip.firstPassStep = quantizerFor(kFirstPassQuantizer).acQuant;
        rc.clip.exponent = kAllocationExponent;
    }
    if (config.bufferMs > 0 && rc.mode != RateMode::ConstantQuantizer) {
        const double fill = double(config.maxBitrateKbps > 0 ? config.maxBitrateKbps : config.bitrateKbps) * 1000.0;
        rc.bufferBits = fill * config.bufferMs / 1000.0;
        rc.bufferInitialBits = config.bufferInitialMs > 0 ? fill * config.bufferInitialMs / 1000.0 : 0.75 * rc.bufferBits;
        rc.bufferFillBits = fill * config.frameRateDen / config.frameRateNum;
        // (the constant quality's model is seeded at the buffer's rate)
        if (rc.mode == RateMode::ConstantQuality) rc.targetBitrate = static_cast<int64_t>(fill);
    }
    return RateControl_init(c.rate, rc);
}

// The second pass's plan of the clip from the first pass's statistics: each
// frame's kind and boost as the coding will choose them, and its weight: its
// first-pass bits at a step 2^boost finer.

void planSecondPass(EncoderContext &c) {
    ReferenceHistory history;
    ReferenceHistory_start(history);
    PictureMeasure measures[kMostMeasures];
    for (int32_t i = 0; i < c.firstPassCount; ++i) {
        const int32_t count = std::min(kMostMeasures, c.firstPassCount - i);
        for (int32_t j = 0; j < count; ++j) measures[j] = c.firstPass[i + j].measure;
        const FrameKind kind = chooseReferences(c.referenceSettings, history, measures, count, i == 0);
        ReferenceHistory_advance(history, c.referenceSettings, kind, measures[0]);
        const FirstPassFrame &first = c.firstPass[i];
        // A keyframe where the first pass coded an inter frame costs about
        // what the picture costs alone.
        // (the bits at the first pass's step over those at the reference step)
        double complexity =
            double(std::max<int64_t>(first.bits, 1)) *
            exp2Of(kAllocationExponent * (log2Of(quantizerFor(first.quantizer).acQuant) -
                                          log2Of(quantizerFor(kFirstPassQuantizer).acQuant)));
        if (kind.keyframe && !first.keyframe && first.measure.interCost > 0)
            complexity *= std::min(double(first.measure.intraCost) / double(first.measure.interCost), 64.0);
        c.twoPassFrames[i].complexity = complexity;
        c.twoPassFrames[i].weight = complexity * exp2Of(kAllocationExponent * kind.boost);
        c.twoPassFrames[i].keyframe = kind.keyframe;
        c.twoPassFrames[i].boost = kind.boost;
    }
    // (summed from the end, so that each entry is the sum of the weights
    // from it on, of keyframes and of inter frames)
    double *from = c.twoPassWeightFrom;
    from[2 * c.firstPassCount] = from[2 * c.firstPassCount + 1] = 0.0;
    for (int32_t i = c.firstPassCount - 1; i >= 0; --i) {
        const bool key = c.twoPassFrames[i].keyframe;
        from[2 * i] = from[2 * i + 2] + (key ? c.twoPassFrames[i].weight : 0.0);
        from[2 * i + 1] = from[2 * i + 3] + (key ? 0.0 : c.twoPassFrames[i].weight);
    }
}

bool pictureFits(const EncoderContext &c, const TaVP6EncoderPicture &picture) {
    const int32_t chromaWidth = chromaSize(c.config.width);
    return picture.yStride >= c.config.width && picture.uStride >= chromaWidth && picture.vStride >= chromaWidth;
}

int32_t queuePicture(EncoderContext &c, const TaVP6EncoderPicture &picture, bool forceKeyframe) {
    Lookahead &queue = c.lookahead;
    QueuedPicture &slot = Lookahead_next(queue);
    c.source = slot.picture;
    takePicture(c, picture);
    HalfPicture_fill(slot.half, slot.picture.planes[0], c.stride);
    slot.index = c.picturesTaken;
    slot.forceKeyframe = forceKeyframe;
    // (the second pass has the first's measure)
    if (!c.firstPass || slot.index >= c.firstPassCount)
        measurePicture(c.encoderKernels, slot.half, queue.previous, c.measureSteps, slot.measure);
    else
        slot.measure = c.firstPass[slot.index].measure;
    Lookahead_push(queue);
    ++c.picturesTaken;
    return TAVP6ENC_OK;
}

void unqueuePicture(EncoderContext &c) {
    Lookahead_unpush(c.lookahead);
    --c.picturesTaken;
}

int32_t encodeNextFrame(EncoderContext &c, bool forceKeyframe, FrameOutcome &outcome) {
    outcome = FrameOutcome{};
    QueuedPicture &queued = Lookahead_at(c.lookahead, 0);
    c.source = queued.picture;
    outcome.index = queued.index;
    // What coding changes before the frame is kept: the rate state (on a
    // copy), the models and the vector records.
    RateControl rate = c.rate;
    const tavp6::ProbabilityModels models = c.models;
    const size_t gridBytes = sizeof(MacroblockInfo) * static_cast<size_t>(c.mbCols * c.mbRows);
    std::memcpy(c.savedGrid, c.grid.info, gridBytes);

    const FrameKind kind = chooseFrameKind(c, queued.forceKeyframe || forceKeyframe);
    CodedFrame coded{};
    int32_t status = codeWithRecodes(c, rate, models, kind, coded);
    tavp6::StreamHeader stream{};
    if (status == TAVP6ENC_OK && !coded.plan.drop) status = readBackHeader(c, stream);
    if (status != TAVP6ENC_OK || coded.plan.drop) {
        // Nothing was written: the encoder stays where the decoder is.
        c.models = models;
        std::memcpy(c.grid.info, c.savedGrid, gridBytes);
        if (status != TAVP6ENC_OK) return status;
        // A dropped picture: the decoder keeps the picture before.
        RateControl_frameDone(rate, coded.plan, 0);
        c.rate = rate;
        FrameKind none{};
        ReferenceHistory_advance(c.references, c.referenceSettings, none, queued.measure);
        outcome.dropped = true;
    } else {
        commitFrame(c, rate, kind, coded, stream);
        ReferenceHistory_advance(c.references, c.referenceSettings, kind, queued.measure);
        if (c.config.pass == TAVP6ENC_PASS_FIRST) recordFirstPass(c, kind, coded, queued.measure);
        outcome.frame = c.config.pass != TAVP6ENC_PASS_FIRST;
        outcome.keyframe = kind.keyframe;
        outcome.golden = coded.settings.goldenRefresh;
        outcome.quantizer = coded.plan.quantizer;
    }
    ++c.frameIndex;
    Lookahead_pop(c.lookahead);
    return TAVP6ENC_OK;
}

void skipNextFrame(EncoderContext &c) {
    // (as a dropped picture: the decoder keeps the picture before)
    FramePlan dropped;
    dropped.drop = true;
    RateControl_frameDone(c.rate, dropped, 0);
    const FrameKind none{};
    ReferenceHistory_advance(c.references, c.referenceSettings, none, Lookahead_at(c.lookahead, 0).measure);
    ++c.frameIndex;
    Lookahead_pop(c.lookahead);
}

} // namespace tavp6enc
