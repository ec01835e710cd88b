// SPDX-License-Identifier: BSD-2-Clause
// Built with the copy of the library that leaves reconstruction out, whose
// exported names the build renames: these calls go to that copy.
#include "entropy_only.h"

TaVP6DecoderHandle entropyOnlyCreate(const TaVP6DecoderSettings *settings) {
    return TaVP6Decoder_create_ex3(settings);
}

int32_t entropyOnlyDecode(TaVP6DecoderHandle decoder, TaVP6PictureInfo *info, const uint8_t *data, int32_t size,
                          const uint8_t *extra, int32_t extraSize) {
    return TaVP6Decoder_decode(decoder, info, data, size, extra, extraSize);
}

int32_t entropyOnlyReset(TaVP6DecoderHandle decoder) { return TaVP6Decoder_reset(decoder); }

int32_t entropyOnlyFree(TaVP6DecoderHandle decoder) { return TaVP6Decoder_free(decoder); }
