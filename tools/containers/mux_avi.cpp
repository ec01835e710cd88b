// SPDX-License-Identifier: BSD-2-Clause
// AVI: RIFF 'AVI ' with the header list (main header, one video stream of
// fourcc VP62, or VP6A with alpha, and with a sound track an audio stream),
// the 'movi' list of "00dc" chunks (and "01wb" sound chunks between them, in
// time order), and the 'idx1' index with an entry per chunk.  A presentation
// index that skips frames gets empty chunks for them (an empty chunk repeats
// the previous picture).
//
// The audio stream: PCM as WAVE_FORMAT_PCM, its stream counting sample
// frames (scale the block size, rate the bytes per second); MP3 as
// WAVE_FORMAT_MPEGLAYER3 with a chunk per frame, its stream counting frames
// (scale 1152 or 576 samples, rate the sample rate, sample size 0), which
// keeps the time of every chunk exact whatever the frames' sizes.
//
// On finish, a stream that can seek gets the RIFF and 'movi' sizes, the
// frame counts, the stream lengths, the largest chunk sizes and the data
// rates written into the headers.  On a pipe the two sizes stay 0xffffffff
// (readers take them as "to the end of the file") and the counts, the
// largest chunks and the data rate 0; the MP3's bytes per second keep the
// expected bitrate.
#include <algorithm>
#include <cmath>

#include "containers/muxer.h"

namespace tavp6tool {
namespace {

constexpr uint32_t kUnknownSize = 0xffffffff;
constexpr uint32_t kKeyframeFlag = 0x10; // AVIIF_KEYFRAME
constexpr uint32_t kHasIndexFlag = 0x10; // AVIF_HASINDEX
constexpr uint32_t kFormatPcm = 0x0001;
constexpr uint32_t kFormatMp3 = 0x0055;
constexpr uint32_t kMp3IdMpeg = 1; // MPEGLAYER3_ID_MPEG
constexpr uint64_t kRiffSizeAt = 4;

struct IndexEntry {
    bool audio;
    uint32_t flags;
    uint32_t offset;
    uint32_t size;
};

// Where the header fields patched on finish lie, from the start of the file.
struct HeaderFields {
    uint64_t maxBytesPerSecond = 0;
    uint64_t totalFrames = 0;
    uint64_t mainBufferSize = 0;
    uint64_t videoLength = 0;
    uint64_t videoBufferSize = 0;
    uint64_t audioLength = 0;
    uint64_t audioBufferSize = 0;
    uint64_t audioBytesPerSecond = 0; // in the stream format (MP3's average)
    uint64_t audioBlockSize = 0;      // MP3's average frame size
    uint64_t movieSize = 0;
    uint64_t movieType = 0; // the index's offsets count from here
};

class AviMuxer final : public Muxer {
public:
    AviMuxer(MuxerStream output, const MuxerSettings &settings) : Muxer(settings), output_(output) {}

    bool start(std::string &error) {
        const uint32_t width = uint32_t(settings_.width), height = uint32_t(settings_.height);
        std::vector<uint8_t> h;
        putFourcc(h, "RIFF");
        putLittleEndian(h, kUnknownSize, 4);
        putFourcc(h, "AVI ");
        const size_t headerList = beginList(h, "hdrl");
        putFourcc(h, "avih");
        putLittleEndian(h, 56, 4);
        const double microseconds =
            1.0e6 * double(settings_.rateDenominator) / double(settings_.rateNumerator);
        putLittleEndian(h, uint32_t(std::llround(microseconds)), 4);
        at_.maxBytesPerSecond = h.size();
        putLittleEndian(h, 0, 4); // largest data rate, patched
        putLittleEndian(h, 0, 4); // padding granularity
        putLittleEndian(h, kHasIndexFlag, 4);
        at_.totalFrames = h.size();
        putLittleEndian(h, 0, 4); // frames, patched
        putLittleEndian(h, 0, 4); // initial frames
        putLittleEndian(h, hasAudio() ? 2 : 1, 4); // streams
        at_.mainBufferSize = h.size();
        putLittleEndian(h, 0, 4); // largest chunk, patched
        putLittleEndian(h, width, 4);
        putLittleEndian(h, height, 4);
        putLittleEndian(h, 0, 16); // reserved

        const char *code = settings_.alpha ? "VP6A" : "VP62";
        const size_t videoList = beginList(h, "strl");
        at_.videoLength = putStreamHeader(h, "vids", code, settings_.rateDenominator, settings_.rateNumerator, 0, 0);
        at_.videoBufferSize = at_.videoLength + 4;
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
        endList(h, videoList);
        if (hasAudio())
            putAudioStream(h);
        endList(h, headerList);

        putFourcc(h, "LIST");
        at_.movieSize = h.size();
        putLittleEndian(h, kUnknownSize, 4);
        at_.movieType = h.size();
        putFourcc(h, "movi");
        return output_.write(h, error);
    }

protected:
    bool writeFrame(const Packet &packet, std::string &error) override {
        for (int64_t skipped = nextIndex; skipped < packet.index; ++skipped) {
            if (!writeChunk(nullptr, 0, false, false, error))
                return false;
        }
        return writeChunk(&packet, frameRecordSize(packet, settings_.alpha), packet.keyframe, false, error);
    }

