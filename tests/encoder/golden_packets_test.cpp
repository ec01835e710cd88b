// SPDX-License-Identifier: BSD-2-Clause
// The encoder's packets and reconstructions for a table of settings, pinned
// by hash, with every processor form and with the portable ones. The pictures are made with integer arithmetic only, so a build on
// another compiler or processor (or a change of code that should not change
// the output) that writes other bytes fails here. When a change is meant to
// change the packets, the failure prints the new hashes to put in the table.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "tavp6/tavp6enc.h"

namespace {

// The planes are packed without padding, so the strides are width for y and (width + 1) / 2 for u
// and v; a 37x29 picture has chroma planes of 19x15.
struct Picture {
    int32_t width, height;
    std::vector<uint8_t> y, u, v;
};

// A hash in wrapping unsigned arithmetic, which the language defines alike everywhere; signed
// products here could overflow. Zero maps to zero.
uint32_t mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// A backdrop of smooth value noise (cells of 16 samples, bilinear between
// hashed corners, plus a finer layer), in sixteenths of a sample.
int32_t backdrop(int32_t x16, int32_t y16, uint32_t scene) {
    int32_t value = 0;
    for (int32_t layer = 0; layer < 2; ++layer) {
        const int32_t shift = layer == 0 ? 8 : 6; // cells of 16 and 4 samples
        // The high bits select the cell and the low bits the place inside it: x16 = 331 gives cell
        // 1, offset 75 in the coarse layer and cell 5, offset 11 in the fine one.
        const int32_t cx = x16 >> shift, cy = y16 >> shift;
        const int32_t fx = x16 & ((1 << shift) - 1), fy = y16 & ((1 << shift) - 1);
        const auto corner = [&](int32_t i, int32_t j) {
            // The factors are multiplied as unsigned so that large products wrap. Scene and layer
            // enter the hash, so the same cell gets unrelated corners in another scene or layer.
            return static_cast<int32_t>(mix(static_cast<uint32_t>(i) * 73856093u ^ static_cast<uint32_t>(j) * 19349663u ^
                                            (scene + 1u) * 83492791u ^ static_cast<uint32_t>(layer)) & 255);
        };
        // The two weights of each blend add up to 1 << shift, so after both directions the sum is
        // scaled by 1 << (2 * shift). The largest, 255 * 65536, still fits in 32 bits.
        const int32_t top = corner(cx, cy) * ((1 << shift) - fx) + corner(cx + 1, cy) * fx;
        const int32_t bottom = corner(cx, cy + 1) * ((1 << shift) - fx) + corner(cx + 1, cy + 1) * fx;
        const int32_t v = (top * ((1 << shift) - fy) + bottom * fy) >> (2 * shift);
        // The coarse layer gives at most 191 and the fine one at most 63, so the result stays
        // within 0..254.
        value += layer == 0 ? v * 3 / 4 : v / 4;
    }
    return value;
}

uint8_t clampByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// A panning camera over the backdrop, a square moving on its own, a little
// noise, and a cut to another scene at frame cutAt.
Picture picture(int32_t width, int32_t height, int32_t frame, int32_t cutAt) {
    Picture p{width, height, {}, {}, {}};
    // A negative cutAt means no cut; with cutAt 5, frame 5 is the first of the new scene.
    const uint32_t scene = cutAt >= 0 && frame >= cutAt ? 1 : 0;
    const int32_t cw = (width + 1) / 2, ch = (height + 1) / 2;
    p.y.resize(static_cast<size_t>(width) * height);
    p.u.resize(static_cast<size_t>(cw) * ch);
    p.v.resize(p.u.size());
    // The square moves 3 right and 2 down per frame while the backdrop drifts the other way by
    // fractions of a sample. It may leave a small picture (at height 32 it is gone from frame 13),
    // which the bounds test per sample handles without clipping.
    const int32_t squareX = 4 + frame * 3, squareY = 6 + frame * 2;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            int32_t s = backdrop(x * 16 + frame * 11, y * 16 + frame * 5, scene);
            // A ramp from 230 at the left edge down to 186 at the right, which hides the backdrop.
            if (x >= squareX && x < squareX + 12 && y >= squareY && y < squareY + 10) s = 230 - (x - squareX) * 4;
            // Noise of -2..2 that changes with the frame number, so even a still area differs
            // between frames. It can take the sum to -2 or 256, hence the clamp.
            s += static_cast<int32_t>(mix(static_cast<uint32_t>(frame * 7919 + y * width + x)) % 5) - 2;
            p.y[static_cast<size_t>(y) * width + x] = clampByte(s);
        }
    for (int32_t y = 0; y < ch; ++y)
        for (int32_t x = 0; x < cw; ++x) {
            // A chroma step spans two luma samples, so x advances by 32 sixteenths while the pan
            // stays the same as in luma, keeping the planes aligned. Scene + 7 draws a pattern
            // that is not a copy of the luma.
            const int32_t b = backdrop(x * 32 + frame * 11, y * 32 + frame * 5, scene + 7);
            // One backdrop value drives both planes in opposite directions: u lies in 96..223 and
            // v in 92..176.
            p.u[static_cast<size_t>(y) * cw + x] = clampByte(96 + b / 2);
            p.v[static_cast<size_t>(y) * cw + x] = clampByte(176 - b / 3);
        }
    return p;
}

