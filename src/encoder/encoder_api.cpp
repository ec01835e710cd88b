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
// cpuMask and the one with alpha. A caller's size may be larger (a later
// header's): the fields this library knows are read, the rest left alone.
constexpr uint32_t kConfigSizeV1 = offsetof(TaVP6EncoderConfig, cpuMask);
constexpr uint32_t kConfigSizeV2 = offsetof(TaVP6EncoderConfig, cpuMask) + sizeof(int32_t);
constexpr uint32_t kConfigSizeV3 = offsetof(TaVP6EncoderConfig, alphaBitratePercent) + sizeof(int32_t);
static_assert(kConfigSizeV3 == sizeof(TaVP6EncoderConfig),
              "a field past alphaBitratePercent needs a size of its own");
constexpr int32_t kDefaultAlphaBitratePercent = 20;

// The caller's configuration, its size at least kConfigSizeV1, with the
// defaults of the fields that its size leaves out.
TaVP6EncoderConfig knownFields(const TaVP6EncoderConfig &config) {
    // Left uninitialised on purpose: the copy below fills the bytes before cpuMask, and each later
    // field must then be assigned one by one. A new field needs its own size check and default
    // here.
    TaVP6EncoderConfig known;
    // Copies no more than the first version's bytes, because a caller built with that version has
    // nothing valid beyond them.
    std::memcpy(&known, &config, kConfigSizeV1);
    // A size equal to kConfigSizeV2 takes the caller's cpuMask but gets alpha 0 and 20 percent;
    // kConfigSizeV3 or more takes all three from the caller.
    known.cpuMask = config.size >= kConfigSizeV2 ? config.cpuMask : TAVP6_CPU_ALL;
    const bool v3 = config.size >= kConfigSizeV3;
    known.alpha = v3 ? config.alpha : 0;
    known.alphaBitratePercent = v3 ? config.alphaBitratePercent : kDefaultAlphaBitratePercent;
    known.size = sizeof known;
    return known;
}

} // namespace

