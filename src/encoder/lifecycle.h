// SPDX-License-Identifier: BSD-2-Clause
// The configuration's defaults and checks, the presets, and the setup and
// teardown of an encoder context.
#pragma once

#include "encoder/encoder_context.h"

namespace tavp6enc {

// The default of every field after `size`.
void setDefaultConfig(TaVP6EncoderConfig &config);
// Null when the configuration can be used, else why not.
const char *validateConfig(const TaVP6EncoderConfig &config);
// The search settings of a preset.
SearchSettings searchSettingsFor(int32_t preset);

// An encoder for a valid configuration (with alpha, beside it the opacity's),
// or null with *reason saying why not.
EncoderContext *createContext(const TaVP6EncoderConfig &config, const char *&reason);
// What the context holds, then the context itself; nothing for null.
void freeContext(EncoderContext *c);

} // namespace tavp6enc
