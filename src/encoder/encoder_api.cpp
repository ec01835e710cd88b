// SPDX-License-Identifier: BSD-2-Clause
// The encoder's exported functions.
#include <cstddef>
#include <cstring>

#include "common/aligned_alloc.h"
#include "dsp/dispatch.h"
#include "encoder/encode_frame.h"
#include "encoder/encoder_context.h"
#include "encoder/lifecycle.h"

using namespace tavp6enc;
using tavp6::allocateBlock;

namespace {

// The sizes of the versions of the configuration: the first, and the one
// with cpuMask. A caller's size may be larger (a later header's): the fields
// this library knows are read, the rest left alone.
constexpr uint32_t kConfigSizeV1 = offsetof(TaVP6EncoderConfig, cpuMask);
constexpr uint32_t kConfigSizeV2 = offsetof(TaVP6EncoderConfig, cpuMask) + sizeof(int32_t);
static_assert(kConfigSizeV2 == sizeof(TaVP6EncoderConfig), "a field past cpuMask needs a size of its own");

// The caller's configuration, its size at least kConfigSizeV1, with the
// defaults of the fields that its size leaves out.
TaVP6EncoderConfig knownFields(const TaVP6EncoderConfig &config) {
    TaVP6EncoderConfig known;
    std::memcpy(&known, &config, kConfigSizeV1);
    known.cpuMask = config.size >= kConfigSizeV2 ? config.cpuMask : TAVP6_CPU_ALL;
    known.size = sizeof known;
    return known;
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
    setDefaultConfig(*config);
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
    auto *c = static_cast<EncoderContext *>(allocateBlock(sizeof(EncoderContext)));
    if (!c) {
        *reason = "out of memory";
        return nullptr;
    }
    std::memset(static_cast<void *>(c), 0, sizeof(EncoderContext));
    c->config = settings;
    c->search = searchSettingsFor(settings.preset);
    c->searchReach = c->search.searchRange;
    const tavp6::CpuFeatures features = tavp6::usableFeatures(settings.cpuMask);
    tavp6::installKernels(c->kernels, features);
    tavp6::installEncoderKernels(c->encoderKernels, features);
    CostTable_init(c->costs);
    if (const char *failure = setUpContext(*c)) {
        freeContext(c);
        *reason = failure;
        return nullptr;
    }
    return reinterpret_cast<TaVP6EncoderHandle>(c);
}

TAVP6_API int32_t TaVP6Encoder_encode(TaVP6EncoderHandle encoder, const TaVP6EncoderPicture *picture,
                                      int32_t flags, TaVP6EncoderPacket *packet) {
    auto *c = reinterpret_cast<EncoderContext *>(encoder);
    if (!c) return TAVP6ENC_ERROR_HANDLE;
    if (!picture || !packet || !picture->y || !picture->u || !picture->v) return TAVP6ENC_ERROR_ARGUMENT;
    if (!pictureFits(*c, *picture)) return TAVP6ENC_ERROR_ARGUMENT;
    const int64_t index = c->frameIndex;
    bool keyframe = false;
    const int32_t status = encodeFrame(*c, *picture, (flags & TAVP6ENC_FORCE_KEYFRAME) != 0, keyframe);
    if (status != TAVP6ENC_OK) return status;
    packet->data = c->packet.data;
    packet->size = c->packet.size;
    packet->keyframe = keyframe ? 1 : 0;
    packet->index = index;
    packet->extra = c->cropByte;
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
