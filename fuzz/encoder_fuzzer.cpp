// SPDX-License-Identifier: BSD-2-Clause
// libFuzzer target: the input chooses an encoder configuration (size, profile,
// filters, partitions, coding, rate, preset, keyframes) and a few pictures
// (a texture cut at a moving offset, so that motion search has something to
// find), with or without an opacity (the texture cut where the picture is
// not).  Every packet must decode with the decoder library to exactly the
// encoder's reconstruction: with alpha, each frame of its record to its own.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tavp6/tavp6.h"
#include "tavp6/tavp6enc.h"

namespace {

// Input bytes taken in order; past the end they read as zero.
struct Input {
    const uint8_t *data;
    size_t size;
    // After the settings are read, this position also marks where the texture bytes begin.
    size_t at = 0;
    uint32_t next() { return at < size ? data[at++] : 0u; }
};

// Setup failures pass -1 as the frame. The abort lets libFuzzer keep the input, and it is why the
// checks below need no cleanup.
[[noreturn]] void fail(const char *what, int64_t frame) {
    std::fprintf(stderr, "encoder fuzzer: frame %lld: %s\n", static_cast<long long>(frame), what);
    std::abort();
}

// Only the first w samples of each row count, so the two planes may differ in stride and padding.
bool samePlane(const uint8_t *a, int32_t aStride, const uint8_t *b, int32_t bStride, int32_t w, int32_t h) {
    for (int32_t y = 0; y < h; ++y)
        if (std::memcmp(a + static_cast<std::ptrdiff_t>(y) * aStride, b + static_cast<std::ptrdiff_t>(y) * bStride,
                        static_cast<size_t>(w)) != 0)
            return false;
    return true;
}

} // namespace

