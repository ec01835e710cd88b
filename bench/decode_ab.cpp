// SPDX-License-Identifier: BSD-2-Clause
// Decode speed of two builds of the shared library, side by side in one
// process: both are loaded with dlopen, and each round decodes every frame of
// a stream with one and then the other, the order swapped every other round,
// so that the machine's drift over minutes falls on both alike. Both must
// decode every frame and give the same pictures. Pin it to one core:
//   taskset -c N tavp6_decode_ab [--rounds N] LIB_A.so LIB_B.so STREAM...
// A STREAM is a container file (FLV, AVI or IVF) or, where the benchmark
// streams are built in, a word naming the benchmark streams that hold it.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "stream_files.h"
#include "tavp6/tavp6.h"
#if defined(TAVP6_AB_BENCH_STREAMS)
#include "bench_streams.h"
#endif

namespace {

// The least time of one timing of one library, in seconds.
constexpr double kShortestTiming = 0.02;

const char kUsage[] =
    "usage: tavp6_decode_ab [--rounds N] LIB_A.so LIB_B.so STREAM...\n"
    "Decodes each STREAM with both libraries alternately in this one process and prints\n"
    "the median decode time of each, the median of the per-round ratios B/A and their\n"
    "quartiles and extremes, then the geometric mean of the ratios over the streams.\n"
    "A STREAM is an FLV, AVI or IVF file"
#if defined(TAVP6_AB_BENCH_STREAMS)
    ", or a word naming the benchmark streams that hold it\n"
    "(keyframe-heavy, inter-heavy, inter-typical, inter-dense)"
#endif
    ".\n"
    "  --rounds N          timed rounds per stream (default 15), after one untimed round;\n"
    "                      a stream decoded in under 20 ms is decoded several times per timing\n"
    "Run it pinned to one core: taskset -c N tavp6_decode_ab ...\n";

[[noreturn]] void usageError(const char *message, const char *argument) {
    if (message != nullptr) std::fprintf(stderr, "tavp6_decode_ab: %s%s\n", message, argument);
    std::fputs(kUsage, stderr);
    std::exit(2);
}

// The entry points of one loaded build.
struct Library {
    const char *path = nullptr;
    void *handle = nullptr;
    TaVP6DecoderHandle (*create)(void) = nullptr;
    TaVP6DecoderHandle (*createEx)(int32_t, int32_t) = nullptr;
    TaVP6DecoderHandle (*createEx2)(const TaVP6BufferCallbacks *, int32_t, int32_t) = nullptr;
    int32_t (*decode)(TaVP6DecoderHandle, TaVP6PictureInfo *, const uint8_t *, int32_t, const uint8_t *,
                      int32_t) = nullptr;
    int32_t (*free)(TaVP6DecoderHandle) = nullptr;
    int32_t (*getVersion)(void) = nullptr;
    int32_t (*reset)(TaVP6DecoderHandle) = nullptr;
};

template <typename Fn> bool resolve(Library &library, Fn &fn, const char *name) {
    void *symbol = dlsym(library.handle, name);
    if (symbol == nullptr) {
        std::fprintf(stderr, "tavp6_decode_ab: %s: no %s in it (not a tavp6 library?)\n", library.path, name);
        return false;
    }
    fn = reinterpret_cast<Fn>(symbol);
    return true;
}

// Loads the build at path with its symbols kept to itself, so that two builds
// with the same names live side by side; false after a message.
bool loadLibrary(const char *path, Library &library) {
    library.path = path;
    // A name without a slash would be searched for on the library path.
    const std::string name = std::strchr(path, '/') ? std::string(path) : "./" + std::string(path);
    library.handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library.handle == nullptr) {
        std::fprintf(stderr, "tavp6_decode_ab: %s\n", dlerror());
        return false;
    }
    bool ok = resolve(library, library.create, "TaVP6Decoder_create");
    ok &= resolve(library, library.createEx, "TaVP6Decoder_create_ex");
    ok &= resolve(library, library.createEx2, "TaVP6Decoder_create_ex2");
    ok &= resolve(library, library.decode, "TaVP6Decoder_decode");
    ok &= resolve(library, library.free, "TaVP6Decoder_free");
    ok &= resolve(library, library.getVersion, "TaVP6Decoder_getVersion");
    ok &= resolve(library, library.reset, "TaVP6Decoder_reset");
    return ok;
}

using Input = tavp6::bench::BenchInput;
using tavp6::bench::quantile;

// Decodes every frame once from a freshly reset decoder (decodeBenchInput).
double decodeStream(const Library &library, TaVP6DecoderHandle decoder, const Input &input,
                    std::vector<uint64_t> *checksums) {
    return tavp6::bench::decodeBenchInput("tavp6_decode_ab", library.path, {library.decode, library.reset}, decoder,
                                          input, checksums);
}

