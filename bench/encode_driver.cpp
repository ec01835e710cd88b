// SPDX-License-Identifier: BSD-2-Clause
// A bench-only driver of the encoder library for encoder_quality.py (until
// the tavp6enc tool exists): y4m in, IVF out, the reconstruction as y4m.
//   tavp6_bench_encode [--preset best|good|fast|fastest] [--bitrate KBPS]
//                      [--q Q] [--edge-filter 0|1] [--interpolation 0|1|2]
//                      [--limit N] [--recon FILE] [-q] -o OUT.ivf IN.y4m
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "muxer.h"
#include "tavp6/tavp6enc.h"
#include "y4m_input.h"

// Encodes a y4m file frame by frame into IVF, optionally writing what the encoder reconstructed
// beside it. Options are laid over the library's defaults, then the input's header supplies the
// picture size and, where it has one, the frame rate. Only then are the encoder and the muxer set
// up, since both take those values from the same config. Each picture then goes through read,
// encode, packet write and reconstruction write before the next is read.
int main(int argc, char **argv) {
    TaVP6EncoderConfig config;
    config.size = sizeof(config);
    // The defaults must be in place before the argument loop, which overwrites single fields and
    // leaves the others as they are.
    TaVP6Encoder_defaultConfig(&config);
    std::string input, output, recon;
    long limit = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option at the very end gets an empty value, which the number options read as 0.
        const char *next = i + 1 < argc ? argv[i + 1] : "";
        if (a == "--preset") {
            const std::string p = next;
            // Any word other than best, fast or fastest selects the good preset, including a
            // misspelt one.
            config.preset = p == "best" ? TAVP6ENC_PRESET_BEST : p == "fast" ? TAVP6ENC_PRESET_FAST
                            : p == "fastest" ? TAVP6ENC_PRESET_FASTEST : TAVP6ENC_PRESET_GOOD;
            ++i;
        } else if (a == "--bitrate") {
            config.bitrateKbps = std::atoi(next);
            ++i;
        } else if (a == "--q") {
            // Giving a quantizer also switches the rate control mode. --bitrate does not switch it
            // back, so with both options the quantizer mode stays, whatever their order.
            config.rateControl = TAVP6ENC_RATE_QUANTIZER;
            config.quantizer = std::atoi(next);
            ++i;
        } else if (a == "--edge-filter") {
            config.edgeFilter = std::atoi(next);
            ++i;
        } else if (a == "--interpolation") {
            config.interpolation = std::atoi(next);
            ++i;
        } else if (a == "--limit") {
            limit = std::atol(next);
            ++i;
        } else if (a == "--recon") {
            recon = next;
            ++i;
        } else if (a == "-o") {
            output = next;
            // Accepted without effect; without this branch -q would be taken for the input name
            // below.
            ++i;
        } else if (a == "-q") {
        } else {
            // Whatever matches no option is the input path, and the last such argument wins.
            input = a;
        }
    }
    std::string error;
    tavp6tool::Y4mInput in;
    if (!tavp6tool::Y4mInput_open(in, input, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    config.width = in.format.width;
    config.height = in.format.height;
    // A zero numerator means no usable rate in the header, so the default rate stays in the
    // config.
    if (in.format.rateNumerator) {
        config.frameRateNum = static_cast<int32_t>(in.format.rateNumerator);
        config.frameRateDen = static_cast<int32_t>(in.format.rateDenominator);
    }
    const char *reason = nullptr;
    TaVP6EncoderHandle encoder = TaVP6Encoder_create(&config, &reason);
    if (!encoder) {
        std::fprintf(stderr, "%s\n", reason);
        return 1;
    }
    FILE *out = std::fopen(output.c_str(), "wb");
    FILE *reconFile = recon.empty() ? nullptr : std::fopen(recon.c_str(), "wb");
    tavp6tool::MuxerSettings settings;
    settings.width = config.width;
    settings.height = config.height;
    // Taken from the config rather than the input header, so the container carries the default
    // rate when the header gave none.
    settings.rateNumerator = static_cast<uint32_t>(config.frameRateNum);
    settings.rateDenominator = static_cast<uint32_t>(config.frameRateDen);
    auto muxer = out ? tavp6tool::openMuxer(tavp6tool::ContainerFormat::Ivf, out, settings, error) : nullptr;
    if (!muxer || (reconFile && !tavp6tool::writeY4mHeader(reconFile, in.format, error))) {
        std::fprintf(stderr, "cannot write: %s\n", error.c_str());
        return 1;
    }
    tavp6tool::Y4mPicture picture;
    // A negative limit, the initial value, runs to the end of the input. The count is tested
    // before reading, so --limit 10 reads at most ten pictures and 0 reads none.
    for (long n = 0; limit < 0 || n < limit; ++n) {
        const tavp6tool::Y4mRead r = tavp6tool::Y4mInput_read(in, picture, error);
        if (r == tavp6tool::Y4mRead::End) break;
        if (r == tavp6tool::Y4mRead::Error) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        // The input has one stride for both chroma planes, while the encoder takes one for each,
        // hence the repeated value.
        const TaVP6EncoderPicture p{picture.y(), picture.u(), picture.v(), picture.lumaStride(),
                                    picture.chromaStride(), picture.chromaStride()};
        TaVP6EncoderPacket packet;
        if (TaVP6Encoder_encode(encoder, &p, 0, &packet) != 0) {
            std::fprintf(stderr, "encoding failed\n");
            return 1;
        }
        tavp6tool::Packet mp;
        mp.data = packet.data;
        mp.size = static_cast<size_t>(packet.size);
        mp.keyframe = packet.keyframe != 0;
        mp.index = packet.index;
        if (!muxer->writePacket(mp, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        if (reconFile) {
            TaVP6EncoderPicture rp;
            // Fetched right after its own encode call, so that the recon file keeps one frame per
            // input frame, in the same order.
            TaVP6Encoder_getReconstruction(encoder, &rp);
            tavp6tool::writeY4mFrame(reconFile, config.width, config.height, rp.y, rp.yStride, rp.u, rp.v,
                                     rp.uStride, error);
        }
    }
    // The muxer was opened on this file handle, so it has to finish before the handle is closed.
    muxer->finish(error);
    std::fclose(out);
    if (reconFile) std::fclose(reconFile);
    TaVP6Encoder_free(encoder);
    return 0;
}
