// SPDX-License-Identifier: BSD-2-Clause
// A copy of the decoding library built without reconstruction (its
// namespace and exported names renamed so it links beside the ordinary
// one): it reads every mode, vector and token and predicts every DC as the
// library does, and leaves the pictures as they were. Its functions are the
// library's create_ex3, decode, reset and free.
#pragma once

#include "tavp6/tavp6.h"

TaVP6DecoderHandle entropyOnlyCreate(const TaVP6DecoderSettings *settings);
int32_t entropyOnlyDecode(TaVP6DecoderHandle decoder, TaVP6PictureInfo *info, const uint8_t *data, int32_t size,
                          const uint8_t *extra, int32_t extraSize);
int32_t entropyOnlyReset(TaVP6DecoderHandle decoder);
int32_t entropyOnlyFree(TaVP6DecoderHandle decoder);
