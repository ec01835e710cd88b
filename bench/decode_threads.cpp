// SPDX-License-Identifier: BSD-2-Clause
// Wall time of decoding streams with 1, 2, 4 and 8 threads (or the counts
// given), alternating in one process: each round decodes every frame of a
// stream once with a decoder of each count, the counts in a new order every
// round, so that the machine's drift falls on all alike. Every count must
// give the pictures of one thread. Alongside, a copy of the library that
// leaves reconstruction out decodes the stream on one thread and on four
// (its modes and vectors and its DC prediction then on the others): the
// time of the entropy side alone, and of its part that stays on one thread
// (the tokens), whose share of the one-thread decode bounds the speed-up.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "entropy_only.h"
#include "stream_files.h"
#include "tavp6/tavp6.h"
#if defined(TAVP6_THREADS_BENCH_STREAMS)
#include "bench_streams.h"
#endif

namespace {

// The least time of one timing, in seconds: shorter streams are decoded
// several times per timing.
constexpr double kShortestTiming = 0.05;

const char kUsage[] =
    "usage: tavp6_decode_threads [--rounds N] [--threads LIST] STREAM...\n"
    "Decodes each STREAM with decoders of each thread count alternately in this one\n"
    "process and prints the median wall time of each count and its speed-up over one\n"
    "thread (the median of the per-round ratios, with their quartiles), then the time\n"
    "of the entropy side alone (reconstruction left out) on one thread and on four,\n"
    "the share of the one-thread decode that stays on one thread, and the speed-up\n"
    "that share allows (1 / share).\n"
    "A STREAM is an FLV, AVI or IVF file"
#if defined(TAVP6_THREADS_BENCH_STREAMS)
    ", or a word naming the benchmark streams that hold it\n"
    "(keyframe-heavy, inter-heavy, inter-typical, inter-dense)"
#endif
    ".\n"
    "  --rounds N          timed rounds per stream (default 11), after one untimed round\n"
    "  --threads LIST      thread counts, e.g. 1,2,4,8 (the default); 1 is always timed\n";

[[noreturn]] void usageError(const char *message, const char *argument) {
    if (message != nullptr) std::fprintf(stderr, "tavp6_decode_threads: %s%s\n", message, argument);
    std::fputs(kUsage, stderr);
    std::exit(2);
}

using tavp6::bench::quantile;

using Input = tavp6::bench::BenchInput;

// The library's decode and reset, and the copy's without reconstruction.
const tavp6::bench::DecoderFunctions kLibrary = {TaVP6Decoder_decode, TaVP6Decoder_reset};
const tavp6::bench::DecoderFunctions kEntropyOnly = {entropyOnlyDecode, entropyOnlyReset};

double decodeStream(const tavp6::bench::DecoderFunctions &with, TaVP6DecoderHandle decoder, const Input &input,
                    std::vector<uint64_t> *checksums, TaVP6PictureInfo *firstPicture = nullptr) {
    return tavp6::bench::decodeBenchInput("tavp6_decode_threads", with.decode == TaVP6Decoder_decode ? "the library"
                                                                                                      : "the copy",
                                          with, decoder, input, checksums, firstPicture);
}

TaVP6DecoderHandle createDecoder(TaVP6DecoderHandle (*create)(const TaVP6DecoderSettings *), int32_t threads) {
    TaVP6DecoderSettings settings{};
    settings.size = sizeof settings;
    settings.flipped = 0;
    settings.callbacks = nullptr;
    settings.processorMask = TAVP6_CPU_ALL;
    settings.threads = threads;
    return create(&settings);
}

// Times one stream with every count (counts[0] is 1) and the entropy side;
// prints its line. False after a message when a decode failed or the
// pictures differ.
bool timeStream(const Input &input, const std::vector<int32_t> &counts, int rounds) {
    // The decoders: one per count, then the copy without reconstruction on
    // one thread and on four.
    const size_t timed = counts.size() + 2;
    std::vector<TaVP6DecoderHandle> decoders;
    std::vector<const tavp6::bench::DecoderFunctions *> with;
    for (int32_t count : counts) {
        decoders.push_back(createDecoder(TaVP6Decoder_create_ex3, count));
        with.push_back(&kLibrary);
    }
    for (int32_t count : {1, 4}) {
        decoders.push_back(createDecoder(entropyOnlyCreate, count));
        with.push_back(&kEntropyOnly);
    }
    const auto freeAll = [&] {
        for (size_t i = 0; i < timed; ++i)
            if (decoders[i] != nullptr) (i < counts.size() ? TaVP6Decoder_free : entropyOnlyFree)(decoders[i]);
    };
    for (TaVP6DecoderHandle decoder : decoders) {
        if (decoder == nullptr) {
            std::fprintf(stderr, "tavp6_decode_threads: %s: no decoder (memory or a thread refused)\n",
                         input.name.c_str());
            freeAll();
            return false;
        }
    }
    // The untimed round: caches and page faults, and the pictures compared.
    bool ok = true;
    std::vector<std::vector<uint64_t>> checksums(counts.size());
    TaVP6PictureInfo first{};
    for (size_t i = 0; i < counts.size() && ok; ++i)
        ok = decodeStream(kLibrary, decoders[i], input, &checksums[i], &first) >= 0;
    for (size_t i = 1; i < counts.size() && ok; ++i) {
        for (size_t f = 0; f < input.frames.size(); ++f) {
            if (checksums[i][f] == checksums[0][f]) continue;
            std::fprintf(stderr, "tavp6_decode_threads: %s: frame %zu: %d threads give another picture than 1\n",
                         input.name.c_str(), f, counts[i]);
            ok = false;
            break;
        }
    }
    for (size_t i = counts.size(); i < timed && ok; ++i) ok = decodeStream(kEntropyOnly, decoders[i], input, nullptr) >= 0;
    int repeats = 1;
    if (ok) {
        const double once = decodeStream(kLibrary, decoders[0], input, nullptr);
        ok = once >= 0;
        repeats = static_cast<int>(std::clamp(std::ceil(kShortestTiming / std::max(once, 1e-9)), 1.0, 10000.0));
    }
    std::vector<std::vector<double>> times(timed), speedUps(timed);
    for (int r = 0; r < rounds && ok; ++r) {
        std::vector<double> seconds(timed, 0);
        for (size_t k = 0; k < timed && ok; ++k) {
            const size_t i = (k + static_cast<size_t>(r)) % timed; // a new order every round
            for (int n = 0; n < repeats && ok; ++n) {
                const double once = decodeStream(*with[i], decoders[i], input, nullptr);
                seconds[i] += once;
                ok = once >= 0;
            }
        }
        for (size_t i = 0; i < timed && ok; ++i) {
            times[i].push_back(seconds[i] * 1e3 / repeats);
            speedUps[i].push_back(seconds[0] / seconds[i]);
        }
    }
    freeAll();
    if (!ok) return false;
    std::printf("%s  %dx%d, %zu frames", input.name.c_str(), first.displayWidth, first.displayHeight,
                input.frames.size());
    if (repeats > 1) std::printf(", %d decodes per timing", repeats);
    std::printf("\n  %-22s %9s %8s %8s %8s\n", "", "ms", "speed-up", "q1", "q3");
    for (size_t i = 0; i < timed; ++i) {
        std::sort(speedUps[i].begin(), speedUps[i].end());
        const std::string label = i < counts.size() ? std::to_string(counts[i]) + (counts[i] == 1 ? " thread" : " threads")
                                  : i == counts.size() ? "entropy, 1 thread"
                                                       : "entropy, 4 threads";
        std::printf("  %-22s %9.2f %8.3f %8.3f %8.3f\n", label.c_str(), tavp6::bench::median(times[i]),
                    tavp6::bench::median(speedUps[i]), quantile(speedUps[i], 0.25), quantile(speedUps[i], 0.75));
    }
    // The part that stays on one thread: the entropy side with its modes
    // and vectors (where the stream allows it) and its DC prediction on
    // other threads.
    const double oneThread = tavp6::bench::median(times[0]);
    const double serial = std::min(tavp6::bench::median(times[counts.size()]), tavp6::bench::median(times[counts.size() + 1]));
    std::printf("  serial share %.3f (entropy side %.3f): speed-up at most %.2f\n", serial / oneThread,
                tavp6::bench::median(times[counts.size()]) / oneThread, oneThread / serial);
    std::fflush(stdout);
    return true;
}

bool parseCounts(const char *text, std::vector<int32_t> &counts) {
    counts.assign(1, 1);
    const char *at = text;
    while (*at != '\0') {
        char *end = nullptr;
        const long n = std::strtol(at, &end, 10);
        if (end == at || n < 1 || n > 64) return false;
        if (n != 1 && std::find(counts.begin(), counts.end(), n) == counts.end()) counts.push_back(static_cast<int32_t>(n));
        at = end;
        if (*at == ',') ++at;
        else if (*at != '\0') return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    int rounds = 11;
    std::vector<int32_t> counts = {1, 2, 4, 8};
    std::vector<const char *> positional;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        const auto value = [&](const char *name) -> const char * {
            const size_t length = std::strlen(name);
            if (argument[length] == '=') return argument + length + 1;
            if (i + 1 < argc) return argv[++i];
            usageError(name, " needs a value");
        };
        if (options && std::strcmp(argument, "--") == 0) {
            options = false;
        } else if (options && (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0)) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (options && (std::strcmp(argument, "--rounds") == 0 || std::strncmp(argument, "--rounds=", 9) == 0)) {
            const char *text = value("--rounds");
            char *end = nullptr;
            const long n = std::strtol(text, &end, 10);
            if (end == text || *end != '\0' || n < 1 || n > 100000)
                usageError("--rounds wants a whole number from 1 to 100000, not ", text);
            rounds = static_cast<int>(n);
        } else if (options && (std::strcmp(argument, "--threads") == 0 || std::strncmp(argument, "--threads=", 10) == 0)) {
            const char *text = value("--threads");
            if (!parseCounts(text, counts)) usageError("--threads wants counts from 1 to 64 such as 1,2,4,8, not ", text);
        } else if (options && argument[0] == '-' && argument[1] != '\0') {
            usageError("unknown option ", argument);
        } else {
            positional.push_back(argument);
        }
    }
    if (positional.empty()) usageError(nullptr, "");
    std::vector<Input> inputs;
#if defined(TAVP6_THREADS_BENCH_STREAMS)
    const tavp6::bench::NamedStreamFinder named = tavp6::bench::addNamedStreams;
#else
    const tavp6::bench::NamedStreamFinder named = nullptr;
#endif
    if (!tavp6::bench::readBenchInputs("tavp6_decode_threads", positional, named, inputs)) return 1;
    std::printf("wall time per decode of the stream, medians of %d rounds; speed-up: the one-thread time over "
                "each one's\n", rounds);
    bool ok = true;
    for (const Input &input : inputs) ok &= timeStream(input, counts, rounds);
    return ok ? 0 : 1;
}