// The first six bytes set width, height, coding, rate, frames and motion in that order, and the
// rest becomes texture. Changing the order of the reads changes what every saved input means.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in{data, size};
    TaVP6EncoderConfig config;
    config.size = sizeof(config);
    // The defaults come first, so that fields not set below still hold valid values.
    if (TaVP6Encoder_defaultConfig(&config) != TAVP6ENC_OK) fail("no defaults", -1);
    config.width = 1 + static_cast<int32_t>(in.next() % 72);
    config.height = 1 + static_cast<int32_t>(in.next() % 72);
    const uint32_t coding = in.next();
    config.profile = coding & 1 ? TAVP6ENC_PROFILE_ADVANCED : TAVP6ENC_PROFILE_SIMPLE;
    // The simple profile is held to the bilinear filter and, below, to the edge filter being on.
    // For the advanced one, the remainder uses all seven upper bits: coding 0x3B gives 29 % 3 = 2,
    // with the edge filter, two partitions, Huffman coding and preset 0.
    config.interpolation = config.profile == TAVP6ENC_PROFILE_SIMPLE ? TAVP6ENC_FILTER_BILINEAR
                                                                     : static_cast<int32_t>((coding >> 1) % 3);
    config.edgeFilter = config.profile == TAVP6ENC_PROFILE_SIMPLE || (coding & 8) != 0;
    config.partitions = coding & 16 ? 2 : 1;
    // Huffman coding is chosen only with two partitions; with one, bit 5 is ignored.
    config.coefficientCoding = config.partitions == 2 && (coding & 32) ? TAVP6ENC_CODING_HUFFMAN : TAVP6ENC_CODING_BOOL;
    config.preset = static_cast<int32_t>((coding >> 6) & 3);
    const uint32_t rate = in.next();
    if (rate & 1) {
        config.rateControl = TAVP6ENC_RATE_QUANTIZER;
        config.quantizer = static_cast<int32_t>((rate >> 1) % 64);
    } else {
        config.rateControl = TAVP6ENC_RATE_BITRATE;
        // The result runs from 1 to 2033; a rate byte of 200 gives 1 + 100 * 16 = 1601.
        config.bitrateKbps = 1 + static_cast<int32_t>(rate >> 1) * 16;
    }
    const uint32_t frames = in.next();
    // One byte serves several settings: 0x5A gives interval 5, scene cuts on, 3 frames and,
    // further down, an alpha share of 1 + 90 % 90 = 1.
    config.keyframeInterval = static_cast<int32_t>(frames >> 4);
    config.sceneCutKeyframes = (frames & 8) != 0;
    const int32_t frameCount = 1 + static_cast<int32_t>(frames & 7);
    const uint32_t motion = in.next();
    const int32_t dx = static_cast<int32_t>(motion & 7) - 3, dy = static_cast<int32_t>((motion >> 3) & 7) - 3;
    config.alpha = (motion & 64) != 0;
    config.alphaBitratePercent = 1 + static_cast<int32_t>(frames % 90);

    const char *reason = nullptr;
    TaVP6EncoderHandle encoder = TaVP6Encoder_create(&config, &reason);
    // Every configuration built above is meant to be valid, so a refusal counts as a failure.
    if (!encoder) fail(reason ? reason : "create gave no reason", -1);
    // The opacity is a frame sequence of its own, so it needs a decoder whose references the
    // colour frames do not touch.
    TaVP6DecoderHandle decoder = TaVP6Decoder_create(), alphaDecoder = TaVP6Decoder_create();
    if (!decoder || !alphaDecoder) fail("no decoder", -1);

    // The texture: what is left of the input, repeated, 32 samples wider and
    // taller than the picture on each plane.
    const int32_t w = config.width, h = config.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    const int32_t tw = w + 32, th = h + 32;
    // Chroma planes take half the width and height, rounded down, so both fit in the half added to
    // the luma size.
    std::vector<uint8_t> texture(static_cast<size_t>(tw) * th * 3 / 2 + 1);
    const size_t rest = in.at < size ? size - in.at : 0;
    // With no bytes left, the texture is a ramp that repeats every 256 samples.
    for (size_t i = 0; i < texture.size(); ++i) texture[i] = rest ? data[in.at + i % rest] : static_cast<uint8_t>(i);
    const uint8_t *ty = texture.data();
    const uint8_t *tu = ty + static_cast<size_t>(tw) * th;
    const uint8_t *tv = tu + static_cast<size_t>(tw / 2) * (th / 2);

    for (int32_t f = 0; f < frameCount; ++f) {
        // The offset wraps within the texture's margin.
        const int32_t ox = ((16 + dx * f) % 16 + 16) % 16, oy = ((16 + dy * f) % 16 + 16) % 16;
        TaVP6EncoderAlphaPicture withAlpha;
        // Only this picture's address goes to the encoder, so it must remain the member inside
        // withAlpha for the opacity to be reachable.
        TaVP6EncoderPicture &picture = withAlpha.picture;
        // Both offsets stay within 0 to 15, and the opacity moves against the picture. With dx =
        // -3 at frame 6, ox is 14 and the opacity starts at column 1.
        withAlpha.alpha = ty + (15 - oy) * tw + (15 - ox);
        withAlpha.alphaStride = tw;
        picture.y = ty + oy * tw + ox;
        picture.u = tu + (oy / 2) * (tw / 2) + ox / 2;
        picture.v = tv + (oy / 2) * (tw / 2) + ox / 2;
        picture.yStride = tw;
        picture.uStride = picture.vStride = tw / 2;
        // An empty input never reaches the remainder by zero: it reads the frames byte as 0, which
        // gives a single frame, and f > 0 fails first.
        const int32_t flags = f > 0 && (data[f % size] & 64) ? TAVP6ENC_FORCE_KEYFRAME : 0;
        TaVP6EncoderPacket packet;
        if (TaVP6Encoder_encode(encoder, &picture, flags, &packet) != TAVP6ENC_OK) fail("encode failed", f);
        // Each call must return its own picture's packet at once, with no delay.
        if (packet.index != f || packet.size <= 0) fail("a packet out of order or empty", f);
        if ((flags || f == 0) && !packet.keyframe) fail("a forced keyframe was not coded as one", f);
        // With alpha: the colour frame's size in 3 bytes, the colour frame, the alpha frame.
        const uint8_t *colour = packet.data;
        int32_t colourSize = packet.size;
        if (config.alpha) {
            colourSize = packet.size < 3 ? -1 : packet.data[0] << 16 | packet.data[1] << 8 | packet.data[2];
            // Both frames need at least one byte. Size bytes 0, 1, 2 mean 258, so the record must
            // hold 262 or more; a record too short for its size field arrives here as -1.
            if (colourSize < 1 || 3 + colourSize >= packet.size) fail("a record without both frames", f);
            colour += 3;
        }
        TaVP6PictureInfo info;
        const int32_t status = TaVP6Decoder_decode(decoder, &info, colour, colourSize, &packet.extra, 1);
        if (status != 0) fail("the decoder refused a packet", f);
        if (info.displayWidth != w || info.displayHeight != h) fail("the decoded size differs", f);
        TaVP6Planes planes;
        if (TaVP6PictureInfo_planes(&info, 0, &planes) != 0) fail("no planes", f);
        TaVP6EncoderAlphaPicture reconstruction;
        const TaVP6EncoderPicture &recon = reconstruction.picture;
        if (TaVP6Encoder_getReconstruction(encoder, &reconstruction.picture) != TAVP6ENC_OK)
            fail("no reconstruction", f);
        // Chroma uses the rounded-up halves, so the last column and row of an odd-sized picture
        // are compared too.
        if (!samePlane(planes.y, planes.yStep, recon.y, recon.yStride, w, h) ||
            !samePlane(planes.u, planes.uvStep, recon.u, recon.uStride, cw, ch) ||
            !samePlane(planes.v, planes.uvStep, recon.v, recon.vStride, cw, ch))
            fail("the decoded picture differs from the reconstruction", f);
        if (!config.alpha)
            continue;
        const uint8_t *opacity = colour + colourSize;
        // A set top bit in the first byte marks a frame that is not a keyframe. An opacity
        // keyframe without a colour one is accepted.
        if (packet.keyframe && (opacity[0] & 0x80) != 0)
            fail("the opacity has no keyframe where the picture has one", f);
        // This overwrites info and planes, so it has to follow the colour comparison.
        if (TaVP6Decoder_decode(alphaDecoder, &info, opacity, packet.size - 3 - colourSize, &packet.extra, 1) != 0 ||
            TaVP6PictureInfo_planes(&info, 0, &planes) != 0)
            fail("the decoder refused an alpha frame", f);
        // The opacity travels as luma, so the chroma of the alpha frame is not compared.
        if (!samePlane(planes.y, planes.yStep, reconstruction.alpha, reconstruction.alphaStride, w, h))
            fail("the decoded opacity differs from the reconstruction", f);
    }
    TaVP6EncoderPacket packet;
    // Since every encode call gave its packet, nothing may be waiting here.
    if (TaVP6Encoder_flush(encoder, &packet) != TAVP6ENC_DONE) fail("flush left a packet", frameCount);
    TaVP6Encoder_free(encoder);
    TaVP6Decoder_free(decoder);
    TaVP6Decoder_free(alphaDecoder);
    return 0;
}
