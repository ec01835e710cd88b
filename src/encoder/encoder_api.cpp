// SPDX-License-Identifier: BSD-2-Clause
// The encoder's exported functions.
#include <cstddef>
#include <cstring>

#include "encoder/alpha_stream.h"
#include "encoder/encode_frame.h"
#include "encoder/encoder_context.h"
#include "encoder/lifecycle.h"

using namespace tavp6enc;

namespace {

// The sizes of the versions of the configuration: the first, the one with
// cpuMask, the one with alpha and the one with the rate modes. A caller's
// size may be larger (a later header's): the fields this library knows are
// read, the rest left alone.
constexpr uint32_t kConfigSizeV1 = offsetof(TaVP6EncoderConfig, cpuMask);
constexpr uint32_t kConfigSizeV2 = offsetof(TaVP6EncoderConfig, cpuMask) + sizeof(int32_t);
constexpr uint32_t kConfigSizeV3 = offsetof(TaVP6EncoderConfig, alphaBitratePercent) + sizeof(int32_t);
constexpr uint32_t kConfigSizeV4 = offsetof(TaVP6EncoderConfig, dropping) + sizeof(int32_t);
static_assert(kConfigSizeV3 == offsetof(TaVP6EncoderConfig, statistics), "the rate modes follow alpha");
static_assert(kConfigSizeV4 == sizeof(TaVP6EncoderConfig), "a field past dropping needs a size of its own");
constexpr int32_t kDefaultAlphaBitratePercent = 20;

// The caller's configuration, its size at least kConfigSizeV1, with the
// defaults of the fields that its size leaves out (and no lag: an earlier
// host takes each picture's packet from the call that gave it).
TaVP6EncoderConfig knownFields(const TaVP6EncoderConfig &config) {
    TaVP6EncoderConfig known;
    std::memcpy(&known, &config, kConfigSizeV1);
    known.cpuMask = config.size >= kConfigSizeV2 ? config.cpuMask : TAVP6_CPU_ALL;
    const bool v3 = config.size >= kConfigSizeV3;
    known.alpha = v3 ? config.alpha : 0;
    known.alphaBitratePercent = v3 ? config.alphaBitratePercent : kDefaultAlphaBitratePercent;
    if (config.size >= kConfigSizeV4) {
        std::memcpy(reinterpret_cast<uint8_t *>(&known) + kConfigSizeV3,
                    reinterpret_cast<const uint8_t *>(&config) + kConfigSizeV3, kConfigSizeV4 - kConfigSizeV3);
    } else {
        setDefaultRateFields(known);
        known.lag = 0;
        known.dropping = TAVP6ENC_DROP_REPEAT;
    }
    known.size = sizeof known;
    return known;
}

// A packet with no frame, for the picture of `index` (-1: none).
void emptyPacket(const EncoderContext &c, TaVP6EncoderPacket &packet, int64_t index) {
    packet.data = nullptr;
    packet.size = 0;
    packet.keyframe = 0;
    packet.index = index;
    packet.extra = c.cropByte;
    if (!c.newPackets) return;
    packet.quantizer = -1;
    packet.flags = 0;
    packet.bufferLevel = c.rate.config.bufferBits > 0.0 ? static_cast<int64_t>(c.rate.decoderBuffer) : -1;
}

void fillPacket(const EncoderContext &c, const FrameOutcome &outcome, TaVP6EncoderPacket &packet) {
    emptyPacket(c, packet, outcome.index);
    if (outcome.dropped && c.newPackets) packet.flags = TAVP6ENC_PACKET_DROPPED;
    if (!outcome.frame) return;
    const ByteBuffer &bytes = c.alpha ? c.alphaRecord : c.packet;
    packet.data = bytes.data;
    packet.size = bytes.size;
    packet.keyframe = outcome.keyframe ? 1 : 0;
    if (!c.newPackets) return;
    packet.quantizer = outcome.quantizer;
    packet.flags = outcome.golden ? TAVP6ENC_PACKET_GOLDEN : 0;
}

// Codes the oldest picture of the lookahead (and its opacity) into *packet.
int32_t codeNext(EncoderContext &c, TaVP6EncoderPacket &packet) {
    FrameOutcome outcome;
    int32_t status = encodeNextFrame(c, c.resyncKeyframe, outcome);
    if (status != TAVP6ENC_OK) return status;
    if (c.alpha) {
        if (outcome.frame)
            status = encodeAlphaFrame(c, outcome.keyframe);
        else
            skipAlphaFrame(c);
        // The colour frame stays coded: both streams start again at a keyframe.
        c.resyncKeyframe = status != TAVP6ENC_OK;
        if (status != TAVP6ENC_OK) return status;
    } else {
        c.resyncKeyframe = false;
    }
    fillPacket(c, outcome, packet);
    return TAVP6ENC_OK;
}

} // namespace

