// SPDX-License-Identifier: BSD-2-Clause
#include "pictures/picture_output.h"

#include <cctype>
#include <cstring>

#include "pictures/png_image.h"
#include "pictures/rgb_picture.h"

namespace tavp6tool {
namespace {

// Turns decoded pictures into output bytes and writes them to one file, or to a file per frame
// when the name holds a pattern. PictureOutput_open comes first: it resets the state and settles
// format and pattern. PictureOutput_write then encodes each picture into the reused frameBytes and
// passes them to a file or to the running MD5. PictureOutput_finish writes the digest line and
// closes, while PictureOutput_abandon gives the file up. The first picture's size is kept, and
// later pictures for the same file are compared with it.
std::string lowerCase(std::string text) {
    for (char &c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

constexpr struct {
    const char *name; // the extension, and the --muxer name
    PictureFormat format;
} kFormats[] = {
    {"y4m", PictureFormat::Y4m}, {"yuv", PictureFormat::RawYuv}, {"md5", PictureFormat::Md5},
    {"png", PictureFormat::Png}, {"null", PictureFormat::Null},
};

// The comparison is exact, so a caller that accepts upper case lowers it first, as is done for
// extensions. Without a match `format` keeps its value.
bool formatNamed(const std::string &name, PictureFormat &format) {
    for (const auto &known : kFormats) {
        if (name == known.name) {
            format = known.format;
            return true;
        }
    }
    return false;
}

int planeCountOf(const PictureOutput &output) {
    return output.mono ? 1 : 3;
}

bool writeY4mHeader(PictureOutput &output, std::string &error) {
    char header[128];
    // Even with all four numbers at their longest the line stays under 80 characters, so it fits
    // the buffer and length is what was written. The size must be set in the output before this
    // call.
    const int length = std::snprintf(header, sizeof header, "YUV4MPEG2 W%d H%d F%u:%u Ip A1:1 %s\n",
                                     int(output.width), int(output.height), output.rateNumerator,
                                     output.rateDenominator, output.mono ? "Cmono" : "C420jpeg");
    return OutputFile_write(output.file, header, size_t(length), error);
}

// The bytes of one picture in the output's format, into frameBytes.
bool encodePicture(PictureOutput &output, const PictureInfo &info, const PictureInfo *alpha,
                   bool storedBottomUp, RowOrder order, std::string &error) {
    std::vector<uint8_t> &bytes = output.frameBytes;
    bytes.clear();
    if (output.format == PictureFormat::Png) {
        PlaneRows planes[3];
        displayedPlanes(info, storedBottomUp, order, planes);
        output.pixels.clear();
        int channels = 1;
        if (output.mono) {
            appendDisplayedPicture(info, storedBottomUp, order, output.pixels, 1);
        } else {
            // These stay unfilled for a frame without alpha. The null pointer passed on then makes
            // appendRgbPicture write 255, so the PNG keeps its four channels.
            PlaneRows alphaPlanes[3];
            if (alpha != nullptr)
                displayedPlanes(*alpha, storedBottomUp, order, alphaPlanes);
            appendRgbPicture(planes, output.rgba, alpha != nullptr ? &alphaPlanes[0] : nullptr, output.pixels);
            channels = output.rgba ? 4 : 3;
        }
        return encodePng(output.pixels.data(), info.displayWidth, info.displayHeight, channels, bytes, error);
    }
    // A y4m file states one size in its header, so a frame of another size has to be made to fit.
    // Raw output has no header and keeps each frame's own size, and with a pattern each file has
    // its own header.
    const bool fitted = output.format == PictureFormat::Y4m && !output.perFrame &&
                        (info.displayWidth != output.width || info.displayHeight != output.height);
    // Only y4m carries this marker, so the MD5 format hashes the same bytes that raw output would
    // hold.
    if (output.format == PictureFormat::Y4m)
        bytes.insert(bytes.end(), {'F', 'R', 'A', 'M', 'E', '\n'});
    if (fitted) {
        appendFittedPicture(info, storedBottomUp, order, output.width, output.height, bytes,
                            planeCountOf(output));
        ++output.framesFitted;
    } else {
        appendDisplayedPicture(info, storedBottomUp, order, bytes, planeCountOf(output));
    }
    return true;
}

bool checkNotInput(const PictureOutput &output, const std::string &name, std::string &error) {
    if (!sameFile(output.file.identity, output.input))
        return true;
    error = name == "-" ? "standard output is the input file" : "it is the input file";
    return false;
}

// One frame of a pattern: a file of its own.
bool writeFrameFile(PictureOutput &output, const PictureInfo &info, int64_t index, std::string &error) {
    const std::string name = expandFramePattern(output.path, index, info.displayWidth, info.displayHeight);
    if (!OutputFile_open(output.file, name, error)) {
        error = name + ": " + error;
        return false;
    }
    // The order matters: the check against the input comes before the truncation, which would
    // otherwise empty the input file.
    bool ok = checkNotInput(output, name, error) && OutputFile_truncate(output.file, error);
    if (ok && output.format == PictureFormat::Y4m)
        ok = writeY4mHeader(output, error);
    // Each file gets a digest of its own frame, from a local state; output.md5 is for the
    // single-file case.
    if (ok && output.format == PictureFormat::Md5) {
        Md5 md5;
        Md5_init(md5);
        Md5_update(md5, output.frameBytes.data(), output.frameBytes.size());
        const std::string line = Md5_finalHex(md5) + "\n";
        ok = OutputFile_write(output.file, line.data(), line.size(), error);
    } else if (ok) {
        ok = OutputFile_write(output.file, output.frameBytes.data(), output.frameBytes.size(), error);
    }
    if (ok)
        ok = OutputFile_close(output.file, error);
    if (!ok) {
        OutputFile_abandon(output.file);
        error = name + ": " + error;
    }
    return ok;
}

} // namespace

bool pictureFormatFor(const std::string &path, const std::string &muxer, PictureFormat &format,
                      std::string &error) {
    if (!muxer.empty())
        return formatNamed(muxer, format);
    const size_t slash = path.rfind('/');
    const std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
    const size_t dot = base.rfind('.');
    // Only the last part of the path counts, so "out.d/clip" has no extension, and neither has
    // ".clip", whose dot comes first. Both become y4m.
    if (path == "-" || dot == std::string::npos || dot == 0) {
        format = PictureFormat::Y4m;
        return true;
    }
    const std::string extension = lowerCase(base.substr(dot + 1));
    // "null" is a --muxer name only; a file called "clip.null" is refused instead of silently
    // writing nothing.
    if (extension != "null" && formatNamed(extension, format))
        return true;
    error = "cannot tell the output format from '." + base.substr(dot + 1) +
            "': name it .y4m, .yuv, .md5 or .png, or give --muxer y4m|yuv|md5|png|null";
    return false;
}

bool hasFramePattern(const std::string &path, bool &pattern, std::string &error) {
    pattern = false;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%')
            continue;
        size_t j = i + 1;
        while (j < path.size() && std::isdigit(uint8_t(path[j])))
            ++j;
        const char kind = j < path.size() ? path[j] : '\0';
        const bool digits = j > i + 1;
        // Steps over the second '%' too, so that "%%n" is a plain "%n" in the name and not a frame
        // number.
        if (kind == '%' && !digits) {
            ++i;
            continue;
        }
        // A number without a letter counts only as a single digit other than 0: "%5.png" is a
        // pattern, while "%05.png" and "%12.png" are refused.
        if (kind == 'n' || ((kind == 'w' || kind == 'h') && !digits) || (digits && j == i + 2 && path[i + 1] != '0')) {
            pattern = true;
            // A letter belongs to the sequence and is skipped; otherwise i stays on the last
            // digit, so that the character after it is looked at next.
            i = kind == 'n' || kind == 'w' || kind == 'h' ? j : j - 1;
            continue;
        }
        error = "'" + path + "' holds '%" + path.substr(i + 1, j - i) +
                "', which is no pattern: use %n, %05n or %5 for the frame number, %w and %h for the size, "
                "%% for a '%'";
        return false;
    }
    return true;
}

std::string expandFramePattern(const std::string &path, int64_t index, int32_t width, int32_t height) {
    std::string name;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            name += path[i];
            continue;
        }
        size_t j = i + 1;
        while (j < path.size() && std::isdigit(uint8_t(path[j])))
            ++j;
        const char kind = j < path.size() ? path[j] : '\0';
        // The digits are read as a decimal number, so "05" and "5" both mean a width of 5 and
        // frame 7 becomes 00007. A plain %n has width 0 and gives 7.
        const int digits = j > i + 1 ? std::atoi(path.substr(i + 1, j - i - 1).c_str()) : 0;
        char number[64];
        if (kind == '%') {
            name += '%';
        } else if (kind == 'w' || kind == 'h') {
            name += std::to_string(kind == 'w' ? width : height);
        } else if (kind == 'n') {
            std::snprintf(number, sizeof number, "%0*lld", digits, static_cast<long long>(index));
            name += number;
        } else {
            // %5: the frame number in five digits.
            std::snprintf(number, sizeof number, "%0*lld", digits, static_cast<long long>(index));
            name += number;
            // The character after the digits is not part of the sequence: with i on the last
            // digit, the '.' of "%5.png" is copied in the next round.
            i = j - 1;
            continue;
        }
        i = j;
    }
    return name;
}

