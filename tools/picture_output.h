// SPDX-License-Identifier: BSD-2-Clause
// Decoded frames written to a file (YUV4MPEG2 or raw I420) or to standard
// output.  A file is written under a temporary name and gets its own name
// only when finished, so a failed run leaves nothing that looks complete.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "displayed_picture.h"
#include "tavp6/tavp6.h"

namespace tavp6tool {

enum class PictureFormat { Y4m, RawI420 };

struct PictureOutput {
    std::string path;          // as given; "-" for standard output
    std::string temporaryPath; // where a file is written until it is finished
    FILE *file = nullptr;
    int interruptSlot = -1; // removes the temporary file if the run is interrupted
    PictureFormat format = PictureFormat::RawI420;
    uint32_t rateNumerator = 30;
    uint32_t rateDenominator = 1;
    int32_t width = 0; // of the first frame; y4m holds one size
    int32_t height = 0;
    int64_t framesWritten = 0;
    int64_t framesFitted = 0; // y4m frames of another size, cut or padded to the first
    std::vector<uint8_t> frameBytes;
};

// ".y4m" (any case) and "-" give YUV4MPEG2, other names raw I420.
PictureFormat pictureFormatForName(const std::string &path);

bool PictureOutput_open(PictureOutput &output, const std::string &path, PictureFormat format,
                        uint32_t rateNumerator, uint32_t rateDenominator, std::string &error);
// Writes the displayed picture; the y4m header goes before the first frame.
// A y4m file holds one picture size: a frame of another size is fitted into
// the first frame's size (see framesFitted).
bool PictureOutput_write(PictureOutput &output, const PictureInfo &info, bool storedBottomUp,
                         RowOrder order, std::string &error);
// Closes and gives the file its name.
bool PictureOutput_finish(PictureOutput &output, std::string &error);
// Closes and removes what was written (a no-op once finished).
void PictureOutput_abandon(PictureOutput &output);

} // namespace tavp6tool