    bool writeAudio(const SoundPacket &packet, int64_t, std::string &error) override {
        if (!writeChunk(nullptr, packet.size, true, true, error) || !output_.write(packet.data, packet.size, error))
            return false;
        const std::vector<uint8_t> pad(packet.size & 1, 0);
        return output_.write(pad, error);
    }

    bool finishFile(std::string &error) override {
        const uint64_t indexStart = output_.written;
        std::vector<uint8_t> index;
        putFourcc(index, "idx1");
        putLittleEndian(index, 16 * index_.size(), 4);
        for (const IndexEntry &entry : index_) {
            putFourcc(index, entry.audio ? "01wb" : "00dc");
            putLittleEndian(index, entry.flags, 4);
            putLittleEndian(index, entry.offset, 4);
            putLittleEndian(index, entry.size, 4);
        }
        if (!output_.write(index, error))
            return false;
        if (!output_.seekable)
            return output_.flush(error);
        const double videoSeconds =
            double(videoChunks_) * double(settings_.rateDenominator) / double(settings_.rateNumerator);
        const double seconds = std::max(videoSeconds, audioSeconds());
        const double rate = seconds > 0 ? double(videoBytes_ + audioWritten_.bytes) / seconds : 0.0;
        struct Field {
            uint64_t at;
            uint64_t value;
        };
        std::vector<Field> fields = {
            {kRiffSizeAt, output_.written - 8},
            {at_.maxBytesPerSecond, uint64_t(std::llround(rate))},
            {at_.totalFrames, videoChunks_},
            {at_.mainBufferSize, std::max(largestVideo_, largestAudio_)},
            {at_.videoLength, videoChunks_},
            {at_.videoBufferSize, largestVideo_},
            {at_.movieSize, indexStart - at_.movieType},
        };
        if (hasAudio()) {
            const AudioTrack &audio = settings_.audio;
            const bool mp3 = audio.codec == AudioCodec::Mp3;
            fields.push_back({at_.audioLength, uint64_t(mp3 ? audioWritten_.packets : audioWritten_.samples)});
            fields.push_back({at_.audioBufferSize, largestAudio_});
            if (mp3 && audioWritten_.samples > 0) {
                const double bytesPerSecond =
                    double(audioWritten_.bytes) * audio.sampleRate / double(audioWritten_.samples);
                fields.push_back({at_.audioBytesPerSecond, uint64_t(std::llround(bytesPerSecond))});
                fields.push_back({at_.audioBlockSize, audioWritten_.bytes / uint64_t(audioWritten_.packets)});
            }
        }
        for (const Field &field : fields) {
            std::vector<uint8_t> bytes;
            putLittleEndian(bytes, field.value, 4);
            if (!output_.patch(field.at, bytes, error))
                return false;
        }
        return output_.flush(error);
    }

private:
    bool hasAudio() const { return settings_.audio.codec != AudioCodec::None; }

    // "LIST", its size (filled by endList) and its type.
    static size_t beginList(std::vector<uint8_t> &h, const char *type) {
        putFourcc(h, "LIST");
        const size_t sizeAt = h.size();
        putLittleEndian(h, 0, 4);
        putFourcc(h, type);
        return sizeAt;
    }
    static void endList(std::vector<uint8_t> &h, size_t sizeAt) {
        const uint64_t size = h.size() - sizeAt - 4;
        for (int i = 0; i < 4; ++i) h[sizeAt + size_t(i)] = uint8_t(size >> (8 * i));
    }

    // An 'strh' up to its frame rectangle; returns where its length lies
    // (the largest chunk follows it).
    static uint64_t putStreamHeader(std::vector<uint8_t> &h, const char *type, const char *handler, uint32_t scale,
                                    uint32_t rate, uint32_t start, uint32_t sampleSize) {
        putFourcc(h, "strh");
        putLittleEndian(h, 56, 4);
        putFourcc(h, type);
        if (handler != nullptr)
            putFourcc(h, handler);
        else
            putLittleEndian(h, 0, 4);
        putLittleEndian(h, 0, 4); // flags
        putLittleEndian(h, 0, 4); // priority, language
        putLittleEndian(h, 0, 4); // initial frames
        putLittleEndian(h, scale, 4);
        putLittleEndian(h, rate, 4);
        putLittleEndian(h, start, 4);
        const uint64_t lengthAt = h.size();
        putLittleEndian(h, 0, 4);            // length, patched
        putLittleEndian(h, 0, 4);            // largest chunk, patched
        putLittleEndian(h, kUnknownSize, 4); // quality: default
        putLittleEndian(h, sampleSize, 4);
        return lengthAt;
    }