bool PictureOutput_open(PictureOutput &output, const std::string &path, const PictureSettings &settings,
                        std::string &error) {
    output = PictureOutput{};
    output.path = path;
    output.format = settings.format;
    output.mono = settings.mono;
    output.rgba = settings.rgba;
    output.rateNumerator = settings.rateNumerator;
    output.rateDenominator = settings.rateDenominator;
    output.input = settings.input;
    Md5_init(output.md5);
    // Called without a picture just for its message: where pngAvailable() is false, encodePng
    // ignores its arguments, sets the error and returns false.
    if (output.format == PictureFormat::Png && !pngAvailable()) {
        encodePng(nullptr, 0, 0, 0, output.frameBytes, error);
        return false;
    }
    // Comes before the return for Null, so a wrong '%' sequence is reported for that format as
    // well.
    if (!hasFramePattern(path, output.perFrame, error))
        return false;
    if (output.format == PictureFormat::Null)
        return true;
    if (output.perFrame) {
        // Told before anything is decoded, where the folder has no pattern.
        const size_t slash = path.rfind('/');
        // A '%' inside the folder part makes the folder depend on the frame, so it cannot be
        // checked yet.
        if (slash != std::string::npos && path.find('%') > slash)
            error = missingFolder(path);
        // The error text itself is the result, so it has to be empty when this function is called.
        return error.empty();
    }
    // A name without a frame pattern may still hold %% for a '%'.
    const std::string name = expandFramePattern(path, 0, 0, 0);
    if (!OutputFile_open(output.file, name, error))
        return false;
    if (!checkNotInput(output, name, error)) {
        OutputFile_abandon(output.file);
        return false;
    }
    return true;
}

