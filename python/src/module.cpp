// SPDX-License-Identifier: BSD-2-Clause
// tavp6._tavp6, the native part of the Python package tavp6: the container
// readers and writers of the tools, the decoding and encoding libraries,
// and the tools' RGB conversion.  The package's Python part gives them their
// public form.
#include <pybind11/pybind11.h>

#include <initializer_list>
#include <utility>

#include "bindings.h"
#include "tavp6/tavp6.h"
#include "tavp6/tavp6enc.h"

namespace py = pybind11;

namespace {

// The constants of the C headers by name, for the Python part.
py::dict namedValues(std::initializer_list<std::pair<const char *, int>> values) {
    // Keys become Python str and values int. A name given twice would keep its last value.
    py::dict named;
    for (const auto &[name, value] : values)
        named[name] = value;
    return named;
}

} // namespace

// Runs at import; an exception thrown in here makes the import fail. The name must match that of
// the extension's file, as Python derives the init function from it.
PYBIND11_MODULE(_tavp6, module) {
    module.doc() = "The native part of tavp6 (use the package tavp6).";
    tavp6py::bindReader(module);
    tavp6py::bindCodecs(module);
    tavp6py::bindWriter(module);
    // A string compiled in from the header, whereas the two interface versions below are asked of
    // the libraries at import.
    module.attr("VERSION") = TAVP6_VERSION_STRING;
    module.attr("DECODER_INTERFACE") = TaVP6Decoder_getVersion();
    module.attr("ENCODER_INTERFACE") = TaVP6Encoder_getVersion();
    // Keys are the C names without their TAVP6_ prefix. A status added to the header reaches
    // Python only once it is listed here as well.
    module.attr("STATUSES") = namedValues({{"OK", TAVP6_OK},
                                           {"SKIPPED", TAVP6_SKIPPED},
                                           {"ERROR_NULL_HANDLE", TAVP6_ERROR_NULL_HANDLE},
                                           {"ERROR_SIZE", TAVP6_ERROR_SIZE},
                                           {"ERROR_ARGUMENT", TAVP6_ERROR_ARGUMENT},
                                           {"ERROR_HEADER", TAVP6_ERROR_HEADER},
                                           {"ERROR_MEMORY", TAVP6_ERROR_MEMORY}});
    // Values for a processor mask such as DecoderOptions::cpuMask, whose default is ALL.
    module.attr("CPU") = namedValues({{"MMX", TAVP6_CPU_MMX},
                                      {"SSE", TAVP6_CPU_SSE},
                                      {"SSE2", TAVP6_CPU_SSE2},
                                      {"AVX2", TAVP6_CPU_AVX2},
                                      {"LZCNT", TAVP6_CPU_LZCNT},
                                      {"ALL", TAVP6_CPU_ALL},
                                      {"PORTABLE", TAVP6_CPU_PORTABLE}});
    // These keys are in lower case, unlike those of STATUSES and CPU, so a lookup must use "best",
    // not "BEST".
    module.attr("PRESETS") = namedValues({{"best", TAVP6ENC_PRESET_BEST},
                                          {"good", TAVP6ENC_PRESET_GOOD},
                                          {"fast", TAVP6ENC_PRESET_FAST},
                                          {"fastest", TAVP6ENC_PRESET_FASTEST}});
    // Four separate settings share this one dict, told apart by the prefix of the key: rate,
    // profile, filter and coding. A number is meaningful only within its own group, so look values
    // up by the full key, such as "filter_auto", and do not map numbers back to names across the
    // whole dict.
    module.attr("ENCODER_CHOICES") = namedValues({{"rate_bitrate", TAVP6ENC_RATE_BITRATE},
                                                  {"rate_quantizer", TAVP6ENC_RATE_QUANTIZER},
                                                  {"profile_simple", TAVP6ENC_PROFILE_SIMPLE},
                                                  {"profile_advanced", TAVP6ENC_PROFILE_ADVANCED},
                                                  {"filter_auto", TAVP6ENC_FILTER_AUTO},
                                                  {"filter_bilinear", TAVP6ENC_FILTER_BILINEAR},
                                                  {"filter_fourtap", TAVP6ENC_FILTER_FOURTAP},
                                                  {"coding_bool", TAVP6ENC_CODING_BOOL},
                                                  {"coding_huffman", TAVP6ENC_CODING_HUFFMAN}});
}