    void putAudioStream(std::vector<uint8_t> &h) {
        const AudioTrack &audio = settings_.audio;
        const bool mp3 = audio.codec == AudioCodec::Mp3;
        const uint32_t frameSamples = mp3SamplesPerFrame(audio.sampleRate);
        const uint32_t blockAlign = mp3 ? frameSamples : uint32_t(audio.channels) * (audio.bitsPerSample / 8u);
        const uint64_t bytesPerSecond =
            mp3 ? uint64_t(settings_.audioKbps) * 1000 / 8 : uint64_t(audio.sampleRate) * blockAlign;
        const int64_t delay = settings_.audioDelay;
        const uint64_t start = mp3 ? uint64_t((delay + frameSamples / 2) / frameSamples) : uint64_t(delay);
        const size_t list = beginList(h, "strl");
        if (mp3) {
            at_.audioLength = putStreamHeader(h, "auds", nullptr, frameSamples, audio.sampleRate,
                                              uint32_t(std::min<uint64_t>(start, kUnknownSize)), 0);
        } else {
            at_.audioLength = putStreamHeader(h, "auds", nullptr, blockAlign, uint32_t(bytesPerSecond),
                                              uint32_t(std::min<uint64_t>(start, kUnknownSize)), blockAlign);
        }
        at_.audioBufferSize = at_.audioLength + 4;
        putLittleEndian(h, 0, 8); // frame rectangle
        putFourcc(h, "strf");
        putLittleEndian(h, mp3 ? 30 : 18, 4);
        putLittleEndian(h, mp3 ? kFormatMp3 : kFormatPcm, 2);
        putLittleEndian(h, audio.channels, 2);
        putLittleEndian(h, audio.sampleRate, 4);
        at_.audioBytesPerSecond = h.size();
        putLittleEndian(h, bytesPerSecond, 4);
        putLittleEndian(h, blockAlign, 2);
        putLittleEndian(h, mp3 ? 0 : audio.bitsPerSample, 2);
        putLittleEndian(h, mp3 ? 12 : 0, 2); // the bytes that follow
        if (mp3) {
            putLittleEndian(h, kMp3IdMpeg, 2);
            putLittleEndian(h, 0, 4); // padding as the standard has it
            at_.audioBlockSize = h.size();
            putLittleEndian(h, bytesPerSecond * frameSamples / audio.sampleRate, 2); // a frame's bytes
            putLittleEndian(h, 1, 2); // frames per block
            putLittleEndian(h, 0, 2); // codec delay: unknown
        }
        endList(h, list);
    }

    // A chunk's header (and, for a frame or an empty one, its bytes), and
    // its index entry.
    bool writeChunk(const Packet *packet, size_t size, bool keyframe, bool audio, std::string &error) {
        const uint64_t padded = 8 + size + (size & 1);
        // The RIFF sizes are 32 bits; the index comes on top.
        if (output_.written + padded + 16 * (index_.size() + 2) + 8 > kUnknownSize) {
            error = "the AVI file would pass 4 GiB";
            return false;
        }
        index_.push_back({audio, keyframe ? kKeyframeFlag : 0, uint32_t(output_.written - at_.movieType),
                          uint32_t(size)});
        uint64_t &largest = audio ? largestAudio_ : largestVideo_;
        largest = std::max<uint64_t>(largest, size);
        std::vector<uint8_t> header;
        putFourcc(header, audio ? "01wb" : "00dc");
        putLittleEndian(header, size, 4);
        if (!output_.write(header, error))
            return false;
        if (audio)
            return true;
        ++videoChunks_;
        videoBytes_ += size;
        const std::vector<uint8_t> pad(size & 1, 0);
        return (packet == nullptr || writeFrameRecord(output_, *packet, settings_.alpha, error)) &&
               output_.write(pad, error);
    }

    MuxerStream output_;
    HeaderFields at_;
    std::vector<IndexEntry> index_;
    uint64_t largestVideo_ = 0;
    uint64_t largestAudio_ = 0;
    uint64_t videoChunks_ = 0;
    uint64_t videoBytes_ = 0;
};

} // namespace

std::unique_ptr<Muxer> openAviMuxer(MuxerStream output, const MuxerSettings &settings, std::string &error) {
    return startMuxer<AviMuxer>(output, settings, error);
}

} // namespace tavp6tool