// Times one stream; prints its line and adds its median ratio. False after a
// message when a library failed or the pictures differ.
bool compareStream(const Library (&libraries)[2], const Input &input, int rounds, std::vector<double> &ratios) {
    TaVP6DecoderHandle decoders[2] = {libraries[0].createEx(0, -1), libraries[1].createEx(0, -1)};
    bool ok = decoders[0] != nullptr && decoders[1] != nullptr;
    if (!ok) std::fprintf(stderr, "tavp6_decode_ab: %s: no decoder (memory ran out)\n", input.name.c_str());
    // The untimed round: caches and page faults, and the pictures compared.
    std::vector<uint64_t> checksums[2];
    for (int i = 0; i < 2 && ok; ++i) ok = decodeStream(libraries[i], decoders[i], input, &checksums[i]) >= 0;
    for (size_t f = 0; ok && f < input.frames.size(); ++f) {
        if (checksums[0][f] == checksums[1][f]) continue;
        std::fprintf(stderr, "tavp6_decode_ab: %s: frame %zu: the pictures differ (checksum %016llx from A, %016llx from B)\n",
                     input.name.c_str(), f, static_cast<unsigned long long>(checksums[0][f]),
                     static_cast<unsigned long long>(checksums[1][f]));
        ok = false;
    }
    // A short stream is decoded several times per timing, so that the clock's
    // grain and one interruption weigh little.
    int repeats = 1;
    if (ok) {
        const double once = decodeStream(libraries[0], decoders[0], input, nullptr);
        ok = once >= 0;
        repeats = static_cast<int>(std::clamp(std::ceil(kShortestTiming / std::max(once, 1e-9)), 1.0, 10000.0));
    }
    std::vector<double> times[2], roundRatios;
    for (int r = 0; r < rounds && ok; ++r) {
        double seconds[2] = {0, 0};
        for (int k = 0; k < 2 && ok; ++k) {
            const int i = r % 2 ? 1 - k : k; // every other round B goes first
            for (int n = 0; n < repeats && ok; ++n) {
                const double once = decodeStream(libraries[i], decoders[i], input, nullptr);
                seconds[i] += once;
                ok = once >= 0;
            }
        }
        if (!ok) break;
        times[0].push_back(seconds[0] * 1e3 / repeats);
        times[1].push_back(seconds[1] * 1e3 / repeats);
        roundRatios.push_back(seconds[1] / seconds[0]);
    }
    for (int i = 0; i < 2; ++i)
        if (decoders[i] != nullptr) libraries[i].free(decoders[i]);
    if (!ok) return false;
    std::sort(roundRatios.begin(), roundRatios.end());
    const double ratio = tavp6::bench::median(roundRatios);
    std::printf("%-24s %6zu %9.2f %9.2f %7.4f %7.4f %7.4f %7.4f %7.4f\n", input.name.c_str(), input.frames.size(),
                tavp6::bench::median(times[0]), tavp6::bench::median(times[1]), ratio,
                quantile(roundRatios, 0.25), quantile(roundRatios, 0.75), roundRatios.front(), roundRatios.back());
    std::fflush(stdout);
    ratios.push_back(ratio);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    int rounds = 15;
    std::vector<const char *> positional;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        if (options && std::strcmp(argument, "--") == 0) {
            options = false;
        } else if (options && (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0)) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (options && (std::strcmp(argument, "--rounds") == 0 || std::strncmp(argument, "--rounds=", 9) == 0)) {
            const char *value = argument[8] == '=' ? argument + 9 : (i + 1 < argc ? argv[++i] : nullptr);
            if (value == nullptr) usageError("--rounds needs a number", "");
            char *end = nullptr;
            const long n = std::strtol(value, &end, 10);
            if (end == value || *end != '\0' || n < 1 || n > 100000)
                usageError("--rounds wants a whole number from 1 to 100000, not ", value);
            rounds = static_cast<int>(n);
        } else if (options && argument[0] == '-' && argument[1] != '\0') {
            usageError("unknown option ", argument);
        } else {
            positional.push_back(argument);
        }
    }
    if (positional.size() < 3) usageError(positional.empty() ? nullptr : "two libraries and a stream are needed", "");

    // The tool links no copy of the library into its own dynamic symbols: if
    // it did, the builds' calls among their own entry points could go to it.
    if (dlsym(RTLD_DEFAULT, "TaVP6Decoder_decode") != nullptr) {
        std::fprintf(stderr, "tavp6_decode_ab: this program exports the library's names itself; rebuild it\n");
        return 1;
    }
    Library libraries[2];
    if (!loadLibrary(positional[0], libraries[0]) || !loadLibrary(positional[1], libraries[1])) return 1;
    std::vector<Input> inputs;
#if defined(TAVP6_AB_BENCH_STREAMS)
    const tavp6::bench::NamedStreamFinder named = tavp6::bench::addNamedStreams;
#else
    const tavp6::bench::NamedStreamFinder named = nullptr;
#endif
    if (!tavp6::bench::readBenchInputs("tavp6_decode_ab", {positional.begin() + 2, positional.end()}, named, inputs))
        return 1;

    std::printf("A: %s (interface %d)\nB: %s (interface %d)\n", libraries[0].path, libraries[0].getVersion(),
                libraries[1].path, libraries[1].getVersion());
    if (libraries[0].handle == libraries[1].handle)
        std::printf("(A and B are one loaded library: the same file under two names; for an A/A comparison copy "
                    "it to two paths)\n");
    std::printf("%-24s %6s %9s %9s %7s %7s %7s %7s %7s\n", "stream", "frames", "A ms", "B ms", "B/A", "B/A q1",
                "B/A q3", "min", "max");
    std::vector<double> ratios;
    bool ok = true;
    for (const Input &input : inputs) ok &= compareStream(libraries, input, rounds, ratios);
    if (!ratios.empty()) {
        double logSum = 0;
        for (double ratio : ratios) logSum += std::log(ratio);
        std::printf("geometric mean of B/A over %zu stream%s: %.4f (medians of %d alternating rounds)\n",
                    ratios.size(), ratios.size() == 1 ? "" : "s", std::exp(logSum / static_cast<double>(ratios.size())),
                    rounds);
    }
    // The libraries stay loaded to the end: unloading them buys nothing here.
    return ok ? 0 : 1;
}
