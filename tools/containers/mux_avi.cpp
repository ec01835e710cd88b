// SPDX-License-Identifier: BSD-2-Clause
// AVI: RIFF 'AVI ' with the header list (main header, one video stream of
// fourcc VP62, or VP6A with alpha), the 'movi' list of "00dc" chunks, and the
// 'idx1' index.  A presentation index that skips frames gets empty chunks
// for them (an empty chunk repeats the previous picture).
//
// On finish, a stream that can seek gets the RIFF and 'movi' sizes, the
// frame counts and the largest chunk size written into the headers.  On a
// pipe the two sizes stay 0xffffffff (readers take them as "to the end of
// the file") and the frame counts, the largest chunk and the data rate 0.
#include <cmath>

#include "containers/muxer.h"

namespace tavp6tool {
namespace {

constexpr uint32_t kUnknownSize = 0xffffffff;
constexpr uint32_t kKeyframeFlag = 0x10; // AVIIF_KEYFRAME
constexpr uint32_t kHasIndexFlag = 0x10; // AVIF_HASINDEX
// Offsets from the start of the file.
constexpr uint64_t kRiffSizeAt = 4;
constexpr uint64_t kMaxBytesPerSecondAt = 36;
constexpr uint64_t kTotalFramesAt = 48;
constexpr uint64_t kMainBufferSizeAt = 60;
constexpr uint64_t kStreamLengthAt = 140;
constexpr uint64_t kStreamBufferSizeAt = 144;
constexpr uint64_t kMovieSizeAt = 216;
constexpr uint64_t kMovieTypeAt = 220; // index offsets count from here

struct IndexEntry {
    uint32_t flags;
    uint32_t offset;
    uint32_t size;
};

class AviMuxer final : public Muxer {
public:
    AviMuxer(MuxerStream output, const MuxerSettings &settings) : output_(output), settings_(settings) {}

    bool start(std::string &error) {
        const char *code = settings_.alpha ? "VP6A" : "VP62";
        const uint32_t width = uint32_t(settings_.width), height = uint32_t(settings_.height);
        std::vector<uint8_t> h;
        putFourcc(h, "RIFF");
        putLittleEndian(h, kUnknownSize, 4);
        putFourcc(h, "AVI ");
        putFourcc(h, "LIST");
        putLittleEndian(h, 192, 4);
        putFourcc(h, "hdrl");
        putFourcc(h, "avih");
        putLittleEndian(h, 56, 4);
        const double microseconds =
            1.0e6 * double(settings_.rateDenominator) / double(settings_.rateNumerator);
        putLittleEndian(h, uint32_t(std::llround(microseconds)), 4);
        putLittleEndian(h, 0, 4); // largest data rate, patched
        putLittleEndian(h, 0, 4); // padding granularity
        putLittleEndian(h, kHasIndexFlag, 4);
        putLittleEndian(h, 0, 4); // frames, patched
        putLittleEndian(h, 0, 4); // initial frames
        putLittleEndian(h, 1, 4); // streams
        putLittleEndian(h, 0, 4); // largest chunk, patched
        putLittleEndian(h, width, 4);
        putLittleEndian(h, height, 4);
        putLittleEndian(h, 0, 16); // reserved
        putFourcc(h, "LIST");
        putLittleEndian(h, 116, 4);
        putFourcc(h, "strl");
        putFourcc(h, "strh");
        putLittleEndian(h, 56, 4);
        putFourcc(h, "vids");
        putFourcc(h, code);
        putLittleEndian(h, 0, 4); // flags
        putLittleEndian(h, 0, 4); // priority, language
        putLittleEndian(h, 0, 4); // initial frames
        putLittleEndian(h, settings_.rateDenominator, 4); // scale
        putLittleEndian(h, settings_.rateNumerator, 4);   // rate
        putLittleEndian(h, 0, 4); // start
        putLittleEndian(h, 0, 4); // length in frames, patched
        putLittleEndian(h, 0, 4); // largest chunk, patched
        putLittleEndian(h, kUnknownSize, 4); // quality: default
        putLittleEndian(h, 0, 4); // sample size: varies
        putLittleEndian(h, 0, 4); // frame rectangle: left, top
        putLittleEndian(h, width, 2);
        putLittleEndian(h, height, 2);
        putFourcc(h, "strf");
        putLittleEndian(h, 40, 4);
        putLittleEndian(h, 40, 4); // the format's size
        putLittleEndian(h, width, 4);
        putLittleEndian(h, height, 4);
        putLittleEndian(h, 1, 2);  // planes
        putLittleEndian(h, 24, 2); // bits per pixel
        putFourcc(h, code);
        putLittleEndian(h, uint64_t(width) * height * 3, 4);
        putLittleEndian(h, 0, 16); // resolution, colours
        putFourcc(h, "LIST");
        putLittleEndian(h, kUnknownSize, 4);
        putFourcc(h, "movi");
        return output_.write(h, error);
    }

