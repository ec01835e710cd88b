// SPDX-License-Identifier: BSD-2-Clause
#include "stream_report.h"

#include <algorithm>
#include <vector>

#include "frame_header_info.h"

namespace tavp6tool {
namespace {

// Prints a plain text description of a video stream from its container fields and its frame
// headers, without decoding a picture. countHeaders walks the frames once and gathers counts and
// distinct descriptions in a HeaderCounts, which printCounts then formats. A stream with alpha
// goes through the same two steps again on its alpha data, with its lines marked by a prefix.
struct HeaderCounts {
    int64_t frames = 0;
    int64_t keyframes = 0;
    int64_t unreadable = 0;
    int64_t twoPartitions = 0;
    int64_t huffmanCoded = 0;
    std::vector<std::string> codedSizes;     // distinct, in order of appearance
    std::vector<std::string> displayedSizes;
    std::vector<std::string> versions;       // "version V, profile P"
};

// A linear search that keeps the order of first appearance. Sizes 320x240, 640x480, 320x240 leave
// two entries, so a return to an earlier size does not show in the report.
void addDistinct(std::vector<std::string> &list, const std::string &item) {
    if (std::find(list.begin(), list.end(), item) == list.end())
        list.push_back(item);
}

std::string sizeText(int32_t width, int32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// Zero is the simple profile; every other value prints as advanced, with its number kept visible.
std::string profileText(int32_t profile) {
    return std::to_string(profile) + (profile == 0 ? " (simple)" : " (advanced)");
}

HeaderCounts countHeaders(const VideoStream &stream, bool alpha) {
    HeaderCounts counts;
    // Starts zeroed and is replaced by each readable keyframe, so every header is read against the
    // nearest keyframe before it. The colour and alpha passes each have their own.
    FrameHeaderFacts lastKeyframe{};
    for (const CompressedFrame &frame : stream.frames) {
        const uint8_t *data = alpha ? frame.alphaData : frame.data;
        const uint32_t size = alpha ? frame.alphaSize : frame.size;
        const FrameHeaderFacts facts = readFrameHeaderFacts(data, size, lastKeyframe);
        ++counts.frames;
        // Such a frame still counts in `frames`, but adds nothing to the other counts and does not
        // disturb lastKeyframe.
        if (!facts.readable) {
            ++counts.unreadable;
            continue;
        }
        counts.twoPartitions += facts.twoPartitions;
        counts.huffmanCoded += facts.huffmanCoded;
        // Sizes and versions are gathered from keyframes only; the counts above cover inter frames
        // too.
        if (!facts.isKeyframe)
            continue;
        ++counts.keyframes;
        lastKeyframe = facts;
        // The extra byte crops the displayed picture: high nibble from the
        // width, low nibble from the height.
        const int32_t cropX = frame.hasExtra ? frame.extra >> 4 : 0;
        // For example an extra byte of 0x48 crops 4 columns and 8 rows, so a coded 640x368 is
        // displayed as 636x360.
        const int32_t cropY = frame.hasExtra ? frame.extra & 15 : 0;
        addDistinct(counts.codedSizes, sizeText(facts.codedWidth, facts.codedHeight));
        addDistinct(counts.displayedSizes,
                    sizeText(facts.codedWidth - cropX, facts.codedHeight - cropY));
        addDistinct(counts.versions,
                    "version " + std::to_string(facts.version) + ", profile " +
                        profileText(facts.profile));
    }
    return counts;
}

// The list is empty only when no keyframe could be read, which is also what the text says. Several
// entries read like "320x240, then 640x480".
std::string joined(const std::vector<std::string> &items) {
    if (items.empty())
        return "unknown (no keyframe)";
    std::string text = items.front();
    for (size_t i = 1; i < items.size(); ++i)
        text += ", then " + items[i];
    return text;
}

void printCounts(FILE *to, const char *prefix, const HeaderCounts &counts) {
    std::fprintf(to, "%scoded size: %s\n", prefix, joined(counts.codedSizes).c_str());
    std::fprintf(to, "%sdisplayed size: %s\n", prefix, joined(counts.displayedSizes).c_str());
    std::fprintf(to, "%sframes: %lld\n", prefix, static_cast<long long>(counts.frames));
    std::fprintf(to, "%skeyframes: %lld\n", prefix, static_cast<long long>(counts.keyframes));
    std::fprintf(to, "%sformat: %s\n", prefix, joined(counts.versions).c_str());
    std::fprintf(to, "%stwo partitions: %lld frames\n", prefix,
                 static_cast<long long>(counts.twoPartitions));
    std::fprintf(to, "%sHuffman-coded: %lld frames\n", prefix,
                 static_cast<long long>(counts.huffmanCoded));
    // Left out when zero, so this line appears only for streams that have such frames.
    if (counts.unreadable > 0)
        std::fprintf(to, "%stoo short for a header: %lld frames\n", prefix,
                     static_cast<long long>(counts.unreadable));
}

} // namespace

void printStreamReport(FILE *to, const std::string &path, const VideoStream &stream) {
    std::fprintf(to, "file: %s\n", path.c_str());
    std::fprintf(to, "container: %s\n", stream.container);
    std::fprintf(to, "codec: %s\n", stream.codec.c_str());
    std::fprintf(to, "frame rate: %u/%u\n", stream.rateNumerator, stream.rateDenominator);
    // Both must be set; a container that declares no size, or only one side of it, gets no line.
    if (stream.declaredWidth > 0 && stream.declaredHeight > 0)
        std::fprintf(to, "container size: %ux%u\n", stream.declaredWidth, stream.declaredHeight);
    printCounts(to, "", countHeaders(stream, false));
    if (stream.hasAlpha)
        printCounts(to, "alpha ", countHeaders(stream, true));
}

} // namespace tavp6tool
