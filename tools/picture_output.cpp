// SPDX-License-Identifier: BSD-2-Clause
#include "picture_output.h"

#include "interrupt_cleanup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace tavp6tool {
namespace {

// Writes pictures as YUV4MPEG2 or raw I420 through a PictureOutput, which holds the state between
// calls. The order is open, one write per frame, then finish or abandon. A file grows under a
// temporary name in the same directory, registered for removal on interruption; finish renames it
// and abandon deletes it. Standard output has neither a temporary name nor a registration and is
// not closed here. Failing calls return false with the system's error text.
std::string lowerCase(std::string text) {
    for (char &c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool isStandardOutput(const PictureOutput &output) {
    return output.path == "-";
}

// Data may still sit in the stdio buffer after success, so a full disk can show up as late as
// PictureOutput_finish.
bool writeBytes(PictureOutput &output, const void *data, size_t size, std::string &error) {
    if (std::fwrite(data, 1, size, output.file) == size)
        return true;
    error = std::strerror(errno);
    return false;
}

} // namespace

PictureFormat pictureFormatForName(const std::string &path) {
    if (path == "-")
        return PictureFormat::Y4m;
    const std::string lower = lowerCase(path);
    // The length test comes first because size() - 4 is unsigned and would wrap for shorter names.
    // "clip.Y4M" matches, "y4m" does not.
    return lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".y4m") == 0
               ? PictureFormat::Y4m
               : PictureFormat::RawI420;
}

bool PictureOutput_open(PictureOutput &output, const std::string &path, PictureFormat format,
                        uint32_t rateNumerator, uint32_t rateDenominator, std::string &error) {
    // Drops all former state, including an open file pointer, so an output in use has to be
    // finished or abandoned first.
    output = PictureOutput{};
    output.path = path;
    output.format = format;
    output.rateNumerator = rateNumerator;
    output.rateDenominator = rateDenominator;
    if (isStandardOutput(output)) {
        output.file = stdout;
        return true;
    }
    struct stat existing;
    // Renaming onto a directory would fail at the very end, after all the decoding; this reports
    // it at the start.
    if (stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        error = std::strerror(EISDIR);
        return false;
    }
    // The process id keeps two simultaneous runs with the same target out of each other's file,
    // and staying beside the target keeps the rename within one directory.
    output.temporaryPath = path + ".part-" + std::to_string(getpid());
    // Registered before the file is created, so there is no moment at which it exists
    // unregistered.
    output.interruptSlot = removeOnInterrupt(output.temporaryPath.c_str());
    output.file = std::fopen(output.temporaryPath.c_str(), "wb");
    if (output.file == nullptr) {
        // Read errno before the calls below can change it.
        error = std::strerror(errno);
        forgetOnInterrupt(output.interruptSlot);
        output.interruptSlot = -1;
        output.temporaryPath.clear();
        return false;
    }
    return true;
}

bool PictureOutput_write(PictureOutput &output, const PictureInfo &info, bool storedBottomUp,
                         RowOrder order, std::string &error) {
    if (output.format == PictureFormat::Y4m) {
        // The size is known no earlier than the first frame, so the header waits until here and
        // fixes the size for the whole stream.
        if (output.framesWritten == 0) {
            output.width = info.displayWidth;
            output.height = info.displayHeight;
            char header[128];
            const int length = std::snprintf(header, sizeof header,
                                             "YUV4MPEG2 W%d H%d F%u:%u Ip A1:1 C420jpeg\n",
                                             output.width, output.height, output.rateNumerator,
                                             output.rateDenominator);
            if (!writeBytes(output, header, size_t(length), error))
                return false;
        }
        if (!writeBytes(output, "FRAME\n", 6, error))
            return false;
    }
    // Clearing keeps the capacity, so frames of a steady size reuse one allocation.
    output.frameBytes.clear();
    // Raw I420 has no header to contradict, so there frames of another size go out unchanged.
    if (output.format == PictureFormat::Y4m &&
        (info.displayWidth != output.width || info.displayHeight != output.height)) {
        appendFittedPicture(info, storedBottomUp, order, output.width, output.height,
                            output.frameBytes);
        ++output.framesFitted;
    } else {
        appendDisplayedPicture(info, storedBottomUp, order, output.frameBytes);
    }
    if (!writeBytes(output, output.frameBytes.data(), output.frameBytes.size(), error))
        return false;
    ++output.framesWritten;
    return true;
}

bool PictureOutput_finish(PictureOutput &output, std::string &error) {
    if (output.file == nullptr)
        return true;
    FILE *file = output.file;
    // Cleared before anything can fail: a second finish then returns true at once, and a later
    // abandon does not close the file again.
    output.file = nullptr;
    if (isStandardOutput(output)) {
        if (std::fflush(file) != 0) {
            error = std::strerror(errno);
            return false;
        }
        return true;
    }
    // fclose writes out the remaining buffer, so its result decides whether the file is complete;
    // after a failure the rename is skipped.
    const bool closed = std::fclose(file) == 0;
    const bool renamed = closed && std::rename(output.temporaryPath.c_str(), output.path.c_str()) == 0;
    if (!renamed) {
        error = std::strerror(errno);
        std::remove(output.temporaryPath.c_str());
    }
    // Kept registered until the rename is over, so an interruption before that point still removes
    // the temporary file.
    forgetOnInterrupt(output.interruptSlot);
    output.interruptSlot = -1;
    output.temporaryPath.clear();
    return renamed;
}

void PictureOutput_abandon(PictureOutput &output) {
    if (output.file != nullptr && !isStandardOutput(output))
        std::fclose(output.file);
    output.file = nullptr;
    // After a finish the path is empty and nothing is removed; the finished file under its own
    // name is not touched.
    if (!output.temporaryPath.empty())
        std::remove(output.temporaryPath.c_str());
    forgetOnInterrupt(output.interruptSlot);
    output.interruptSlot = -1;
    output.temporaryPath.clear();
}

} // namespace tavp6tool
