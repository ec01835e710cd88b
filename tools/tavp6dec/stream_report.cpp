// SPDX-License-Identifier: BSD-2-Clause
#include "tavp6dec/stream_report.h"

#include <algorithm>
#include <string>

namespace tavp6tool {
namespace {

// Keeps the order of first appearance: a stream that goes from size A to B and back to A lists A
// and B once each. The search is linear, which suits a list that grows only with new values.
void addDistinct(std::vector<std::string> &list, const std::string &item) {
    if (std::find(list.begin(), list.end(), item) == list.end())
        list.push_back(item);
}

std::string sizeText(int32_t width, int32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// Every profile other than 0 is shown as advanced.
std::string profileText(int32_t profile) {
    return std::to_string(profile) + (profile == 0 ? " (simple)" : " (advanced)");
}

std::string joined(const std::vector<std::string> &items) {
    // StreamReport_add fills these lists from readable keyframes alone, so an empty list means
    // that none was seen.
    if (items.empty())
        return "unknown (no keyframe)";
    std::string text = items.front();
    // The first item is already in the text, so the loop starts at 1. Two sizes give "320x240,
    // then 640x480".
    for (size_t i = 1; i < items.size(); ++i)
        text += ", then " + items[i];
    return text;
}

// The prefix goes before each line, so the colour and alpha planes share this code. The casts
// match %lld, as int64_t is not long long on every platform.
void printCounts(FILE *to, const char *prefix, const HeaderCounts &counts) {
    std::fprintf(to, "%scoded size: %s\n", prefix, joined(counts.codedSizes).c_str());
    std::fprintf(to, "%sdisplayed size: %s\n", prefix, joined(counts.displayedSizes).c_str());
    std::fprintf(to, "%sframes: %lld\n", prefix, static_cast<long long>(counts.frames));
    std::fprintf(to, "%skeyframes: %lld\n", prefix, static_cast<long long>(counts.keyframes));
    std::fprintf(to, "%sformat: %s\n", prefix, joined(counts.versions).c_str());
    std::fprintf(to, "%stwo partitions: %lld frames\n", prefix, static_cast<long long>(counts.twoPartitions));
    std::fprintf(to, "%sHuffman-coded: %lld frames\n", prefix, static_cast<long long>(counts.huffmanCoded));
    // Shown only when there are such frames. They are already part of the "frames" total above.
    if (counts.unreadable > 0)
        std::fprintf(to, "%stoo short for a header: %lld frames\n", prefix,
                     static_cast<long long>(counts.unreadable));
}

} // namespace

// Call it once per frame and plane, in stream order, because each call reads the keyframe the
// previous calls left in counts. Colour and alpha need separate HeaderCounts, or one plane's
// keyframes would be used for the other.
FrameHeaderFacts StreamReport_add(HeaderCounts &counts, const CompressedFrame &frame, bool alpha) {
    const uint8_t *data = alpha ? frame.alphaData : frame.data;
    const uint32_t size = alpha ? frame.alphaSize : frame.size;
    // lastKeyframe still describes an earlier frame here; it is replaced further down if this
    // frame turns out to be a keyframe.
    const FrameHeaderFacts facts = readFrameHeaderFacts(data, size, counts.lastKeyframe);
    // Counted before the header is judged, so unreadable frames are in the total.
    ++counts.frames;
    if (!facts.readable) {
        ++counts.unreadable;
        return facts;
    }
    counts.twoPartitions += facts.twoPartitions;
    counts.huffmanCoded += facts.huffmanCoded;
    // Inter frames leave the sizes and versions alone, so the values of the last keyframe stay in
    // force for them.
    if (!facts.isKeyframe)
        return facts;
    ++counts.keyframes;
    counts.lastKeyframe = facts;
    // The extra byte crops the displayed picture: high nibble from the
    // width, low nibble from the height.
    const int32_t cropX = frame.hasExtra ? frame.extra >> 4 : 0;
    // An extra byte of 0x24 gives cropX 2 and cropY 4, so a coded 640x368 is displayed as 638x364.
    const int32_t cropY = frame.hasExtra ? frame.extra & 15 : 0;
    // The crop can be up to 15, so the difference is held at 0 for very small coded sizes.
    counts.displayedWidth = std::max(facts.codedWidth - cropX, 0);
    counts.displayedHeight = std::max(facts.codedHeight - cropY, 0);
    // The lists gather every distinct value for the totals, while displayedWidth and
    // displayedHeight keep just the latest for printFrameLine.
    addDistinct(counts.codedSizes, sizeText(facts.codedWidth, facts.codedHeight));
    addDistinct(counts.displayedSizes, sizeText(counts.displayedWidth, counts.displayedHeight));
    addDistinct(counts.versions,
                "version " + std::to_string(facts.version) + ", profile " + profileText(facts.profile));
    return facts;
}

// Rounds to the nearest millisecond, halves up: 3133600 becomes 3134 ms and prints as "3.134". The
// input must be zero or more, so printStreamTotals tests for a negative duration before it calls
// this.
std::string secondsText(int64_t microseconds) {
    const long long milliseconds = static_cast<long long>((microseconds + 500) / 1000);
    char text[32];
    // The remainder is padded to three digits, so 2005 ms reads "2.005" and not "2.5".
    std::snprintf(text, sizeof text, "%lld.%03lld", milliseconds / 1000, milliseconds % 1000);
    return text;
}

void printStreamHeader(FILE *to, const std::string &path, const VideoStream &stream) {
    std::fprintf(to, "file: %s\n", path == "-" ? "standard input" : path.c_str());
    std::fprintf(to, "container: %s\n", stream.container);
    std::fprintf(to, "codec: %s\n", stream.codec.c_str());
    std::fprintf(to, "frame rate: %u/%u\n", stream.rateNumerator, stream.rateDenominator);
    // The container's size is printed only if both sides are given. It may differ from the sizes
    // that the frame headers tell, which printCounts reports.
    if (stream.declaredWidth > 0 && stream.declaredHeight > 0)
        std::fprintf(to, "container size: %ux%u\n", stream.declaredWidth, stream.declaredHeight);
    const AudioTrack &audio = stream.audio;
    // Everything after this return describes the sound track, so a line that concerns the video
    // has to go above it.
    if (audio.codec == AudioCodec::None) {
        std::fprintf(to, "audio: none\n");
        return;
    }
    const std::string name = audioCodecName(audio.codec, audio.formatCode);
    std::fprintf(to, "audio format: %s%s\n", name.c_str(),
                 audio.codec == AudioCodec::PcmPlatformEndian ? " (read as little-endian)" : "");
    std::fprintf(to, "audio sample rate: %u Hz\n", audio.sampleRate);
    std::fprintf(to, "audio channels: %u\n", unsigned(audio.channels));
    // A value of 0 marks a codec without a fixed sample width, shown as compressed.
    if (audio.bitsPerSample > 0)
        std::fprintf(to, "audio bits per sample: %u\n", unsigned(audio.bitsPerSample));
    else
        std::fprintf(to, "audio bits per sample: - (compressed)\n");
}

void printFrameListHead(FILE *to) {
    // The column widths repeat those of both row formats in printFrameLine; change the three
    // together to keep the columns aligned.
    std::fprintf(to, "%8s %11s %-5s %9s %9s %9s  %s\n", "frame", "timestamp", "type", "bytes", "coded",
                 "displayed", "coding");
}

// Expects the facts and counts of the same plane, after StreamReport_add has taken the frame in,
// so that a keyframe's line shows its own size. A non-empty plane is appended to the index and
// also selects the alpha size in bytes.
void printFrameLine(FILE *to, int64_t index, const CompressedFrame &frame, const FrameHeaderFacts &facts,
                    const HeaderCounts &counts, const char *plane) {
    const uint32_t bytes = *plane != '\0' ? frame.alphaSize : frame.size;
    const std::string indexText = std::to_string(index) + plane;
    // Size and type are unknown without a header, so dashes fill those columns. The timestamp and
    // byte count come from the container and are still shown.
    if (!facts.readable) {
        std::fprintf(to, "%8s %11lld %-5s %9u %9s %9s  %s\n", indexText.c_str(),
                     static_cast<long long>(frame.timestamp), "-", bytes, "-", "-", "too short for a header");
        return;
    }
    // Frames before the first readable keyframe have no size to show and get "-".
    const bool sized = counts.keyframes > 0;
    const FrameHeaderFacts &key = counts.lastKeyframe;
    const std::string coded = sized ? sizeText(key.codedWidth, key.codedHeight) : "-";
    const std::string displayed = sized ? sizeText(counts.displayedWidth, counts.displayedHeight) : "-";
    // Huffman is tested first, so a frame that is Huffman-coded and has two partitions shows just
    // "Huffman" here, though it adds to both totals.
    const char *coding = facts.huffmanCoded    ? "Huffman"
                         : facts.twoPartitions ? "boolean, two partitions"
                                               : "boolean, one partition";
    std::fprintf(to, "%8s %11lld %-5s %9u %9s %9s  %s\n", indexText.c_str(),
                 static_cast<long long>(frame.timestamp), facts.isKeyframe ? "key" : "inter", bytes,
                 coded.c_str(), displayed.c_str(), coding);
}

// Call it after the last frame has been added, since it prints the counts as they stand.
void printStreamTotals(FILE *to, const VideoStream &stream, const StreamReport &report) {
    printCounts(to, "", report.colour);
    if (stream.hasAlpha)
        printCounts(to, "alpha ", report.alpha);
    if (stream.audio.codec == AudioCodec::None)
        return;
    const SoundClock &sound = report.sound;
    // The container name is a C string; making it a std::string compares the text and not the
    // pointers.
    const bool flv = std::string(stream.container) == "FLV";
    std::fprintf(to, "audio %s: %lld\n", flv ? "tags" : "chunks", static_cast<long long>(sound.packets));
    // A negative duration means that it cannot be told, and is kept away from secondsText.
    const int64_t duration = SoundClock_durationUs(sound);
    std::fprintf(to, "audio duration: %s\n", duration < 0 ? "unknown" : (secondsText(duration) + " s").c_str());
    // A start within the rounding of FLV's times is the first frame's.
    if (sound.firstStartUs - stream.firstFrameUs > kSoundGapUs)
        std::fprintf(to, "audio start: %s s after the first frame\n",
                     secondsText(sound.firstStartUs - stream.firstFrameUs).c_str());
    // The seconds are the sum over all gaps: two gaps of 0.25 s print as "2 (0.500 s in all)".
    if (sound.gaps > 0)
        std::fprintf(to, "audio gaps: %lld (%s s in all)\n", static_cast<long long>(sound.gaps),
                     secondsText(sound.gapsUs).c_str());
}

} // namespace tavp6tool