extern "C" {

TAVP6_API int32_t TaVP6Encoder_getVersion(void) { return TAVP6ENC_INTERFACE_VERSION; }

TAVP6_API int32_t TaVP6Encoder_defaultConfig(TaVP6EncoderConfig *config) {
    // The caller sets size before the call; it tells how much of the struct may be written.
    if (!config || config->size < kConfigSizeV1) return TAVP6ENC_ERROR_ARGUMENT;
    // Saved because the memset below also clears the size field.
    const uint32_t size = config->size;
    std::memset(config, 0, kConfigSizeV1);
    config->size = size;
    if (size >= kConfigSizeV2) config->cpuMask = TAVP6_CPU_ALL;
    if (size >= kConfigSizeV3) {
        config->alpha = 0;
        config->alphaBitratePercent = kDefaultAlphaBitratePercent;
    }
    setDefaultConfig(*config);
    return TAVP6ENC_OK;
}

TAVP6_API TaVP6EncoderHandle TaVP6Encoder_create(const TaVP6EncoderConfig *config, const char **reason) {
    const char *ignored;
    // Gives the code below a valid target, so it can write the reason without testing for null
    // each time.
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
    // Comes after the null and size checks, since knownFields reads kConfigSizeV1 bytes
    // unconditionally.
    const TaVP6EncoderConfig settings = knownFields(*config);
    if (const char *invalid = validateConfig(settings)) {
        *reason = invalid;
        return nullptr;
    }
    // The handle is the context pointer itself, which the other functions cast back.
    return reinterpret_cast<TaVP6EncoderHandle>(createContext(settings, *reason));
}

TAVP6_API int32_t TaVP6Encoder_encode(TaVP6EncoderHandle encoder, const TaVP6EncoderPicture *picture,
                                      int32_t flags, TaVP6EncoderPacket *packet) {
    auto *c = reinterpret_cast<EncoderContext *>(encoder);
    if (!c) return TAVP6ENC_ERROR_HANDLE;
    if (!picture || !packet || !picture->y || !picture->u || !picture->v) return TAVP6ENC_ERROR_ARGUMENT;
    if (!pictureFits(*c, *picture)) return TAVP6ENC_ERROR_ARGUMENT;
    // With alpha the picture is the first field of the host's alpha picture.
    const auto *withAlpha = c->alpha ? reinterpret_cast<const TaVP6EncoderAlphaPicture *>(picture) : nullptr;
    // The cast relies on the caller passing the larger struct whenever alpha is on. At width 640 a
    // stride of 639 is refused and 640 accepted; negative strides fail too.
    if (withAlpha && (!withAlpha->alpha || withAlpha->alphaStride < c->config.width))
        return TAVP6ENC_ERROR_ARGUMENT;
    // Read before coding, so the packet carries the number the frame had on entry even if the
    // counter moves on.
    const int64_t index = c->frameIndex;
    // A resync left by a failed opacity frame forces a keyframe here without the caller's flag. It
    // stays pending if the colour frame fails, as that returns before the flag is rewritten.
    const bool forceKeyframe = (flags & TAVP6ENC_FORCE_KEYFRAME) != 0 || c->resyncKeyframe;
    bool keyframe = false;
    int32_t status = encodeFrame(*c, *picture, forceKeyframe, keyframe);
    if (status != TAVP6ENC_OK) return status;
    if (c->alpha) {
        // Passes on the keyframe result of the colour frame, not the request, so the opacity
        // follows what was actually coded.
        status = encodeAlphaFrame(*c, *withAlpha, keyframe);
        // The colour frame stays coded: both streams start again at a keyframe.
        c->resyncKeyframe = status != TAVP6ENC_OK;
        if (status != TAVP6ENC_OK) return status;
    }
    const ByteBuffer &bytes = c->alpha ? c->alphaRecord : c->packet;
    // Points into the context's own buffer, without a copy: the caller must use the bytes before
    // the next encode or free.
    packet->data = bytes.data;
    packet->size = bytes.size;
    packet->keyframe = keyframe ? 1 : 0;
    packet->index = index;
    packet->extra = c->cropByte;
    return TAVP6ENC_OK;
}

TAVP6_API int32_t TaVP6Encoder_flush(TaVP6EncoderHandle encoder, TaVP6EncoderPacket *packet) {
    if (!encoder) return TAVP6ENC_ERROR_HANDLE;
    if (!packet) return TAVP6ENC_ERROR_ARGUMENT;
    // Nothing is ever handed out here and the packet stays untouched, since encode delivers each
    // frame's packet in the same call.
    return TAVP6ENC_DONE;
}

TAVP6_API int32_t TaVP6Encoder_getReconstruction(TaVP6EncoderHandle encoder, TaVP6EncoderPicture *picture) {
    auto *c = reinterpret_cast<EncoderContext *>(encoder);
    if (!c) return TAVP6ENC_ERROR_HANDLE;
    // Must precede the indexing below, because previous is -1 while there is no picture. With
    // alpha, both encoders need a reconstruction.
    if (!picture || !c->haveReconstruction || (c->alpha && !c->alpha->haveReconstruction))
        return TAVP6ENC_ERROR_ARGUMENT;
    const Picture &p = c->pictures[c->previous];
    // The planes are lent, not copied; they belong to the encoder and later frames may reuse them.
    picture->y = p.planes[0];
    picture->u = p.planes[1];
    picture->v = p.planes[2];
    picture->yStride = c->stride;
    // Chroma rows are half as far apart as luma rows: a luma stride of 704 gives 352.
    picture->uStride = picture->vStride = c->stride / 2;
    if (c->alpha) {
        auto *withAlpha = reinterpret_cast<TaVP6EncoderAlphaPicture *>(picture);
        // The opacity is coded as the luma of its own encoder, so its plane 0 is returned, picked
        // by that encoder's own previous index.
        withAlpha->alpha = c->alpha->pictures[c->alpha->previous].planes[0];
        withAlpha->alphaStride = c->alpha->stride;
    }
    return TAVP6ENC_OK;
}

TAVP6_API int32_t TaVP6Encoder_free(TaVP6EncoderHandle encoder) {
    // A null handle is reported as an error rather than accepted as a no-op.
    if (!encoder) return TAVP6ENC_ERROR_HANDLE;
    freeContext(reinterpret_cast<EncoderContext *>(encoder));
    return TAVP6ENC_OK;
}

} // extern "C"
