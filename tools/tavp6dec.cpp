// tavp6dec: decodes the VP6 video of a container file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "container.h"
#include "displayed_picture.h"
#include "file_bytes.h"
#include "tavp6/tavp6.h"

using namespace tavp6tool;

namespace {

struct Options {
    std::string input;
    bool frameMd5 = false;
    bool flip = false;
    int32_t cpuMask = TAVP6_CPU_ALL;
};

void usage(FILE *to) {
    std::fprintf(to, "usage: tavp6dec FILE --framemd5 [--flip] [--cpu-mask MASK]\n");
}

bool parseOptions(int argc, char **argv, Options &options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--framemd5") {
            options.frameMd5 = true;
        } else if (arg == "--flip") {
            options.flip = true;
        } else if (arg == "--cpu-mask" && i + 1 < argc) {
            options.cpuMask = int32_t(std::strtoll(argv[++i], nullptr, 0));
        } else if (!arg.empty() && arg[0] != '-' && options.input.empty()) {
            options.input = arg;
        } else {
            return false;
        }
    }
    return !options.input.empty();
}

} // namespace

int main(int argc, char **argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        usage(stderr);
        return 2;
    }
    std::vector<uint8_t> bytes;
    std::string reason;
    if (!readFileBytes(options.input, bytes, reason)) {
        std::fprintf(stderr, "tavp6dec: %s: %s\n", options.input.c_str(), reason.c_str());
        return 1;
    }
    VideoStream stream;
    if (!readFlv(bytes.data(), bytes.size(), stream, reason)) {
        std::fprintf(stderr, "tavp6dec: %s: %s\n", options.input.c_str(), reason.c_str());
        return 1;
    }
    DecoderHandle decoder = TaVP6Decoder_create_ex(options.flip ? 1 : 0, options.cpuMask);
    if (decoder == nullptr) {
        std::fprintf(stderr, "tavp6dec: out of memory\n");
        return 1;
    }
    int64_t index = 0;
    for (const CompressedFrame &frame : stream.frames) {
        PictureInfo info;
        const int32_t status = TaVP6Decoder_decode(decoder, &info, frame.data, int32_t(frame.size),
                                                   frame.hasExtra ? &frame.extra : nullptr,
                                                   frame.hasExtra ? 1 : 0);
        if (options.frameMd5) {
            const std::string md5 = status == 0 ? displayedPictureMd5(info, options.flip) : "";
            std::printf("%s\n", frameMd5Line(index, status, md5).c_str());
        }
        ++index;
    }
    TaVP6Decoder_free(decoder);
    return 0;
}
