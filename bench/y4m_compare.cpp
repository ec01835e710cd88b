// SPDX-License-Identifier: BSD-2-Clause
// tavp6_y4m_compare REFERENCE.y4m DECODED.y4m: the PSNR (each plane and all
// together) and luma SSIM of a decoded clip against its source, on one line
// of names and values, for the encoder quality comparison.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "pictures/picture_metrics.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s REFERENCE.y4m DECODED.y4m\n", argv[0]);
        return 2;
    }
    FILE *files[2] = {};
    for (int i = 0; i < 2; ++i) {
        files[i] = std::fopen(argv[1 + i], "rb");
        if (files[i] == nullptr) {
            std::fprintf(stderr, "%s: %s\n", argv[1 + i], std::strerror(errno));
            return 1;
        }
    }
    tavp6tool::ClipQuality quality;
    std::string error;
    const bool compared = tavp6tool::compareY4mClips(files[0], files[1], quality, error);
    std::fclose(files[0]);
    std::fclose(files[1]);
    if (!compared) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("frames %lld psnr-y %.4f psnr-u %.4f psnr-v %.4f psnr-all %.4f ssim-y %.6f\n",
                static_cast<long long>(quality.frames), quality.psnrY, quality.psnrU, quality.psnrV, quality.psnrAll,
                quality.ssimY);
    return 0;
}