struct Hashes {
    uint64_t packets, reconstructions;
};

// One FNV-1a step per byte. The state carries over between calls, so the order of the bytes
// matters but not how they are divided into calls.
void fnv(uint64_t &h, const uint8_t *data, size_t size) {
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 0x100000001b3ull;
}

// The table fills this by position, so a new or moved field must be matched in each entry.
struct Case {
    const char *name;
    int32_t width, height, frames, cutAt;
    int32_t forceKeyEvery; // 0 none
    bool opacity;          // grey picture, as the opacity stream of an alpha clip is coded
    // A plain function pointer, which the table's lambdas convert to because they capture nothing.
    void (*configure)(TaVP6EncoderConfig &);
    Hashes expected;
};

// Codes the whole clip with a fresh encoder and hashes what comes out, in output order. Failures
// are recorded with EXPECT because gtest's ASSERT macros cannot be used in a function that returns
// a value.
Hashes encode(const Case &c, int32_t cpuMask) {
    TaVP6EncoderConfig config;
    config.size = sizeof(config);
    TaVP6Encoder_defaultConfig(&config);
    config.width = c.width;
    config.height = c.height;
    config.bitrateKbps = 400;
    config.cpuMask = cpuMask;
    // Runs after the common settings so that a case can replace them, as the low-rate one does
    // with 60 kbit/s instead of 400.
    c.configure(config);
    Hashes h{0xcbf29ce484222325ull, 0xcbf29ce484222325ull};
    TaVP6EncoderHandle e = TaVP6Encoder_create(&config, nullptr);
    EXPECT_NE(e, nullptr) << c.name;
    if (!e) return h;
    const int32_t cw = (c.width + 1) / 2;
    // Each frame (the lag gives them later, the flush the last) with the
    // reconstruction after it.
    const auto take = [&](const TaVP6EncoderPacket &packet) {
        // An empty packet means no frame came out of this call, so there is no new reconstruction
        // to hash either.
        if (packet.size == 0) return;
        fnv(h.packets, packet.data, static_cast<size_t>(packet.size));
        // The packet's fields are pinned along with its data, so a change in them alone also
        // alters the hash.
        const uint8_t meta[3] = {static_cast<uint8_t>(packet.keyframe), packet.extra,
                                 static_cast<uint8_t>(packet.quantizer)};
        fnv(h.packets, meta, 3);
        TaVP6EncoderPicture out;
        EXPECT_EQ(TaVP6Encoder_getReconstruction(e, &out), TAVP6ENC_OK);
        // Row by row over the picture's own width, so that bytes between the width and the stride
        // never reach the hash.
        for (int32_t y = 0; y < c.height; ++y) fnv(h.reconstructions, out.y + y * out.yStride, static_cast<size_t>(c.width));
        for (int32_t y = 0; y < (c.height + 1) / 2; ++y) {
            fnv(h.reconstructions, out.u + y * out.uStride, static_cast<size_t>(cw));
            fnv(h.reconstructions, out.v + y * out.vStride, static_cast<size_t>(cw));
        }
    };
    for (int32_t i = 0; i < c.frames; ++i) {
        Picture p = picture(c.width, c.height, i, c.cutAt);
        if (c.opacity) {
            // Chroma of 128 is neutral, which leaves a grey picture.
            std::fill(p.u.begin(), p.u.end(), 128);
            std::fill(p.v.begin(), p.v.end(), 128);
        }
        const TaVP6EncoderPicture in{p.y.data(), p.u.data(), p.v.data(), c.width, cw, cw};
        // The zero test comes first and avoids a remainder by zero. With forceKeyEvery 3, frames
        // 0, 3, 6 and so on are forced.
        const int32_t flags = c.forceKeyEvery && i % c.forceKeyEvery == 0 ? TAVP6ENC_FORCE_KEYFRAME : 0;
        TaVP6EncoderPacket packet;
        EXPECT_EQ(TaVP6Encoder_encode(e, &in, flags, &packet), TAVP6ENC_OK) << c.name << ", frame " << i;
        take(packet);
    }
    // Frames still held back by the lag come out here, one per call, until flush returns something
    // other than OK. The encoder is freed only afterwards, since take still asks it for
    // reconstructions.
    TaVP6EncoderPacket packet;
    while (TaVP6Encoder_flush(e, &packet) == TAVP6ENC_OK) take(packet);
    TaVP6Encoder_free(e);
    return h;
}

