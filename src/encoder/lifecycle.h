// SPDX-License-Identifier: BSD-2-Clause
// The configuration's defaults and checks, the presets, and the setup and
// teardown of an encoder context.
#pragma once

#include "encoder/encoder_context.h"

namespace tavp6enc {

// Interface 3's defaults: the scene-cut threshold (percent of the cost left when predicted), the
// largest lag, the lag of the good and best presets.
inline constexpr int32_t kDefaultSceneCutThreshold = 80;
inline constexpr int32_t kMostLag = 64;
inline constexpr int32_t kPresetLag = 16;

// The default of every field after `size` up to cpuMask.
void setDefaultConfig(TaVP6EncoderConfig &config);
// The defaults of interface 3's fields (from statistics to lag).
void setDefaultRateFields(TaVP6EncoderConfig &config);
// Null when the configuration can be used, else why not.
const char *validateConfig(const TaVP6EncoderConfig &config);
// The search settings of the configuration's preset (the fastest's in a first pass).
SearchSettings searchSettingsFor(const TaVP6EncoderConfig &config);

// The rest of a zeroed context that holds its configuration, search settings
// and kernels: its geometry, pictures, frame arrays, threads and rate
// control. Null, or why it could not be set up (freeContext releases what
// it took).
const char *setUpContext(EncoderContext &c);
// What the context holds, then the context itself; nothing for null.
void freeContext(EncoderContext *c);

} // namespace tavp6enc
