// SPDX-License-Identifier: BSD-2-Clause
// The configuration's defaults and checks, the presets, and the setup and
// teardown of an encoder context.
#pragma once

#include "encoder/encoder_context.h"

namespace tavp6enc {

// Interface 4's defaults: the scene-cut threshold (percent of the cost left
// when predicted), the largest lag, the lag of the good and best presets.
inline constexpr int32_t kDefaultSceneCutThreshold = 80;
inline constexpr int32_t kMostLag = 64;
inline constexpr int32_t kPresetLag = 16;

// The default of every field after `size` up to cpuMask.
void setDefaultConfig(TaVP6EncoderConfig &config);
// The defaults of interface 4's fields (from statistics to dropping).
void setDefaultRateFields(TaVP6EncoderConfig &config);
// Null when the configuration can be used, else why not.
const char *validateConfig(const TaVP6EncoderConfig &config);
// The search settings of the configuration's preset (the fastest's in a first pass).
SearchSettings searchSettingsFor(const TaVP6EncoderConfig &config);

// An encoder for a valid configuration (with alpha, beside it the opacity's),
// or null with *reason saying why not.
EncoderContext *createContext(const TaVP6EncoderConfig &config, const char *&reason);
// What the context holds, then the context itself; nothing for null.
void freeContext(EncoderContext *c);

} // namespace tavp6enc
