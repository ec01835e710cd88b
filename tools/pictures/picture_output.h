// SPDX-License-Identifier: BSD-2-Clause
// Decoded pictures written in one of the output formats, into one file or,
// with a pattern in the name (%n, %05n, %w, %h), one file per frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/output_file.h"
#include "pictures/displayed_picture.h"
#include "pictures/md5.h"
#include "tavp6/tavp6.h"

namespace tavp6tool {

enum class PictureFormat { Y4m, RawYuv, Md5, Png, Null };

// The format named by --muxer, or else by the output's extension ("-" and
// names without one are y4m); false with error listing the known ones.
bool pictureFormatFor(const std::string &path, const std::string &muxer, PictureFormat &format,
                      std::string &error);
// Whether the name holds a per-frame pattern; false with error for a '%'
// sequence that is none of %n %05n %5 %w %h %%.
bool hasFramePattern(const std::string &path, bool &pattern, std::string &error);
std::string expandFramePattern(const std::string &path, int64_t index, int32_t width, int32_t height);

struct PictureOutput {
    std::string path; // as given
    PictureFormat format = PictureFormat::Null;
    bool perFrame = false;   // the name is a pattern
    bool mono = false;       // the alpha plane: luma only
    bool rgba = false;       // PNG of a stream with alpha
    OutputFile file;         // the one file, or the current frame's
    FileIdentity input;      // never written over
    uint32_t rateNumerator = 30;
    uint32_t rateDenominator = 1;
    int32_t width = 0; // of the first frame
    int32_t height = 0;
    int64_t framesWritten = 0;
    int64_t framesFitted = 0;    // y4m frames of another size, cut or padded to the first
    int64_t firstOtherSize = -1; // raw output: the first frame of another size
    Md5 md5{};
    std::vector<uint8_t> frameBytes;
    std::vector<uint8_t> pixels;
};

struct PictureSettings {
    PictureFormat format;
    bool mono;
    bool rgba;
    uint32_t rateNumerator;
    uint32_t rateDenominator;
    FileIdentity input;
};

// Opens the output (a pattern opens its files frame by frame).
bool PictureOutput_open(PictureOutput &output, const std::string &path, const PictureSettings &settings,
                        std::string &error);
// Writes one picture.  For RGBA PNG `alpha` is the alpha picture, or null
// when its frame did not decode (the picture is then opaque).
bool PictureOutput_write(PictureOutput &output, const PictureInfo &info, const PictureInfo *alpha,
                         int64_t index, bool storedBottomUp, RowOrder order, std::string &error);
// Whether a single-picture output (one PNG) already holds its picture.
bool PictureOutput_full(const PictureOutput &output);
// Writes what ends the output (the MD5 line) and closes it.
bool PictureOutput_finish(PictureOutput &output, std::string &error);
// Closes and removes a file the tool created for it.
void PictureOutput_abandon(PictureOutput &output);

} // namespace tavp6tool
