// SPDX-License-Identifier: BSD-2-Clause
// Alpha through the library: each packet is the record FLV codec 5 stores
// (the colour frame's size in 3 bytes, the colour frame, the alpha frame),
// each frame decodes to the encoder's reconstruction of its plane, the
// opacity has a keyframe wherever the picture has one, and the two streams
// are exactly those of two encoders splitting the bitrate as the
// configuration says; the configuration's alpha fields are checked.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/synthetic_clip.h"
#include "tavp6/tavp6.h"
#include "tavp6/tavp6enc.h"

namespace {

using tavp6::test::ClipSettings;
using tavp6::test::SyntheticPicture;
using Bytes = std::vector<uint8_t>;

TaVP6EncoderConfig configFor(const ClipSettings &clip) {
    TaVP6EncoderConfig config;
    config.size = sizeof config;
    EXPECT_EQ(TaVP6Encoder_defaultConfig(&config), 0);
    config.width = clip.width;
    config.height = clip.height;
    return config;
}

// A disc that moves right, and after frame `cutAt` a ramp: the opacity
// changes at another frame than the picture does.
Bytes opacityFrame(int32_t width, int32_t height, int32_t frame, int32_t cutAt) {
    Bytes plane(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const double dx = x - width / 3.0 - 2 * frame, dy = y - height / 2.0;
            const bool inside = dx * dx + dy * dy < height * height / 9.0;
            plane[size_t(y) * width + x] = frame >= cutAt ? uint8_t((x * 255) / width) : inside ? 255 : 0;
        }
    return plane;
}

bool isKeyframe(const uint8_t *frame, size_t size) { return size > 0 && (frame[0] & 0x80) == 0; }

// The displayed samples of one plane.
Bytes planeOf(const uint8_t *plane, int32_t stride, int32_t width, int32_t height) {
    Bytes samples;
    for (int32_t y = 0; y < height; ++y)
        samples.insert(samples.end(), plane + ptrdiff_t(y) * stride, plane + ptrdiff_t(y) * stride + width);
    return samples;
}

// One decoded frame: its planes (luma only for the opacity), or empty.
Bytes decoded(TaVP6DecoderHandle decoder, const uint8_t *frame, size_t size, uint8_t extra, bool lumaOnly) {
    TaVP6PictureInfo info;
    if (TaVP6Decoder_decode(decoder, &info, frame, int32_t(size), &extra, 1) != 0) return {};
    TaVP6Planes p;
    if (TaVP6PictureInfo_planes(&info, 0, &p) != 0) return {};
    Bytes samples = planeOf(p.y, p.yStep, p.width, p.height);
    if (!lumaOnly) {
        const int32_t cw = (p.width + 1) / 2, ch = (p.height + 1) / 2;
        const Bytes u = planeOf(p.u, p.uvStep, cw, ch), v = planeOf(p.v, p.uvStep, cw, ch);
        samples.insert(samples.end(), u.begin(), u.end());
        samples.insert(samples.end(), v.begin(), v.end());
    }
    return samples;
}

struct Streams {
    std::vector<Bytes> colour, opacity;
};

// The clip through one encoder with alpha; each packet split at its record's
// colour size, and each frame checked against the decoders and the
// reconstruction.
Streams encodeWithAlpha(const TaVP6EncoderConfig &config, const ClipSettings &clip, int32_t frames,
                        int32_t opacityCutAt, int32_t forcedKeyframe = -1) {
    Streams streams;
    const char *reason = nullptr;
    TaVP6EncoderHandle encoder = TaVP6Encoder_create(&config, &reason);
    EXPECT_NE(encoder, nullptr) << (reason ? reason : "");
    if (!encoder) return streams;
    TaVP6DecoderHandle colourDecoder = TaVP6Decoder_create(), opacityDecoder = TaVP6Decoder_create();
    const int32_t cw = (clip.width + 1) / 2, ch = (clip.height + 1) / 2;
    for (int32_t i = 0; i < frames; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const SyntheticPicture p = tavp6::test::syntheticFrame(clip, i);
        const Bytes alpha = opacityFrame(clip.width, clip.height, i, opacityCutAt);
        const TaVP6EncoderAlphaPicture in{{p.y.data(), p.u.data(), p.v.data(), p.width, cw, cw},
                                          alpha.data(),
                                          clip.width};
        TaVP6EncoderPacket packet;
        const int32_t flags = i == forcedKeyframe ? TAVP6ENC_FORCE_KEYFRAME : 0;
        EXPECT_EQ(TaVP6Encoder_encode(encoder, &in.picture, flags, &packet), 0);
        EXPECT_EQ(packet.index, i);
        EXPECT_GE(packet.size, 3);
        const size_t colourSize = size_t(packet.data[0]) << 16 | size_t(packet.data[1]) << 8 | packet.data[2];
        EXPECT_LT(3 + colourSize, size_t(packet.size));
        const uint8_t *colour = packet.data + 3, *opacity = colour + colourSize;
        const size_t opacitySize = size_t(packet.size) - 3 - colourSize;
        streams.colour.emplace_back(colour, colour + colourSize);
        streams.opacity.emplace_back(opacity, opacity + opacitySize);
        EXPECT_EQ(packet.keyframe, isKeyframe(colour, colourSize) ? 1 : 0);
        if (packet.keyframe) {
            EXPECT_TRUE(isKeyframe(opacity, opacitySize)) << "the opacity has no keyframe where the picture has one";
        }
        TaVP6EncoderAlphaPicture out{};
        EXPECT_EQ(TaVP6Encoder_getReconstruction(encoder, &out.picture), 0);
        Bytes reconstruction = planeOf(out.picture.y, out.picture.yStride, clip.width, clip.height);
        for (const auto &[plane, stride] : {std::pair{out.picture.u, out.picture.uStride},
                                            std::pair{out.picture.v, out.picture.vStride}}) {
            const Bytes samples = planeOf(plane, stride, cw, ch);
            reconstruction.insert(reconstruction.end(), samples.begin(), samples.end());
        }
        if (out.alpha == nullptr) {
            ADD_FAILURE() << "no opacity in the reconstruction";
            break;
        }
        EXPECT_TRUE(decoded(colourDecoder, colour, colourSize, packet.extra, false) == reconstruction);
        EXPECT_TRUE(decoded(opacityDecoder, opacity, opacitySize, packet.extra, true) ==
                    planeOf(out.alpha, out.alphaStride, clip.width, clip.height));
    }
    EXPECT_EQ(TaVP6Encoder_flush(encoder, nullptr), TAVP6ENC_ERROR_ARGUMENT);
    TaVP6EncoderPacket last;
    EXPECT_EQ(TaVP6Encoder_flush(encoder, &last), TAVP6ENC_DONE);
    TaVP6Decoder_free(colourDecoder);
    TaVP6Decoder_free(opacityDecoder);
    TaVP6Encoder_free(encoder);
    return streams;
}

// One stream alone, keyframes forced where `keyframes` says.
std::vector<Bytes> encodeAlone(TaVP6EncoderConfig config, const ClipSettings &clip, int32_t frames, bool opacity,
                               int32_t opacityCutAt, const std::vector<bool> &keyframes) {
    config.alpha = 0;
    std::vector<Bytes> packets;
    TaVP6EncoderHandle encoder = TaVP6Encoder_create(&config, nullptr);
    EXPECT_NE(encoder, nullptr);
    if (!encoder) return packets;
    const int32_t cw = (clip.width + 1) / 2;
    const Bytes grey(size_t(cw) * size_t((clip.height + 1) / 2), 128);
    for (int32_t i = 0; i < frames; ++i) {
        const SyntheticPicture p = tavp6::test::syntheticFrame(clip, i);
        const Bytes alpha = opacityFrame(clip.width, clip.height, i, opacityCutAt);
        const TaVP6EncoderPicture in = opacity
                                           ? TaVP6EncoderPicture{alpha.data(), grey.data(), grey.data(), clip.width, cw, cw}
                                           : TaVP6EncoderPicture{p.y.data(), p.u.data(), p.v.data(), p.width, cw, cw};
        TaVP6EncoderPacket packet;
        EXPECT_EQ(TaVP6Encoder_encode(encoder, &in, keyframes[size_t(i)] ? TAVP6ENC_FORCE_KEYFRAME : 0, &packet), 0);
        packets.emplace_back(packet.data, packet.data + packet.size);
    }
    TaVP6Encoder_free(encoder);
    return packets;
}

TEST(EncoderAlpha, PacketsHoldBothFramesAndEachDecodesToItsReconstruction) {
    ClipSettings moving;
    moving.width = 64;
    moving.height = 48;
    moving.panX = 3;
    moving.cutAt = 5; // a scene cut in the picture: a keyframe of both
    ClipSettings odd = moving;
    odd.width = 37;
    odd.height = 21;
    const struct {
        const char *name;
        ClipSettings clip;
        void (*configure)(TaVP6EncoderConfig &);
        int32_t forcedKeyframe;
    } cases[] = {
        {"bitrate, a forced keyframe", moving, [](TaVP6EncoderConfig &c) { c.bitrateKbps = 400; }, 3},
        {"quantizer, odd size, two threads, a forced keyframe", odd,
         [](TaVP6EncoderConfig &c) {
             c.rateControl = TAVP6ENC_RATE_QUANTIZER;
             c.quantizer = 30;
             c.threads = 2;
         },
         3},
        {"simple profile, Huffman, fast", moving,
         [](TaVP6EncoderConfig &c) {
             c.profile = TAVP6ENC_PROFILE_SIMPLE;
             c.interpolation = TAVP6ENC_FILTER_BILINEAR;
             c.edgeFilter = 1;
             c.coefficientCoding = TAVP6ENC_CODING_HUFFMAN;
             c.preset = TAVP6ENC_PRESET_FAST;
         },
         -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TaVP6EncoderConfig config = configFor(c.clip);
        config.frameRateNum = 2; // a scene cut comes later than a second after the first keyframe
        c.configure(config);
        config.alpha = 1;
        const Streams streams = encodeWithAlpha(config, c.clip, 8, 7, c.forcedKeyframe);
        ASSERT_EQ(streams.colour.size(), 8u);
        int keyframes = 0;
        for (const Bytes &frame : streams.colour) keyframes += isKeyframe(frame.data(), frame.size());
        EXPECT_GE(keyframes, 2) << "no keyframe but the first";
    }
}

// The colour stream is that of an encoder of the colour alone at the rest of
// the bitrate, the opacity that of one at its share with the colour's
// keyframes forced: 400 kbit/s at 20 percent is 320 and 80, at 5 percent
// 380 and 20.
TEST(EncoderAlpha, TheStreamsSplitTheBitrateAsConfigured) {
    ClipSettings clip;
    clip.width = 48;
    clip.height = 32;
    clip.panX = 2;
    clip.cutAt = 4;
    constexpr int32_t kFrames = 7;
    for (const int32_t percent : {20, 5}) {
        SCOPED_TRACE(std::to_string(percent) + " percent");
        TaVP6EncoderConfig config = configFor(clip);
        config.bitrateKbps = 400;
        config.alpha = 1;
        if (percent != 20) config.alphaBitratePercent = percent;
        const Streams streams = encodeWithAlpha(config, clip, kFrames, 3);
        ASSERT_EQ(streams.colour.size(), size_t(kFrames));
        std::vector<bool> keyframes;
        for (const Bytes &frame : streams.colour) keyframes.push_back(isKeyframe(frame.data(), frame.size()));
        TaVP6EncoderConfig colour = config, opacity = config;
        colour.bitrateKbps = 400 - 400 * percent / 100;
        opacity.bitrateKbps = 400 * percent / 100;
        EXPECT_TRUE(encodeAlone(colour, clip, kFrames, false, 3, std::vector<bool>(kFrames, false)) ==
                    streams.colour);
        EXPECT_TRUE(encodeAlone(opacity, clip, kFrames, true, 3, keyframes) == streams.opacity);
    }
}

TEST(EncoderAlpha, TheConfigurationAndThePictureAreChecked) {
    TaVP6EncoderConfig config;
    config.size = sizeof config;
    ASSERT_EQ(TaVP6Encoder_defaultConfig(&config), 0);
    EXPECT_EQ(config.alpha, 0);
    EXPECT_EQ(config.alphaBitratePercent, 20);
    for (const auto &[alpha, percent, refused] : {std::tuple{2, 20, "alpha"}, std::tuple{1, 0, "alphaBitratePercent"},
                                                  std::tuple{1, 91, "alphaBitratePercent"}}) {
        TaVP6EncoderConfig c = config;
        c.alpha = alpha;
        c.alphaBitratePercent = percent;
        const char *reason = nullptr;
        EXPECT_EQ(TaVP6Encoder_create(&c, &reason), nullptr);
        ASSERT_NE(reason, nullptr);
        EXPECT_NE(std::string(reason).find(refused), std::string::npos) << reason;
    }
    // Without alpha the share is not looked at.
    TaVP6EncoderConfig colourOnly = config;
    colourOnly.alphaBitratePercent = 0;
    TaVP6EncoderHandle e = TaVP6Encoder_create(&colourOnly, nullptr);
    EXPECT_NE(e, nullptr);
    TaVP6Encoder_free(e);

    // A host of the header before alpha: its size ends at cpuMask, and
    // whatever lies after it in memory is not read.
    struct EarlierConfig {
        TaVP6EncoderConfig config;
    } earlier;
    std::memset(&earlier, 0x55, sizeof earlier);
    earlier.config.size = offsetof(TaVP6EncoderConfig, alpha);
    ASSERT_EQ(TaVP6Encoder_defaultConfig(&earlier.config), 0);
    EXPECT_EQ(earlier.config.alpha, 0x55555555);
    earlier.config.width = 16;
    earlier.config.height = 16;
    e = TaVP6Encoder_create(&earlier.config, nullptr);
    ASSERT_NE(e, nullptr);
    uint8_t y[16 * 16] = {}, uv[8 * 8] = {};
    const TaVP6EncoderPicture picture{y, uv, uv, 16, 8, 8};
    TaVP6EncoderPacket packet;
    ASSERT_EQ(TaVP6Encoder_encode(e, &picture, 0, &packet), 0);
    EXPECT_EQ(packet.data[0] & 0x80, 0); // a colour keyframe, no record
    TaVP6Encoder_free(e);

    // With alpha the opacity plane must be there and hold the width.
    config.width = 16;
    config.height = 16;
    config.alpha = 1;
    e = TaVP6Encoder_create(&config, nullptr);
    ASSERT_NE(e, nullptr);
    TaVP6EncoderAlphaPicture withAlpha{picture, nullptr, 16};
    EXPECT_EQ(TaVP6Encoder_encode(e, &withAlpha.picture, 0, &packet), TAVP6ENC_ERROR_ARGUMENT);
    withAlpha.alpha = y;
    withAlpha.alphaStride = 15;
    EXPECT_EQ(TaVP6Encoder_encode(e, &withAlpha.picture, 0, &packet), TAVP6ENC_ERROR_ARGUMENT);
    TaVP6EncoderAlphaPicture out{};
    EXPECT_EQ(TaVP6Encoder_getReconstruction(e, &out.picture), TAVP6ENC_ERROR_ARGUMENT); // nothing coded yet
    withAlpha.alphaStride = 16;
    EXPECT_EQ(TaVP6Encoder_encode(e, &withAlpha.picture, 0, &packet), 0);
    EXPECT_EQ(packet.keyframe, 1);
    EXPECT_EQ(TaVP6Encoder_getReconstruction(e, &out.picture), 0);
    EXPECT_NE(out.alpha, nullptr);
    TaVP6Encoder_free(e);
}

} // namespace