TEST(EncoderGoldenPackets, EverySettingWritesThePinnedBytes) {
    const Case cases[] = {
        {"good, boolean, two partitions", 96, 64, 8, 5, 0, false, [](TaVP6EncoderConfig &) {}, {0x4c2fdc237eab12a5ull, 0x531dcfd63d0362cdull}},
        {"good, Huffman", 96, 64, 6, -1, 0, false,
         [](TaVP6EncoderConfig &c) { c.coefficientCoding = TAVP6ENC_CODING_HUFFMAN; }, {0x6813b263160142c9ull, 0x92b0b4921962f2a0ull}},
        {"good, one partition, four-tap, edge filter", 80, 48, 6, -1, 0, false,
         [](TaVP6EncoderConfig &c) {
             c.partitions = 1;
             c.interpolation = TAVP6ENC_FILTER_FOURTAP;
             c.edgeFilter = 1;
         },
         {0xdf62f7345e63d42cull, 0xdacf0d9edaf2e346ull}},
        {"good, bilinear", 80, 48, 5, -1, 0, false,
         [](TaVP6EncoderConfig &c) { c.interpolation = TAVP6ENC_FILTER_BILINEAR; }, {0x38a9f138f883cc2bull, 0xd84965889ba2bf57ull}},
        {"simple profile", 64, 48, 5, -1, 0, false,
         [](TaVP6EncoderConfig &c) {
             c.profile = TAVP6ENC_PROFILE_SIMPLE;
             c.interpolation = TAVP6ENC_FILTER_BILINEAR;
             c.edgeFilter = 1;
         },
         {0x4f6f9927ae685198ull, 0xbed95e01bc882e2cull}},
        {"best", 96, 64, 5, -1, 0, false, [](TaVP6EncoderConfig &c) { c.preset = TAVP6ENC_PRESET_BEST; }, {0xd3f74ebbf8f7a9b7ull, 0xa9c17c177ebdb95cull}},
        {"fast", 96, 64, 5, -1, 0, false, [](TaVP6EncoderConfig &c) { c.preset = TAVP6ENC_PRESET_FAST; }, {0xcd7a0634b254639full, 0xd2dc4353f040fed6ull}},
        {"fastest, Huffman", 96, 64, 5, -1, 0, false,
         [](TaVP6EncoderConfig &c) {
             c.preset = TAVP6ENC_PRESET_FASTEST;
             c.coefficientCoding = TAVP6ENC_CODING_HUFFMAN;
         },
         {0x563cd79b77820e05ull, 0xd67ae44050bbd3b9ull}},
        {"fixed quantiser", 64, 48, 4, -1, 0, false,
         [](TaVP6EncoderConfig &c) {
             c.rateControl = TAVP6ENC_RATE_QUANTIZER;
             c.quantizer = 45;
         },
         {0x13d908416b132798ull, 0x136f6f62d30aa3a1ull}},
        {"low rate, keyframe interval, golden refresh", 48, 32, 22, -1, 0, false,
         [](TaVP6EncoderConfig &c) {
             // The 22 frames of this case run past the interval of 20.
             c.bitrateKbps = 60;
             c.keyframeInterval = 20;
         },
         {0x933bcad87e5e745aull, 0x478f97c5324e2440ull}},
        {"four threads", 128, 80, 5, 3, 0, false, [](TaVP6EncoderConfig &c) { c.threads = 4; }, {0x80f2c044961c9592ull, 0xb12481e0dd3234c8ull}},
        {"odd size", 37, 29, 4, -1, 0, false, [](TaVP6EncoderConfig &) {}, {0x133aa2c175f3475bull, 0x8aea90db9352c0f8ull}},
        {"opacity stream, keyframes forced", 64, 48, 6, -1, 3, true,
         [](TaVP6EncoderConfig &c) { c.bitrateKbps = 100; }, {0x17a112b3c5054a1ull, 0xe93e040ac9e9af4ull}},
        {"constant quality, lag, scene cut", 64, 48, 20, 9, 0, false,
         [](TaVP6EncoderConfig &c) {
             // The cut at frame 9 of 20 leaves more frames than the lag of 4 on both sides of it.
             c.rateControl = TAVP6ENC_RATE_QUALITY;
             c.quality = 25;
             c.lag = 4;
         },
         {0x1947dfd47a1e5d18ull, 0x74473530b93ae1a6ull}},
        {"a buffer, quantiser bounds", 64, 48, 10, -1, 0, false,
         [](TaVP6EncoderConfig &c) {
             c.bitrateKbps = 80;
             c.bufferMs = 500;
             c.minQuantizer = 10;
             c.maxQuantizer = 40;
         },
         {0x4b165ec45e484fb2ull, 0xf5944b831da8b39ull}},
    };
    // With every form this processor has, and with the portable ones.
    for (const int32_t cpuMask : {TAVP6_CPU_ALL, TAVP6_CPU_PORTABLE})
        for (const Case &c : cases) {
            // Both masks are held to the same expected hashes, so a processor form that differs
            // from its portable counterpart in these clips fails in one of the two passes.
            const Hashes h = encode(c, cpuMask);
            // One check for both hashes, so a failure prints the pair in the form of the table's
            // initialiser. Leading zeros are not printed, which is why some entries have fewer
            // than 16 digits.
            EXPECT_TRUE(h.packets == c.expected.packets && h.reconstructions == c.expected.reconstructions)
                << c.name << (cpuMask ? "" : " (portable forms)") << ": {0x" << std::hex << h.packets << "ull, 0x"
                << h.reconstructions << "ull}";
        }
}

} // namespace
