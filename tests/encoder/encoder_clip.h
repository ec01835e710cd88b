// SPDX-License-Identifier: BSD-2-Clause
// A synthetic clip through the encoder, for the tests that compare the bytes
// of two ways of coding it (threads, processor masks).
#pragma once

#include <utility>
#include <vector>

#include "support/synthetic_clip.h"
#include "tavp6/tavp6enc.h"

namespace tavp6::test {

// The packets of a clip, each followed by the reconstruction of its picture.
using Coded = std::vector<std::vector<uint8_t>>;

// The default configuration at 300 kbit/s changed by `configure`, then given
// `threads`; empty when the encoder is refused.
template <typename Configure>
Coded encodeClip(const ClipSettings &clip, int32_t frames, int32_t threads, Configure configure) {
    TaVP6EncoderConfig config;
    config.size = sizeof(config);
    TaVP6Encoder_defaultConfig(&config);
    config.width = clip.width;
    config.height = clip.height;
    config.bitrateKbps = 300;
    configure(config);
    config.threads = threads;
    Coded coded;
    TaVP6EncoderHandle e = TaVP6Encoder_create(&config, nullptr);
    if (!e) return coded;
    // Each frame (the lag gives them later, the flush the last) with the
    // reconstruction after it.
    const auto take = [&](const TaVP6EncoderPacket &packet) {
        if (packet.size == 0) return true;
        coded.emplace_back(packet.data, packet.data + packet.size);
        TaVP6EncoderPicture out;
        if (TaVP6Encoder_getReconstruction(e, &out) != 0) return false;
        std::vector<uint8_t> samples;
        const int32_t cw = (clip.width + 1) / 2, ch = (clip.height + 1) / 2;
        for (int32_t y = 0; y < clip.height; ++y) samples.insert(samples.end(), out.y + y * out.yStride,
                                                                 out.y + y * out.yStride + clip.width);
        for (int32_t y = 0; y < ch; ++y) {
            samples.insert(samples.end(), out.u + y * out.uStride, out.u + y * out.uStride + cw);
            samples.insert(samples.end(), out.v + y * out.vStride, out.v + y * out.vStride + cw);
        }
        coded.push_back(std::move(samples));
        return true;
    };
    for (int32_t i = 0; i < frames; ++i) {
        const SyntheticPicture p = syntheticFrame(clip, i);
        const int32_t cw = (p.width + 1) / 2;
        const TaVP6EncoderPicture in{p.y.data(), p.u.data(), p.v.data(), p.width, cw, cw};
        TaVP6EncoderPacket packet;
        if (TaVP6Encoder_encode(e, &in, 0, &packet) != 0 || !take(packet)) break;
    }
    TaVP6EncoderPacket packet;
    while (TaVP6Encoder_flush(e, &packet) == 0 && take(packet)) {}
    TaVP6Encoder_free(e);
    return coded;
}

struct ClipCase {
    const char *name;
    void (*configure)(TaVP6EncoderConfig &);
    ClipSettings clip;
    int32_t frames;
};

inline ClipSettings clipOf(int32_t width, int32_t height, int32_t panX, int32_t panY) {
    ClipSettings c;
    c.width = width;
    c.height = height;
    c.panX = panX;
    c.panY = panY;
    return c;
}

// Configurations and clips whose streams take every path of the analysis
// (the threads test reads every mode and a golden refresh from them).
inline std::vector<ClipCase> everyPathClips() {
    ClipSettings returning = clipOf(128, 64, 0, 0);
    returning.cutAt = 2;
    returning.returnAt = 4;
    return {
        {"best: four vectors, golden modes, all candidates coded",
         [](TaVP6EncoderConfig &c) { c.preset = TAVP6ENC_PRESET_BEST; }, clipOf(256, 96, 5, -3), 5},
        {"good, Huffman, edge filter", [](TaVP6EncoderConfig &c) {
             c.coefficientCoding = TAVP6ENC_CODING_HUFFMAN;
             c.edgeFilter = 1;
         }, clipOf(192, 80, -7, 2), 5},
        {"good, one partition, four-tap filter, fixed quantiser", [](TaVP6EncoderConfig &c) {
             c.partitions = 1;
             c.interpolation = TAVP6ENC_FILTER_FOURTAP;
             c.rateControl = TAVP6ENC_RATE_QUANTIZER;
             c.quantizer = 50;
         }, clipOf(160, 64, 4, 4), 4},
        {"fast, simple profile", [](TaVP6EncoderConfig &c) {
             c.preset = TAVP6ENC_PRESET_FAST;
             c.profile = TAVP6ENC_PROFILE_SIMPLE;
             c.interpolation = TAVP6ENC_FILTER_BILINEAR;
             c.edgeFilter = 1;
         }, clipOf(208, 64, 9, -5), 4},
        {"fastest, Huffman", [](TaVP6EncoderConfig &c) {
             c.preset = TAVP6ENC_PRESET_FASTEST;
             c.coefficientCoding = TAVP6ENC_CODING_HUFFMAN;
         }, clipOf(112, 80, 3, 1), 4},
        {"a still scene that comes back: golden modes", [](TaVP6EncoderConfig &c) { c.sceneCutKeyframes = 0; },
         returning, 6},
        {"golden refresh, keyframe interval", [](TaVP6EncoderConfig &c) {
             c.bitrateKbps = 200;
             c.keyframeInterval = 20;
         }, clipOf(48, 32, 3, 1), 22},
        {"one and two macroblocks wide", [](TaVP6EncoderConfig &) {}, clipOf(16, 80, 2, 3), 3},
        {"odd size, two columns", [](TaVP6EncoderConfig &) {}, clipOf(31, 47, -2, 3), 3},
    };
}

} // namespace tavp6::test