    bool writeFrame(const Packet &packet, std::string &error) override {
        for (int64_t skipped = nextIndex; skipped < packet.index; ++skipped) {
            if (!writeChunk(nullptr, false, error))
                return false;
        }
        return writeChunk(&packet, packet.keyframe, error);
    }

    bool finish(std::string &error) override {
        const uint64_t indexStart = output_.written;
        std::vector<uint8_t> index;
        putFourcc(index, "idx1");
        putLittleEndian(index, 16 * index_.size(), 4);
        for (const IndexEntry &entry : index_) {
            putFourcc(index, "00dc");
            putLittleEndian(index, entry.flags, 4);
            putLittleEndian(index, entry.offset, 4);
            putLittleEndian(index, entry.size, 4);
        }
        if (!output_.write(index, error))
            return false;
        if (output_.seekable) {
            const double seconds =
                double(index_.size()) * double(settings_.rateDenominator) / double(settings_.rateNumerator);
            const double rate = seconds > 0 ? double(dataBytes_) / seconds : 0.0;
            const struct {
                uint64_t at;
                uint64_t value;
            } fields[] = {
                {kRiffSizeAt, output_.written - 8},
                {kMaxBytesPerSecondAt, uint64_t(std::llround(rate))},
                {kTotalFramesAt, index_.size()},
                {kMainBufferSizeAt, largestChunk_},
                {kStreamLengthAt, index_.size()},
                {kStreamBufferSizeAt, largestChunk_},
                {kMovieSizeAt, indexStart - kMovieTypeAt},
            };
            for (const auto &field : fields) {
                std::vector<uint8_t> bytes;
                putLittleEndian(bytes, field.value, 4);
                if (!output_.patch(field.at, bytes, error))
                    return false;
            }
        }
        return output_.flush(error);
    }

private:
    // One chunk (empty without a packet), remembered for the index.
    bool writeChunk(const Packet *packet, bool keyframe, std::string &error) {
        const size_t size = packet != nullptr ? frameRecordSize(*packet, settings_.alpha) : 0;
        const uint64_t padded = 8 + size + (size & 1);
        // The RIFF sizes are 32 bits; the index comes on top.
        if (output_.written + padded + 16 * (index_.size() + 2) + 8 > kUnknownSize) {
            error = "the AVI file would pass 4 GiB";
            return false;
        }
        index_.push_back({keyframe ? kKeyframeFlag : 0, uint32_t(output_.written - kMovieTypeAt), uint32_t(size)});
        largestChunk_ = size > largestChunk_ ? size : largestChunk_;
        dataBytes_ += size;
        std::vector<uint8_t> header;
        putFourcc(header, "00dc");
        putLittleEndian(header, size, 4);
        const std::vector<uint8_t> pad(size & 1, 0);
        return output_.write(header, error) &&
               (packet == nullptr || writeFrameRecord(output_, *packet, settings_.alpha, error)) &&
               output_.write(pad, error);
    }

    MuxerStream output_;
    MuxerSettings settings_;
    std::vector<IndexEntry> index_;
    uint64_t largestChunk_ = 0;
    uint64_t dataBytes_ = 0;
};

} // namespace

std::unique_ptr<Muxer> openAviMuxer(MuxerStream output, const MuxerSettings &settings, std::string &error) {
    return startMuxer<AviMuxer>(output, settings, error);
}

} // namespace tavp6tool