extern "C" {

TAVP6_API int32_t TaVP6Encoder_getVersion(void) { return TAVP6ENC_INTERFACE_VERSION; }

TAVP6_API int32_t TaVP6Encoder_defaultConfig(TaVP6EncoderConfig *config) {
    if (!config || config->size < kConfigSizeV1) return TAVP6ENC_ERROR_ARGUMENT;
    const uint32_t size = config->size;
    std::memset(config, 0, kConfigSizeV1);
    config->size = size;
    if (size >= kConfigSizeV2) config->cpuMask = TAVP6_CPU_ALL;
    if (size >= kConfigSizeV3) {
        config->alpha = 0;
        config->alphaBitratePercent = kDefaultAlphaBitratePercent;
    }
    setDefaultConfig(*config);
    if (size >= kConfigSizeV4) setDefaultRateFields(*config);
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
    const TaVP6EncoderConfig settings = knownFields(*config);
    if (const char *invalid = validateConfig(settings)) {
        *reason = invalid;
        return nullptr;
    }
    EncoderContext *c = createContext(settings, *reason);
    if (c) c->newPackets = config->size >= kConfigSizeV4;
    return reinterpret_cast<TaVP6EncoderHandle>(c);
}

TAVP6_API int32_t TaVP6Encoder_encode(TaVP6EncoderHandle encoder, const TaVP6EncoderPicture *picture,
                                      int32_t flags, TaVP6EncoderPacket *packet) {
    auto *c = reinterpret_cast<EncoderContext *>(encoder);
    if (!c) return TAVP6ENC_ERROR_HANDLE;
    if (!picture || !packet || !picture->y || !picture->u || !picture->v) return TAVP6ENC_ERROR_ARGUMENT;
    if (!pictureFits(*c, *picture) || c->flushing) return TAVP6ENC_ERROR_ARGUMENT;
    // With alpha the picture is the first field of the host's alpha picture.
    const auto *withAlpha = c->alpha ? reinterpret_cast<const TaVP6EncoderAlphaPicture *>(picture) : nullptr;
    if (withAlpha && (!withAlpha->alpha || withAlpha->alphaStride < c->config.width))
        return TAVP6ENC_ERROR_ARGUMENT;
    int32_t status = queuePicture(*c, *picture, (flags & TAVP6ENC_FORCE_KEYFRAME) != 0);
    if (status != TAVP6ENC_OK) return status;
    if (c->alpha && (status = queueAlphaPicture(*c, *withAlpha)) != TAVP6ENC_OK) {
        unqueuePicture(*c);
        return status;
    }
    if (c->lookahead.count <= c->lag) {
        emptyPacket(*c, *packet, -1);
        return TAVP6ENC_OK;
    }
    status = codeNext(*c, *packet);
    if (status != TAVP6ENC_OK && (!c->alpha || !c->resyncKeyframe)) {
        // Nothing was coded: the picture is taken back.
        unqueuePicture(*c);
        if (c->alpha) unqueuePicture(*c->alpha);
    }
    return status;
}

TAVP6_API int32_t TaVP6Encoder_flush(TaVP6EncoderHandle encoder, TaVP6EncoderPacket *packet) {
    auto *c = reinterpret_cast<EncoderContext *>(encoder);
    if (!c) return TAVP6ENC_ERROR_HANDLE;
    if (!packet) return TAVP6ENC_ERROR_ARGUMENT;
    if (c->lookahead.count == 0) {
        c->flushing = true;
        return TAVP6ENC_DONE;
    }
    const int32_t status = codeNext(*c, *packet);
    if (status == TAVP6ENC_OK) c->flushing = true;
    return status;
}

TAVP6_API int32_t TaVP6Encoder_getStatistics(TaVP6EncoderHandle encoder, const uint8_t **data, int32_t *size) {
    auto *c = reinterpret_cast<EncoderContext *>(encoder);
    if (!c) return TAVP6ENC_ERROR_HANDLE;
    if (!data || !size || c->config.pass != TAVP6ENC_PASS_FIRST) return TAVP6ENC_ERROR_ARGUMENT;
    *data = c->statisticsOut.data;
    *size = c->statisticsOut.size;
    return TAVP6ENC_OK;
}

TAVP6_API int32_t TaVP6Encoder_getReconstruction(TaVP6EncoderHandle encoder, TaVP6EncoderPicture *picture) {
    auto *c = reinterpret_cast<EncoderContext *>(encoder);
    if (!c) return TAVP6ENC_ERROR_HANDLE;
    if (!picture || !c->haveReconstruction || (c->alpha && !c->alpha->haveReconstruction))
        return TAVP6ENC_ERROR_ARGUMENT;
    const Picture &p = c->pictures[c->previous];
    picture->y = p.planes[0];
    picture->u = p.planes[1];
    picture->v = p.planes[2];
    picture->yStride = c->stride;
    picture->uStride = picture->vStride = c->stride / 2;
    if (c->alpha) {
        auto *withAlpha = reinterpret_cast<TaVP6EncoderAlphaPicture *>(picture);
        withAlpha->alpha = c->alpha->pictures[c->alpha->previous].planes[0];
        withAlpha->alphaStride = c->alpha->stride;
    }
    return TAVP6ENC_OK;
}

TAVP6_API int32_t TaVP6Encoder_free(TaVP6EncoderHandle encoder) {
    if (!encoder) return TAVP6ENC_ERROR_HANDLE;
    freeContext(reinterpret_cast<EncoderContext *>(encoder));
    return TAVP6ENC_OK;
}

} // extern "C"
