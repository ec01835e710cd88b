// SPDX-License-Identifier: BSD-2-Clause
// tavp6._tavp6, the native part of the Python package tavp6: the container
// readers and writers of the tools, the decoding and encoding libraries,
// and the tools' RGB conversion.  The package's Python part gives them their
// public form.
#include <pybind11/pybind11.h>

#include "bindings.h"
#include "tavp6/tavp6.h"
#include "tavp6/tavp6enc.h"

namespace py = pybind11;

PYBIND11_MODULE(_tavp6, module) {
    module.doc() = "The native part of tavp6 (use the package tavp6).";
    tavp6py::bindReader(module);
    tavp6py::bindCodecs(module);
    tavp6py::bindWriter(module);
    module.attr("VERSION") = TAVP6_VERSION_STRING;
    module.attr("DECODER_INTERFACE") = TaVP6Decoder_getVersion();
    module.attr("ENCODER_INTERFACE") = TaVP6Encoder_getVersion();
    py::dict statuses;
    statuses["OK"] = int(TAVP6_OK);
    statuses["SKIPPED"] = int(TAVP6_SKIPPED);
    statuses["ERROR_NULL_HANDLE"] = int(TAVP6_ERROR_NULL_HANDLE);
    statuses["ERROR_SIZE"] = int(TAVP6_ERROR_SIZE);
    statuses["ERROR_ARGUMENT"] = int(TAVP6_ERROR_ARGUMENT);
    statuses["ERROR_HEADER"] = int(TAVP6_ERROR_HEADER);
    statuses["ERROR_MEMORY"] = int(TAVP6_ERROR_MEMORY);
    module.attr("STATUSES") = statuses;
    py::dict cpu;
    cpu["MMX"] = int(TAVP6_CPU_MMX);
    cpu["SSE"] = int(TAVP6_CPU_SSE);
    cpu["SSE2"] = int(TAVP6_CPU_SSE2);
    cpu["AVX2"] = int(TAVP6_CPU_AVX2);
    cpu["LZCNT"] = int(TAVP6_CPU_LZCNT);
    cpu["ALL"] = int(TAVP6_CPU_ALL);
    cpu["PORTABLE"] = int(TAVP6_CPU_PORTABLE);
    module.attr("CPU") = cpu;
    py::dict presets;
    presets["best"] = int(TAVP6ENC_PRESET_BEST);
    presets["good"] = int(TAVP6ENC_PRESET_GOOD);
    presets["fast"] = int(TAVP6ENC_PRESET_FAST);
    presets["fastest"] = int(TAVP6ENC_PRESET_FASTEST);
    module.attr("PRESETS") = presets;
    py::dict encoderChoices;
    encoderChoices["rate_bitrate"] = int(TAVP6ENC_RATE_BITRATE);
    encoderChoices["rate_quantizer"] = int(TAVP6ENC_RATE_QUANTIZER);
    encoderChoices["profile_simple"] = int(TAVP6ENC_PROFILE_SIMPLE);
    encoderChoices["profile_advanced"] = int(TAVP6ENC_PROFILE_ADVANCED);
    encoderChoices["filter_auto"] = int(TAVP6ENC_FILTER_AUTO);
    encoderChoices["filter_bilinear"] = int(TAVP6ENC_FILTER_BILINEAR);
    encoderChoices["filter_fourtap"] = int(TAVP6ENC_FILTER_FOURTAP);
    encoderChoices["coding_bool"] = int(TAVP6ENC_CODING_BOOL);
    encoderChoices["coding_huffman"] = int(TAVP6ENC_CODING_HUFFMAN);
    module.attr("ENCODER_CHOICES") = encoderChoices;
}
