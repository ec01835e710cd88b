// SPDX-License-Identifier: BSD-2-Clause
// Allocation failure in the encoder: the heap behind the library's allocator
// refuses its N-th request, for every N across creating an encoder and
// coding a clip (with a scene cut, so that a keyframe comes mid-clip).
// Creation returns null or encode returns -5, nothing leaks, and a frame
// that failed leaves the encoder as it was: once memory returns, the frame
// coded again and every later one are those of an encoder that never ran
// short (its rate control, models and vector records as before the frame).
// With alpha, a failure after the colour frame was coded makes the frame
// coded again a keyframe of both streams, and from there every frame
// decodes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "failing_heap.h"
#include "support/synthetic_clip.h"
#include "tavp6/tavp6.h"
#include "tavp6/tavp6enc.h"

namespace tavp6::robust {
namespace {

using Packets = std::vector<std::vector<uint8_t>>;

constexpr int32_t kFrames = 6;

struct EncoderCase {
    const char *name;
    int32_t preset;
    int32_t coding;
    int32_t threads;
    bool keepFailing; // memory stays short until the end of the failing call
    bool alpha = false;
};

TaVP6EncoderConfig configFor(const EncoderCase &c) {
    TaVP6EncoderConfig config;
    config.size = sizeof(config);
    TaVP6Encoder_defaultConfig(&config);
    config.width = 64;
    config.height = 48;
    config.bitrateKbps = 300;
    config.preset = c.preset;
    config.coefficientCoding = c.coding;
    if (c.coding == TAVP6ENC_CODING_HUFFMAN) config.partitions = 2;
    config.threads = c.threads;
    config.alpha = c.alpha ? 1 : 0;
    return config;
}

// 0 or the encoder's status; the packet is appended on success.
int32_t encodeFrame(TaVP6EncoderHandle encoder, int32_t index, Packets &packets) {
    test::ClipSettings clip;
    clip.width = 64;
    clip.height = 48;
    clip.cutAt = 3;
    const test::SyntheticPicture p = test::syntheticFrame(clip, index);
    const int32_t cw = (p.width + 1) / 2;
    // The opacity (used with alpha): the picture's own luma, upside down.
    std::vector<uint8_t> opacity(p.y.rbegin(), p.y.rend());
    const TaVP6EncoderAlphaPicture in{{p.y.data(), p.u.data(), p.v.data(), p.width, cw, cw}, opacity.data(), p.width};
    TaVP6EncoderPacket packet;
    const int32_t status = TaVP6Encoder_encode(encoder, &in.picture, 0, &packet);
    if (status == 0) packets.emplace_back(packet.data, packet.data + packet.size);
    return status;
}

// A packet's frame: the whole of it, or with alpha the colour or the alpha
// frame of its record.
std::vector<uint8_t> frameOf(const std::vector<uint8_t> &packet, bool alpha, bool opacity) {
    if (!alpha) return packet;
    const size_t colour = size_t(packet[0]) << 16 | size_t(packet[1]) << 8 | packet[2];
    return opacity ? std::vector<uint8_t>(packet.begin() + 3 + ptrdiff_t(colour), packet.end())
                   : std::vector<uint8_t>(packet.begin() + 3, packet.begin() + 3 + ptrdiff_t(colour));
}

bool isKeyframe(const std::vector<uint8_t> &frame) { return !frame.empty() && (frame[0] & 0x80) == 0; }

// Every packet decodes, in order, on a decoder with memory enough (with
// alpha, each stream on its own).
void expectDecodes(const Packets &packets, bool alpha) {
    for (const bool opacity : {false, true}) {
        if (opacity && !alpha) break;
        TaVP6DecoderHandle decoder = TaVP6Decoder_create();
        ASSERT_NE(decoder, nullptr);
        for (size_t i = 0; i < packets.size(); ++i) {
            const std::vector<uint8_t> frame = frameOf(packets[i], alpha, opacity);
            TaVP6PictureInfo info;
            EXPECT_EQ(TaVP6Decoder_decode(decoder, &info, frame.data(), int32_t(frame.size()), nullptr, 0), 0)
                << "packet " << i << (opacity ? " (alpha)" : "");
        }
        TaVP6Decoder_free(decoder);
    }
}

class EncoderAllocationFailure : public testing::TestWithParam<EncoderCase> {};

TEST_P(EncoderAllocationFailure, EveryRequestMayFail) {
    const EncoderCase &c = GetParam();
    const TaVP6EncoderConfig config = configFor(c);
    // The clean run, counting the requests it makes.
    armFailingHeap(0, false);
    Packets clean;
    {
        TaVP6EncoderHandle encoder = TaVP6Encoder_create(&config, nullptr);
        ASSERT_NE(encoder, nullptr);
        for (int32_t i = 0; i < kFrames; ++i) ASSERT_EQ(encodeFrame(encoder, i, clean), 0);
        TaVP6Encoder_free(encoder);
    }
    const int64_t requests = failingHeap().calls;
    ASSERT_GT(requests, 2);
    ASSERT_EQ(failingHeap().outstanding, 0);
    expectDecodes(clean, c.alpha);

    for (int64_t n = 1; n <= requests; ++n) {
        SCOPED_TRACE("request " + std::to_string(n) + " of " + std::to_string(requests));
        armFailingHeap(n, c.keepFailing);
        const char *reason = nullptr;
        TaVP6EncoderHandle encoder = TaVP6Encoder_create(&config, &reason);
        if (encoder == nullptr) {
            EXPECT_GT(failingHeap().failures, 0);
            EXPECT_STREQ(reason, "out of memory");
            EXPECT_EQ(failingHeap().outstanding, 0) << "creation leaked";
            continue;
        }
        Packets packets;
        bool resynced = false; // with alpha: the streams started again at a keyframe
        for (int32_t frame = 0; frame < kFrames; ++frame) {
            int32_t status = encodeFrame(encoder, frame, packets);
            if (status != 0) {
                EXPECT_EQ(status, TAVP6ENC_ERROR_MEMORY) << "frame " << frame;
                EXPECT_GT(failingHeap().failures, 0) << "frame " << frame << " failed with memory enough";
                armFailingHeap(0, false); // memory returns: the same picture again
                status = encodeFrame(encoder, frame, packets);
            }
            EXPECT_EQ(status, 0) << "frame " << frame;
            if (status != 0) break;
            if (resynced || packets.back() == clean[size_t(frame)]) continue;
            if (c.alpha) {
                EXPECT_TRUE(isKeyframe(frameOf(packets.back(), true, false)) &&
                            isKeyframe(frameOf(packets.back(), true, true)))
                    << "frame " << frame << " differs and is no keyframe of both streams";
                resynced = true;
            } else {
                ADD_FAILURE() << "frame " << frame << " differs";
            }
        }
        if (c.alpha) expectDecodes(packets, true);
        TaVP6Encoder_free(encoder);
        EXPECT_EQ(failingHeap().outstanding, 0) << "blocks leaked";
        if (HasFailure()) return;
    }
}

const EncoderCase kCases[] = {
    {"BoolOneRequestFails", TAVP6ENC_PRESET_BEST, TAVP6ENC_CODING_BOOL, 1, false},
    {"HuffmanMemoryStaysShort", TAVP6ENC_PRESET_GOOD, TAVP6ENC_CODING_HUFFMAN, 1, true},
    {"WorkerThreadsOneRequestFails", TAVP6ENC_PRESET_FAST, TAVP6ENC_CODING_BOOL, 3, false},
    {"AlphaOneRequestFails", TAVP6ENC_PRESET_FAST, TAVP6ENC_CODING_BOOL, 2, false, true},
};

INSTANTIATE_TEST_SUITE_P(Heap, EncoderAllocationFailure, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<EncoderCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace tavp6::robust