bool PictureOutput_write(PictureOutput &output, const PictureInfo &info, const PictureInfo *alpha,
                         int64_t index, bool storedBottomUp, RowOrder order, std::string &error) {
    if (output.format == PictureFormat::Null || PictureOutput_full(output))
        return true;
    // For one file the first picture written sets the size. With a pattern every picture does, so
    // that each file's header states its own size.
    if (output.framesWritten == 0 || output.perFrame) {
        output.width = info.displayWidth;
        output.height = info.displayHeight;
    } else if (output.firstOtherSize < 0 &&
               (info.displayWidth != output.width || info.displayHeight != output.height)) {
        output.firstOtherSize = index;
    }
    if (!encodePicture(output, info, alpha, storedBottomUp, order, error))
        return false;
    if (output.perFrame) {
        if (!writeFrameFile(output, info, index, error))
            return false;
    } else if (output.format == PictureFormat::Md5) {
        Md5_update(output.md5, output.frameBytes.data(), output.frameBytes.size());
    } else {
        // The header waits for the first picture, because the size is not known when the output is
        // opened.
        if (output.framesWritten == 0 && output.format == PictureFormat::Y4m && !writeY4mHeader(output, error))
            return false;
        if (!OutputFile_write(output.file, output.frameBytes.data(), output.frameBytes.size(), error))
            return false;
    }
    // Counted only after everything succeeded; until then the next picture is still treated as the
    // first.
    ++output.framesWritten;
    return true;
}

bool PictureOutput_full(const PictureOutput &output) {
    return output.format == PictureFormat::Png && !output.perFrame && output.framesWritten > 0;
}

bool PictureOutput_finish(PictureOutput &output, std::string &error) {
    // With a pattern each file was closed as it was written, and Null never opened one.
    if (output.perFrame || output.format == PictureFormat::Null)
        return true;
    if (output.format == PictureFormat::Md5) {
        const std::string line = Md5_finalHex(output.md5) + "\n";
        if (!OutputFile_write(output.file, line.data(), line.size(), error))
            return false;
    }
    return OutputFile_close(output.file, error);
}

void PictureOutput_abandon(PictureOutput &output) {
    OutputFile_abandon(output.file);
}

} // namespace tavp6tool
