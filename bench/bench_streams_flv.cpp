// SPDX-License-Identifier: BSD-2-Clause
// Writes the decode benchmark's streams as FLV files (keyframe-heavy.flv,
// inter-heavy.flv, inter-typical.flv, inter-dense.flv) into a directory, for
// the WebAssembly benchmark, and with
// --measure SECONDS decodes each natively with the portable and the best
// forms for about that long per stream and form, printing
// "native <stream> <portable|best> <frames/s>" lines.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_streams.h"
#include "support/containers.h"
#include "tavp6/tavp6.h"

namespace {

using namespace tavp6::bench;

double framesPerSecond(const Stream &frames, int32_t mask, double seconds) {
    DecoderHandle decoder = TaVP6Decoder_create_ex(0, mask);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    double elapsed = 0;
    int64_t decoded = 0;
    while (elapsed < seconds) {
        for (const std::vector<uint8_t> &frame : frames) {
            PictureInfo info;
            if (TaVP6Decoder_decode(decoder, &info, frame.data(), static_cast<int32_t>(frame.size()), nullptr, 0) != 0) {
                std::fprintf(stderr, "a frame did not decode\n");
                std::exit(1);
            }
            ++decoded;
        }
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    }
    TaVP6Decoder_free(decoder);
    return static_cast<double>(decoded) / elapsed;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--measure")) {
        std::fprintf(stderr, "usage: %s DIR [--measure SECONDS]\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const double seconds = argc == 4 ? std::atof(argv[3]) : 0;
    for (const NamedMaker &stream : kNamedStreams) {
        const std::string name = stream.name;
        const Stream frames = stream.make();
        tavp6::test::FlvOptions options;
        options.frameDurationMs = 33;
        const std::vector<uint8_t> file = tavp6::test::wrapFlv(frames, options);
        const std::string path = dir + "/" + name + ".flv";
        FILE *out = std::fopen(path.c_str(), "wb");
        if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        if (seconds <= 0) continue;
        for (const int32_t mask : {0, -1}) {
            std::printf("native %s %s %.1f\n", name.c_str(), mask == 0 ? "portable" : "best",
                        framesPerSecond(frames, mask, seconds));
        }
    }
    return 0;
}
